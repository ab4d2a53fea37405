#include "Registration.h"

#include <algorithm>
#include <cctype>

#include "AccountChecks.h"

namespace tavirel {

namespace {

const char* const PartnerId = "552";
const char* const AllFieldsRequired = "Semua Kolom Wajib Diisi";

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

}  // namespace

const char* regionTaskName(RegionLevel level) {
  switch (level) {
    case RegionLevel::Province: return "provinsiRequest";
    case RegionLevel::City: return "kotaRequest";
    case RegionLevel::District: return "kecamatanRequest";
    case RegionLevel::Village: return "kelurahanRequest";
  }
  return "";
}

std::optional<RegionLevel> regionLevelOfTask(const std::string& taskName) {
  for (auto level : {RegionLevel::Province, RegionLevel::City, RegionLevel::District, RegionLevel::Village})
    if (taskName == regionTaskName(level)) return level;
  return std::nullopt;
}

const char* regionErrorPrefix(RegionLevel level) {
  return level == RegionLevel::Province ? "Request Error #408: " : "Request Error : ";
}

std::vector<RegionEntry> regionEntries(const Json& data) {
  std::vector<RegionEntry> out;
  if (!data.is_array()) return out;
  for (const auto& item : data) out.push_back({jstr(item, "nama"), jstr(item, "id")});
  return out;
}

std::vector<RegionEntry> sortedByName(std::vector<RegionEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RegionEntry& a, const RegionEntry& b) { return lessIgnoringCase(a.name, b.name); });
  return entries;
}

RegionListAnswer requestRegionList(IAccountService& service, RegionLevel level, const std::string& parentId) {
  switch (level) {
    case RegionLevel::Province: return service.provinces();
    case RegionLevel::City: return service.cities(parentId);
    case RegionLevel::District: return service.districts(parentId);
    case RegionLevel::Village: return service.villages(parentId);
  }
  return {};
}

const std::vector<std::string>& identityKinds() {
  static const std::vector<std::string> kinds = {"KTP", "SIM", "Kartu Pelajar", "Lainnya"};
  return kinds;
}

const std::vector<std::string>& educationLevels() {
  // The trailing blanks are the service's own values.
  static const std::vector<std::string> levels = {
      "Sekolah Dasar / Sederajat",
      "Sekolah Menengah Pertama / Sederajat",
      "Sekolah Menengah Atas / Sederajat ",
      "Diploma 1 ",
      "Diploma 2",
      "Diploma 3",
      "Diploma 4",
      "Politeknik",
      "Strata 1 ",
      "Strata 2",
      "Strata 3",
  };
  return levels;
}

std::vector<std::string> listPekerjaan(const Json& clientConfig) {
  std::vector<std::string> out;
  const std::string all = jstr(jobj(clientConfig, "data"), "daftar_pekerjaan");
  if (all.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = all.find(';', start);
    out.push_back(all.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

std::optional<InputFault> firstInputFault(const RegistrationForm& f) {
  auto required = [](bool present) -> std::optional<InputFault> {
    if (present) return std::nullopt;
    return InputFault{AllFieldsRequired, FormField::None};
  };
  // Each step is one control, in the window's order; the first fault wins.
  if (!f.rdPria && !f.rdWanita) return InputFault{"", FormField::None};
  for (const std::string* text : {&f.edKotaLahir, &f.edName, &f.edNoIdent})
    if (auto fault = required(!text->empty())) return fault;
  for (const auto* region : {&f.cmbKecamatan, &f.cmbKelurahan, &f.cmbKota})
    if (auto fault = required(region->has_value())) return fault;
  if (auto fault = required(f.cmbKTP.has_value())) return fault;
  if (auto fault = required(f.cmbProvinsi.has_value())) return fault;
  if (f.edAlamat.empty()) return InputFault{"Alamat Wajib Diisi", FormField::edAlamat};
  if (auto fault = required(f.cmbPekerjaan.has_value())) return fault;
  if (auto fault = required(f.cmbPendidikan.has_value())) return fault;
  if (auto fault = required(!f.edEmail.empty())) return fault;
  if (!IsValidEmailRegEx(f.edEmail)) return InputFault{"Format E-mail salah", FormField::None};
  for (const std::string* text : {&f.edFoto, &f.edFotoProfil, &f.edInstansi, &f.edPass1})
    if (auto fault = required(!text->empty())) return fault;
  if (f.edPass1 != f.edPass2) return InputFault{"Ketik Ulang kata sandi anda", FormField::edPass2};
  if (!validatePassword(f.edPass1))
    return InputFault{"Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka", FormField::edPass1};
  for (const std::string* text : {&f.edPass2, &f.edTelepon})
    if (auto fault = required(!text->empty())) return fault;
  return std::nullopt;
}

bool validateInput(const RegistrationForm& form, IDialogs& dialogs, FormField* focus) {
  if (focus) *focus = FormField::None;
  auto fault = firstInputFault(form);
  if (!fault) return true;
  if (!fault->message.empty()) dialogs.message(DialogKind::Error, fault->message, DialogButtons::Ok);
  if (focus) *focus = fault->focus;
  return false;
}

Json buildRegistrationData(const RegistrationForm& f) {
  auto id = [](const std::optional<RegionEntry>& e) { return e ? e->id : std::string(); };
  Json d = Json::object();
  d["id_mitra"] = PartnerId;
  d["username"] = f.edEmail;
  d["password"] = f.edPass1;
  d["nama"] = f.edName;
  d["id_provinsi"] = id(f.cmbProvinsi);
  d["id_kota"] = id(f.cmbKota);
  d["id_kecamatan"] = id(f.cmbKecamatan);
  d["id_kelurahan"] = id(f.cmbKelurahan);
  d["tgl_lahir"] = f.dateTglLahir;
  d["gender"] = f.rdWanita ? "P" : "L";
  d["nomor_identitas"] = f.edNoIdent;
  d["jenis_identitas"] = f.cmbKTP.value_or("");
  d["pekerjaan"] = f.cmbPekerjaan.value_or("");
  d["pendidikan"] = f.cmbPendidikan.value_or("");
  d["alamat"] = f.edAlamat;
  d["kota"] = f.cmbKota ? f.cmbKota->name : std::string();
  d["no_telepon"] = f.edTelepon;
  return d;
}

AnswerOutcome registrationOutcome(const Json& answer) {
  if (jnull(answer, "code"))
    return {DialogKind::Warning, "Registrasi Gagal, Cek Koneksi Internet anda", false};
  if (jstr(answer, "code") == "200")
    return {DialogKind::Information, "Pendaftaran Berhasil. Silahkan Cek e-mail yang anda masukan untuk diverifikasi",
            true};
  return {DialogKind::Error, jstr(answer, "msg"), false};
}

}  // namespace tavirel
