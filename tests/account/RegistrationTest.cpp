#include <gtest/gtest.h>

#include "FakePorts.h"
#include "PasswordReset.h"
#include "Registration.h"

using namespace tavirel;

namespace {

RegistrationForm completeForm() {
  RegistrationForm f;
  f.edKotaLahir = "Bandung";
  f.edName = "Siti Aminah";
  f.edNoIdent = "3273012345670001";
  f.cmbKecamatan = RegionEntry{"Coblong", "327301"};
  f.cmbKelurahan = RegionEntry{"Dago", "3273011001"};
  f.cmbKota = RegionEntry{"Kota Bandung", "3273"};
  f.cmbKTP = "KTP";
  f.cmbProvinsi = RegionEntry{"Jawa Barat", "32"};
  f.dateTglLahir = "1990-04-17";
  f.edAlamat = "Jl. Ir. H. Juanda No. 1";
  f.cmbPekerjaan = "Guru";
  f.cmbPendidikan = "Strata 1 ";
  f.edEmail = "siti@pustaka.id";
  f.edFoto = "/tmp/ktp.jpg";
  f.edFotoProfil = "/tmp/me.png";
  f.edInstansi = "SMA 1";
  f.edPass1 = "rahasia123";
  f.edPass2 = "rahasia123";
  f.edTelepon = "0812345678";
  return f;
}

struct Shown {
  bool ok;
  std::vector<std::string> texts;
  FormField focus;
};

Shown run(const RegistrationForm& f) {
  test::FakeDialogs dialogs;
  FormField focus = FormField::rdPria;
  bool ok = validateInput(f, dialogs, &focus);
  for (const auto& m : dialogs.shown) {
    EXPECT_EQ(m.kind, DialogKind::Error);
    EXPECT_EQ(m.buttons, DialogButtons::Ok);
  }
  return {ok, dialogs.texts(), focus};
}

}  // namespace

TEST(ValidateInput, CompleteFormPassesSilently) {
  auto r = run(completeForm());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.texts.empty());
  EXPECT_EQ(r.focus, FormField::None);
}

TEST(ValidateInput, EachSingleFaultGivesItsMessageAndFocus) {
  using Edit = std::function<void(RegistrationForm&)>;
  struct Row {
    const char* what;
    Edit edit;
    std::vector<std::string> texts;
    FormField focus;
  };
  const std::string all = "Semua Kolom Wajib Diisi";
  const std::vector<Row> rows = {
      {"no gender", [](auto& f) { f.rdPria = f.rdWanita = false; }, {}, FormField::None},
      {"birth place", [](auto& f) { f.edKotaLahir.clear(); }, {all}, FormField::None},
      {"village list", [](auto& f) { f.cmbKelurahan.reset(); }, {all}, FormField::None},
      {"province list", [](auto& f) { f.cmbProvinsi.reset(); }, {all}, FormField::None},
      {"identity kind", [](auto& f) { f.cmbKTP.reset(); }, {all}, FormField::None},
      {"address", [](auto& f) { f.edAlamat.clear(); }, {"Alamat Wajib Diisi"}, FormField::edAlamat},
      {"education", [](auto& f) { f.cmbPendidikan.reset(); }, {all}, FormField::None},
      {"e-mail empty", [](auto& f) { f.edEmail.clear(); }, {all}, FormField::None},
      {"e-mail format", [](auto& f) { f.edEmail = "siti@pustaka"; }, {"Format E-mail salah"}, FormField::None},
      {"identity photo", [](auto& f) { f.edFoto.clear(); }, {all}, FormField::None},
      {"profile photo", [](auto& f) { f.edFotoProfil.clear(); }, {all}, FormField::None},
      {"institution", [](auto& f) { f.edInstansi.clear(); }, {all}, FormField::None},
      {"password mismatch", [](auto& f) { f.edPass2 = "rahasia124"; }, {"Ketik Ulang kata sandi anda"},
       FormField::edPass2},
      {"weak password",
       [](auto& f) { f.edPass1 = f.edPass2 = "abcdefgh"; },
       {"Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka"},
       FormField::edPass1},
      {"telephone", [](auto& f) { f.edTelepon.clear(); }, {all}, FormField::None},
  };
  for (const auto& row : rows) {
    auto f = completeForm();
    row.edit(f);
    auto r = run(f);
    EXPECT_FALSE(r.ok) << row.what;
    EXPECT_EQ(r.texts, row.texts) << row.what;
    EXPECT_EQ(r.focus, row.focus) << row.what;
  }
}

