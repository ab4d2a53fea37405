/*
 * Checks the registration and password-reset logic without a network. validateInput runs against
 * FakeDialogs, which records every message shown. Most cases start from completeForm and break one
 * or a few fields. The rest check the JSON that buildRegistrationData sends, the parsing and
 * sorting of region lists, the region task names, the splitting of occupations, and how server
 * answers become dialog outcomes.
 */
#include <gtest/gtest.h>

#include "FakePorts.h"
#include "PasswordReset.h"
#include "Registration.h"

using namespace tavirel;

namespace {

// Every field is filled so that validateInput passes with no message. The gender radios keep their
// defaults, and the passing test shows at least one of them counts as chosen. today is fixed, so
// the age checks never depend on the real clock.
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
  // The trailing blank is deliberate: buildRegistrationData must trim it, and this is checked in
  // the RegistrationData test.
  f.cmbPendidikan = "Strata 1 ";
  f.edEmail = "siti@pustaka.id";
  f.edFoto = "/tmp/ktp.jpg";
  f.edFotoProfil = "/tmp/me.png";
  f.edInstansi = "SMA 1";
  f.edPass1 = "rahasia123";
  f.edPass2 = "rahasia123";
  f.edTelepon = "0812345678";
  f.today = "2026-03-10";
  return f;
}

// "Semua Kolom Wajib Diisi" naming the field.
std::string missing(const std::string& caption) {
  // The message for a required field left empty, with the field's caption in quotes.
  return "Semua Kolom Wajib Diisi\n\nKolom \"" + caption + "\" masih kosong.";
}

// Holds the result, every dialog text in the order shown, and the field validateInput asked to
// focus.
struct Shown {
  bool ok;
  std::vector<std::string> texts;
  FormField focus;
};

