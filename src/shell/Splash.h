#pragma once
// The start-up window: has the session made and runs the version check.
#include <QLabel>
#include <QWidget>
#include <functional>

#include "Json.h"
#include "ServiceClient.h"
#include "Ports.h"
#include "Tasks.h"

namespace tavirel {

class TPagoraLib;

class TFormSplash final : public QWidget {
  Q_OBJECT
 public:
  struct Setup {
    IDialogs* dialogs = nullptr;
    ITasks* tasks = nullptr;
    // Makes the session (device id, fresh working folder) when the splash is
    // first shown; whoever makes it keeps it, the splash only uses it.
    std::function<TPagoraLib*()> createSession;
    // The version check's request, made on a background thread from a
    // snapshot of the new session; none skips the check.
    std::function<Json(const ServiceContext&)> checkVersion;
    // The client configuration's request, made beside the version check on
    // a background thread; its answer is kept in the session.
    std::function<Json(const ServiceContext&)> fetchConfig;
  };
  explicit TFormSplash(Setup setup, QWidget* parent = nullptr);
  ~TFormSplash() override;

  // The check has ended (finished() was emitted).
  bool completed = false;
  // The build was refused (or the splash closed during the check): the program ends.
  bool terminateRequested = false;
  bool UpdateAccepted = false;
  std::string UpdateUrl;

 signals:
  // The start may go on: see terminateRequested and UpdateAccepted.
  void finished();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void FormShow();
  void onVersionAnswer(const Json& answer);
  void finishIfDone();
  void finish();

  Setup setup_;
  TPagoraLib* session_ = nullptr;
  TaskPtr RequestTask;
  TaskPtr ConfigTask;
  bool versionDone_ = false;
  bool configDone_ = false;
  bool shown_ = false;
  QLabel* Image1;
};

}  // namespace tavirel
