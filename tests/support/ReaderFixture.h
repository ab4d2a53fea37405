#pragma once
// The reader driven through real widgets: a session on a private data home,
// the shared state and a controller over a window's controls, its service a
// readertest::FakeService. Needs the reader's UI library and the session.
#include <gtest/gtest.h>

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "AppState.h"
#include "FakePorts.h"
#include "PagoraLibs.h"
#include "ReaderController.h"
#include "ReaderFakes.h"
#include "TempFolders.h"
#include "TestApplication.h"

namespace tavirel::test {

class ReaderFixture : public ::testing::Test {
 protected:
  // The application, the private data home and the session.
  void openSession(const std::string& homeName, Cache cache = Cache::Default) {
    application();
    home_ = privateDataHome(homeName, cache);
    session = std::make_unique<TPagoraLib>([](const std::string&) {}, &dialogs);
  }
  // The controller over `window`'s controls; every loan it asks for is granted.
  template <class W>
  void startReader(W& window, IPanes& panes) {
    controller = std::make_unique<TReaderController>(readerControlsOf(window), *session, appState, panes, dialogs, tasks);
    service.permission = Json{{"code", "200"}, {"id_baca", "L1"}, {"page_index", 0}, {"file_anotasi", "0"}};
    controller->reader().serviceFactory = service.factory();
  }
  // The bytes the next download gets.
  void serve(const QByteArray& book) { service.book = readertest::answer(200, book.toStdString()); }

  // The windows built over the controller go first, the session last.
  virtual void closeWindows() {}
  void TearDown() override {
    controller.reset();
    closeWindows();
    session.reset();
    std::error_code ec;  // the web engine may still be writing its cache
    std::filesystem::remove_all(home_, ec);
  }

  std::filesystem::path home_;
  FakeDialogs dialogs;
  FakeTasks tasks;
  std::unique_ptr<TPagoraLib> session;
  AppState appState;
  readertest::FakeService service;
  std::unique_ptr<TReaderController> controller;
};

}  // namespace tavirel::test