Shown run(const RegistrationForm& f) {
  test::FakeDialogs dialogs;
  // The focus starts at rdPria, which no expectation uses. Passing and "no gender" both expect
  // None, so validateInput must overwrite it in every case.
  FormField focus = FormField::rdPria;
  bool ok = validateInput(f, dialogs, &focus);
  for (const auto& m : dialogs.shown) {
    // Every validation message must be an error with only an Ok button.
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
  // Used by two rows. With today 2026-03-10, a birth date of 2021-03-11 is still four years old
  // (the fifth birthday is tomorrow), so it fails; 2021-03-10 passes further down.
  const std::string tooYoung = "Tanggal Lahir tidak valid: usia minimal pendaftar 5 tahun";
  // No gender fails without any message. A name of only blanks counts as empty. "siti@pustaka"
  // fails the e-mail format. A letters-only password fails the strength check with focus on
  // edPass1, while a mismatch focuses edPass2. Address and password texts do not follow missing().
  const std::vector<Row> rows = {
      {"no gender", [](auto& f) { f.rdPria = f.rdWanita = false; }, {}, FormField::None},
      {"birth place", [](auto& f) { f.edKotaLahir.clear(); }, {missing("Tempat Lahir")}, FormField::edKotaLahir},
      {"name of blanks", [](auto& f) { f.edName = "  \t"; }, {missing("Nama Lengkap")}, FormField::edName},
      {"village list", [](auto& f) { f.cmbKelurahan.reset(); }, {missing("Kelurahan")}, FormField::cmbKelurahan},
      {"province list", [](auto& f) { f.cmbProvinsi.reset(); }, {missing("Provinsi")}, FormField::cmbProvinsi},
      {"identity kind", [](auto& f) { f.cmbKTP.reset(); }, {missing("Jenis Identitas")}, FormField::cmbKTP},
      {"no birth date", [](auto& f) { f.dateTglLahir.clear(); }, {missing("Tanggal Lahir")},
       FormField::dateTglLahir},
      {"birth date after today", [](auto& f) { f.dateTglLahir = "2026-03-11"; },
       {"Tanggal Lahir tidak boleh melewati hari ini"}, FormField::dateTglLahir},
      {"four years old", [](auto& f) { f.dateTglLahir = "2022-01-01"; }, {tooYoung}, FormField::dateTglLahir},
      {"five tomorrow", [](auto& f) { f.dateTglLahir = "2021-03-11"; }, {tooYoung}, FormField::dateTglLahir},
      {"not a date", [](auto& f) { f.dateTglLahir = "17/04/1990"; }, {"Tanggal Lahir tidak valid"},
       FormField::dateTglLahir},
      {"address", [](auto& f) { f.edAlamat.clear(); }, {"Alamat Wajib Diisi"}, FormField::edAlamat},
      {"education", [](auto& f) { f.cmbPendidikan.reset(); }, {missing("Pendidikan Terakhir")},
       FormField::cmbPendidikan},
      {"e-mail empty", [](auto& f) { f.edEmail.clear(); }, {missing("E-mail")}, FormField::edEmail},
      {"e-mail format", [](auto& f) { f.edEmail = "siti@pustaka"; }, {"Format E-mail salah"}, FormField::edEmail},
      {"identity photo", [](auto& f) { f.edFoto.clear(); }, {missing("Upload Foto Tanda Pengenal")},
       FormField::edFoto},
      {"profile photo", [](auto& f) { f.edFotoProfil.clear(); }, {missing("Foto Profil")}, FormField::edFotoProfil},
      {"institution", [](auto& f) { f.edInstansi.clear(); }, {missing("Asal Instansi/Sekolah")},
       FormField::edInstansi},
      {"password mismatch", [](auto& f) { f.edPass2 = "rahasia124"; }, {"Ketik Ulang kata sandi anda"},
       FormField::edPass2},
      {"weak password",
       [](auto& f) { f.edPass1 = f.edPass2 = "abcdefgh"; },
       {"Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka"},
       FormField::edPass1},
      {"telephone", [](auto& f) { f.edTelepon.clear(); }, {missing("No. Telepon/Handphone")}, FormField::edTelepon},
  };
  // Each row edits a fresh complete form, so one row's break never leaks into the next.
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
  // Four faults at once; only the earliest control in order, the birth place, is reported.
  f.edName.clear();
  f.edKotaLahir.clear();
  f.edAlamat.clear();
  f.edEmail = "bad";
  auto r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{missing("Tempat Lahir")});
  EXPECT_EQ(r.focus, FormField::edKotaLahir);

  // Reassigning resets every field the previous case broke.
  f = completeForm();
  f.edAlamat.clear();
  f.edEmail = "bad";
  f.edPass2 = "x";
  r = run(f);
  // The empty address wins over both a bad e-mail and a password mismatch.
  EXPECT_EQ(r.texts, std::vector<std::string>{"Alamat Wajib Diisi"});
  EXPECT_EQ(r.focus, FormField::edAlamat);

  f = completeForm();
  f.edEmail = "bad";
  f.edFoto.clear();
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Format E-mail salah"});

  f = completeForm();
  f.edFoto.clear();
  // edPass2 stays "rahasia123", so the passwords also differ, yet the empty photo is named first.
  f.edPass1 = "short";
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{missing("Upload Foto Tanda Pengenal")});

  // A weak password typed twice the same is reported before an empty telephone.
  f = completeForm();
  // Both boxes hold the same text, so the mismatch check passes and the strength check fails.
  f.edPass1 = f.edPass2 = "short";
  f.edTelepon.clear();
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka"});
  EXPECT_EQ(r.focus, FormField::edPass1);

  // The regions from the province down, all before the address; a city
  // missing is named before a district missing.
  f = completeForm();
  // Both the city and the district are empty; only the city is named.
  f.cmbKecamatan.reset();
  f.cmbKota.reset();
  f.edAlamat.clear();
  r = run(f);
  EXPECT_EQ(r.texts, std::vector<std::string>{missing("Kota")});
  EXPECT_EQ(r.focus, FormField::cmbKota);

  // Exactly five years old today passes.
  f = completeForm();
  // Born on the same month and day as today, five years earlier, gives exactly age five, which the
  // minimum allows.
  f.dateTglLahir = "2021-03-10";
  EXPECT_TRUE(run(f).ok);
}

