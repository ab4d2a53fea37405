/*
 * Gives each integration test its own demo service running in-process, a private data folder and a
 * fresh session whose service address comes from TAVIREL_SERVICE_URL. SetUp builds them in that
 * order. TearDown drops the session before it deletes the folder.
 */
#pragma once
// A session against the demo service in-process, in a private data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "DemoServer.h"
#include "FakePorts.h"
#include "PagoraLibs.h"
#include "Platform.h"
#include "TempFolders.h"

namespace integration {

class AgainstDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tavirel::test::privateDataHome("tavirel-integration");
    ::setenv("TAVIREL_SERVICE_URL", server_.base().c_str(), 1);
    session_ = std::make_unique<tavirel::TPagoraLib>([](const std::string&) {}, &dialogs_);
  }
  void TearDown() override {
    session_.reset();
    tavirel::platform::deleteDirectory(home_.string());
  }
  demotest::Api api() { return demotest::Api(server_.port()); }

  demotest::DemoServer server_;
  std::filesystem::path home_;
  tavirel::test::FakeDialogs dialogs_;
  std::unique_ptr<tavirel::TPagoraLib> session_;
};

}  // namespace integration
