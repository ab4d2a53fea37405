/*
 * Tests the plain helpers behind the toolbar and the gestures. These are ButtonAnnotClick's mode
 * changes, the builders that turn device points into stored RECTANGLE, HIGHLIGHT, INK and NOTES
 * items through a PageMapper, and hit-testing and the double-click decision. Modes are written as
 * short letter words so the change table stays compact: modes() parses a word and word() prints
 * one in a fixed order. Mappers are plain lambda pairs, one with zoom and offset, so every
 * conversion can be checked with exact numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "AnnotTools.h"

using namespace tavirel;
using namespace tavirel::annot;

namespace {

using B = AnnotButton;
using S = SelectionChange;

// Modes as a word: one tool of S(elect) H(ighlight) R(ect) P(en) T(ext note),
// then D(elete) V(iew).
const std::pair<char, AnnotTool> toolLetters[] = {{'S', AnnotTool::TextSelect}, {'H', AnnotTool::Highlight},
                                                  {'R', AnnotTool::Rect},       {'P', AnnotTool::Pen},
                                                  {'T', AnnotTool::Text}};

// Each tool letter sets the single tool, and a second tool letter fails the test. D and V set
// their flags, and any other letter fails too.
AnnotModes modes(const std::string& on) {
  AnnotModes m;
  for (char c : on) {
    bool tool = false;
    for (auto [letter, t] : toolLetters)
      if (c == letter) {
        if (m.tool != AnnotTool::None) ADD_FAILURE() << "two tools at once: " << on;
        m.tool = t;
        tool = true;
      }
    if (tool) continue;
    switch (c) {
      case 'D': m.Delete = true; break;
      case 'V': m.View = true; break;
      default: ADD_FAILURE() << c;
    }
  }
  return m;
}

// Prints in fixed order, tool letter then D then V, so "DP" parsed and printed again gives "PD".
std::string word(const AnnotModes& m) {
  std::string s;
  for (auto [letter, t] : toolLetters)
    if (m.tool == t) s += letter;
  if (m.Delete) s += 'D';
  if (m.View) s += 'V';
  return s;
}

// One row of the table: the button, the modes before and after as words, the expected selection
// change and the expected showAnnotations.
struct ModeCase {
  B button;
  const char* before;
  const char* after;
  S selection;
  bool shows;
};

TEST(ButtonAnnotClick, ModeTable) {
  const ModeCase cases[] = {
      // turning a tool on puts it in place of the one before; the delete mode stays
      {B::TextSelect, "HD", "SD", S::On, false},
      {B::Highlight, "SD", "HD", S::On, true},
      {B::Rect, "PD", "RDV", S::Off, true},
      {B::Pen, "TD", "PDV", S::Off, true},
      {B::Text, "RD", "TDV", S::Unchanged, true},
      // turning the delete mode on switches the tool off
      {B::Delete, "P", "DV", S::Off, true},
      // turning off touches nothing else and never shows annotations
      {B::TextSelect, "SD", "D", S::Off, false},
      {B::Highlight, "HDV", "DV", S::Off, false},
      {B::Rect, "R", "", S::Off, false},
      {B::Pen, "P", "", S::Unchanged, false},
      {B::Text, "TD", "D", S::Unchanged, false},
      {B::Delete, "DP", "P", S::Unchanged, false},
      // text select does not tick the view, but keeps it when ticked
      {B::TextSelect, "V", "SV", S::On, false},
      // pen after highlighter: highlighter off, selection disabled
      {B::Pen, "HV", "PV", S::Off, true},
      // note after highlighter: selection left as it is (enabled)
      {B::Highlight, "", "HV", S::On, true},
      {B::Text, "HV", "TV", S::Unchanged, true},
      // the delete mode can stay on together with one other tool
      {B::Rect, "DV", "RDV", S::Off, true},
  };
  for (const auto& c : cases) {
    const auto r = ButtonAnnotClick(c.button, modes(c.before));
    std::string expectedAfter = c.after;
    // When the row expects annotations shown, V is added to the expected word if missing. For
    // example, Highlight from "SD" expects "HDV".
    if (c.shows && expectedAfter.find('V') == std::string::npos) expectedAfter += 'V';
    SCOPED_TRACE(std::string("button ") + std::to_string(static_cast<int>(c.button)) + " from \"" + c.before + "\"");
    EXPECT_EQ(word(r.modes), expectedAfter);
    EXPECT_EQ(r.selection, c.selection);
    EXPECT_EQ(r.showAnnotations, c.shows);
  }
}

TEST(ButtonAnnotClick, EveryToolTakesThePlaceOfEveryOther) {
  const std::pair<B, AnnotTool> buttons[] = {{B::TextSelect, AnnotTool::TextSelect}, {B::Highlight, AnnotTool::Highlight},
                                             {B::Rect, AnnotTool::Rect},             {B::Pen, AnnotTool::Pen},
                                             {B::Text, AnnotTool::Text}};
  for (auto [button, tool] : buttons)
    for (auto [letter, before] : toolLetters) {
      if (before == tool) continue;
      SCOPED_TRACE(std::string(1, letter) + " then button " + std::to_string(static_cast<int>(button)));
      // Starts from the other tool with delete on; afterwards only the pressed tool may be active,
      // with delete still on.
      const AnnotModes after = ButtonAnnotClick(button, modes(std::string(1, letter) + "D")).modes;
      EXPECT_EQ(after.tool, tool);
      EXPECT_TRUE(after.Delete);
    }
}

TEST(ButtonAnnotClick, SingleUseToolNeedsAnotherClick) {
  // Finishing a rectangle clicks the button: off again, glyph black.
  auto on = ButtonAnnotClick(B::Rect, {});
  EXPECT_EQ(on.modes.tool, AnnotTool::Rect);
  // An active tool's glyph takes this colour, and the glyph goes back to 0 once the tool is off.
  EXPECT_EQ(ToolGlyphColor(ModeOf(on.modes, B::Rect)), 0x0006D0D3u);
  auto off = ButtonAnnotClick(B::Rect, on.modes);
  EXPECT_EQ(off.modes.tool, AnnotTool::None);
  EXPECT_EQ(ToolGlyphColor(ModeOf(off.modes, B::Rect)), 0u);
  EXPECT_TRUE(off.modes.View);
}

// A view showing an A4 page at 2x with an offset: device = 2 * page, y flipped.
PageMapper zoomMapper(double scale = 2, double ox = 10, double oy = 5, double pageH = 842) {
  // Device to page subtracts the offset, divides by the scale and flips against the page height.
  // For example, device (210, 105) becomes page ((210 - 10) / 2, 842 - (105 - 5) / 2) = (100,
  // 792).
  return {[=](DevicePoint d) { return PagePoint{(d.x - ox) / scale, pageH - (d.y - oy) / scale}; },
          [=](PagePoint p) { return DevicePoint{ox + p.x * scale, oy + (pageH - p.y) * scale}; }};
}

TEST(Gestures, RectangleKeepsPressAndReleaseCorners) {
  const auto map = zoomMapper();
  // Press (210, 105) becomes left/top (100, 792) and release (110, 55) becomes right/bottom (50,
  // 817). Corners are stored as pressed and released, not sorted.
  Json r = MakeRectangle(3, 255, {210, 105}, {110, 55}, map);  // dragged up and left
  EXPECT_EQ(r.dump(),
            R"({"page":3,"type":"RECTANGLE","color":255,"point":{"left":100.0,"top":792.0,"right":50.0,"bottom":817.0}})");
  // left > right: cannot be hit anywhere inside.
  EXPECT_FALSE(HitItem(r, {150, 80}, map));
}

TEST(Gestures, HighlightTwoLinesCoversBothAndTheDrag) {
  const auto map = zoomMapper(1, 0, 0, 800);
  // Two line boxes in page coordinates on a flat page 800 high with no zoom.
  const std::vector<PageBox> sel = {{72, 710, 200, 698}, {72, 690, 150, 678}};
  std::vector<DeviceRect> drawn;
  // drawn receives one device rectangle per line.
  Json h = MakeHighlight(0, 65535, {80, 95}, {140, 115}, sel, map, &drawn);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(jarr(h, "point_data").size(), 2u);
  // The first line in device pixels: top 800 - 710 = 90 and bottom 800 - 698 = 102, stored as
  // integers.
  EXPECT_EQ(jarr(h, "draw_data")[0].dump(), R"({"left":72,"top":90,"right":200,"bottom":102})");
  // Line boxes are kept in page coordinates as doubles.
  EXPECT_EQ(jarr(h, "point_data")[1].dump(), R"({"left":72.0,"top":690.0,"right":150.0,"bottom":678.0})");
  // The box: left/right widened by the lines, top/bottom spanning both.
  EXPECT_EQ(ReadBox(jobj(h, "point")), (PageBox{72, 710, 200, 678}));
  const auto keys = [&] {
    std::string s;
    for (auto it = h.begin(); it != h.end(); ++it) s += it.key() + ",";
    return s;
  }();
  // Member order of a highlight item as written.
  EXPECT_EQ(keys, "page,type,color,draw_data,point_data,point,");
}

TEST(Gestures, HighlightOneLineTakesItsHeight) {
  const auto map = zoomMapper(1, 0, 0, 800);
  Json h = MakeHighlight(0, 65535, {80, 60}, {140, 140}, {{72, 710, 200, 698}}, map);
  // The drag from (80, 60) to (140, 140) is ignored; the only line's box becomes the item's box.
  EXPECT_EQ(ReadBox(jobj(h, "point")), (PageBox{72, 710, 200, 698}));
}

TEST(Gestures, HighlightWithoutSelectionStoresTheDragOnly) {
  const auto map = zoomMapper(1, 0, 0, 800);
  Json h = MakeHighlight(1, 65535, {80, 60}, {40, 140}, {}, map);
  EXPECT_FALSE(h.contains("draw_data"));
  EXPECT_FALSE(h.contains("point_data"));
  // The box is the drag itself: device (80, 60) becomes page (80, 740) and (40, 140) becomes (40,
  // 660), with left > right kept.
  EXPECT_EQ(ReadBox(jobj(h, "point")), (PageBox{80, 740, 40, 660}));
}

TEST(Gestures, InkStoresFirstPointThenBoxOfLaterPoints) {
  const auto map = zoomMapper();
  Json ink = BeginInk(2, 0xFF0000, {100, 700});
  AddInkPoint(ink, {110, 690});
  AddInkPoint(ink, {130, 720});
  AddInkPoint(ink, {120, 680});
  // "point" keeps the start x/y and gains the box of the later points only. x runs 110..130, top
  // is the largest y 720 and bottom the smallest 680, so the start point (100, 700) is left out.
  FinishInk(ink, map);
  EXPECT_EQ(ink.dump(),
            R"({"page":2,"type":"INK","color":16711680,"point":{"x":100.0,"y":700.0,)"
            R"("left":110.0,"top":720.0,"right":130.0,"bottom":680.0},)"
            R"("draw_data":[{"x":110.0,"y":690.0},{"x":130.0,"y":720.0},{"x":120.0,"y":680.0}]})");
}

TEST(Gestures, InkWithoutMovementIsAOnePointStroke) {
  const auto map = zoomMapper();
  Json ink = BeginInk(0, 0xFF0000, {100, 700});
  // With no added points, draw_data gets the start point and the box shrinks to it.
  FinishInk(ink, map);
  ASSERT_EQ(jarr(ink, "draw_data").size(), 1u);
  EXPECT_EQ(ReadPoint(jarr(ink, "draw_data")[0]), (PagePoint{100, 700}));
  EXPECT_EQ(ReadBox(jobj(ink, "point")), (PageBox{100, 700, 100, 700}));
  EXPECT_EQ(ReadPoint(jobj(ink, "point")), (PagePoint{100, 700}));
}

TEST(Gestures, NoteIsAFiftyPixelBoxFromThePlacedPoint) {
  const auto map = zoomMapper();
  FontSpec f{"Tahoma", 11};
  f.color = 0x0000FF;
  // The note box is device (110, 105) to (160, 155), which becomes page left 50, top 792, right 75
  // and bottom 767. The stored colour is the fixed note colour, the font colour is taken from the
  // spec, and the text keeps its "\r\n".
  Json n = MakeNote(4, f, "12/05/2024", "one\r\ntwo", NoteDragRect({110, 105}), map);
  EXPECT_EQ(n.dump(),
            R"({"page":4,"type":"NOTES","note_id":"","color":374470,"font":"Tahoma","size":11,"font_color":255,)"
            R"("date":"12/05/2024","text":"one\r\ntwo","point":{"left":50.0,"top":792.0,"right":75.0,"bottom":767.0}})");
}

TEST(HitTest, EdgesAndFirstItemOfTheShownPage) {
  const auto map = zoomMapper(1, 0, 0, 800);
  Json doc = NewAnnotationDocument("K");
  // Index 0 is on page 1, so it is skipped when testing page 0.
  AppendAnnotation(doc, MakeRectangle(1, 255, {10, 10}, {100, 100}, map));  // other page
  AppendAnnotation(doc, MakeRectangle(0, 255, {10, 10}, {100, 100}, map));
  AppendAnnotation(doc, MakeRectangle(0, 255, {50, 50}, {150, 150}, map));
  // With no box, this note can never be hit.
  AppendAnnotation(doc, Json{{"page", 0}, {"type", "NOTES"}});  // no box: never hit
  struct Case {
    DevicePoint p;
    std::optional<std::size_t> hit;
  } cases[] = {
      {{10, 50}, std::nullopt},  // on the left edge: outside
      {{11, 50}, 1},
      {{100, 100}, 1},           // right/bottom edge: inside
      {{101, 100}, 2},           // only the later one
      {{150, 150}, 2},
      {{151, 150}, std::nullopt},
      {{0, 0}, std::nullopt},
  };
  // The left edge is outside while the right and bottom edges are inside. Where items overlap, as
  // at (100, 100), the earlier item (1) wins.
  for (const auto& c : cases) EXPECT_EQ(HitTest(doc, 0, c.p, map), c.hit) << c.p.x << "," << c.p.y;
  // Page 1 finds its only item at index 0, and page 2 has no items at all.
  EXPECT_EQ(HitTest(doc, 1, {50, 50}, map), 0u);
  EXPECT_EQ(HitTest(doc, 2, {50, 50}, map), std::nullopt);
}

TEST(HitTest, DoubleClickAction) {
  const Json note{{"type", "NOTES"}}, rect{{"type", "RECTANGLE"}}, hl{{"type", "HIGHLIGHT"}}, ink{{"type", "INK"}},
      other{{"type", "STAMP"}};
  EXPECT_EQ(DblClickActionFor(note, true), DblClickAction::OpenNote);  // never deleted by the tool
  EXPECT_EQ(DblClickActionFor(note, false), DblClickAction::OpenNote);
  // These kinds ask for deletion only when the delete mode is on.
  for (const Json* j : {&rect, &hl, &ink}) {
    EXPECT_EQ(DblClickActionFor(*j, true), DblClickAction::AskDelete);
    EXPECT_EQ(DblClickActionFor(*j, false), DblClickAction::None);
  }
  // An unknown type does nothing, even in delete mode.
  EXPECT_EQ(DblClickActionFor(other, true), DblClickAction::None);
}

}  // namespace
