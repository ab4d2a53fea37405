/*
 * Routes the lines of the non-Qt logging interface into Qt logging categories: each logging::Area
 * maps to one of six categories, enabled from Info upward by default, and each logging::Level maps
 * to the matching qCDebug, qCInfo or qCWarning stream. installLogCategories registers one static
 * sink with logging::setSink.
 */
#include "Logging.h"

#include "Log.h"

Q_LOGGING_CATEGORY(lcService, "tavirel.service", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBridge, "tavirel.bridge", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReader, "tavirel.reader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPdf, "tavirel.pdf", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPages, "tavirel.pages", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccount, "tavirel.account", QtInfoMsg)

namespace tavirel {
namespace {

const QLoggingCategory& categoryOf(logging::Area area) {
  switch (area) {
    case logging::Area::Service: return lcService();
    case logging::Area::Bridge: return lcBridge();
    case logging::Area::Reader: return lcReader();
    case logging::Area::Pdf: return lcPdf();
    case logging::Area::Pages: return lcPages();
    case logging::Area::Account: return lcAccount();
  }
  // Reached only with a value outside the listed areas; such lines go to the service category.
  return lcService();
}

class CategorySink final : public logging::Sink {
 public:
  bool enabled(logging::Area area, logging::Level level) const override {
    const QLoggingCategory& c = categoryOf(area);
    switch (level) {
      case logging::Level::Debug: return c.isDebugEnabled();
      case logging::Level::Info: return c.isInfoEnabled();
      case logging::Level::Warning: return c.isWarningEnabled();
    }
    return false;
  }
  void write(logging::Area area, logging::Level level, const std::string& line) override {
    const QLoggingCategory& c = categoryOf(area);
    const QString text = QString::fromStdString(line);
    switch (level) {
      // noquote keeps the text as written, without the quotes QDebug puts around a QString.
      case logging::Level::Debug: qCDebug(c).noquote() << text; break;
      case logging::Level::Info: qCInfo(c).noquote() << text; break;
      case logging::Level::Warning: qCWarning(c).noquote() << text; break;
    }
  }
};

}  // namespace

void installLogCategories() {
  // Static, so the pointer handed to setSink stays valid for the rest of the program.
  static CategorySink sink;
  logging::setSink(&sink);
}

}  // namespace tavirel