TEST(RegistrationData, MembersInOrderWithIdsOfTheChosenEntries) {
  auto f = completeForm();
  f.rdPria = false;
  f.rdWanita = true;
  Json d = buildRegistrationData(f);
  std::vector<std::string> keys;
  // Comparing keys in iteration order requires Json to keep the order in which members were
  // inserted.
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id_mitra", "username", "password", "nama", "id_provinsi", "id_kota",
                                            "id_kecamatan", "id_kelurahan", "tgl_lahir", "gender", "nomor_identitas",
                                            "jenis_identitas", "pekerjaan", "pendidikan", "alamat", "kota",
                                            "no_telepon"}));
  // Every value is a string, ids included.
  for (auto it = d.begin(); it != d.end(); ++it) EXPECT_TRUE(it->is_string()) << it.key();
  // id_mitra is not taken from the form; this fixed value is expected.
  EXPECT_EQ(d["id_mitra"], "552");
  EXPECT_EQ(d["id_provinsi"], "32");
  EXPECT_EQ(d["id_kota"], "3273");
  EXPECT_EQ(d["id_kecamatan"], "327301");
  EXPECT_EQ(d["id_kelurahan"], "3273011001");
  // kota carries the city's name, while id_kota carries its id.
  EXPECT_EQ(d["kota"], "Kota Bandung");
  // rdWanita gives "P"; rdPria gives "L", shown below.
  EXPECT_EQ(d["gender"], "P");
  EXPECT_EQ(d["pendidikan"], "Strata 1");  // the list's trailing blank is not sent
  EXPECT_EQ(d["tgl_lahir"], "1990-04-17");

  f.rdPria = true;
  f.rdWanita = false;
  EXPECT_EQ(buildRegistrationData(f)["gender"], "L");
}

