// The account windows over the real service client against the demo service:
// the region cascade fills, a registration with two photos creates an account
// that can sign in, and password resets for known and unknown addresses.
#include <gtest/gtest.h>

#include <QDateEdit>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "DemoServer.h"
#include "FakePorts.h"
#include "ForgotPass.h"
#include "ServiceAccountBackend.h"
#include "ServiceClient.h"
#include "TempFolders.h"
#include "TestApplication.h"
#include "UserRegister.h"

using namespace tavirel;

namespace {

// Each test gets its own demo server, a context pointing at it and a service-backed account
// backend, so accounts registered in one test are not seen by another.
class AgainstDemoService : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    // The client talks to the demo server's own base address instead of a configured one.
    ctx_.baseUrl = demo_.base();
    ctx_.devUUID = "0A1B2C3D";
    backend_ = std::make_shared<ServiceAccountBackend>(ctx_);
  }
  // Writes a file with this content into the test's temporary folder and returns its path, for the
  // file pickers to hand back.
  std::string writeFile(const std::string& name, const std::string& content) { return dir_.write(name, content); }

  // Declared first, so the server is built before the members that use its address and destroyed
  // after them.
  demotest::DemoServer demo_;
  ServiceContext ctx_;
  std::shared_ptr<ServiceAccountBackend> backend_;
  test::TempDir dir_;
  test::FakeDialogs dialogs_;
  test::FakeTasks tasks_;
};

}  // namespace

TEST_F(AgainstDemoService, RegisterWithTwoPhotosThenSignIn) {
  TFormRegistrasi form(dialogs_, tasks_, backend_);
  // The window takes its client configuration, the source of its occupation list, from the demo
  // service before it is shown.
  form.setClientConfig(service::getClientJson(ctx_));
  form.show();
  // Showing the window queues the region requests; running them all fills the whole cascade.
  tasks_.runAll();
  // On failure, prints the first message shown, which would say why a list did not load.
  ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.texts().front();
  for (auto* c : {form.cmbProvinsi, form.cmbKota, form.cmbKecamatan, form.cmbKelurahan}) {
    ASSERT_GT(c->count(), 0) << c->objectName().toStdString();
    EXPECT_EQ(c->currentIndex(), 0);
    // Every level is sorted by name without regard to case, with its first entry chosen.
    for (int i = 1; i < c->count(); ++i)
      EXPECT_LE(c->itemText(i - 1).compare(c->itemText(i), Qt::CaseInsensitive), 0);
  }
  ASSERT_GT(form.cmbPekerjaan->count(), 0);

  form.edKotaLahir->setText("Bandung");
  form.edName->setText("Anggota Baru");
  form.edNoIdent->setText("3273012345670001");
  form.dateTglLahir->setDate(QDate(1995, 5, 6));
  form.edAlamat->setPlainText("Jl. Melati 5\nRT 01 / RW 02");
  form.cmbPekerjaan->setCurrentIndex(0);
  form.cmbPendidikan->setCurrentIndex(8);
  form.edEmail->setText("baru@pustaka.id");
  // The pickers return these paths in order: the first for the identity photo, the second for the
  // profile photo.
  dialogs_.files = {writeFile("ktp.jpg", "\xFF\xD8\xFF\xE0 identity"), writeFile("me.png", "\x89PNG\r\n\x1A\n me")};
  form.btnFotoClick();
  form.btnFotoProfilClick();
  form.edInstansi->setText("SMA 1");
  form.edPass1->setText("baru12345");
  form.edPass2->setText("baru12345");
  form.edTelepon->setText("0812345678");
  form.btnKirimClick();
  tasks_.runAll();
  ASSERT_EQ(dialogs_.texts(),
            std::vector<std::string>{"Pendaftaran Berhasil. Silahkan Cek e-mail yang anda masukan untuk diverifikasi"});
  EXPECT_FALSE(form.isVisible());

  // Signing in goes straight to the service, outside the window, to prove that the account was
  // created with this password.
  Json login = service::LoginRequest(ctx_, "baru@pustaka.id", "baru12345");
  EXPECT_EQ(jstr(login, "code"), "200") << login.dump();

  // The same address a second time is refused with the service's words.
  form.show();
  tasks_.runAll();
  form.btnKirimClick();
  tasks_.runAll();
  EXPECT_EQ(dialogs_.shown.back().kind, DialogKind::Error);
  EXPECT_EQ(dialogs_.shown.back().text, "Email sudah terdaftar");
  EXPECT_TRUE(form.isVisible());
}

TEST_F(AgainstDemoService, PasswordResetForKnownAndUnknownAddresses) {
  TFormForgotPass form(dialogs_, tasks_, backend_);
  form.show();
  // An address the demo service does not know is refused, the field is emptied and the window
  // stays open.
  form.Edit1->setText("tidakada@pustaka.id");
  form.Button1Click();
  tasks_.runAll();
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"Error : Email tidak terdaftar"});
  EXPECT_TRUE(form.Edit1->text().isEmpty());
  EXPECT_TRUE(form.isVisible());

  // A demo account address is accepted, and the window closes after the success message.
  form.Edit1->setText(QString::fromStdString(demo::demoAccounts().front().email));
  form.Button1Click();
  tasks_.runAll();
  EXPECT_EQ(dialogs_.texts().back(), "Silahkan cek e-mail anda untuk langkah selanjutnya");
  EXPECT_FALSE(form.isVisible());
}
