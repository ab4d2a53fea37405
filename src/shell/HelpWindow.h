#pragma once
#include <QDialog>

class QTextBrowser;

namespace tavirel {

// A short local help page: borrowing, reading, annotating, copying with a
// citation, returning, and the keyboard shortcuts.
class TFormHelp final : public QDialog {
  Q_OBJECT
 public:
  explicit TFormHelp(QWidget* parent = nullptr);
  QTextBrowser* browser() const { return browser_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTextBrowser* browser_;
};

}  // namespace tavirel