TEST(RegistrationData, NoValueKeepsBlanksAtItsEndsButThePasswordGoesAsTyped) {
  auto f = completeForm();
  f.edName = " Siti Aminah  ";
  f.edEmail = "siti@pustaka.id ";
  f.edAlamat = "Jl. Ir. H. Juanda No. 1\n";
  f.edNoIdent = "3273012345670001 ";
  f.cmbPendidikan = "Sekolah Menengah Atas / Sederajat ";
  f.edTelepon = "0812345678 ";
  const Json d = buildRegistrationData(f);
  // Every value equals its own trimmed form, so no member keeps blanks at either end.
  for (auto it = d.begin(); it != d.end(); ++it) {
    const std::string v = it->get<std::string>();
    EXPECT_EQ(v, trimmed(v)) << it.key();
  }
  EXPECT_EQ(d["nama"], "Siti Aminah");
  EXPECT_EQ(d["pendidikan"], "Sekolah Menengah Atas / Sederajat");
  EXPECT_EQ(d["alamat"], "Jl. Ir. H. Juanda No. 1");
  // trimmed removes spaces, tabs, CR and LF at both ends and keeps inner blanks. A string of only
  // blanks becomes empty.
  EXPECT_EQ(trimmed(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimmed("   "), "");
}

TEST(RegistrationData, AddressWithLineBreaksAndQuotesStaysValidJson) {
  auto f = completeForm();
  f.edAlamat = "Jl. \"Melati\" 5\r\nRT 01\\RW 02\nBandung";
  f.edName = "Siti \"Ami\" O'Neil";
  std::string text = buildRegistrationData(f).dump();
  // dump escapes the line breaks, so the text stays on one line. Parsing it back returns the
  // quotes, backslash and CR LF unchanged.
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
  // Before sorting, entries keep the source order. The numeric id 11 becomes the string "11".
  EXPECT_EQ(regionEntries(data).front(), (RegionEntry{"Sukamaju", "3"}));
  auto entries = sortedByName(regionEntries(data));
  // Sorting ignores case, so "bojong" falls between "Bandung" and "Ciherang". The two "Sukamaju"
  // keep their input order, 3 before 4.
  EXPECT_EQ(entries, (std::vector<RegionEntry>{{"Bandung", "9"},
                                               {"bojong", "11"},
                                               {"Ciherang", "7"},
                                               {"Sukamaju", "3"},
                                               {"Sukamaju", "4"}}));
  // Both a null value and an object with no array give no entries.
  EXPECT_TRUE(regionEntries(Json()).empty());
  EXPECT_TRUE(regionEntries(Json::object()).empty());
}

TEST(RegionLists, TaskNamesAndErrorPrefixes) {
  // Each region level maps to a task name, and regionLevelOfTask maps it back. A task that is not
  // a region request gives nullopt.
  EXPECT_STREQ(regionTaskName(RegionLevel::Province), "provinsiRequest");
  EXPECT_STREQ(regionTaskName(RegionLevel::Village), "kelurahanRequest");
  EXPECT_EQ(regionLevelOfTask("kecamatanRequest"), RegionLevel::District);
  EXPECT_EQ(regionLevelOfTask("executeRegister"), std::nullopt);
  // The error prefixes differ by level: only the province prefix carries "#408".
  EXPECT_STREQ(regionErrorPrefix(RegionLevel::Province), "Request Error #408: ");
  EXPECT_STREQ(regionErrorPrefix(RegionLevel::City), "Request Error : ");
}

TEST(Occupations, SplitAtEverySemicolonKeepingEmptyPieces) {
  Json config = Json::parse(R"({"code":"200","data":{"daftar_pekerjaan":"Guru;;PNS;Lainnya;"}})");
  // Every semicolon splits, so the empty piece between ";;" and the one after the trailing ";" are
  // both kept. A missing config gives an empty list, and text without a semicolon gives one piece.
  EXPECT_EQ(listPekerjaan(config), (std::vector<std::string>{"Guru", "", "PNS", "Lainnya", ""}));
  EXPECT_TRUE(listPekerjaan(Json()).empty());
  EXPECT_EQ(listPekerjaan(Json::parse(R"({"data":{"daftar_pekerjaan":"Guru"}})")),
            std::vector<std::string>{"Guru"});
}

TEST(RegistrationAnswer, OutcomeByCode) {
  // Only code "200" counts as success; it closes the window. Any other code shows the server's msg
  // as an error.
  auto o = registrationOutcome(Json::parse(R"({"code":"200","msg":"ok"})"));
  EXPECT_EQ(o.kind, DialogKind::Information);
  EXPECT_EQ(o.text, "Pendaftaran Berhasil. Silahkan Cek e-mail yang anda masukan untuk diverifikasi");
  EXPECT_TRUE(o.closeWindow);

  o = registrationOutcome(Json::parse(R"({"code":"500","msg":"Email sudah terdaftar"})"));
  EXPECT_EQ(o.kind, DialogKind::Error);
  EXPECT_EQ(o.text, "Email sudah terdaftar");
  EXPECT_FALSE(o.closeWindow);

  // A null answer, a missing code and a null code all give the same connection warning, and the
  // window stays open.
  for (const Json& noCode : {Json(), Json::parse(R"({"msg":"x"})"), Json::parse(R"({"code":null})")}) {
    o = registrationOutcome(noCode);
    EXPECT_EQ(o.kind, DialogKind::Warning);
    EXPECT_EQ(o.text, "Registrasi Gagal, Cek Koneksi Internet anda");
    EXPECT_FALSE(o.closeWindow);
  }
}

TEST(PasswordReset, InputChecksAndOutcome) {
  // An empty address and an address without "@" each give their own message; a valid one gives
  // nullopt.
  EXPECT_EQ(resetInputFault(""), "Alamat E-mail wajib diisi");
  EXPECT_EQ(resetInputFault("siti.pustaka.id"), "Format E-mail salah");
  EXPECT_EQ(resetInputFault("siti@pustaka.id"), std::nullopt);

  // The numeric code 200 counts as success here, just as the string "200" does.
  auto o = resetOutcome(Json::parse(R"({"code":200,"msg":"ok"})"));
  EXPECT_EQ(o.kind, DialogKind::Information);
  EXPECT_EQ(o.text, "Silahkan cek e-mail anda untuk langkah selanjutnya");
  EXPECT_TRUE(o.closeWindow);

  // A failure message is the server's msg prefixed with "Error : ", quotes kept.
  o = resetOutcome(Json::parse(R"({"code":"500","msg":"Could not connect: \"host\""})"));
  EXPECT_EQ(o.kind, DialogKind::Error);
  EXPECT_EQ(o.text, "Error : Could not connect: \"host\"");
  EXPECT_FALSE(o.closeWindow);
}
