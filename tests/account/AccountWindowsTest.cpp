/*
 * Tests the registration window TFormRegistrasi and the forgot-password window TFormForgotPass
 * over an in-memory IAccountService, test::FakeDialogs and test::FakeTasks. Work a window starts
 * is recorded in tasks.started and runs only when a test calls run or runAll, so a test can
 * inspect the window between a request's start and its answer. Shown messages are read back from
 * dialogs as texts and kinds. The registration tests cover the province, city, district and
 * village cascade (each level is requested once the level above is chosen), refusals while a
 * request runs, validation and focus, the JSON sent, trimming, layout and tab order, file pickers
 * and wheel scrolling. The forgot-password tests cover the field checks, sending with Enter and
 * both kinds of answer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <map>
#include <mutex>

#include "FakePorts.h"
#include "ForgotPass.h"
#include "TestApplication.h"
#include "UserRegister.h"

using namespace tavirel;

namespace {

// Region lists by "level/parent id"; a missing key fails with "unreachable".
class FakeAccountService : public IAccountService {
 public:
  // Keyed "level/parent id", for example "kota/11" for the cities of province 11; provinces use
  // "provinsi/" with an empty id.
  std::map<std::string, std::vector<RegionEntry>> lists;
  // Every service call in order: region list keys, "register", and "forgot " followed by the
  // address.
  std::vector<std::string> calls;
  // Both answers default to code "200"; tests replace them to make the service refuse or to give
  // an answer with no code.
  Json registerAnswer = Json{{"code", "200"}, {"msg", "ok"}};
  Json resetAnswer = Json{{"code", "200"}, {"msg", "ok"}};
  // The arguments of the last register and reset calls, kept so tests can compare them with the
  // task parameters.
  std::string sentData, sentIdentitas, sentFoto, sentUsername;

  RegionListAnswer provinces() override { return list("provinsi/"); }
  RegionListAnswer cities(const std::string& id) override { return list("kota/" + id); }
  RegionListAnswer districts(const std::string& id) override { return list("kecamatan/" + id); }
  RegionListAnswer villages(const std::string& id) override { return list("kelurahan/" + id); }
  Json registerMember(const std::string& data, const std::string& identitas, const std::string& foto) override {
    calls.push_back("register");
    sentData = data;
    sentIdentitas = identitas;
    sentFoto = foto;
    return registerAnswer;
  }
  Json forgotPassword(const std::string& username) override {
    calls.push_back("forgot " + username);
    sentUsername = username;
    return resetAnswer;
  }

 private:
  // A key with no list gives a failed answer with the message "unreachable" and no entries; the
  // window reports this with a level-dependent prefix, as AFailedListShowsItsErrorAndStopsTheChain
  // shows.
  RegionListAnswer list(const std::string& key) {
    calls.push_back(key);
    auto it = lists.find(key);
    if (it == lists.end()) return {false, "unreachable", {}};
    return {true, "", it->second};
  }
};

std::vector<std::string> itemsOf(const QComboBox* c) {
  std::vector<std::string> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

// The entry's id travels as item data, so entries with the same name can still be told apart.
std::string idOf(const QComboBox* c) { return c->currentData().toString().toStdString(); }

// An account window over the fake service; SetUp of the test fills the
// service's lists, then makes the window.
template <class Form>
class AccountWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    service = std::make_shared<FakeAccountService>();
  }
  // Kept apart from SetUp so a derived fixture can fill the service's lists before the window
  // exists.
  void makeForm() { form = std::make_unique<Form>(dialogs, tasks, service); }

  test::FakeDialogs dialogs;
  test::FakeTasks tasks;
  std::shared_ptr<FakeAccountService> service;
  std::unique_ptr<Form> form;
};

class RegistrationWindow : public AccountWindowTest<TFormRegistrasi> {
 protected:
  void SetUp() override {
    AccountWindowTest::SetUp();
    // Two provinces share a name; each keeps its own cities.
    service->lists["provinsi/"] = {{"Jawa Timur", "35"}, {"Sukamaju", "91"}, {"aceh", "11"}, {"Sukamaju", "92"}};
    service->lists["kota/11"] = {{"Kota Sabang", "1172"}, {"Kota Banda Aceh", "1171"}};
    service->lists["kota/35"] = {{"Kota Malang", "3573"}};
    service->lists["kota/91"] = {{"Kota Satu", "9101"}};
    service->lists["kota/92"] = {{"Kota Dua", "9201"}};
    service->lists["kecamatan/1171"] = {{"Syiah Kuala", "117106"}, {"Kuta Alam", "117103"}};
    service->lists["kecamatan/3573"] = {{"Klojen", "357301"}};
    service->lists["kecamatan/9201"] = {{"Dua Barat", "920101"}};
    service->lists["kelurahan/117103"] = {{"Peunayong", "1171031001"}, {"Laksana", "1171031002"}};
    service->lists["kelurahan/117106"] = {{"Rukoh", "1171061001"}};
    service->lists["kelurahan/357301"] = {{"Oro-oro Dowo", "3573011001"}};
    service->lists["kelurahan/920101"] = {{"Dua Satu", "9201011001"}};
    makeForm();
    // Occupations come from this string split at ';', and the empty piece between the two
    // semicolons stays an item.
    form->setClientConfig(Json::parse(R"({"code":"200","data":{"daftar_pekerjaan":"Guru;Mahasiswa;;PNS"}})"));
  }

  // The four "Requesting" labels must be all shown or all hidden; the result says which, and a
  // mixed state fails the test.
  bool labelsShown() const {
    bool all = true, any = false;
    for (auto* l : form->lblRequesting) {
      all = all && l->isVisibleTo(form.get());
      any = any || l->isVisibleTo(form.get());
    }
    EXPECT_EQ(all, any) << "the four labels show together";
    return all;
  }

  // Shows the window and runs every queued request, so the whole cascade is filled with first
  // entries chosen.
  void showAndLoad() {
    form->show();
    tasks.runAll();
  }

  // Valid values for every field; the name and address carry quotes, a backslash and a line break
  // to test JSON escaping.
  void fillPersonalData() {
    form->edKotaLahir->setText("Banda Aceh");
    form->edName->setText(QString::fromUtf8("Cut Nyak \"Dien\""));
    form->edNoIdent->setText("1171012345670001");
    form->dateTglLahir->setDate(QDate(1991, 2, 3));
    form->edAlamat->setPlainText("Jl. Teuku Umar 5\nLorong \"Melati\"\\2");
    form->cmbPekerjaan->setCurrentIndex(1);
    form->cmbPendidikan->setCurrentIndex(2);
    form->edEmail->setText("cut@pustaka.id");
    form->edFoto->setText("/tmp/ktp.jpg");
    form->edFotoProfil->setText("/tmp/me.png");
    form->edInstansi->setText("Universitas Syiah Kuala");
    form->edPass1->setText("rahasia123");
    form->edPass2->setText("rahasia123");
    form->edTelepon->setText("0812345678");
  }
};

}  // namespace

TEST_F(RegistrationWindow, ShowingFillsTheCascadeSortedWithFirstEntriesChosen) {
  form->show();
  // Showing starts only the province request; lower levels stay empty and disabled until the level
  // above has an answer.
  EXPECT_EQ(tasks.names(), std::vector<std::string>{"provinsiRequest"});
  EXPECT_TRUE(labelsShown());
  EXPECT_EQ(form->cmbProvinsi->count(), 0);
  EXPECT_FALSE(form->cmbKota->isEnabled());
  EXPECT_FALSE(form->cmbKecamatan->isEnabled());
  EXPECT_FALSE(form->cmbKelurahan->isEnabled());
  // Occupations from the configuration, empty pieces included, nothing chosen.
  EXPECT_EQ(itemsOf(form->cmbPekerjaan), (std::vector<std::string>{"Guru", "Mahasiswa", "", "PNS"}));
  EXPECT_EQ(form->cmbPekerjaan->currentIndex(), -1);

  // Running the province answer sorts it, chooses "aceh" with id 11 and at once starts the city
  // request for that id.
  tasks.run(0);
  EXPECT_EQ(itemsOf(form->cmbProvinsi), (std::vector<std::string>{"aceh", "Jawa Timur", "Sukamaju", "Sukamaju"}));
  EXPECT_EQ(form->cmbProvinsi->currentIndex(), 0);
  ASSERT_EQ(tasks.names().size(), 2u);
  EXPECT_EQ(tasks.started[1].handle->name(), "kotaRequest");
  EXPECT_EQ(tasks.started[1].handle->param("id"), "11");
  EXPECT_TRUE(labelsShown());

  // Each answer chooses its first sorted entry and requests the level below: city 1171, then
  // district 117103, then village 1171031002.
  tasks.runAll();
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"provinsiRequest", "kotaRequest", "kecamatanRequest",
                                                      "kelurahanRequest"}));
  EXPECT_EQ(itemsOf(form->cmbKota), (std::vector<std::string>{"Kota Banda Aceh", "Kota Sabang"}));
  EXPECT_EQ(idOf(form->cmbKota), "1171");
  EXPECT_EQ(itemsOf(form->cmbKecamatan), (std::vector<std::string>{"Kuta Alam", "Syiah Kuala"}));
  EXPECT_EQ(idOf(form->cmbKecamatan), "117103");
  EXPECT_EQ(itemsOf(form->cmbKelurahan), (std::vector<std::string>{"Laksana", "Peunayong"}));
  EXPECT_EQ(idOf(form->cmbKelurahan), "1171031002");
  EXPECT_FALSE(labelsShown());
  // No request is left once the last level is in, and only then are the labels hidden and every
  // level enabled.
  EXPECT_EQ(form->RequestTask(), nullptr);
  for (auto* c : {form->cmbProvinsi, form->cmbKota, form->cmbKecamatan, form->cmbKelurahan})
    EXPECT_TRUE(c->isEnabled());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RegistrationWindow, EntriesOfTheSameNameKeepTheirOwnIds) {
  showAndLoad();
  ASSERT_EQ(form->cmbProvinsi->itemText(2), "Sukamaju");
  ASSERT_EQ(form->cmbProvinsi->itemText(3), "Sukamaju");
  EXPECT_EQ(form->cmbProvinsi->itemData(2).toString(), "91");
  EXPECT_EQ(form->cmbProvinsi->itemData(3).toString(), "92");

  const auto before = tasks.started.size();
  // Choosing by index takes the id stored with that item (92), so the duplicate name has no effect
  // on the request.
  form->cmbProvinsi->setCurrentIndex(3);  // the second "Sukamaju"
  ASSERT_EQ(tasks.started.size(), before + 1);
  EXPECT_EQ(tasks.started.back().handle->name(), "kotaRequest");
  EXPECT_EQ(tasks.started.back().handle->param("id"), "92");
  EXPECT_TRUE(labelsShown());
  // While a city request runs, all four levels are disabled, including the province just chosen.
  for (auto* c : {form->cmbProvinsi, form->cmbKota, form->cmbKecamatan, form->cmbKelurahan})
    EXPECT_FALSE(c->isEnabled());
  tasks.runAll();
  EXPECT_EQ(itemsOf(form->cmbKota), std::vector<std::string>{"Kota Dua"});
  EXPECT_EQ(idOf(form->cmbKelurahan), "9201011001");
  // The data built from the window's form uses the id of the chosen entry, not one looked up by
  // name.
  EXPECT_EQ(buildRegistrationData(form->form())["id_provinsi"], "92");
}

TEST_F(RegistrationWindow, ChangingARegionWhileARequestRunsIsRefusedAndTheChoiceStays) {
  form->show();
  tasks.run(0);  // provinces in, cities requested for "aceh"
  ASSERT_EQ(form->RequestTask()->name(), "kotaRequest");
  // While the city request runs, a province change is refused with an information message and the
  // choice goes back to the entry the pending cities belong to; no new request is started.
  form->cmbProvinsi->setCurrentIndex(1);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Harap Tunggu..."});
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Information);
  EXPECT_EQ(form->cmbProvinsi->currentText(), "aceh");  // still the entry the cities belong to
  EXPECT_EQ(tasks.started.size(), 2u);

  tasks.runAll();
  EXPECT_EQ(idOf(form->cmbKota), "1171");
  // The district list is refused silently.
  tasks.started.clear();
  // Kota Sabang has no configured districts, so its request will fail; it is left pending here.
  form->cmbKota->setCurrentIndex(1);  // Kota Sabang: no districts configured -> fails
  ASSERT_EQ(tasks.names(), std::vector<std::string>{"kecamatanRequest"});
  // A district change while that request is pending starts nothing and adds no message; the only
  // message is still the earlier one.
  form->cmbKecamatan->setCurrentIndex(0);
  EXPECT_EQ(tasks.started.size(), 1u);
  EXPECT_EQ(dialogs.texts().size(), 1u);
}

TEST_F(RegistrationWindow, AFailedListShowsItsErrorAndStopsTheChain) {
  // Without a province list the first request fails: its error is shown, nothing is listed, no
  // city request follows, and the labels are hidden.
  service->lists.erase("provinsi/");
  showAndLoad();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Request Error #408: unreachable"});
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_EQ(form->cmbProvinsi->count(), 0);
  EXPECT_EQ(tasks.names(), std::vector<std::string>{"provinsiRequest"});
  EXPECT_FALSE(labelsShown());

  // A lower level: its own prefix, and nothing below stays from before.
  service->lists["provinsi/"] = {{"Aceh", "11"}, {"Jawa Timur", "35"}};
  // Hiding and showing again starts the cascade afresh with the restored province list.
  form->hide();
  dialogs.shown.clear();
  showAndLoad();
  EXPECT_EQ(idOf(form->cmbKelurahan), "1171031002");
  // Removing the cities of province 35 makes the next city request fail.
  service->lists.erase("kota/35");
  form->cmbProvinsi->setCurrentIndex(1);
  tasks.runAll();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Request Error : unreachable"});
  // A failed level clears its own list and every list below it, so no district or village is left
  // from the previous province.
  EXPECT_EQ(form->cmbKota->count(), 0);
  EXPECT_EQ(form->cmbKecamatan->count(), 0);
  EXPECT_EQ(form->cmbKelurahan->count(), 0);
  EXPECT_TRUE(form->cmbProvinsi->isEnabled());  // another province can still be chosen
}

TEST_F(RegistrationWindow, ClosingWhileAListLoadsIsRefusedAndTheLateListIsDropped) {
  form->show();
  // Closing while the province list loads is refused with a message and sets the closing flag,
  // which makes the late answer be ignored.
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Harap Tunggu..."});
  EXPECT_TRUE(form->RegistrationClosing());
  tasks.runAll();
  // The late answer fills nothing and starts no city request.
  EXPECT_EQ(form->cmbProvinsi->count(), 0);
  EXPECT_EQ(tasks.names(), std::vector<std::string>{"provinsiRequest"});
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());

  // Showing again starts afresh.
  form->show();
  // Showing again clears the closing flag and reloads: 4 provinces and, down the chain, 2
  // villages.
  EXPECT_FALSE(form->RegistrationClosing());
  tasks.runAll();
  EXPECT_EQ(form->cmbProvinsi->count(), 4);
  EXPECT_EQ(form->cmbKelurahan->count(), 2);
}

TEST_F(RegistrationWindow, SendingBuildsTheDataObjectInOrderAndTheAddressStaysValidJson) {
  showAndLoad();
  fillPersonalData();
  form->rdWanita->setChecked(true);
  tasks.started.clear();
  // A valid send starts one executeRegister task and disables the send button and all four region
  // lists until it ends.
  form->btnKirimClick();
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().front();
  ASSERT_EQ(tasks.names(), std::vector<std::string>{"executeRegister"});
  EXPECT_FALSE(form->btnKirim->isEnabled());
  for (auto* c : {form->cmbProvinsi, form->cmbKota, form->cmbKecamatan, form->cmbKelurahan})
    EXPECT_FALSE(c->isEnabled());
  const auto& task = *tasks.started[0].handle;
  std::vector<std::string> paramNames;
  for (auto it = task.params().begin(); it != task.params().end(); ++it) paramNames.push_back(it.key());
  // Task parameters keep their insertion order: the JSON data first, then the two photo paths.
  EXPECT_EQ(paramNames, (std::vector<std::string>{"data", "identitas", "foto"}));
  EXPECT_EQ(task.param("identitas"), "/tmp/ktp.jpg");
  EXPECT_EQ(task.param("foto"), "/tmp/me.png");

  Json data = Json::parse(task.param("data"));
  std::vector<std::string> keys;
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  // The data object's keys keep a fixed order, as the service receives them.
  EXPECT_EQ(keys, (std::vector<std::string>{"id_mitra", "username", "password", "nama", "id_provinsi", "id_kota",
                                            "id_kecamatan", "id_kelurahan", "tgl_lahir", "gender", "nomor_identitas",
                                            "jenis_identitas", "pekerjaan", "pendidikan", "alamat", "kota",
                                            "no_telepon"}));
  EXPECT_EQ(data["id_mitra"], "552");
  EXPECT_EQ(data["username"], "cut@pustaka.id");
  EXPECT_EQ(data["nama"], "Cut Nyak \"Dien\"");
  EXPECT_EQ(data["id_provinsi"], "11");
  EXPECT_EQ(data["id_kota"], "1171");
  EXPECT_EQ(data["id_kecamatan"], "117103");
  EXPECT_EQ(data["id_kelurahan"], "1171031002");
  // The birth date is sent as year-month-day with two-digit month and day.
  EXPECT_EQ(data["tgl_lahir"], "1991-02-03");
  // The second radio button, rdWanita, is checked, which sends "P".
  EXPECT_EQ(data["gender"], "P");
  EXPECT_EQ(data["jenis_identitas"], "KTP");
  // Occupation index 1 of the configured list is "Mahasiswa".
  EXPECT_EQ(data["pekerjaan"], "Mahasiswa");
  // The list shows the name as the service has it; the value goes without its trailing blank.
  EXPECT_EQ(data["pendidikan"], "Sekolah Menengah Atas / Sederajat");
  // The quotes, backslash and line break of the address survive a JSON round trip unchanged.
  EXPECT_EQ(data["alamat"], "Jl. Teuku Umar 5\nLorong \"Melati\"\\2");
  // "kota" is the name of the chosen city entry, not the birth city typed in edKotaLahir.
  EXPECT_EQ(data["kota"], "Kota Banda Aceh");
  EXPECT_EQ(data["no_telepon"], "0812345678");

  // Closing and sending again are refused while it runs.
  EXPECT_FALSE(form->close());
  form->btnKirimClick();
  // The close gives the longer message and the second send the short one; the texts are in call
  // order.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Harap Tunggu... Proses Registrasi Sedang Berjalan",
                                                       "Harap Tunggu..."}));
  EXPECT_EQ(tasks.started.size(), 1u);

  // Running the task hands the service exactly the data parameter; success shows information,
  // hides the window and enables the button again.
  tasks.run(0);
  EXPECT_EQ(service->sentData, task.param("data"));
  EXPECT_EQ(dialogs.shown.back().kind, DialogKind::Information);
  EXPECT_EQ(dialogs.shown.back().text,
            "Pendaftaran Berhasil. Silahkan Cek e-mail yang anda masukan untuk diverifikasi");
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->btnKirim->isEnabled());
}

TEST_F(RegistrationWindow, RefusedOrLostRegistrationKeepsTheWindow) {
  showAndLoad();
  fillPersonalData();
  // A refusal with code "500" shows the service's own message as an error; the window stays open
  // and the button is enabled again.
  service->registerAnswer = Json{{"code", "500"}, {"msg", "Email sudah terdaftar"}};
  tasks.started.clear();
  form->btnKirimClick();
  tasks.runAll();
  EXPECT_EQ(dialogs.shown.back().kind, DialogKind::Error);
  EXPECT_EQ(dialogs.shown.back().text, "Email sudah terdaftar");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->btnKirim->isEnabled());

  // An answer with no code counts as a lost connection and gives a warning instead of the service
  // message.
  service->registerAnswer = Json::object();
  form->btnKirimClick();
  tasks.runAll();
  EXPECT_EQ(dialogs.shown.back().kind, DialogKind::Warning);
  EXPECT_EQ(dialogs.shown.back().text, "Registrasi Gagal, Cek Koneksi Internet anda");
  EXPECT_TRUE(form->isVisible());
}

TEST_F(RegistrationWindow, ValidationMessagesAndFocusMoves) {
  showAndLoad();
  fillPersonalData();
  // Each send reports only the first problem found: the missing address comes before the bad
  // e-mail, and the address field gets the focus.
  form->edAlamat->clear();
  form->edEmail->setText("salah");
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Alamat Wajib Diisi"});
  EXPECT_EQ(form->focusWidget(), form->edAlamat);

  form->edAlamat->setPlainText("Jl. Mawar");
  // Passwords that differ move the focus to the repeat field.
  form->edPass2->setText("lain12345");
  form->edEmail->setText("cut@pustaka.id");
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts().back(), "Ketik Ulang kata sandi anda");
  EXPECT_EQ(form->focusWidget(), form->edPass2);

  // Letters with no digit break the password rule, and the focus moves to the first password
  // field.
  form->edPass1->setText("hurufsaja");
  form->edPass2->setText("hurufsaja");
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts().back(), "Kata Sandi Minimal 8-Karakter dengan kombinasi huruf angka");
  EXPECT_EQ(form->focusWidget(), form->edPass1);

  // Photos are mandatory: the message names the field and its button gets the focus.
  form->edPass1->setText("rahasia123");
  form->edPass2->setText("rahasia123");
  form->edFoto->clear();
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts().back(), "Semua Kolom Wajib Diisi\n\nKolom \"Upload Foto Tanda Pengenal\" masih kosong.");
  EXPECT_EQ(form->focusWidget(), form->btnFoto);
  // Four tasks are the region requests from showAndLoad; a failed check adds none.
  EXPECT_EQ(tasks.names().size(), 4u);  // nothing was sent

  // A name of blanks only is missing, and the field is brought into view and focused.
  form->edFoto->setText("/tmp/ktp.jpg");
  // A name of blanks only counts as empty.
  form->edName->setText("   ");
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts().back(), "Semua Kolom Wajib Diisi\n\nKolom \"Nama Lengkap\" masih kosong.");
  EXPECT_EQ(form->focusWidget(), form->edName);
  EXPECT_EQ(tasks.names().size(), 4u);
}

TEST_F(RegistrationWindow, TheBirthDateStartsEmptyAndMustBeAPlausibleOne) {
  showAndLoad();
  fillPersonalData();
  // A new window's date is blank and counts as missing.
  auto fresh = std::make_unique<TFormRegistrasi>(dialogs, tasks, service);
  EXPECT_EQ(fresh->dateTglLahir->text().trimmed(), "");
  EXPECT_TRUE(fresh->form().dateTglLahir.empty());
  // The date edit's minimum date stands for no date, so choosing it reports the birth date as
  // missing.
  form->dateTglLahir->setDate(form->dateTglLahir->minimumDate());
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts().back(), "Semua Kolom Wajib Diisi\n\nKolom \"Tanggal Lahir\" masih kosong.");
  EXPECT_EQ(form->focusWidget(), form->dateTglLahir);
  // Too young: refused with the reason.
  form->dateTglLahir->setDate(QDate::currentDate().addYears(-2));
  form->btnKirimClick();
  EXPECT_EQ(dialogs.texts().back(), "Tanggal Lahir tidak valid: usia minimal pendaftar 5 tahun");
  EXPECT_EQ(form->focusWidget(), form->dateTglLahir);
  // No date after today can be picked.
  form->dateTglLahir->setDate(QDate::currentDate().addDays(3));
  EXPECT_LE(form->dateTglLahir->date(), QDate::currentDate());
  EXPECT_EQ(tasks.names().size(), 4u);  // nothing was sent
}

TEST_F(RegistrationWindow, EnterInTheLastFieldSendsWithoutBlanksAtTheEnds) {
  showAndLoad();
  fillPersonalData();
  form->edName->setText("  Cut Nyak Dien ");
  form->edKotaLahir->setText("Banda Aceh ");
  form->edEmail->setText("cut@pustaka.id ");
  form->edInstansi->setText(" Unsyiah");
  // Item 3 of the education list ends with a blank, which is removed before sending.
  form->cmbPendidikan->setCurrentIndex(3);  // "Diploma 1 "
  form->show();
  form->edTelepon->setFocus();
  tasks.started.clear();
  // Return in the telephone field, the last one, sends the registration as the button does.
  QTest::keyClick(form->edTelepon, Qt::Key_Return);
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().front();
  ASSERT_EQ(tasks.names(), std::vector<std::string>{"executeRegister"});
  const Json data = Json::parse(tasks.started[0].handle->param("data"));
  // No sent value may start or end with a blank.
  for (auto it = data.begin(); it != data.end(); ++it) {
    const std::string v = it->get<std::string>();
    EXPECT_TRUE(v.empty() || (v.front() != ' ' && v.back() != ' ')) << it.key() << ": '" << v << "'";
  }
  EXPECT_EQ(data["nama"], "Cut Nyak Dien");
  EXPECT_EQ(data["username"], "cut@pustaka.id");
  EXPECT_EQ(data["pendidikan"], "Diploma 1");
}

TEST_F(RegistrationWindow, ControlsTextsAndTabOrder) {
  EXPECT_EQ(form->size(), QSize(785, 496));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form->btnClose->text(), QString(QChar(0xF057)));
  EXPECT_EQ(form->btnKirim->text(), "Kirim Registrasi*");
  EXPECT_TRUE(form->rdPria->isChecked());
  EXPECT_EQ(itemsOf(form->cmbKTP), (std::vector<std::string>{"KTP", "SIM", "Kartu Pelajar", "Lainnya"}));
  EXPECT_EQ(form->cmbKTP->currentIndex(), 0);
  EXPECT_EQ(form->cmbPendidikan->currentIndex(), -1);
  // Eleven fixed education names; some, like item 2, end with a blank as shown in the list.
  EXPECT_EQ(form->cmbPendidikan->count(), 11);
  EXPECT_EQ(form->cmbPendidikan->itemText(2), "Sekolah Menengah Atas / Sederajat ");
  EXPECT_EQ(form->edEmail->toolTip(), "E-mail ini digunakan untuk mengakses akun perpustakaan anda");
  EXPECT_EQ(form->edPass1->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form->edFoto->isReadOnly());
  EXPECT_TRUE(form->edFotoProfil->isReadOnly());
  EXPECT_EQ(form->lblRequesting[0]->text(), "( Requesting Data... )");
  // Left box from rdPria to edAlamat, right box from cmbPekerjaan to edTelepon.
  auto inBox = [](QScrollArea* box, QWidget* w) { return box->widget()->isAncestorOf(w); };
  EXPECT_TRUE(inBox(form->ScrollBoxLeft, form->rdPria));
  EXPECT_TRUE(inBox(form->ScrollBoxLeft, form->edAlamat));
  EXPECT_TRUE(inBox(form->ScrollBoxRight, form->cmbPekerjaan));
  EXPECT_TRUE(inBox(form->ScrollBoxRight, form->edTelepon));

  // The regions from the province down, in the window as in the tab order.
  form->show();
  QApplication::processEvents();
  EXPECT_LT(form->cmbProvinsi->mapTo(form.get(), QPoint()).y(), form->cmbKota->mapTo(form.get(), QPoint()).y());
  EXPECT_LT(form->cmbKota->mapTo(form.get(), QPoint()).y(), form->cmbKecamatan->mapTo(form.get(), QPoint()).y());
  EXPECT_LT(form->cmbKecamatan->mapTo(form.get(), QPoint()).y(),
            form->cmbKelurahan->mapTo(form.get(), QPoint()).y());
  // Expected focus order: the left box top to bottom, then the right box, ending at the send
  // button.
  std::vector<QWidget*> expected = {form->rdPria,        form->rdWanita,    form->edKotaLahir,  form->edName,
                                    form->edNoIdent,     form->cmbKTP,      form->cmbProvinsi,  form->cmbKota,
                                    form->cmbKecamatan,  form->cmbKelurahan, form->dateTglLahir, form->edAlamat,
                                    form->cmbPekerjaan,  form->cmbPendidikan, form->edEmail,    form->edFoto,
                                    form->btnFoto,       form->edFotoProfil, form->btnFotoProfil, form->edInstansi,
                                    form->edPass1,       form->edPass2,     form->edTelepon,    form->btnKirim};
  // Each step follows the focus chain, skipping widgets that take no focus and the inner children
  // of compound controls such as the date edit.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QWidget* next = expected[i - 1]->nextInFocusChain();
    while (next && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    // Compound controls (date edit) hold an inner field first.
    while (next && next != expected[i] && expected[i - 1]->isAncestorOf(next)) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i]) << "after " << expected[i - 1]->objectName().toStdString();
  }

  // The telephone takes digits only.
  form->show();
  form->edTelepon->setFocus();
  // Letters and the dash are dropped, so "08a1-2" leaves "0812".
  QTest::keyClicks(form->edTelepon, "08a1-2");
  EXPECT_EQ(form->edTelepon->text(), "0812");
}

TEST_F(RegistrationWindow, PhotosComeFromTheFilePicker) {
  // HOME and XDG_CONFIG_HOME are pointed at a fresh temporary folder so the pictures location
  // resolves inside it; both are restored at the end.
  const QString home = QDir::tempPath() + "/tavirel-photo-home";
  QDir(home).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(home + "/Pictures/liburan"));
  const QByteArray oldHome = qgetenv("HOME");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const std::string ktp = (home + "/Pictures/liburan/ktp.jpg").toStdString();
  // The pickers answer in order: a path, a cancel, another path.
  dialogs.files = {ktp, std::nullopt, std::string("/data/wajah.png")};
  form->btnFotoClick();
  EXPECT_EQ(form->edFoto->text().toStdString(), ktp);
  form->btnFotoClick();  // cancelled: the path stays
  EXPECT_EQ(form->edFoto->text().toStdString(), ktp);
  form->btnFotoProfilClick();
  EXPECT_EQ(form->edFotoProfil->text(), "/data/wajah.png");
  // The first picker starts in the member's pictures, later ones where the last photo came from;
  // PNG and JPG are offered together.
  ASSERT_EQ(dialogs.openFolders.size(), 3u);
  EXPECT_EQ(QString::fromStdString(dialogs.openFolders[0]), pictures);
  EXPECT_EQ(QString::fromStdString(dialogs.openFolders[1]), home + "/Pictures/liburan");
  EXPECT_EQ(QString::fromStdString(dialogs.openFolders[2]), home + "/Pictures/liburan");
  // The first filter of each picker offers PNG and JPG together.
  for (const std::string& filter : dialogs.openFilters) {
    const QString first = QString::fromStdString(filter).section(";;", 0, 0);
    EXPECT_TRUE(first.contains("*.png") && first.contains("*.jpg")) << filter;
  }
  qputenv("HOME", oldHome);
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", oldConfig);
  QDir(home).removeRecursively();
}

TEST_F(RegistrationWindow, TheWheelScrollsTheBoxInsteadOfChangingAList) {
  form->show();
  tasks.runAll();
  QScrollBar* bar = form->ScrollBoxLeft->verticalScrollBar();
  // Without a scroll range there is nothing to check, so the test is skipped.
  if (bar->maximum() == 0) GTEST_SKIP() << "the left box fits without scrolling";
  const int before = form->cmbProvinsi->currentIndex();
  const QPoint local = form->cmbProvinsi->rect().center();
  // One wheel notch (-120) downward over the province list must scroll the box by one step and
  // leave the choice unchanged.
  QWheelEvent wheel(local, form->cmbProvinsi->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->cmbProvinsi, &wheel);
  EXPECT_EQ(form->cmbProvinsi->currentIndex(), before);
  EXPECT_EQ(bar->value(), bar->singleStep());
}

namespace {

class ForgotPassWindow : public AccountWindowTest<TFormForgotPass> {
 protected:
  // The forgot-password window is shown at once; it loads no lists.
  void SetUp() override {
    AccountWindowTest::SetUp();
    makeForm();
    form->show();
  }
};

}  // namespace

TEST_F(ForgotPassWindow, ChecksTheFieldBeforeSendingAnything) {
  EXPECT_EQ(form->windowTitle(), "Lupa Kata Sandi");
  EXPECT_EQ(form->size(), QSize(436, 266));
  // An empty field and an address with no at-sign each give a warning and send nothing; the typed
  // text is kept and the field keeps the focus.
  form->Button1Click();
  form->Edit1->setText("anggota.pustaka.id");
  form->Button1Click();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Alamat E-mail wajib diisi", "Format E-mail salah"}));
  for (const auto& m : dialogs.shown) EXPECT_EQ(m.kind, DialogKind::Warning);
  EXPECT_TRUE(tasks.started.empty());
  EXPECT_EQ(form->focusWidget(), form->Edit1);
  EXPECT_EQ(form->Edit1->text(), "anggota.pustaka.id");
}

TEST_F(ForgotPassWindow, EnterSendsAndARefusalEmptiesAndFocusesTheField) {
  service->resetAnswer = Json{{"code", "500"}, {"msg", "Email tidak terdaftar"}};
  form->Edit1->setText("anggota@pustaka.id");
  form->Edit1->setFocus();
  // Return sends a RequestReset task with the address, disables the button and leaves the window
  // open.
  QTest::keyClick(form->Edit1, Qt::Key_Return);
  ASSERT_EQ(tasks.names(), std::vector<std::string>{"RequestReset"});
  EXPECT_EQ(tasks.started[0].handle->param("username"), "anggota@pustaka.id");
  EXPECT_FALSE(form->Button1->isEnabled());
  EXPECT_TRUE(form->isVisible());  // Enter does not close the window
  // While the request runs, another Return starts no second task.
  QTest::keyClick(form->Edit1, Qt::Key_Return);  // no second request meanwhile
  EXPECT_EQ(tasks.started.size(), 1u);

  // The focus is moved away on purpose, to show that a refusal returns it to the field.
  form->Button1->setFocus();
  tasks.run(0);
  EXPECT_EQ(service->sentUsername, "anggota@pustaka.id");
  // A refusal shows the service message after "Error : ", empties the field, focuses it and
  // enables the button again.
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Error : Email tidak terdaftar"});
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_EQ(form->focusWidget(), form->Edit1);
  EXPECT_TRUE(form->Button1->isEnabled());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(ForgotPassWindow, SuccessClosesAndTheFieldStaysForTheNextShowing) {
  form->Edit1->setText("anggota@pustaka.id");
  form->Button1Click();
  // Closing the window does not cancel the queued request, which still runs and reports.
  form->close();  // closing does not stop the request
  tasks.runAll();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Silahkan cek e-mail anda untuk langkah selanjutnya"});
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Information);
  EXPECT_FALSE(form->isVisible());
  form->show();
  // Success keeps the address for the next showing and enables the button again.
  EXPECT_EQ(form->Edit1->text(), "anggota@pustaka.id");
  EXPECT_TRUE(form->Button1->isEnabled());
}
