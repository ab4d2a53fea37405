/*
 * Checks how a TPagoraLib session prepares and removes its working folder inside a private data
 * home. SetUp creates a fresh home for each test, and TearDown deletes it. writeAssets is the
 * asset writer passed to the session, which calls it with the folder's path. FakeDialogs records
 * every message the session shows, so the tests can check for errors.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "FakePorts.h"
#include "PagoraLibs.h"
#include "TempFolders.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;

namespace {

// A private application-data folder for each test.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = test::privateDataHome("tavirel-session");
  }
  void TearDown() override { fs::remove_all(home_); }

  static void writeAssets(const std::string& folder) {
    fs::create_directories(folder + "/css");
    writeFile(folder + "/loading.html", "<html></html>");
    writeFile(folder + "/css/style.css", "body{}");
  }

  fs::path home_;
  test::FakeDialogs dialogs_;
};

}  // namespace

TEST_F(SessionTest, WorkingFolderIsFreshWhileTheSessionLivesAndGoneAfter) {
  // The working folder keeps its name inside the application's data folder.
  const fs::path folder = home_ / "tavirel" / "PGR58216c4";
  // Stale content is planted before the session starts, and the constructor must clear it.
  fs::create_directories(folder / "old");
  writeFile((folder / "old" / "leftover.html").string(), "x");
  {
    TPagoraLib session(writeAssets, &dialogs_);
    EXPECT_EQ(session.FPath, folder.string());
    EXPECT_FALSE(fs::exists(folder / "old"));
    EXPECT_TRUE(fs::exists(folder / "loading.html"));
    EXPECT_TRUE(fs::exists(folder / "css" / "style.css"));
    EXPECT_TRUE(dialogs_.shown.empty());
  }
  // Leaving the scope destroys the session, which removes the whole working folder.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SessionTest, AFreshDataFolderIsTheOwnersAlone) {
  TPagoraLib session(writeAssets, &dialogs_);
  EXPECT_EQ(session.FPath, (home_ / "tavirel" / "PGR58216c4").string());
  // Only the owner's read, write and execute bits may be set on the newly created data folder.
  EXPECT_EQ(fs::status(home_ / "tavirel").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SessionTest, AssetFailureIsReportedAndTheSessionStillExists) {
  TPagoraLib session([](const std::string&) { throw std::runtime_error("disk full"); }, &dialogs_);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, DialogKind::Error);
  // The writer's exception text gets a fixed prefix and is shown as one error dialog, rather than
  // escaping the constructor.
  EXPECT_EQ(dialogs_.shown[0].text, "Error Exception #2857: disk full");
  EXPECT_FALSE(fs::exists(session.filePath("loading.html")));
}

TEST_F(SessionTest, DeviceIdIsEightUpperHexDigitsAndStable) {
  std::string first;
  {
    TPagoraLib session(writeAssets, &dialogs_);
    first = session.DevUUID;
  }
  TPagoraLib again(writeAssets, &dialogs_);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}"))) << first;
  // A second session in the same home sees the same id, while its user id and client data start
  // empty.
  EXPECT_EQ(again.DevUUID, first);
  EXPECT_TRUE(again.FUserId.empty());
  EXPECT_TRUE(again.FClientJson.is_null());
}
