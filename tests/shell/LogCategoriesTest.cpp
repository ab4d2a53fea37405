// The lines of the parts without Qt reach the Qt category of their area, and
// debug lines stay off until the rules turn them on.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <string>
#include <vector>

#include "Log.h"
#include "Logging.h"

using namespace tavirel;

namespace {

// Holds the category name and text of each message caught by record. It is global because
// qInstallMessageHandler takes a plain function, not a closure.
std::vector<std::pair<QString, QString>> g_lines;

void record(QtMsgType, const QMessageLogContext& ctx, const QString& text) {
  g_lines.emplace_back(QString::fromUtf8(ctx.category), text);
}

TEST(LogCategories, EachAreaHasItsCategoryAndDebugIsOffByDefault) {
  // The categories are installed before the handler, so each area maps to its "tavirel.<area>"
  // category.
  installLogCategories();
  const QtMessageHandler previous = qInstallMessageHandler(record);
  using logging::Area;
  const std::pair<Area, const char*> areas[] = {
      {Area::Service, "tavirel.service"}, {Area::Bridge, "tavirel.bridge"}, {Area::Reader, "tavirel.reader"},
      {Area::Pdf, "tavirel.pdf"},         {Area::Pages, "tavirel.pages"},   {Area::Account, "tavirel.account"},
  };
  for (const auto& [area, name] : areas) {
    SCOPED_TRACE(name);
    g_lines.clear();
    EXPECT_FALSE(logging::enabled(area, logging::Level::Debug));
    // The debug line is dropped and the warning gets through, so exactly one line per area reaches
    // the handler.
    logging::write(area, logging::Level::Debug, "quiet");
    logging::write(area, logging::Level::Warning, "heard");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].first, QString::fromLatin1(name));
    EXPECT_EQ(g_lines[0].second, QStringLiteral("heard"));
  }
  // This rule turns on debug for the pdf category only; the service debug line below must still be
  // dropped.
  QLoggingCategory::setFilterRules(QStringLiteral("tavirel.pdf.debug=true"));
  g_lines.clear();
  logging::write(Area::Pdf, logging::Level::Debug, "now heard");
  logging::write(Area::Service, logging::Level::Debug, "still quiet");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].first, QStringLiteral("tavirel.pdf"));
  // Resets the rules, the handler and the sink, so later tests start without this test's logging
  // setup.
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previous);
  logging::setSink(nullptr);
}

}  // namespace
