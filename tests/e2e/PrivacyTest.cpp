// What stays private: a second start of the real program hands over to the
// running client and leaves its working folder alone; the member's secrets
// reach no file outside the working folder.
#include <QCryptographicHash>
#include <QProcess>

#include "ClientFixture.h"
#include "PagoraLibs.h"
#include "SingleInstance.h"

namespace e2e {
namespace {

using Snapshot = std::map<std::string, QByteArray>;

// Every file of the folder with a digest of its content.
Snapshot snapshot(const fs::path& folder) {
  Snapshot out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    QFile f(QString::fromStdString(e.path().string()));
    if (f.open(QIODevice::ReadOnly))
      out[fs::relative(e.path(), folder).string()] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
  }
  return out;
}

class SecondStartTest : public ClientTest {};
class SecretsTest : public ClientTest {};

TEST_F(SecondStartTest, HandsOverToTheRunningClientWhoseFolderAndWindowKeepWorking) {
  // What main() does for the running client.
  tavirel::TSingleInstance instance;
  ASSERT_TRUE(instance.claim());
  int activations = 0;
  instance.onActivate = [&] {
    ++activations;
    tavirel::TSingleInstance::bringToFront(&main());
  };
  main().showMinimized();

  const fs::path folder = client().session().FPath;
  const Snapshot before = snapshot(folder);
  ASSERT_TRUE(before.count("loading.html"));
  ASSERT_TRUE(before.count("login.html"));

  QProcess second;
  second.setProgram(QStringLiteral(TAVIREL_EXECUTABLE));
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start();
  ASSERT_TRUE(second.waitForStarted(10000));
  // The running client answers from its own event loop meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(activations, 1);
  EXPECT_FALSE(main().isMinimized());
  EXPECT_EQ(snapshot(folder), before);

  signInDemo();
}

TEST_F(SecretsTest, NoPasswordTokenOrDeviceIdInAnyFileOutsideTheWorkingFolder) {
  signInDemo();
  const tavirel::TPagoraLib& s = client().session();
  ASSERT_FALSE(s.FToken.empty());
  // Every file the run wrote under the member's data and cache folders.
  const fs::path home = std::getenv("XDG_DATA_HOME");
  const fs::path working = s.FPath;
  int scanned = 0;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == working) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    QFile f(QString::fromStdString(it->path().string()));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    ++scanned;
    for (const std::string& secret : {std::string("demo1234"), s.FToken, s.DevUUID})
      EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(secret))) << secret << " in " << it->path();
  }
  EXPECT_GT(scanned, 0);
}

}  // namespace
}  // namespace e2e
