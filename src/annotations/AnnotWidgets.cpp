/*
 * Turns Windows colour values (0x00BBGGRR) into widget palette colours and back, through
 * fromWindowsColor and toWindowsColor. A glyph button keeps its colour in the palette's ButtonText
 * role, so GlyphColor reads back what SetGlyphColor stored. MakeGlyphButton starts each new button
 * at colour 0 through that same setter.
 */
#include "AnnotWidgets.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

namespace tavirel::annot {

QToolButton* MakeGlyphButton(QWidget* parent, char32_t glyph, const QString& hint, int pointSize) {
  auto* b = new QToolButton(parent);
  b->setFont(glyphFont(pointSize));
  b->setText(QString::fromUcs4(&glyph, 1));
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  SetGlyphColor(b, 0);
  return b;
}

void SetGlyphColor(QAbstractButton* button, std::uint32_t bgr) {
  QPalette pal = button->palette();
  pal.setColor(QPalette::ButtonText, fromWindowsColor(bgr));
  // WindowText gets the same colour as ButtonText, but GlyphColor reads only ButtonText.
  pal.setColor(QPalette::WindowText, fromWindowsColor(bgr));
  button->setPalette(pal);
}

std::uint32_t GlyphColor(const QAbstractButton* button) {
  return toWindowsColor(button->palette().color(QPalette::ButtonText));
}

void SetFill(QWidget* w, std::uint32_t bgr) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, fromWindowsColor(bgr));
  pal.setColor(QPalette::Base, fromWindowsColor(bgr));
  w->setPalette(pal);
  // Without auto-fill the widget does not paint its Window role, so the colour set above would not
  // show.
  w->setAutoFillBackground(true);
}

void CentreOnScreen(QWidget* w) {
  // A widget not yet placed on any screen is measured against the primary screen. With no screen
  // at all, it is left where it is.
  QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // frameGeometry includes the window decoration, so the whole framed window is centred, not just
  // its client area.
  QRect frame = w->frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  w->move(frame.topLeft());
}

}  // namespace tavirel::annot
