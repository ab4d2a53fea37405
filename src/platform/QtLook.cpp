#include "QtLook.h"

#include <QStringList>

namespace tavirel {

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

}  // namespace tavirel
