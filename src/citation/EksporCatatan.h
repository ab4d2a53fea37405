#pragma once
// The notebook export dialog: the book, and the bibliography style its
// reference is written in (the book info window's six styles).
#include <array>
#include <optional>

#include <QDialog>

#include "Citation.h"
#include "ReaderState.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace tavirel {

class TFormEksporCatatan : public QDialog {
 public:
  explicit TFormEksporCatatan(QWidget* parent = nullptr);

  // Fills the dialog; styles marked "N/A" cannot be chosen.
  void setBook(const TDetailBook& book, std::optional<CiteStyle> style);
  std::optional<CiteStyle> style() const;

  // Runs the dialog for the book; false when the member cancels.
  bool choose(const TDetailBook& book, std::optional<CiteStyle>& style);

  QRadioButton* styleButton(CiteStyle style) const { return styleButtons_[static_cast<int>(style)]; }
  QPushButton* btnExport() const { return btnExport_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  QLabel* reference() const { return lblReference_; }

 private:
  void showReference();

  TDetailBook book_;
  QLabel* lblJudul_ = nullptr;
  QLabel* lblReference_ = nullptr;
  std::array<QRadioButton*, CiteStyleCount> styleButtons_{};
  QPushButton* btnExport_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace tavirel
