/*
 * Declares the password reset dialog: the dialogs, task runner and service come from outside,
 * Edit1 and Button1 are public so code outside can fill and press them, and ResetTask() shows
 * whether a request is running.
 */
#pragma once
// TFormForgotPass: asks the service for a password reset mail.
#include <QDialog>
#include <memory>

#include "AccountService.h"
#include "Ports.h"
#include "Tasks.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavirel {

class TFormForgotPass : public QDialog {
  Q_OBJECT

 public:
  TFormForgotPass(IDialogs& dialogs, ITasks& tasks, std::shared_ptr<IAccountService> service,
                  QWidget* parent = nullptr);
  ~TFormForgotPass() override;

  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;

  void Button1Click();
  const TaskPtr& ResetTask() const { return resetTask_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void resetCompleted(TaskHandle& task, const Json& answer);

  // Held by reference: both must outlive the window.
  IDialogs& dialogs_;
  ITasks& tasks_;
  std::shared_ptr<IAccountService> service_;
  // Empty while no request is running.
  TaskPtr resetTask_;
};

}  // namespace tavirel
