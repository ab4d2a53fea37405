/*
 * Tests AnnotHistory, an undo/redo record built from document snapshots. Each note call compares
 * the document with the last recorded state and records a step only when the items differ. Undo
 * and redo rewrite only the "data" of the document passed in. Also checks the display labels for
 * item kinds and the cap on the number of steps.
 */
#include <gtest/gtest.h>

#include "AnnotHistory.h"
#include "AnnotationDocument.h"

using namespace tavirel;
using namespace tavirel::annot;

namespace {

// Smallest item the history and labels look at: page and type.
Json item(const char* type, int page) { return Json{{"page", page}, {"type", type}}; }

Json doc(std::initializer_list<Json> items) {
  Json d = Json::object();
  d["id_konten"] = "7";
  d["data"] = Json::array();
  for (const Json& i : items) d["data"].push_back(i);
  return d;
}

TEST(AnnotHistoryTest, UndoAndRedoAddingAndDeletingInOrder) {
  AnnotHistory h;
  Json d = doc({item("NOTES", 0)});  // saved before this session
  EXPECT_FALSE(h.note(d));           // the starting point is no step
  EXPECT_FALSE(h.undo(d));
  d["data"].push_back(item("RECTANGLE", 1));
  EXPECT_TRUE(h.note(d));
  d["data"].push_back(item("RECTANGLE", 2));
  EXPECT_TRUE(h.note(d));
  EXPECT_FALSE(h.note(d));  // nothing changed
  d["data"].erase(d["data"].begin());  // the saved note deleted
  EXPECT_TRUE(h.note(d));

  // The state with three items, kept to compare after redoing every step.
  const Json three = d;
  ASSERT_TRUE(h.undo(d));  // the note is back, first as before
  EXPECT_EQ(d["data"].size(), 3u);
  EXPECT_EQ(d["data"][0]["type"], "NOTES");
  ASSERT_TRUE(h.undo(d));
  ASSERT_TRUE(h.undo(d));
  // Three undos bring back exactly the starting document.
  EXPECT_EQ(d, doc({item("NOTES", 0)}));
  EXPECT_FALSE(h.undo(d));
  EXPECT_EQ(d["id_konten"], "7");  // only the items change

  ASSERT_TRUE(h.redo(d));
  ASSERT_TRUE(h.redo(d));
  ASSERT_TRUE(h.redo(d));
  EXPECT_EQ(d, three);
  EXPECT_FALSE(h.redo(d));

  // A new change after an undo forgets what could be redone.
  ASSERT_TRUE(h.undo(d));
  d["data"].push_back(item("INK", 3));
  EXPECT_TRUE(h.note(d));
  EXPECT_FALSE(h.canRedo());
  // One undo returns to the three-item state from before the INK item. The step undone earlier can
  // no longer be redone.
  ASSERT_TRUE(h.undo(d));
  EXPECT_EQ(d["data"].size(), 3u);
}

TEST(AnnotHistoryTest, KindLabelsAndTheStepLimit) {
  EXPECT_STREQ(ItemKindLabel(item("HIGHLIGHT", 0)), "Highlight");
  EXPECT_STREQ(ItemKindLabel(item("RECTANGLE", 0)), "Kotak");
  EXPECT_STREQ(ItemKindLabel(item("INK", 0)), "Pulpen");
  EXPECT_STREQ(ItemKindLabel(item("NOTES", 0)), "Catatan");
  // A type that is not a string falls back to the generic label.
  EXPECT_STREQ(ItemKindLabel(Json{{"type", 5}}), "Anotasi");

  AnnotHistory h;
  Json d = doc({});
  // The first note records the starting point, so every later push is one step.
  h.note(d);
  // There are Limit + 20 changes but only the latest Limit steps are kept. Undoing everything
  // therefore stops with 20 items still present.
  for (std::size_t i = 0; i < AnnotHistory::Limit + 20; ++i) {
    d["data"].push_back(item("INK", 0));
    h.note(d);
  }
  std::size_t undone = 0;
  while (h.undo(d)) ++undone;
  EXPECT_EQ(undone, AnnotHistory::Limit);
  EXPECT_EQ(d["data"].size(), 20u);
}

}  // namespace
