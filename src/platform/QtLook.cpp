/*
 * Holds the look helpers every window uses: conversion between QColor and 0x00BBGGRR integers, the
 * icon font, naming of controls for screen readers, an Esc shortcut, and fitting a window into its
 * screen's free area. Each function stands alone and keeps no state.
 */
#include "QtLook.h"

#include <algorithm>

#include <QScreen>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QWidget>

#include <QStringList>

namespace tavirel {

// Red is the low byte: 0x00332211 gives red 0x11, green 0x22 and blue 0x33; the top byte is
// ignored.
QColor fromWindowsColor(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::uint32_t toWindowsColor(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
         (static_cast<std::uint32_t>(c.blue()) << 16);
}

QFont glyphFont(int pointSize) {
  QFont f;
  f.setFamilies({QStringLiteral("Font Awesome 5 Free Solid"), QStringLiteral("Font Awesome 5 Free")});
  f.setStyleName(QStringLiteral("Solid"));
  f.setWeight(QFont::Black);
  f.setPointSize(pointSize);
  return f;
}

void nameControlsForScreenReaders(QWidget* root) {
  if (!root) return;
  auto visibleLabel = [](QWidget* w) -> QString {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      QString t = b->text();
      t.remove(QLatin1Char('&'));
      // A lone glyph of the icon font says nothing to a screen reader.
      if (t.size() == 1 && t.at(0).unicode() >= 0xE000 && t.at(0).unicode() <= 0xF8FF) return {};
      return t;
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->placeholderText();
    return {};
  };
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                         qobject_cast<QTabWidget*>(w);
    if (!control) continue;
    // The line edit inside an editable combo box is named by its box.
    if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
    QString name = w->accessibleName();
    if (name.isEmpty()) name = w->toolTip();
    if (name.isEmpty()) name = visibleLabel(w);
    if (name.isEmpty()) continue;
    // A found name fills only what is empty, so a control's own accessible name or tooltip is
    // never overwritten.
    if (w->accessibleName().isEmpty()) w->setAccessibleName(name);
    if (w->toolTip().isEmpty()) w->setToolTip(name);
  }
}

void closeOnEscape(QWidget* window, std::function<void()> close) {
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  esc->setObjectName(QStringLiteral("closeOnEscape"));
  // WindowShortcut fires wherever the focus is inside the window; the shortcut is the window's
  // child and goes with it.
  esc->setContext(Qt::WindowShortcut);
  QObject::connect(esc, &QShortcut::activated, window, [close = std::move(close)] {
    if (close) close();
  });
}

void fitWindowToScreen(QWidget& w) {
  QScreen* s = w.screen();
  if (!s) return;
  const QRect room = s->availableGeometry();
  // Example: a 1366x728 free area caps a 1600x900 window at 1229x655 (nine tenths, rounded down);
  // a smaller window keeps its size.
  w.resize(std::min(w.width(), room.width() * 9 / 10), std::min(w.height(), room.height() * 9 / 10));
  QWidget* parent = w.parentWidget();
  const QRect over = parent && parent->isVisible() ? parent->frameGeometry() : room;
  QRect r(QPoint(0, 0), w.frameGeometry().size());
  r.moveCenter(over.center());
  // Clamps the frame into the free area with top and left applied last, so a frame taller or wider
  // than the area still keeps its top-left corner on screen.
  r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() - r.height())));
  r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() - r.width())));
  w.move(r.topLeft());
}

}  // namespace tavirel
