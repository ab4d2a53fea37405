/*
 * Shows a frameless, maximized start window with a logo and, on its first show, makes the session
 * and runs up to two background requests (version check and client configuration) through the task
 * runner. Each request's completion handler drops its task handle, records the answer and marks
 * its side done; finish() emits finished() once, when both sides are done. A refused build sets
 * terminateRequested and abandons a configuration request still pending. Closing the window while
 * a request is pending abandons both, sets terminateRequested and finishes.
 */
#include "Splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "PagoraLibs.h"
#include "VersionCheck.h"

namespace tavirel {

TFormSplash::TFormSplash(Setup setup, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("FormSplash"));
  setWindowTitle(QStringLiteral("FormSplash"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));  // silver
  setPalette(pal);
  auto* v = new QVBoxLayout(this);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  // The label is a fixed square with scaled contents, so any logo size is stretched to 350 by 350.
  Image1->setFixedSize(350, 350);
  Image1->setScaledContents(true);
  QPixmap logo(QStringLiteral(":/assets/img/logo.png"));
  // A missing resource leaves the label empty instead of failing.
  if (!logo.isNull()) Image1->setPixmap(logo);
  v->addWidget(Image1, 0, Qt::AlignCenter);
  // With no primary screen, only the maximize request below positions the window.
  if (auto* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  setWindowState(Qt::WindowMaximized);
}

TFormSplash::~TFormSplash() {
  // Tasks still held here never delivered their answer; abandoning them lets the runner drop them.
  if (RequestTask) RequestTask->abandon();
  if (ConfigTask) ConfigTask->abandon();
}

void TFormSplash::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The window can be shown again after being hidden; shown_ keeps the session from being made
  // twice.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TFormSplash::FormShow() {
  completed = false;
  if (setup_.createSession) session_ = setup_.createSession();
  // Without a task runner or a session, finished() is emitted at once with terminateRequested
  // still false, so the start goes on unchecked.
  if (!setup_.tasks || !session_) return finish();
  // Both requests run in the background: the splash keeps handling events
  // (and can be closed) however long the service takes.
  versionDone_ = !setup_.checkVersion;
  configDone_ = !setup_.fetchConfig;
  if (setup_.fetchConfig) {
    ConfigTask = startTask(
        *setup_.tasks, "ConfigTask", Json::object(),
        [fetch = setup_.fetchConfig, ctx = session_->context()](TaskHandle& h) mutable {
          // The context was copied into the closure, and the copy gets the handle's stop flag, so
          // abandoning the task reaches the running request.
          ctx.cancel = h.stopFlag();
          return fetch(ctx);
        },
        [this](TaskHandle&, Json answer) {
          // Cleared first, so closeEvent and the destructor no longer treat this request as
          // pending.
          ConfigTask.reset();
          if (session_) session_->keepClientJson(std::move(answer));
          configDone_ = true;
          finishIfDone();
        });
  }
  if (setup_.checkVersion) {
    RequestTask = startTask(
        *setup_.tasks, "RequestTask", Json::object(),
        [check = setup_.checkVersion, ctx = session_->context()](TaskHandle& h) mutable {
          ctx.cancel = h.stopFlag();
          return check(ctx);
        },
        [this](TaskHandle&, Json answer) {
          RequestTask.reset();
          onVersionAnswer(answer);
          versionDone_ = true;
          // A refused build ends the start: the configuration is not waited for.
          if (terminateRequested && ConfigTask) {
            ConfigTask->abandon();
            ConfigTask.reset();
            configDone_ = true;
          }
          finishIfDone();
        });
  }
  // This finishes at once only when neither request was configured; otherwise the last completion
  // handler finishes.
  finishIfDone();
}

void TFormSplash::finishIfDone() {
  if (versionDone_ && configDone_) finish();
}

void TFormSplash::finish() {
  // Both closeEvent and a completion handler can get here, and the guard keeps finished() to a
  // single emission.
  if (completed) return;
  completed = true;
  emit finished();
}

void TFormSplash::onVersionAnswer(const Json& answer) {
  const VersionVerdict verdict = judgeVersionAnswer(answer);
  switch (verdict.kind) {
    case VersionVerdict::Kind::Current:
      return;
    case VersionVerdict::Kind::UpdateOffered:
      UpdateUrl = verdict.url;
      // setup_.dialogs is dereferenced here and at 113, so it must be set whenever checkVersion
      // is.
      UpdateAccepted = setup_.dialogs->message(DialogKind::Confirmation, verdict.text, DialogButtons::OkCancel) ==
                       DialogAnswer::Ok;
      return;
    case VersionVerdict::Kind::Refused:
      UpdateAccepted = false;
      setup_.dialogs->message(DialogKind::Warning, verdict.text);
      terminateRequested = true;
      return;
  }
}

void TFormSplash::closeEvent(QCloseEvent* e) {
  // Closed by the member while the start waits for the service: stop the
  // requests and end the start.
  if (RequestTask || ConfigTask) {
    // Both handles are abandoned and cleared, so a late answer is not taken for a finished
    // request.
    for (TaskPtr* t : {&RequestTask, &ConfigTask})
      if (*t) {
        (*t)->abandon();
        t->reset();
      }
    terminateRequested = true;
    finish();
  }
  // The close is always accepted; with nothing pending, no flag changes.
  e->accept();
}

}  // namespace tavirel
