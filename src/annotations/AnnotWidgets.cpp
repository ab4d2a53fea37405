#include "AnnotWidgets.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

namespace tavirel::annot {

QColor WinColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::uint32_t WinColorOf(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
         (static_cast<std::uint32_t>(c.blue()) << 16);
}

QFont GlyphFont(int pointSize) {
  QFont f;
  f.setFamilies({QStringLiteral("Font Awesome 5 Free Solid"), QStringLiteral("Font Awesome 5 Free")});
  f.setStyleName(QStringLiteral("Solid"));
  f.setWeight(QFont::Black);
  f.setPointSize(pointSize);
  return f;
}

QToolButton* MakeGlyphButton(QWidget* parent, char32_t glyph, const QString& hint, int pointSize) {
  auto* b = new QToolButton(parent);
  b->setFont(GlyphFont(pointSize));
  b->setText(QString::fromUcs4(&glyph, 1));
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  SetGlyphColor(b, 0);
  return b;
}

void SetGlyphColor(QAbstractButton* button, std::uint32_t bgr) {
  QPalette pal = button->palette();
  pal.setColor(QPalette::ButtonText, WinColor(bgr));
  pal.setColor(QPalette::WindowText, WinColor(bgr));
  button->setPalette(pal);
}

std::uint32_t GlyphColor(const QAbstractButton* button) {
  return WinColorOf(button->palette().color(QPalette::ButtonText));
}

void SetFill(QWidget* w, std::uint32_t bgr) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, WinColor(bgr));
  pal.setColor(QPalette::Base, WinColor(bgr));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

void CentreOnScreen(QWidget* w) {
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  QRect frame = w->frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  w->move(frame.topLeft());
}

}  // namespace tavirel::annot
