/*
 * Builds a pane's name from its number, so Chromium3 gives "Chromium3".
 */
#include "Ports.h"

namespace tavirel {

std::string paneName(Pane p) { return "Chromium" + std::to_string(static_cast<int>(p)); }

}  // namespace tavirel
