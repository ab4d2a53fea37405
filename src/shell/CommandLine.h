#pragma once
// The client's names and its command line. Parsed before any window exists,
// so --help, --version and mistakes need no display.
#include <QString>
#include <QStringList>

namespace tavirel {

inline constexpr const char* AppName = "tavirel";
inline constexpr const char* AppDisplayName = "Digital Library Tavirel";
// Reverse-DNS id: the desktop file, the icon and the AppStream metadata use it.
inline constexpr const char* AppDesktopId = "id.tavirel.Tavirel";

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  // Help or version text (for stdout) or the error (for stderr).
  QString text;
  // --service-url as given; empty when the option is absent.
  QString serviceUrl;

  // 0 for help and version, 2 for a mistake; meaningless for Run.
  int exitCode() const { return action == Action::Error ? 2 : 0; }
};

// Sets the application and organisation names used by QStandardPaths and the
// version text; safe before any application object exists.
void setApplicationNames(const QString& version);

// Display name, desktop file name and window icon; needs the application object.
void setDesktopIdentity();

// `arguments` starts with the program name. Qt's own window-system options
// (-platform, -style, ...) and everything after --webEngineArgs are left to
// the application object and the web engine.
CommandLine parseCommandLine(const QStringList& arguments);

// Makes --service-url the address every part of the client uses: it wins over
// the environment variable, which wins over the built-in address.
void applyServiceUrl(const CommandLine& commandLine);

// Empty when the client knows the service's address (--service-url,
// TAVIREL_SERVICE_URL or one built in); otherwise the text that tells the
// member how to give one. Nothing is ever guessed, least of all a loopback port.
QString missingServiceUrlText();

// Prints the text of a non-Run result where it belongs and gives the exit code.
int finishCommandLine(const CommandLine& commandLine);

}  // namespace tavirel
