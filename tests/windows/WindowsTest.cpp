// The client's windows as main() builds them: each belongs to the main window
// (so none can drop behind it) and each closes with Esc.
#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include "About.h"
#include "ClientFixture.h"
#include "ForgotPass.h"
#include "HelpWindow.h"
#include "InfoBuku.h"
#include "UserRegister.h"

namespace e2e {
namespace {

class WindowsTest : public ClientTest {
 protected:
  // Every top-level widget that exists now, other than the main window, has
  // a parent; the names of those that have none.
  std::vector<std::string> orphans() {
    std::vector<std::string> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == &main() || w->parentWidget()) continue;
      out.push_back(std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "' " +
                    (w->isVisible() ? "shown" : "hidden"));
    }
    return out;
  }

  QWidget* window(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String(name)) return w;
    return nullptr;
  }

  // Esc pressed in the window, as the member presses it while the window is active.
  static bool closesWithEscape(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    if (!QTest::qWaitForWindowActive(w, 5000)) return false;
    QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == w
                          ? QApplication::focusWidget()
                          : w;
    QTest::keyClick(target, Qt::Key_Escape);
    return QTest::qWaitFor([w] { return !w->isVisible(); }, 5000);
  }
};

TEST_F(WindowsTest, EveryWindowBelongsToTheMainWindowAndClosesWithEscape) {
  EXPECT_TRUE(orphans().empty()) << ::testing::PrintToString(orphans());

  // Opened the way the member opens them: the login page's links, the header's buttons.
  ASSERT_TRUE(js(Pane::Chromium1, QStringLiteral("app.registerPage();true")).toBool());
  ASSERT_TRUE(QTest::qWaitFor([&] { return client().registrasi().isVisible(); }, LoadTimeoutMs));
  ASSERT_TRUE(js(Pane::Chromium1, QStringLiteral("app.forgotPass();true")).toBool());
  ASSERT_TRUE(QTest::qWaitFor([&] { return client().forgotPass().isVisible(); }, LoadTimeoutMs));
  main().btnHelp->click();
  main().btnAbout->click();
  main().btnMyNotes->click();
  client().infoBuku().show();
  for (const char* name : {"FormSticky", "FormNotes", "FormAnnotSettings", "FormBookmark"}) {
    QWidget* w = window(name);
    ASSERT_NE(w, nullptr) << name;
    w->show();
  }
  QTest::qWait(50);
  EXPECT_TRUE(orphans().empty()) << ::testing::PrintToString(orphans());
  for (const char* name : {"FormRegistrasi", "FormForgotPass", "FormHelp", "FormAbout", "FormInfoBuku",
                           "FormSticky", "FormNotes", "FormAnnotSettings", "FormBookmark", "FormEksporCatatan",
                           "FormCatatanSaya"}) {
    QWidget* w = window(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_EQ(w->parentWidget(), &main()) << name;
    EXPECT_TRUE(w->isWindow()) << name;
  }

  // Each closes with Esc, whatever of it has the focus.
  for (const char* name : {"FormRegistrasi", "FormForgotPass", "FormHelp", "FormAbout", "FormInfoBuku",
                           "FormSticky", "FormNotes", "FormAnnotSettings", "FormCatatanSaya"}) {
    QWidget* w = window(name);
    ASSERT_NE(w, nullptr) << name;
    if (w == &client().registrasi())  // its lists must have arrived, or closing is refused
      ASSERT_TRUE(QTest::qWaitFor([&] { return !client().registrasi().RequestTask(); }, LoadTimeoutMs));
    EXPECT_TRUE(closesWithEscape(w)) << name;
  }
}

}  // namespace
}  // namespace e2e
