#pragma once
// TFormAnnotSettings ("Pilihan Warna"): the colours of the highlighter, the
// rectangle and the pen. Created once, shown and hidden.
#include <QWidget>

#include <cstdint>

#include "AnnotTools.h"
#include "Ports.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavirel::annot {

class TFormAnnotSettings : public QWidget {
  Q_OBJECT
 public:
  TFormAnnotSettings(IDialogs& dialogs, AnnotColors& colors, QWidget* parent = nullptr);

  // Shows the window; the swatches keep their own colours.
  void ShowSettings();

  // One of the three "..." buttons.
  void btnColorClick(QAbstractButton* sender);
  void btnSimpanClick();
  // Closes without committing the highlighter colour.
  void btnCloseClick();

  std::uint32_t HighlighterSwatch() const { return swatch_[0]; }
  std::uint32_t RectangleSwatch() const { return swatch_[1]; }
  std::uint32_t InkSwatch() const { return swatch_[2]; }

  QWidget* Panel1;
  QLabel* Label1;
  QToolButton* btnClose;
  QWidget* shapeHighlighter;
  QWidget* shapeRectangle;
  QWidget* shapeInk;
  QPushButton* btnColorHighlighter;
  QPushButton* btnColorRectangle;
  QPushButton* btnColorPen;
  QPushButton* btnSimpan;

 private:
  void setSwatch(int row, std::uint32_t c);
  IDialogs& dialogs_;
  AnnotColors& colors_;
  std::uint32_t swatch_[3] = {7727856, 0x0000FF, 0x0000FF};  // 0x75EAF0, red, red
};

}  // namespace tavirel::annot