TEST(ValidateInput, FirstFaultInControlOrderWinsAndOnlyOneMessageShows) {
  // Birth place comes before the name, the address before the e-mail, the
  // e-mail before the photos, and the passwords after the photos.
  auto f = completeForm();
  f.edName.clear();
  f.edKotaLahir.clear();
  f.edAlamat.clear();
  f.edEmail = "bad";
  auto r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Semua Kolom Wajib Diisi"});
  EXPECT_EQ(r.focus, FormField::None);

  f = completeForm();
  f.edAlamat.clear();
  f.edEmail = "bad";
  f.edPass2 = "x";
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Alamat Wajib Diisi"});
  EXPECT_EQ(r.focus, FormField::edAlamat);

  f = completeForm();
  f.edEmail = "bad";
  f.edFoto.clear();
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Format E-mail salah"});

  f = completeForm();
  f.edFoto.clear();
  f.edPass1 = "short";
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Semua Kolom Wajib Diisi"});

  // A weak password typed twice the same is reported before an empty telephone.
  f = completeForm();
  f.edPass1 = f.edPass2 = "short";
  f.edTelepon.clear();
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka"});
  EXPECT_EQ(r.focus, FormField::edPass1);

  // A district list that is empty is reported before an empty address.
  f = completeForm();
  f.cmbKecamatan.reset();
  f.edAlamat.clear();
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Semua Kolom Wajib Diisi"});
  EXPECT_EQ(r.focus, FormField::None);
}

TEST(RegistrationData, MembersInOrderWithIdsOfTheChosenEntries) {
  auto f = completeForm();
  f.rdPria = false;
  f.rdWanita = true;
  Json d = buildRegistrationData(f);
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id_mitra", "username", "password", "nama", "id_provinsi", "id_kota",
                                            "id_kecamatan", "id_kelurahan", "tgl_lahir", "gender", "nomor_identitas",
                                            "jenis_identitas", "pekerjaan", "pendidikan", "alamat", "kota",
                                            "no_telepon"}));
  for (auto it = d.begin(); it != d.end(); ++it) EXPECT_TRUE(it->is_string()) << it.key();
  EXPECT_EQ(d["id_mitra"], "552");
  EXPECT_EQ(d["id_provinsi"], "32");
  EXPECT_EQ(d["id_kota"], "3273");
  EXPECT_EQ(d["id_kecamatan"], "327301");
  EXPECT_EQ(d["id_kelurahan"], "3273011001");
  EXPECT_EQ(d["kota"], "Kota Bandung");
  EXPECT_EQ(d["gender"], "P");
  EXPECT_EQ(d["pendidikan"], "Strata 1 ");
  EXPECT_EQ(d["tgl_lahir"], "1990-04-17");

  f.rdPria = true;
  f.rdWanita = false;
  EXPECT_EQ(buildRegistrationData(f)["gender"], "L");
}

TEST(RegistrationData, AddressWithLineBreaksAndQuotesStaysValidJson) {
  auto f = completeForm();
  f.edAlamat = "Jl. \"Melati\" 5\r\nRT 01\\RW 02\nBandung";
  f.edName = "Siti \"Ami\" O'Neil";
  std::string text = buildRegistrationData(f).dump();
  EXPECT_EQ(text.find('\n'), std::string::npos);
  Json back = Json::parse(text);
  EXPECT_EQ(back["alamat"], f.edAlamat);
  EXPECT_EQ(back["nama"], f.edName);
}

