/*
 * Tests the JSON annotation document helpers. They create a document holding an id and an empty
 * "data" array, append items in order, and delete either by position or by an item the user was
 * shown. Parsing received text keeps unknown members and their order, and serialising uses tab
 * indentation. The readers fill in defaults for missing values. Items are built with a flat
 * mapper, so each device point turns into a page point that can be checked by hand.
 */
#include <gtest/gtest.h>

#include "AnnotationDocument.h"
#include "AnnotTools.h"

using namespace tavirel;
using namespace tavirel::annot;

namespace {

// Straight 1:1 mapping with y flipped, like a page 800 points high at 72 dpi.
PageMapper flatMapper() {
  // Device to page keeps x and flips y against 800, and page to device undoes it. For example,
  // device (10, 20) becomes page (10, 780).
  return {[](DevicePoint d) { return PagePoint{d.x, 800 - d.y}; },
          [](PagePoint p) { return DevicePoint{p.x, 800 - p.y}; }};
}

TEST(AnnotationDocument, NewDocumentHasExactlyIdAndEmptyData) {
  Json doc = NewAnnotationDocument("K-17");
  // The exact dump proves a new document holds only these two members, id before data.
  EXPECT_EQ(doc.dump(), R"({"id_konten":"K-17","data":[]})");
  EXPECT_EQ(AnnotationCount(doc), 0u);
}

TEST(AnnotationDocument, AppendKeepsOrderAndRectangleBeforeNote) {
  Json doc = NewAnnotationDocument("K-17");
  const auto map = flatMapper();
  // Appending never sorts by type: the rectangle stays first because it was appended first.
  AppendAnnotation(doc, MakeRectangle(0, 255, {10, 20}, {110, 70}, map));
  AppendAnnotation(doc, MakeNote(0, FontSpec{"Tahoma", 8}, "12/05/2024", "hi", NoteDragRect({5, 5}), map));
  ASSERT_EQ(AnnotationCount(doc), 2u);
  EXPECT_EQ(ItemType(AnnotationItems(doc)[0]), "RECTANGLE");
  EXPECT_EQ(ItemType(AnnotationItems(doc)[1]), "NOTES");
}

TEST(AnnotationDocument, DeleteByPositionRenumbers) {
  Json doc = NewAnnotationDocument("K");
  // Pages 0, 1, 2 let the survivors be identified. After deleting position 1, position 2 is past
  // the end, so the second delete returns false and removes nothing.
  for (int i = 0; i < 3; ++i) AppendAnnotation(doc, Json{{"page", i}, {"type", "RECTANGLE"}});
  EXPECT_TRUE(DeleteAnnotation(doc, 1));
  ASSERT_EQ(AnnotationCount(doc), 2u);
  EXPECT_EQ(ItemPage(AnnotationItems(doc)[0]), 0);
  EXPECT_EQ(ItemPage(AnnotationItems(doc)[1]), 2);
  EXPECT_FALSE(DeleteAnnotation(doc, 2));
  EXPECT_EQ(AnnotationCount(doc), 2u);
}

TEST(AnnotationDocument, DeleteItemFindsTheShownItemAfterTheDocumentChanged) {
  Json doc = NewAnnotationDocument("K");
  AppendAnnotation(doc, Json{{"page", 0}, {"type", "RECTANGLE"}});
  AppendAnnotation(doc, Json{{"page", 0}, {"type", "NOTES"}, {"text", "a"}});
  AppendAnnotation(doc, Json{{"page", 0}, {"type", "NOTES"}, {"text", "b"}});
  // A copy rather than a reference, because the deletion below shifts the array under any
  // reference.
  const Json shown = AnnotationItems(doc)[2];
  DeleteAnnotation(doc, 0);  // the note moved from 2 to 1
  // Index 2 is now past the end of the two remaining items, yet the shown note "b" is the one
  // removed and "a" stays.
  EXPECT_TRUE(DeleteAnnotationItem(doc, shown, 2));
  ASSERT_EQ(AnnotationCount(doc), 1u);
  EXPECT_EQ(jstr(AnnotationItems(doc)[0], "text"), "a");
  // Already gone: nothing else is removed.
  EXPECT_FALSE(DeleteAnnotationItem(doc, shown, 0));
  EXPECT_EQ(AnnotationCount(doc), 1u);
}

TEST(AnnotationDocument, ReceivedDocumentRoundTripsUnknownMembersAndTypes) {
  // The received document carries unknown top-level members ("version", "owner"), an unknown item
  // type ("STAMP") and an unknown item member ("by").
  const std::string saved = R"({"version":3,"id_konten":"K9","data":[
    {"page":1,"type":"STAMP","shape":{"a":[1,2]},"color":5},
    {"page":0,"type":"RECTANGLE","color":255,"point":{"left":1,"top":2,"right":3,"bottom":4},"by":"web"}
  ],"owner":{"id":7}})";
  auto doc = ParseAnnotationDocument(saved, "K9");
  ASSERT_TRUE(doc);
  // Through the flat mapper, device corners (0, 0) and (1, 1) become page left 0, top 800, right
  // 1, bottom 799, written as doubles in the expected text.
  AppendAnnotation(*doc, MakeRectangle(2, 255, {0, 0}, {1, 1}, flatMapper()));
  // Position 1 is the received rectangle carrying "by". Removing it leaves the STAMP item
  // untouched and moves the new rectangle to second place.
  DeleteAnnotation(*doc, 1);
  const Json back = Json::parse(SerializeAnnotationDocument(*doc));
  // Member order of the document and of the kept item are unchanged.
  EXPECT_EQ(back.dump(),
            R"({"version":3,"id_konten":"K9","data":[{"page":1,"type":"STAMP","shape":{"a":[1,2]},"color":5},)"
            R"({"page":2,"type":"RECTANGLE","color":255,"point":{"left":0.0,"top":800.0,"right":1.0,"bottom":799.0}}],)"
            R"("owner":{"id":7}})");
}

