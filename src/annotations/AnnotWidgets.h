#pragma once
// Small widget helpers of the annotation windows and tool buttons.
#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

#include "QtLook.h"

class QAbstractButton;
class QToolButton;
class QWidget;

namespace tavirel::annot {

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
