/*
 * Tests the three small annotation windows on their own, each against a sample page view and one
 * in-memory annotation document. The sticky-note editor writes a note into the document, the note
 * viewer shows and deletes one, and the colour window edits an AnnotColors. Each window finds its
 * document through a DocumentOfTab callback and reports through the scripted FakeDialogs. Those
 * dialogs hand out queued fonts, colours and answers in click order and record the dialogs raised
 * in shown. The checks cover both the stored JSON fields and what the widgets show.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <vector>

#include "AnnotPaint.h"
#include "AnnotSettings.h"
#include "AnnotWidgets.h"
#include "AnnotationDocument.h"
#include "FakePorts.h"
#include "Notes.h"
#include "PageViewFixture.h"
#include "StickyNotes.h"

using namespace tavirel;
using namespace tavirel::annot;

namespace {

// Fixture with a page view opened on a 600 by 800 sample book and one annotation document, doc,
// reachable only through the tab name TabSheet1.
class AnnotWindowsTest : public test::PageViewTest {
 protected:
  void SetUp() override {
    openSampleBook(600, 800);
    QApplication::processEvents();
  }
  // Any other tab name gives nullptr, which the TabSheet2 test uses to reach the editor's error
  // path.
  Json* documentOf(const std::string& tab) { return tab == "TabSheet1" ? &doc : nullptr; }

  // Scripted dialogs shared by every window a test builds: answers are pushed before the click
  // that needs them, and shown is read afterwards.
  test::FakeDialogs dialogs;
  Json doc = NewAnnotationDocument("K");
};

TEST_F(AnnotWindowsTest, StickyNoteSavedOnThePageShownAtSaveTime) {
  TFormSticky sticky(dialogs);
  // The callbacks are set before PlaceNote, because saving looks up the document by the tab name
  // given there.
  sticky.DocumentOfTab = [this](const std::string& t) { return documentOf(t); };
  sticky.Today = [] { return std::string("12/05/2024"); };
  EXPECT_EQ(sticky.windowTitle(), "My Notes");
  EXPECT_EQ(sticky.size(), QSize(346, 228));
  EXPECT_EQ(sticky.RichEdit1->font().family(), "Tahoma");
  EXPECT_EQ(sticky.btnSaveNotes->toolTip(), "Simpan Catatan");
  EXPECT_EQ(sticky.btnSettings->toolTip(), "Font Settings");
  EXPECT_EQ(sticky.btnSaveNotes->text(), QString(QChar(0xF0C7)));

  // Text left over from an earlier use, so the next check proves that PlaceNote empties the
  // editor.
  sticky.RichEdit1->setPlainText("stale");
  sticky.PlaceNote(&view, "TabSheet1", NoteDragRect({100, 120}));
  EXPECT_TRUE(sticky.isVisible());
  EXPECT_TRUE(sticky.RichEdit1->toPlainText().isEmpty());

  FontSpec chosen{"DejaVu Serif", 14, true};
  chosen.color = 0x0000FF;
  // The font dialog returns this queued font when btnSettings is clicked.
  dialogs.fonts.push_back(chosen);
  sticky.btnSettings->click();
  EXPECT_EQ(sticky.NoteFont(), chosen);

  view.SetPageIndex(2);  // the member turns the page before saving
  // The expected point is taken after the turn, at the same device spot, so the stored position is
  // resolved against page 2 and not against the page shown at placing time.
  const QPointF placed = view.DeviceToPage(100, 120);
  sticky.RichEdit1->setPlainText("first line\nsecond line");
  // Saving hides the editor and raises no dialog.
  sticky.btnSaveNotes->click();
  EXPECT_FALSE(sticky.isVisible());
  EXPECT_TRUE(dialogs.shown.empty());
  ASSERT_EQ(AnnotationCount(doc), 1u);
  const Json& n = AnnotationItems(doc)[0];
  EXPECT_EQ(ItemPage(n), 2);
  EXPECT_EQ(jstr(n, "note_id"), "");
  EXPECT_EQ(jint(n, "color"), 374470);
  EXPECT_EQ(jstr(n, "font"), "DejaVu Serif");
  EXPECT_EQ(jint(n, "size"), 14);
  EXPECT_EQ(jint(n, "font_color"), 255);
  EXPECT_EQ(jstr(n, "date"), "12/05/2024");
  // Line breaks typed as newlines are stored as CR LF.
  EXPECT_EQ(jstr(n, "text"), "first line\r\nsecond line");
  // The stored point is a box whose left and top hold the note's page position.
  EXPECT_DOUBLE_EQ(ReadBox(jobj(n, "point")).left, placed.x());
  EXPECT_DOUBLE_EQ(ReadBox(jobj(n, "point")).top, placed.y());

  // The font stays for the next note, and a new note starts empty.
  sticky.PlaceNote(&view, "TabSheet1", NoteDragRect({10, 10}));
  EXPECT_TRUE(sticky.RichEdit1->toPlainText().isEmpty());
  EXPECT_EQ(sticky.RichEdit1->font().family(), "DejaVu Serif");
}

TEST_F(AnnotWindowsTest, TypedNoteTextIsKeptHoweverTheEditorIsLeft) {
  // One row for each way of leaving the editor with text still in it.
  struct Row {
    const char* name;
    std::function<void(TFormSticky&)> leave;
  };
  const std::vector<Row> rows = {
      {"closed with x", [](TFormSticky& s) { s.close(); }},
      {"Esc", [](TFormSticky& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
      {"another note started", [this](TFormSticky& s) { s.PlaceNote(&view, "TabSheet1", NoteDragRect({300, 300})); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh document and editor for each row, so the count of one and the single change notice
    // hold for that row alone.
    doc = NewAnnotationDocument("K");
    TFormSticky sticky(dialogs);
    sticky.DocumentOfTab = [this](const std::string& t) { return documentOf(t); };
    int changes = 0;
    // Counts DocumentChanged calls: each way of leaving must report the kept note exactly once.
    sticky.DocumentChanged = [&](const std::string&) { ++changes; };
    sticky.PlaceNote(&view, "TabSheet1", NoteDragRect({100, 120}));
    sticky.RichEdit1->setPlainText("ditulis lalu ditinggal");
    // In the third row the leaving is a second PlaceNote, which must store the text already typed
    // before it starts the new note.
    row.leave(sticky);
    ASSERT_EQ(AnnotationCount(doc), 1u);
    EXPECT_EQ(jstr(AnnotationItems(doc)[0], "text"), "ditulis lalu ditinggal");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(dialogs.shown.empty());
    // An empty note is dropped.
    sticky.PlaceNote(&view, "TabSheet1", NoteDragRect({100, 120}));
    // Whitespace only counts as empty, so closing stores nothing and the count stays at one.
    sticky.RichEdit1->setPlainText("  ");
    sticky.close();
    EXPECT_EQ(AnnotationCount(doc), 1u);
  }
  // The save control is reached with Tab from the text.
  TFormSticky sticky(dialogs);
  // With tabChangesFocus set, Tab moves focus out of the editor instead of inserting a tab, and
  // the save button accepts Tab focus.
  EXPECT_TRUE(sticky.RichEdit1->tabChangesFocus());
  EXPECT_TRUE(sticky.btnSaveNotes->focusPolicy() & Qt::TabFocus);
}

TEST_F(AnnotWindowsTest, StickyNoteForAReturnedBookReportsAndKeepsTheText) {
  TFormSticky sticky(dialogs);
  sticky.DocumentOfTab = [this](const std::string& t) { return documentOf(t); };
  // TabSheet2 has no document in this fixture, so the save has nowhere to write.
  sticky.PlaceNote(&view, "TabSheet2", NoteDragRect({10, 10}));
  sticky.RichEdit1->setPlainText("keep me");
  // The slot is called directly, without a button click.
  sticky.btnSaveNotesClick();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Error);
  // rfind with a start of 0 can match only at position 0, so this checks that the message begins
  // with the prefix.
  EXPECT_EQ(dialogs.shown[0].text.rfind("Adding Sticky Notes Error : ", 0), 0u);
  EXPECT_EQ(AnnotationCount(doc), 0u);
  // The failed save leaves the typed text in the editor.
  EXPECT_EQ(sticky.RichEdit1->toPlainText(), "keep me");
}

TEST_F(AnnotWindowsTest, NoteViewerShowsAndDeletesTheShownNoteAfterTheDocumentChanged) {
  TFormSticky sticky(dialogs);
  sticky.DocumentOfTab = [this](const std::string& t) { return documentOf(t); };
  sticky.Today = [] { return std::string("01/02/2024"); };
  const auto map = MapperOf(view);
  // Document order after the loop: index 0 is the rectangle, 1 is note A and 2 is note B, and both
  // notes are placed at the same device point.
  AppendAnnotation(doc, MakeRectangle(0, 255, {10, 10}, {40, 40}, map));
  for (const char* text : {"note A", "note B\nline two"}) {
    sticky.PlaceNote(&view, "TabSheet1", NoteDragRect({200, 200}));
    sticky.RichEdit1->setPlainText(text);
    sticky.btnSaveNotesClick();
  }
  ASSERT_EQ(AnnotationCount(doc), 3u);

  TFormNotes notes(dialogs);
  notes.DocumentOfTab = [this](const std::string& t) { return documentOf(t); };
  EXPECT_EQ(notes.size(), QSize(372, 297));
  EXPECT_EQ(notes.Label1->text(), "Note Date");
  EXPECT_TRUE(notes.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(notes.Button2->text(), QString(QChar(0xF1F8)));
  EXPECT_EQ(notes.Button1->text(), QString(QChar(0xF00D)));
  EXPECT_EQ(notes.Button1->toolTip(), "Font Settings");

  // Double click at the note: the first hit is the first note (index 1).
  const auto hit = HitTest(doc, 0, {225, 225}, map);
  ASSERT_EQ(hit, 1u);
  // Same place, later note: open the second one explicitly.
  notes.ShowNote("TabSheet1", 2, &view, AnnotationItems(doc)[2]);
  EXPECT_TRUE(notes.isVisible());
  // The viewer shows the text with its line break as typed and the date that the editor's Today
  // hook supplied.
  EXPECT_EQ(notes.RichEdit1->toPlainText(), "note B\nline two");
  EXPECT_EQ(notes.Label1->text(), "01/02/2024");
  EXPECT_EQ(notes.RichEdit1->font().family(), "Tahoma");

  // Cancel changes nothing.
  dialogs.answers.push_back(DialogAnswer::Cancel);
  notes.Button2->click();
  EXPECT_EQ(AnnotationCount(doc), 3u);
  EXPECT_TRUE(notes.isVisible());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Hapus Catatan Ini?");
  EXPECT_EQ(dialogs.shown[0].kind, DialogKind::Confirmation);
  EXPECT_EQ(dialogs.shown[0].buttons, DialogButtons::OkCancel);

  // The rectangle is deleted meanwhile: the shown note is now at index 1.
  DeleteAnnotation(doc, 0);
  // ShowNote was given index 2, yet the note removed is note B and note A remains, so the delete
  // has to find the shown note in the changed document rather than use that index as it stands.
  notes.Button2->click();
  EXPECT_FALSE(notes.isVisible());
  ASSERT_EQ(AnnotationCount(doc), 1u);
  EXPECT_EQ(jstr(AnnotationItems(doc)[0], "text"), "note A");
}

TEST_F(AnnotWindowsTest, NoteViewerCloseKeepsTheNote) {
  TFormNotes notes(dialogs);
  notes.DocumentOfTab = [this](const std::string& t) { return documentOf(t); };
  // A bare NOTES item with only page, type and text is enough for the viewer to show it.
  AppendAnnotation(doc, Json{{"page", 0}, {"type", "NOTES"}, {"text", "x"}});
  notes.ShowNote("TabSheet1", 0, &view, AnnotationItems(doc)[0]);
  // Button1 closes the viewer without a question, and the item stays.
  notes.Button1->click();
  EXPECT_FALSE(notes.isVisible());
  EXPECT_EQ(AnnotationCount(doc), 1u);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(AnnotWindowsTest, ColourWindowShowsTheColoursInUseAndSimpanAtOnceChangesNothing) {
  AnnotColors colors;
  TFormAnnotSettings settings(dialogs, colors);
  EXPECT_EQ(settings.size(), QSize(235, 202));
  EXPECT_EQ(settings.Label1->text(), "Pilihan Warna");
  EXPECT_EQ(settings.btnSimpan->text(), "Simpan");
  EXPECT_EQ(settings.btnColorPen->text(), "...");
  EXPECT_EQ(settings.btnClose->text(), QString(QChar(0xF057)));
  EXPECT_EQ(settings.shapeHighlighter->size(), QSize(32, 32));
  // Before ShowSettings the swatch still holds its initial colour, which differs from the
  // AnnotColors default HighlightColor checked later.
  EXPECT_EQ(toWindowsColor(settings.shapeHighlighter->palette().color(QPalette::Window)), 0x75EAF0u);
  // Changed after construction, so the swatch below reflects it only if ShowSettings reads the
  // colours at show time.
  colors.RectangleColor = 0x00AA00u;
  settings.ShowSettings();
  EXPECT_TRUE(settings.isVisible());
  // Each swatch shows what its tool draws with now; the pen's is blue.
  EXPECT_EQ(toWindowsColor(settings.shapeHighlighter->palette().color(QPalette::Window)), 0x00FFFFu);
  EXPECT_EQ(toWindowsColor(settings.shapeRectangle->palette().color(QPalette::Window)), 0x00AA00u);
  EXPECT_EQ(toWindowsColor(settings.shapeInk->palette().color(QPalette::Window)), 0xFF0000u);
  // Simpan with nothing chosen writes back the same three values and hides the window.
  settings.btnSimpan->click();
  EXPECT_FALSE(settings.isVisible());
  EXPECT_EQ(colors.HighlightColor, 0x00FFFFu);
  EXPECT_EQ(colors.RectangleColor, 0x00AA00u);
  EXPECT_EQ(colors.PenColor, 0xFF0000u);
}

TEST_F(AnnotWindowsTest, ColourDialogAppliesRectangleAndPenAtOnceHighlighterOnSimpan) {
  AnnotColors colors;
  TFormAnnotSettings settings(dialogs, colors);
  settings.ShowSettings();
  // One queued result per picker click, in click order. std::nullopt is a cancelled picker, which
  // leaves the pen swatch and PenColor at the previous pick.
  dialogs.colors = {0x00FF00u, 0x123456u, 0xABCDEFu, std::nullopt};
  settings.btnColorHighlighter->click();
  settings.btnColorRectangle->click();
  settings.btnColorPen->click();
  settings.btnColorPen->click();  // cancelled: stays
  EXPECT_EQ(settings.HighlighterSwatch(), 0x00FF00u);
  EXPECT_EQ(toWindowsColor(settings.shapeInk->palette().color(QPalette::Window)), 0xABCDEFu);
  // The highlighter pick lives only in the swatch until Simpan, while the rectangle and pen picks
  // went straight into colors.
  EXPECT_EQ(colors.HighlightColor, 0x00FFFFu);
  EXPECT_EQ(colors.RectangleColor, 0x123456u);
  EXPECT_EQ(colors.PenColor, 0xABCDEFu);

  // The close glyph closes without committing the highlighter.
  settings.btnClose->click();
  EXPECT_FALSE(settings.isVisible());
  EXPECT_EQ(colors.HighlightColor, 0x00FFFFu);
  // Shown again: the highlighter chosen but not saved is gone; Simpan keeps all.
  settings.ShowSettings();
  EXPECT_EQ(settings.HighlighterSwatch(), 0x00FFFFu);
  settings.btnSimpan->click();
  EXPECT_EQ(colors.HighlightColor, 0x00FFFFu);
  EXPECT_EQ(colors.PenColor, 0xABCDEFu);
  // Chosen and saved in one showing, it is taken.
  settings.ShowSettings();
  // A fresh queue for the one highlighter click of this showing.
  dialogs.colors = {0x00FF00u};
  settings.btnColorHighlighter->click();
  settings.btnSimpan->click();
  EXPECT_EQ(colors.HighlightColor, 0x00FF00u);
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