TEST(AnnotationDocument, ParseRefusesWhatIsNotADocument) {
  // An empty string, a top-level array and truncated JSON all yield an empty result instead of a
  // document.
  EXPECT_FALSE(ParseAnnotationDocument("", "K"));
  EXPECT_FALSE(ParseAnnotationDocument("[1,2]", "K"));
  EXPECT_FALSE(ParseAnnotationDocument("{\"data\":", "K"));
  // An empty object is accepted and completed with the given id and an empty data array, in that
  // order.
  auto doc = ParseAnnotationDocument("{}", "K5");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->dump(), R"({"id_konten":"K5","data":[]})");
}

TEST(AnnotationDocument, SerialisedIndentedWithTabsAndFractions) {
  Json doc = NewAnnotationDocument("K");
  AppendAnnotation(doc, MakeRectangle(0, 255, {72, 100}, {144, 200}, flatMapper()));
  const std::string text = SerializeAnnotationDocument(doc);
  // An rfind at 0 that returns 0 checks a prefix: one tab per nesting level, a space after each
  // colon, and id before data.
  EXPECT_EQ(text.rfind("{\n\t\"id_konten\": \"K\",\n\t\"data\": [\n\t\t{\n\t\t\t\"page\": 0,", 0), 0u) << text;
  // Device (72, 100) becomes page left 72 and top 800 - 100 = 700, printed with a fractional part,
  // while the colour stays an integer.
  EXPECT_NE(text.find("\"left\": 72.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"top\": 700.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"color\": 255"), std::string::npos) << text;
}

TEST(AnnotationDocument, ReadingRules) {
  // The item has no page, colour or text, and its "top" is the string "7.5".
  Json item = Json{{"type", "HIGHLIGHT"}, {"point", {{"left", 3}, {"top", "7.5"}}}};
  // A missing page and colour read as 0 and a missing string reads as empty. In the box, the
  // string "7.5" reads as a number and missing edges read as 0.
  EXPECT_EQ(ItemPage(item), 0);
  EXPECT_EQ(ItemColor(item), 0u);
  EXPECT_EQ(jstr(item, "text"), "");
  const PageBox b = ReadBox(jobj(item, "point"));
  EXPECT_EQ(b, (PageBox{3, 7.5, 0, 0}));
  // A missing array reads as empty and stays in the item.
  EXPECT_TRUE(ReadArray(item, "point_data").empty());
  EXPECT_TRUE(item.contains("point_data"));
  EXPECT_TRUE(ReadObject(item, "extra").is_object());
  // The dump shows that reading the box left "top" as a string, while each missing array or object
  // was inserted at the end.
  EXPECT_EQ(item.dump(),
            R"({"type":"HIGHLIGHT","point":{"left":3,"top":"7.5"},"point_data":[],"extra":{}})");
  // A document without "data" gains an empty one on writing.
  Json doc = Json{{"id_konten", "K"}};
  EXPECT_EQ(AnnotationCount(doc), 0u);
  // The item lands in a "data" array created after the existing id member.
  AppendAnnotation(doc, Json{{"page", 1}});
  EXPECT_EQ(doc.dump(), R"({"id_konten":"K","data":[{"page":1}]})");
}

}  // namespace
