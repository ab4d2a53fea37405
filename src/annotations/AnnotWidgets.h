#pragma once
// Small widget helpers of the annotation windows and tool buttons.
#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QToolButton;
class QWidget;

namespace tavirel::annot {

// Windows colour values 0x00BBGGRR and Qt colours.
QColor WinColor(std::uint32_t bgr);
std::uint32_t WinColorOf(const QColor& c);

// The solid face of Font Awesome 5 Free, loaded from the resources by the shell.
QFont GlyphFont(int pointSize);
// A flat button showing one glyph, with a hint.
QToolButton* MakeGlyphButton(QWidget* parent, char32_t glyph, const QString& hint, int pointSize = 12);
// The glyph colour of a tool button (ACTIVE_TOOL_COLOR when its mode is on).
void SetGlyphColor(QAbstractButton* button, std::uint32_t bgr);
std::uint32_t GlyphColor(const QAbstractButton* button);
// Fills a plain widget with one colour (swatches, panels).
void SetFill(QWidget* w, std::uint32_t bgr);

// Moves a top-level window to the middle of the screen it is on.
void CentreOnScreen(QWidget* w);

}  // namespace tavirel::annot
