#pragma once
// The client's logging categories, one per area. Debug lines are off unless
// turned on, e.g. QT_LOGGING_RULES="tavirel.*.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcBridge)
Q_DECLARE_LOGGING_CATEGORY(lcReader)
Q_DECLARE_LOGGING_CATEGORY(lcPdf)
Q_DECLARE_LOGGING_CATEGORY(lcPages)
Q_DECLARE_LOGGING_CATEGORY(lcAccount)

namespace tavirel {

// Routes the lines of the parts written without Qt to these categories.
void installLogCategories();

}  // namespace tavirel
