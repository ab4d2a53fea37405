/*
 * Gives the client its names for Qt and parses its own command line before any window exists.
 * parseCommandLine cuts the arguments at --webEngineArgs. It registers Qt's window-system options
 * as hidden, so the parser accepts them without listing them in the help. It returns a CommandLine
 * that says whether to run, print help, print the version or report a mistake. applyServiceUrl
 * turns a given --service-url into the TAVIREL_SERVICE_URL variable. finishCommandLine prints the
 * text of a non-Run result and gives the exit code.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QUrl>

#include <cstdio>

#include "ServiceClient.h"

namespace tavirel {
namespace {

// Options the application object and the window system read themselves.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                       "display", "geometry", "style", "stylesheet", "qmljsdebugger",
                                       "name", "title"};
// These take no value, so they are registered without a value name, unlike the list above.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString tryHelp() {
  return QStringLiteral("Try '%1 --help' for more information.").arg(QLatin1String(AppName));
}

// Every mistake reads "tavirel: <what>" followed by the try-help line. The Error action makes
// exitCode() return 2.
CommandLine failure(const QString& what) {
  CommandLine out;
  out.action = CommandLine::Action::Error;
  out.text = QStringLiteral("%1: %2\n%3\n").arg(QLatin1String(AppName), what, tryHelp());
  return out;
}

bool usableServiceUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

}  // namespace

void setApplicationNames(const QString& version) {
  QCoreApplication::setApplicationName(QLatin1String(AppName));
  // No organisation: the data and cache folders are then ~/.local/share/tavirel
  // and ~/.cache/tavirel.
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setOrganizationDomain(QStringLiteral("tavirel.id"));
  QCoreApplication::setApplicationVersion(version);
}

void setDesktopIdentity() {
  QGuiApplication::setApplicationDisplayName(QString::fromLatin1(AppDisplayName));
  // Wayland compositors match windows to the desktop entry by this name.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(AppDesktopId));
  QGuiApplication::setWindowIcon(QIcon::fromTheme(
      QString::fromLatin1(AppDesktopId), QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(AppDesktopId)))));
}

CommandLine parseCommandLine(const QStringList& arguments) {
  // The web engine takes everything after this marker as its own switches.
  QStringList ours = arguments;
  // Without the marker, indexOf gives -1 and the whole list is kept.
  const qsizetype engine = ours.indexOf(QStringLiteral("--webEngineArgs"));
  if (engine >= 0) ours = ours.mid(0, engine);
  // An empty list gets the program name, so parse() still has a first entry to treat as the
  // program.
  if (ours.isEmpty()) ours << QLatin1String(AppName);

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "%1: the desktop client of the library's e-book lending service.").arg(QLatin1String(AppDisplayName)));
  // Qt's own single-dash options (-platform offscreen) stay whole words.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  const QCommandLineOption service(
      QStringLiteral("service-url"),
      QStringLiteral("Base address of the lending service; wins over TAVIREL_SERVICE_URL and the built-in address."),
      QStringLiteral("URL"));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(service);
  // Registered only so that parse() does not reject them as unknown; their values are never read
  // here.
  for (const char* name : kQtValueOptions) {
    QCommandLineOption o(QLatin1String(name), QString(), QStringLiteral("value"));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption o{QString::fromLatin1(name)};
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }

  if (!parser.parse(ours)) return failure(parser.errorText());
  if (parser.isSet(help)) {
    // helpText() names the program by argv[0]; keep the plain name instead.
    QString text = parser.helpText();
    // Only the first line, the usage line, is replaced, up to but not including its newline.
    const qsizetype eol = text.indexOf(QLatin1Char('\n'));
    text.replace(0, eol, QStringLiteral("Usage: %1 [options]").arg(QLatin1String(AppName)));
    return {CommandLine::Action::Help, text, {}};
  }
  if (parser.isSet(version)) {
    return {CommandLine::Action::Version,
            QStringLiteral("%1 %2\n").arg(QLatin1String(AppName), QCoreApplication::applicationVersion()), {}};
  }
  // Only the first unexpected positional argument is named in the message.
  if (!parser.positionalArguments().isEmpty())
    return failure(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));

  CommandLine out;
  if (parser.isSet(service)) {
    // The value is trimmed before it is checked, but the error quotes it as it was typed.
    out.serviceUrl = parser.value(service).trimmed();
    if (!usableServiceUrl(out.serviceUrl))
      return failure(QStringLiteral("--service-url needs an http or https address such as "
                                    "https://library.example.id, not '%1'.")
                         .arg(parser.value(service)));
  }
  return out;
}

void applyServiceUrl(const CommandLine& commandLine) {
  // When the option is absent, any existing value of the variable is left untouched.
  if (!commandLine.serviceUrl.isEmpty()) qputenv("TAVIREL_SERVICE_URL", commandLine.serviceUrl.toUtf8());
}

QString missingServiceUrlText() {
  // An empty result means an address is known. Otherwise the member gets Indonesian text with
  // example uses of both the option and the variable.
  if (!serviceBaseUrl().empty()) return {};
  return QStringLiteral(
      "Alamat layanan perpustakaan belum ditentukan.\n"
      "Jalankan %1 dengan opsi --service-url, misalnya:\n"
      "  %1 --service-url https://perpustakaan.contoh.id\n"
      "atau isi variabel lingkungan TAVIREL_SERVICE_URL dengan alamat tersebut.\n")
      .arg(QLatin1String(AppName));
}

int finishCommandLine(const CommandLine& commandLine) {
  const QByteArray bytes = commandLine.text.toLocal8Bit();
  // Errors go to stderr, while help and version text go to stdout. The stream is flushed straight
  // away.
  std::FILE* to = commandLine.action == CommandLine::Action::Error ? stderr : stdout;
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
  std::fflush(to);
  return commandLine.exitCode();
}

}  // namespace tavirel
