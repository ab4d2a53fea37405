/*
 * Builds a small frameless tool window with fixed geometry. It has a black title bar with a close
 * button, three rows (label, colour swatch and "..." button) for the highlighter, rectangle and
 * pen, and a "Simpan" button. swatch_ holds the colour each swatch shows, and setSwatch keeps that
 * value and the swatch fill in step. ShowSettings loads the shared AnnotColors into the swatches
 * when the window comes up from hidden. The "..." buttons pick a colour through IDialogs, and
 * Simpan copies all three swatches into AnnotColors and hides the window.
 */
#include "AnnotSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <exception>

#include "AnnotWidgets.h"
#include "QtLook.h"

namespace tavirel::annot {

TFormAnnotSettings::TFormAnnotSettings(IDialogs& dialogs, AnnotColors& colors, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), dialogs_(dialogs), colors_(colors) {
  setObjectName(QStringLiteral("FormAnnotSettings"));
  setFixedSize(235, 202);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 235, 33);
  SetFill(Panel1, 0x000000);
  Label1 = new QLabel(QStringLiteral("Pilihan Warna"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(10, 0, 180, 33);
  QPalette white = Label1->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  Label1->setPalette(white);
  btnClose = MakeGlyphButton(Panel1, U'\uF057', QString());
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(200, 2, 30, 29);
  SetGlyphColor(btnClose, 0xFFFFFF);

  const QString names[3] = {QStringLiteral("Highlighter"), QStringLiteral("Rectangle"), QStringLiteral("Pen Ink")};
  QWidget* shapes[3];
  QPushButton* buttons[3];
  for (int row = 0; row < 3; ++row) {
    // Rows are 40 pixels apart starting at y 45 (45, 85, 125). The last row ends at 157, above the
    // Simpan button at 166.
    const int y = 45 + row * 40;
    auto* label = new QLabel(names[row], this);
    label->setGeometry(12, y, 100, 32);
    shapes[row] = new QWidget(this);
    shapes[row]->setGeometry(120, y, 32, 32);
    buttons[row] = new QPushButton(QStringLiteral("..."), this);
    buttons[row]->setGeometry(162, y + 3, 40, 26);
    buttons[row]->setToolTip(QStringLiteral("Pilih warna %1").arg(names[row]));
    shapes[row]->setAccessibleName(QStringLiteral("Warna %1").arg(names[row]));
    // Each lambda captures its own button, so btnColorClick can work out the row from the sender.
    connect(buttons[row], &QPushButton::clicked, this, [this, b = buttons[row]] { btnColorClick(b); });
  }
  shapeHighlighter = shapes[0];
  shapeRectangle = shapes[1];
  shapeInk = shapes[2];
  shapeHighlighter->setObjectName(QStringLiteral("shapeHighlighter"));
  shapeRectangle->setObjectName(QStringLiteral("shapeRectangle"));
  shapeInk->setObjectName(QStringLiteral("shapeInk"));
  btnColorHighlighter = buttons[0];
  btnColorRectangle = buttons[1];
  btnColorPen = buttons[2];
  btnColorHighlighter->setObjectName(QStringLiteral("btnColorHighlighter"));
  btnColorRectangle->setObjectName(QStringLiteral("btnColorRectangle"));
  btnColorPen->setObjectName(QStringLiteral("btnColorPen"));
  // Until ShowSettings runs, the swatches show the initial values of swatch_.
  for (int row = 0; row < 3; ++row) setSwatch(row, swatch_[row]);

  btnSimpan = new QPushButton(QStringLiteral("Simpan"), this);
  btnSimpan->setObjectName(QStringLiteral("btnSimpan"));
  btnSimpan->setGeometry(120, 166, 82, 28);
  btnSimpan->setToolTip(QStringLiteral("Simpan warna anotasi"));
  btnClose->setToolTip(QStringLiteral("Tutup"));
  nameControlsForScreenReaders(this);
  closeOnEscape(this, [this] { btnCloseClick(); });

  connect(btnSimpan, &QPushButton::clicked, this, [this] { btnSimpanClick(); });
  connect(btnClose, &QToolButton::clicked, this, [this] { btnCloseClick(); });
}

void TFormAnnotSettings::setSwatch(int row, std::uint32_t c) {
  swatch_[row] = c;
  // row must be 0..2, and the order must match swatch_ and the row loop in the constructor.
  QWidget* shapes[3] = {shapeHighlighter, shapeRectangle, shapeInk};
  SetFill(shapes[row], c);
}

void TFormAnnotSettings::ShowSettings() {
  // Only when coming up from hidden. A second ShowSettings while visible keeps a highlighter
  // colour that was picked but not yet saved.
  if (!isVisible()) {
    // The swatches show the colours the tools draw with now, so "Simpan"
    // without a choice changes nothing.
    setSwatch(0, colors_.HighlightColor);
    setSwatch(1, colors_.RectangleColor);
    setSwatch(2, colors_.PenColor);
    CentreOnScreen(this);
  }
  show();
  raise();
}

void TFormAnnotSettings::btnColorClick(QAbstractButton* sender) {
  try {
    // A sender that is none of the three buttons is ignored.
    int row = sender == btnColorHighlighter ? 0 : sender == btnColorRectangle ? 1 : sender == btnColorPen ? 2 : -1;
    if (row < 0) return;
    // The picker starts from the colour the tool uses now, not the swatch. So after an unsaved
    // highlighter pick, the next pick opens on the saved colour again.
    const std::uint32_t current[3] = {colors_.HighlightColor, colors_.RectangleColor, colors_.PenColor};
    auto chosen = dialogs_.pickColor(current[row]);
    // A cancelled picker (an empty optional) leaves the swatch and the colours untouched.
    if (!chosen) return;
    setSwatch(row, *chosen);
    // Rectangle and pen take the colour at once; the highlighter on "Simpan".
    if (row == 1) colors_.RectangleColor = *chosen;
    if (row == 2) colors_.PenColor = *chosen;
  } catch (const std::exception& e) {
    // The error is shown with the ErrPickColor prefix; the swatch and colours keep whatever was
    // set before the throw.
    dialogs_.error(std::string(ErrPickColor) + e.what());
  }
}

void TFormAnnotSettings::btnSimpanClick() {
  // All three are written. For the rectangle and pen this repeats what their pick already stored,
  // unless AnnotColors changed elsewhere in between.
  colors_.HighlightColor = swatch_[0];
  colors_.RectangleColor = swatch_[1];
  colors_.PenColor = swatch_[2];
  hide();
}

// Hiding leaves a picked highlighter swatch unsaved, and the next ShowSettings from hidden resets
// it from AnnotColors.
void TFormAnnotSettings::btnCloseClick() { hide(); }

}  // namespace tavirel::annot
