// The outline read by the engine's helper: the same entries as the engine's
// own, delivered later on the window's thread, and dropped when cancelled.
#include <gtest/gtest.h>

#include <QTest>

#include <optional>

#include "OutlineReader.h"
#include "PdfFixtures.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

std::shared_ptr<PdfEngine> book(const std::vector<std::pair<QString, int>>& entries, int pages = 4) {
  auto e = std::make_shared<PdfEngine>();
  e->load(entries.empty() ? pvtest::longBook(pages) : pvtest::withOutline(pvtest::longBook(pages), entries));
  return e;
}

TEST(OutlineReader, DeliversTheEnginesEntriesLaterOnTheWindowsThread) {
  test::application();
  for (const auto& entries : {std::vector<std::pair<QString, int>>{},
                              {{"Pendahuluan", 0}, {"Bab \"Dua\" & <Tiga>", 2}, {"Penutup — 終わり", 3}}}) {
    const auto engine = book(entries);
    OutlineReader reader;
    std::optional<std::vector<PdfOutlineItem>> got;
    reader.read(engine, [&](std::vector<PdfOutlineItem> items) { got = std::move(items); });
    EXPECT_FALSE(got.has_value()) << "read in the window's thread";
    EXPECT_TRUE(reader.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 20000));
    EXPECT_FALSE(reader.running());
    const auto expected = engine->outline();
    ASSERT_EQ(got->size(), expected.size());
    ASSERT_EQ(got->size(), entries.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*got)[i].title, expected[i].title);
      EXPECT_EQ((*got)[i].page, expected[i].page);
      EXPECT_EQ((*got)[i].level, expected[i].level);
    }
  }
}

TEST(OutlineReader, ACancelledOrReplacedReadDeliversNothing) {
  test::application();
  OutlineReader reader;
  int first = 0, second = 0;
  reader.read(book({{"Satu", 1}}), [&](std::vector<PdfOutlineItem>) { ++first; });
  reader.read(book({{"Dua", 2}}), [&](std::vector<PdfOutlineItem> items) {
    ++second;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Dua");
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 20000));
  EXPECT_EQ(first, 0);

  // The cancelled read's worker lets go of the book once it has read the
  // outline and posted (or dropped) its answer; whatever it posted is
  // delivered by the events that follow, and must be nothing.
  const auto third = book({{"Tiga", 3}});
  reader.read(third, [&](std::vector<PdfOutlineItem>) { ++first; });
  reader.cancel();
  EXPECT_FALSE(reader.running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return third.use_count() == 1; }, 20000));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(first, 0);
}

}  // namespace
