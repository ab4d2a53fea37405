// The command line is read before any application object or display exists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "PageFrame.h"
#include "ServiceClient.h"

using namespace tavirel;

namespace {

// Sets the application names with version 9.8.7, which --version must print. The program path is
// put first in the list, as argv[0] is on a real command line.
CommandLine parse(QStringList args) {
  setApplicationNames(QStringLiteral("9.8.7"));
  args.prepend(QStringLiteral("/usr/bin/tavirel"));
  return parseCommandLine(args);
}

TEST(CommandLine, HelpVersionAndMistakesNeedNoApplicationObject) {
  // No QCoreApplication exists before or after parsing, so help, version and errors can be handled
  // before any application object is created.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  struct Case {
    QStringList args;
    CommandLine::Action action;
    int exitCode;
    std::vector<const char*> textHas;
    QString serviceUrl;
  };
  using A = CommandLine::Action;
  // Help and version exit with 0, and mistakes exit with 2 along with a hint to use --help. A
  // service address must be http or https without user info. Qt's own options and anything after
  // --webEngineArgs pass through untouched, even an unknown switch.
  const Case cases[] = {
      {{}, A::Run, 0, {}, {}},
      {{"--help"}, A::Help, 0, {"Usage: tavirel [options]", "--service-url <URL>", "--version"}, {}},
      {{"-h"}, A::Help, 0, {"Usage: tavirel"}, {}},
      {{"--version"}, A::Version, 0, {"tavirel 9.8.7\n"}, {}},
      {{"--service-url", "https://lib.example.id/"}, A::Run, 0, {}, "https://lib.example.id/"},
      {{"--service-url=http://127.0.0.1:8765"}, A::Run, 0, {}, "http://127.0.0.1:8765"},
      {{"--bogus"}, A::Error, 2, {"tavirel: Unknown option 'bogus'.", "Try 'tavirel --help'"}, {}},
      {{"-x"}, A::Error, 2, {"Unknown option 'x'."}, {}},
      {{"book.pdf"}, A::Error, 2, {"Unexpected argument 'book.pdf'."}, {}},
      {{"--service-url"}, A::Error, 2, {"Missing value after '--service-url'."}, {}},
      {{"--service-url", "ftp://lib.example.id"}, A::Error, 2, {"needs an http or https address"}, {}},
      {{"--service-url", "lib.example.id"}, A::Error, 2, {"needs an http or https address"}, {}},
      {{"--service-url", "https://u:p@lib.example.id"}, A::Error, 2, {"needs an http or https address"}, {}},
      // Qt's own options and the web engine's switches are not ours to refuse.
      {{"-platform", "offscreen", "-reverse"}, A::Run, 0, {}, {}},
      {{"--webEngineArgs", "--remote-debugging-port=9222", "--bogus"}, A::Run, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CommandLine got = parse(c.args);
    EXPECT_EQ(got.action, c.action);
    // An exit code is only checked for the actions that end the program.
    if (c.action != A::Run) {
      EXPECT_EQ(got.exitCode(), c.exitCode);
    }
    for (const char* part : c.textHas) EXPECT_TRUE(got.text.contains(QString::fromUtf8(part))) << got.text.toStdString();
    // At parse time the address is kept as given, trailing slash included. An empty serviceUrl
    // means no option was given.
    EXPECT_EQ(got.serviceUrl, c.serviceUrl);
  }
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The option wins over the environment variable, which wins over the address
// built in; the service requests and the pages' image addresses agree.
TEST(CommandLine, ServiceAddressSourcesInTheirOrder) {
  // The variable's current value is saved so it can be restored at the end, and later tests see
  // the environment unchanged.
  const char* saved = std::getenv("TAVIREL_SERVICE_URL");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* option;
    const char* env;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, TAVIREL_SERVICE_URL},
      {nullptr, "https://env.example.id", "https://env.example.id"},
      {"https://cli.example.id/", nullptr, "https://cli.example.id"},
      {"https://cli.example.id", "https://env.example.id", "https://cli.example.id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option ? c.option : "-") + " / " + (c.env ? c.env : "-"));
    if (c.env)
      ::setenv("TAVIREL_SERVICE_URL", c.env, 1);
    else
      ::unsetenv("TAVIREL_SERVICE_URL");
    QStringList args;
    if (c.option) args << QStringLiteral("--service-url") << QString::fromUtf8(c.option);
    const CommandLine cl = parse(args);
    ASSERT_EQ(cl.action, CommandLine::Action::Run);
    // Applying the parsed line sets the one address that both the service requests and the page
    // addresses read.
    applyServiceUrl(cl);
    EXPECT_EQ(serviceBaseUrl(), c.expected);
    EXPECT_EQ(pages::serviceAddress(), c.expected);
  }
  // Restores the saved value, or removes the variable if it was not set before.
  if (old)
    ::setenv("TAVIREL_SERVICE_URL", old->c_str(), 1);
  else
    ::unsetenv("TAVIREL_SERVICE_URL");
}

}  // namespace
