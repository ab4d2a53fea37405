/*
 * Holds the registration window's rules without widgets: region task names and list requests, the
 * fixed choice lists and the job list from the client configuration, the input checks, the
 * registration data object and the reading of the answer. firstInputFault walks the controls in
 * window order and stops at the first fault; validateInput shows that fault and tells the window
 * where to put the focus. buildRegistrationData trims every text value but the password, and
 * registrationOutcome decides the one dialog and whether the window closes.
 */
#include "Registration.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>

#include "AccountChecks.h"

namespace tavirel {

namespace {

// Sent as id_mitra in every registration.
const char* const PartnerId = "552";
const char* const AllFieldsRequired = "Semua Kolom Wajib Diisi";

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  // Bytes go through unsigned char so std::tolower never gets a negative value; a name that is a
  // prefix of another sorts first, e.g. "Bali" before "bali timur".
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
  // Reached only for a value outside the four levels.
  return "";
}

// Inverse of regionTaskName by trying each level in turn; any other name gives nullopt.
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
  // A data value that is not an array gives an empty list rather than a failure.
  if (!data.is_array()) return out;
  for (const auto& item : data) out.push_back({jstr(item, "nama"), jstr(item, "id")});
  return out;
}

std::vector<RegionEntry> sortedByName(std::vector<RegionEntry> entries) {
  // Stable, so two villages both named "Baru" with different ids keep the order the service sent
  // them in.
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
  // A level outside the enum gives a default answer, which has ok false.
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
  // An empty or missing list gives no entries, not one empty piece.
  if (all.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = all.find(';', start);
    // With no further ";" the piece runs to the end; "Guru;;Petani" gives "Guru", "" and "Petani",
    // and "Guru;" gives "Guru" and "".
    out.push_back(all.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

const char* fieldCaption(FormField field) {
  switch (field) {
    case FormField::None: return "";
    case FormField::rdPria:
    case FormField::rdWanita: return "Jenis Kelamin";
    case FormField::edKotaLahir: return "Tempat Lahir";
    case FormField::edName: return "Nama Lengkap";
    case FormField::edNoIdent: return "No. Identitas";
    case FormField::cmbKTP: return "Jenis Identitas";
    case FormField::cmbProvinsi: return "Provinsi";
    case FormField::cmbKota: return "Kota";
    case FormField::cmbKecamatan: return "Kecamatan";
    case FormField::cmbKelurahan: return "Kelurahan";
    case FormField::dateTglLahir: return "Tanggal Lahir";
    case FormField::edAlamat: return "Alamat Lengkap";
    case FormField::cmbPekerjaan: return "Pekerjaan";
    case FormField::cmbPendidikan: return "Pendidikan Terakhir";
    case FormField::edEmail: return "E-mail";
    case FormField::edFoto: return "Upload Foto Tanda Pengenal";
    case FormField::edFotoProfil: return "Foto Profil";
    case FormField::edInstansi: return "Asal Instansi/Sekolah";
    case FormField::edPass1: return "Kata Sandi";
    case FormField::edPass2: return "Ketik Ulang Kata Sandi";
    case FormField::edTelepon: return "No. Telepon/Handphone";
  }
  return "";
}

std::string localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct; the 16-byte buffer fits the ten characters and the
  // terminator.
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  // A text of blanks only becomes empty; "  Jl. Mawar \n" becomes "Jl. Mawar".
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

bool isIsoDate(const std::string& d) {
  // Checks the shape alone, digits with dashes at positions 4 and 7, so "2023-13-45" passes.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return false;
  return true;
}

// The birth date: given, not after today, and old enough.
std::optional<InputFault> birthDateFault(const std::string& birth, std::string today) {
  if (birth.empty()) return std::nullopt;  // reported as a missing field
  // An empty or malformed today falls back to the computer's date.
  if (!isIsoDate(today)) today = localToday();
  if (!isIsoDate(birth)) return InputFault{"Tanggal Lahir tidak valid", FormField::dateTglLahir};
  // Fixed-width "yyyy-mm-dd" texts compare in the same order as the dates they hold.
  if (birth > today) return InputFault{"Tanggal Lahir tidak boleh melewati hari ini", FormField::dateTglLahir};
  // The last birth date old enough today; dates compare as their text.
  const std::string latest = std::to_string(std::stoi(today.substr(0, 4)) - MinimumAgeYears) + today.substr(4);
  if (birth > latest)
    return InputFault{"Tanggal Lahir tidak valid: usia minimal pendaftar " + std::to_string(MinimumAgeYears) +
                          " tahun",
                      FormField::dateTglLahir};
  return std::nullopt;
}

}  // namespace

std::optional<InputFault> firstInputFault(const RegistrationForm& f) {
  // "Semua Kolom Wajib Diisi", naming the field and sending the focus there.
  auto required = [](bool present, FormField field) -> std::optional<InputFault> {
    if (present) return std::nullopt;
    return InputFault{std::string(AllFieldsRequired) + "\n\nKolom \"" + fieldCaption(field) + "\" masih kosong.",
                      field};
  };
  auto filled = [](const std::string& text) { return !trimmed(text).empty(); };
  // Each step is one control, in the window's order; the first fault wins.
  if (!f.rdPria && !f.rdWanita) return InputFault{"", FormField::None};
  if (auto fault = required(filled(f.edKotaLahir), FormField::edKotaLahir)) return fault;
  if (auto fault = required(filled(f.edName), FormField::edName)) return fault;
  if (auto fault = required(filled(f.edNoIdent), FormField::edNoIdent)) return fault;
  if (auto fault = required(f.cmbKTP.has_value(), FormField::cmbKTP)) return fault;
  if (auto fault = required(f.cmbProvinsi.has_value(), FormField::cmbProvinsi)) return fault;
  if (auto fault = required(f.cmbKota.has_value(), FormField::cmbKota)) return fault;
  if (auto fault = required(f.cmbKecamatan.has_value(), FormField::cmbKecamatan)) return fault;
  if (auto fault = required(f.cmbKelurahan.has_value(), FormField::cmbKelurahan)) return fault;
  // An empty date is reported here as a missing field; birthDateFault then sees only given dates.
  if (auto fault = required(!f.dateTglLahir.empty(), FormField::dateTglLahir)) return fault;
  if (auto fault = birthDateFault(f.dateTglLahir, f.today)) return fault;
  // The address has its own message instead of the shared "all fields" text.
  if (!filled(f.edAlamat)) return InputFault{"Alamat Wajib Diisi", FormField::edAlamat};
  if (auto fault = required(f.cmbPekerjaan.has_value(), FormField::cmbPekerjaan)) return fault;
  if (auto fault = required(f.cmbPendidikan.has_value(), FormField::cmbPendidikan)) return fault;
  if (auto fault = required(filled(f.edEmail), FormField::edEmail)) return fault;
  // Trimmed first, so blanks around an otherwise valid address pass.
  if (!IsValidEmailRegEx(trimmed(f.edEmail))) return InputFault{"Format E-mail salah", FormField::edEmail};
  if (auto fault = required(filled(f.edFoto), FormField::edFoto)) return fault;
  if (auto fault = required(filled(f.edFotoProfil), FormField::edFotoProfil)) return fault;
  if (auto fault = required(filled(f.edInstansi), FormField::edInstansi)) return fault;
  if (auto fault = required(!f.edPass1.empty(), FormField::edPass1)) return fault;
  // Passwords are compared as typed, so "abc12345 " and "abc12345" differ; the mismatch is
  // reported before the strength rule.
  if (f.edPass1 != f.edPass2) return InputFault{"Ketik Ulang kata sandi anda", FormField::edPass2};
  if (!validatePassword(f.edPass1))
    return InputFault{"Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka", FormField::edPass1};
  if (auto fault = required(!f.edPass2.empty(), FormField::edPass2)) return fault;
  if (auto fault = required(filled(f.edTelepon), FormField::edTelepon)) return fault;
  return std::nullopt;
}

bool validateInput(const RegistrationForm& form, IDialogs& dialogs, FormField* focus) {
  // Set before any check, so the caller sees None whenever everything passes.
  if (focus) *focus = FormField::None;
  auto fault = firstInputFault(form);
  if (!fault) return true;
  // A fault without a message fails quietly.
  if (!fault->message.empty()) dialogs.message(DialogKind::Error, fault->message, DialogButtons::Ok);
  if (focus) *focus = fault->focus;
  return false;
}

Json buildRegistrationData(const RegistrationForm& f) {
  // A list with nothing chosen sends an empty id.
  auto id = [](const std::optional<RegionEntry>& e) { return e ? trimmed(e->id) : std::string(); };
  Json d = Json::object();
  d["id_mitra"] = PartnerId;
  d["username"] = trimmed(f.edEmail);
  d["password"] = f.edPass1;
  d["nama"] = trimmed(f.edName);
  d["id_provinsi"] = id(f.cmbProvinsi);
  d["id_kota"] = id(f.cmbKota);
  d["id_kecamatan"] = id(f.cmbKecamatan);
  d["id_kelurahan"] = id(f.cmbKelurahan);
  d["tgl_lahir"] = trimmed(f.dateTglLahir);
  // Only rdWanita is read: "P" when it is set, otherwise "L".
  d["gender"] = f.rdWanita ? "P" : "L";
  d["nomor_identitas"] = trimmed(f.edNoIdent);
  d["jenis_identitas"] = trimmed(f.cmbKTP.value_or(""));
  d["pekerjaan"] = trimmed(f.cmbPekerjaan.value_or(""));
  // Some of the education names end in a blank; the value goes without it.
  d["pendidikan"] = trimmed(f.cmbPendidikan.value_or(""));
  d["alamat"] = trimmed(f.edAlamat);
  // The city also goes by its shown name, beside id_kota.
  d["kota"] = f.cmbKota ? trimmed(f.cmbKota->name) : std::string();
  d["no_telepon"] = trimmed(f.edTelepon);
  return d;
}

AnswerOutcome registrationOutcome(const Json& answer) {
  // A null code gives the connection warning; registerMember returns null for an answer that is no
  // JSON object.
  if (jnull(answer, "code"))
    return {DialogKind::Warning, "Registrasi Gagal, Cek Koneksi Internet anda", false};
  if (jstr(answer, "code") == "200")
    return {DialogKind::Information, "Pendaftaran Berhasil. Silahkan Cek e-mail yang anda masukan untuk diverifikasi",
            true};
  // Any other code shows the service's msg as it came, with no prefix, and keeps the window open.
  return {DialogKind::Error, jstr(answer, "msg"), false};
}

}  // namespace tavirel
