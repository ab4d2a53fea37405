#pragma once
// What every window shares of the platform's look: Windows colour values
// (0x00BBGGRR, as the service and the annotation document store them) and the
// icon font of the glyph buttons.
#include <QColor>
#include <QFont>
#include <cstdint>
#include <functional>

class QWidget;

namespace tavirel {

QColor fromWindowsColor(std::uint32_t bgr);
std::uint32_t toWindowsColor(const QColor& c);

// The solid face of "Font Awesome 5 Free", loaded from the resources at start.
QFont glyphFont(int pointSize = 14);

// Gives every button, box and field under `root` an accessible name and a
// tooltip: each from the other, else from the label the member sees. Controls
// that already have both keep them.
void nameControlsForScreenReaders(QWidget* root);

// Esc anywhere in `window` does what its close button does (dialogs built on
// QDialog have this already).
void closeOnEscape(QWidget* window, std::function<void()> close);

// Shrinks a window to nine tenths of its screen's free area where it is
// larger (a small screen, or a large scale) and places it over its parent,
// inside that area: its buttons stay in reach. For showEvent.
void fitWindowToScreen(QWidget& window);

}  // namespace tavirel
