#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebEngineProfile>
#include <memory>

#include "BrowserPane.h"
#include "Text.h"

using namespace tavirel;

namespace {

QApplication* app() {
  static int argc = 1;
  static char name[] = "bridge_pane_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return a;
}

std::string describe(const ProcessMessage& m) {
  std::string out = m.name + "(";
  for (std::size_t i = 0; i < m.args.size(); ++i) {
    if (i) out += ", ";
    if (std::holds_alternative<std::int32_t>(m.args[i])) out += "#" + std::to_string(std::get<std::int32_t>(m.args[i]));
    else out += "'" + std::get<std::string>(m.args[i]) + "'";
  }
  return out + ")";
}

TEST(BrowserPane, AppCallsArriveInOrderWithTheirNamesAndTypedArguments) {
  app();
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // The first calls run in the head, before the channel can be ready.
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>\n"
      "app.forgotPass();\n"
      "app.kategoriKonten('12', '1', '4', 'Novel');\n"
      "</script></head><body><p>x</p><script>\n"
      "app.searching('abc', 'Kalimat');\n"
      "app.searchResult('abc', 'Kalimat', 3);\n"
      "app.executeLogin('', '');\n"
      "app.loadMoreChart('7');\n"
      "app.registerPage();\n"
      "app.detail(\"it's \\\"q\\\" \\u00e9\");\n"
      "app.changeDept('4');\n"
      "window.setTimeout(function(){ app.back(); }, 50);\n"
      "</script></body></html>\n";
  const QString file = work.path() + QStringLiteral("/page.html");
  writeFile(file.toStdString(), page);

  std::vector<std::pair<Pane, std::string>> got;
  auto* profile = BrowserPane::createProfile(work.path() + QStringLiteral("/cache"), nullptr);
  auto pane = std::make_unique<BrowserPane>(
      Pane::Chromium5, profile, work.path(),
      [&](Pane p, const ProcessMessage& m) { got.emplace_back(p, describe(m)); }, nullptr);
  pane->resize(400, 300);
  pane->show();
  pane->loadLocalFile(file);

  const std::vector<std::string> expected = {
      "forgotPass('forgotPass')",
      "kategoriKonten('4', '12', '1', 'Novel')",
      "searching('abc', 'Kalimat', #1)",
      "searching('abc', 'Kalimat', #3)",
      "login('', '')",
      "loadMoreChart(#7)",
      "register()",
      "detail('it's \"q\" \xC3\xA9')",
      "changeDept('4', '')",
      "back()",
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() >= expected.size(); }, 60000));
  std::vector<std::string> names;
  for (const auto& [p, s] : got) {
    EXPECT_EQ(p, Pane::Chromium5);
    names.push_back(s);
  }
  EXPECT_EQ(names, expected);
  pane.reset();
  delete profile;
}

struct LoggedLine {
  QtMsgType type;
  QString category;
  QString text;
};
QMutex loggedMutex;
std::vector<LoggedLine> logged;

void recordMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& text) {
  QMutexLocker lock(&loggedMutex);
  logged.push_back({type, QString::fromUtf8(ctx.category ? ctx.category : ""), text});
}

bool sawLine(QtMsgType type, const QString& part) {
  QMutexLocker lock(&loggedMutex);
  for (const auto& l : logged)
    if (l.type == type && l.category == QLatin1String("tavirel.bridge") && l.text.contains(part)) return true;
  return false;
}

TEST(BrowserPane, ConsoleMessagesAndErrorsGoToTheBridgeCategory) {
  app();
  QLoggingCategory::setFilterRules(QStringLiteral("tavirel.*.debug=true"));
  const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString file = work.path() + QStringLiteral("/console.html");
  writeFile(file.toStdString(),
            "<!DOCTYPE html><html><body><script>\n"
            "console.log('hello from the page');\n"
            "noSuchFunction();\n"
            "</script></body></html>\n");
  auto* profile = BrowserPane::createProfile(work.path() + QStringLiteral("/cache"), nullptr);
  auto pane = std::make_unique<BrowserPane>(
      Pane::Chromium4, profile, work.path(), [](Pane, const ProcessMessage&) {}, nullptr);
  pane->show();
  pane->loadLocalFile(file);
  EXPECT_TRUE(QTest::qWaitFor([] { return sawLine(QtWarningMsg, QStringLiteral("noSuchFunction")); }, 60000));
  EXPECT_TRUE(sawLine(QtDebugMsg, QStringLiteral("Chromium4 console: hello from the page (console.html:")));
  EXPECT_TRUE(sawLine(QtWarningMsg, QStringLiteral("Chromium4 script error:")));
  pane.reset();
  delete profile;
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
}

TEST(BrowserPane, NavigationStaysInsideTheWorkingFolder) {
  const QString root = QStringLiteral("/tmp/PGR58216c4");
  EXPECT_TRUE(GuardedPage::allowed(QUrl(QStringLiteral("about:blank")), root));
  EXPECT_TRUE(GuardedPage::allowed(QUrl::fromLocalFile(root + QStringLiteral("/index.html")), root));
  EXPECT_TRUE(GuardedPage::allowed(QUrl::fromLocalFile(root + QStringLiteral("/a b/detail.html")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile(root + QStringLiteral("/../etc/passwd")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl::fromLocalFile(QStringLiteral("/tmp/PGR58216c4-evil/x.html")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl(QStringLiteral("https://example.com/")), root));
  EXPECT_FALSE(GuardedPage::allowed(QUrl(QStringLiteral("javascript:alert(1)")), root));
}

}  // namespace
