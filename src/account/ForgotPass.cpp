/*
 * A fixed-size dialog that takes an e-mail address and asks the lending service for a password
 * reset mail on a background task. Button1Click checks the text with resetInputFault, disables the
 * button and starts the task; the task's completion calls resetCompleted, which drops answers of
 * abandoned or replaced tasks, turns the button back on, shows the dialog from resetOutcome and
 * then either closes the window or empties the field. resetTask_ holds the running request between
 * the click and its completion, and the destructor abandons it.
 */
#include "ForgotPass.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <exception>

#include "PasswordReset.h"

namespace tavirel {

TFormForgotPass::TFormForgotPass(IDialogs& dialogs, ITasks& tasks, std::shared_ptr<IAccountService> service,
                                 QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), tasks_(tasks), service_(std::move(service)) {
  setObjectName(QStringLiteral("FormForgotPass"));
  setWindowTitle(QStringLiteral("Lupa Kata Sandi"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  setFixedSize(436, 266);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 18, 24, 22);
  col->setSpacing(10);

  auto* heading = new QLabel(QStringLiteral("Lupa Kata Sandi?"), this);
  QFont headingFont = heading->font();
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
  headingFont.setBold(true);
  heading->setFont(headingFont);
  heading->setAlignment(Qt::AlignCenter);
  col->addWidget(heading);

  auto* text = new QLabel(QStringLiteral("Masukkan email login Anda di bawah ini.\nKami akan mengirimkan pesan email "
                                         "beserta tautan untuk reset kata sandi Anda."),
                          this);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  col->addWidget(text);
  col->addStretch();

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  col->addWidget(Edit1);

  Button1 = new QPushButton(QStringLiteral("Reset Kata Sandi"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Enter is handled by the field itself, not by a default button.
  Button1->setAutoDefault(false);
  Button1->setDefault(false);
  col->addWidget(Button1);

  connect(Button1, &QPushButton::clicked, this, &TFormForgotPass::Button1Click);
  // The enabled check stops Enter from starting a second request while one is still running, since
  // Button1Click disables the button until resetCompleted.
  connect(Edit1, &QLineEdit::returnPressed, this, [this] {
    if (Button1->isEnabled()) Button1Click();
  });
}

TFormForgotPass::~TFormForgotPass() {
  // A request still running when the window goes is marked abandoned, so resetCompleted returns
  // early for it.
  if (resetTask_) resetTask_->abandon();
}

void TFormForgotPass::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only a show asked for by the program centres the window; spontaneous show events from the
  // window system leave it where the member put it.
  if (event->spontaneous()) return;
  // Centring on the available geometry keeps the dialog off task bars; a window without a screen
  // stays where it is.
  if (auto* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TFormForgotPass::keyPressEvent(QKeyEvent* event) {
  // QDialog would treat Enter as "accept" and hide the window.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

void TFormForgotPass::Button1Click() {
  const std::string email = Edit1->text().toStdString();
  // An empty text and a malformed address each give their own warning; nothing is sent and the
  // focus goes back to the field.
  if (auto fault = resetInputFault(email)) {
    dialogs_.warning(*fault);
    Edit1->setFocus();
    return;
  }
  Button1->setEnabled(false);
  Json params = Json::object();
  params["username"] = email;
  // The task keeps its own copy of the shared pointer, so the service lives as long as the worker
  // needs it.
  auto service = service_;
  resetTask_ = startTask(
      tasks_, ResetTaskName, std::move(params),
      [service](TaskHandle& task) -> Json {
        // Exceptions become the same "500" envelope as a failed exchange, so resetOutcome shows
        // "Error : " followed by the exception text.
        try {
          return service->forgotPassword(task.param("username"));
        } catch (const std::exception& e) {
          return Json{{"code", "500"}, {"msg", e.what()}};
        }
      },
      [this](TaskHandle& task, Json answer) { resetCompleted(task, answer); });
}

void TFormForgotPass::resetCompleted(TaskHandle& task, const Json& answer) {
  // An abandoned task, or one that is no longer resetTask_, must not touch the window.
  if (task.abandoned() || resetTask_.get() != &task) return;
  // Clearing the handle first means the window holds no pending request while the result dialog is
  // open.
  resetTask_.reset();
  Button1->setEnabled(true);
  const AnswerOutcome outcome = resetOutcome(answer);
  dialogs_.message(outcome.kind, outcome.text);
  if (outcome.closeWindow) {
    close();
  } else {
    Edit1->clear();
    Edit1->setFocus();
  }
}

}  // namespace tavirel