TEST(RegionLists, SortedByNameIgnoringCaseAndSameNamesKeepTheirIds) {
  Json data = Json::parse(R"([
    {"id":"3","nama":"Sukamaju"},
    {"id":11,"nama":"bojong"},
    {"id":"7","nama":"Ciherang"},
    {"id":"4","nama":"Sukamaju"},
    {"id":"9","nama":"Bandung"}])");
  EXPECT_EQ(regionEntries(data).front(), (RegionEntry{"Sukamaju", "3"}));
  auto entries = sortedByName(regionEntries(data));
  EXPECT_EQ(entries, (std::vector<RegionEntry>{{"Bandung", "9"},
                                               {"bojong", "11"},
                                               {"Ciherang", "7"},
                                               {"Sukamaju", "3"},
                                               {"Sukamaju", "4"}}));
  EXPECT_TRUE(regionEntries(Json()).empty());
  EXPECT_TRUE(regionEntries(Json::object()).empty());
}

TEST(RegionLists, TaskNamesAndErrorPrefixes) {
  EXPECT_STREQ(regionTaskName(RegionLevel::Province), "provinsiRequest");
  EXPECT_STREQ(regionTaskName(RegionLevel::Village), "kelurahanRequest");
  EXPECT_EQ(regionLevelOfTask("kecamatanRequest"), RegionLevel::District);
  EXPECT_EQ(regionLevelOfTask("executeRegister"), std::nullopt);
  EXPECT_STREQ(regionErrorPrefix(RegionLevel::Province), "Request Error #408: ");
  EXPECT_STREQ(regionErrorPrefix(RegionLevel::City), "Request Error : ");
}

TEST(Occupations, SplitAtEverySemicolonKeepingEmptyPieces) {
  Json config = Json::parse(R"({"code":"200","data":{"daftar_pekerjaan":"Guru;;PNS;Lainnya;"}})");
  EXPECT_EQ(listPekerjaan(config), (std::vector<std::string>{"Guru", "", "PNS", "Lainnya", ""}));
  EXPECT_TRUE(listPekerjaan(Json()).empty());
  EXPECT_EQ(listPekerjaan(Json::parse(R"({"data":{"daftar_pekerjaan":"Guru"}})")),
            std::vector<std::string>{"Guru"});
}

TEST(RegistrationAnswer, OutcomeByCode) {
  auto o = registrationOutcome(Json::parse(R"({"code":"200","msg":"ok"})"));
  EXPECT_EQ(o.kind, DialogKind::Information);
  EXPECT_EQ(o.text, "Pendaftaran Berhasil. Silahkan Cek e-mail yang anda masukan untuk diverifikasi");
  EXPECT_TRUE(o.closeWindow);

  o = registrationOutcome(Json::parse(R"({"code":"500","msg":"Email sudah terdaftar"})"));
  EXPECT_EQ(o.kind, DialogKind::Error);
  EXPECT_EQ(o.text, "Email sudah terdaftar");
  EXPECT_FALSE(o.closeWindow);

  for (const Json& noCode : {Json(), Json::parse(R"({"msg":"x"})"), Json::parse(R"({"code":null})")}) {
    o = registrationOutcome(noCode);
    EXPECT_EQ(o.kind, DialogKind::Warning);
    EXPECT_EQ(o.text, "Registrasi Gagal, Cek Koneksi Internet anda");
    EXPECT_FALSE(o.closeWindow);
  }
}

TEST(PasswordReset, InputChecksAndOutcome) {
  EXPECT_EQ(resetInputFault(""), "Alamat E-mail wajib diisi");
  EXPECT_EQ(resetInputFault("siti.pustaka.id"), "Format E-mail salah");
  EXPECT_EQ(resetInputFault("siti@pustaka.id"), std::nullopt);

  auto o = resetOutcome(Json::parse(R"({"code":200,"msg":"ok"})"));
  EXPECT_EQ(o.kind, DialogKind::Information);
  EXPECT_EQ(o.text, "Silahkan cek e-mail anda untuk langkah selanjutnya");
  EXPECT_TRUE(o.closeWindow);

  o = resetOutcome(Json::parse(R"({"code":"500","msg":"Could not connect: \"host\""})"));
  EXPECT_EQ(o.kind, DialogKind::Error);
  EXPECT_EQ(o.text, "Error : Could not connect: \"host\"");
  EXPECT_FALSE(o.closeWindow);
}
