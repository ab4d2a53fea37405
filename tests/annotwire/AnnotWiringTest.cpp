#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <memory>
#include <unistd.h>

#include "AnnotTools.h"
#include "AnnotWidgets.h"
#include "AnnotationDocument.h"
#include "AnnotationWiring.h"
#include "FakePorts.h"
#include "Main.h"
#include "Notes.h"
#include "PagoraLibs.h"
#include "PdfFixtures.h"
#include "ReaderController.h"
#include "AnnotSettings.h"
#include "StickyNotes.h"

namespace fs = std::filesystem;
using namespace tavirel;
using namespace tavirel::annot;

namespace {

void app() {
  static int argc = 1;
  static char name[] = "annotwire_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance()) return;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  new QApplication(argc, argv);
}

template <class W>
W* window() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<W*>(t)) return w;
  return nullptr;
}

bool reddish(const QColor& c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }

// The main window, its reader and the annotation wiring, with the service faked:
// annotations sent on return come back on the next borrow.
class AnnotWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    home_ = fs::temp_directory_path() / ("tavirel-annotwire-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    session = std::make_unique<TPagoraLib>([](const std::string&) {}, &dialogs);

    // Without a session the first show only asks for a restart; Cancel keeps it open.
    TFormMain::Shell shell;
    shell.dialogs = &dialogs;
    shell.tasks = &tasks;
    shell.updateAccepted = &updateAccepted;
    shell.updateUrl = &updateUrl;
    main = std::make_unique<TFormMain>(shell);
    controller = std::make_unique<TReaderController>(readerControlsOf(*main), *session, *main, dialogs, tasks);
    annotations = createAnnotationWindows(*main, *controller, dialogs);
    controller->reader().serviceFactory = [this](const ServiceContext&) {
      ReaderService s;
      s.downloadBookFile = [this](const std::string&, const ProgressFn&) {
        HttpResult r;
        r.answered = true;
        r.status = 200;
        r.body = book.toStdString();
        return r;
      };
      s.ReadPermissionRequest = [this](const std::string&) {
        const std::string file = saved.empty() ? "0" : "anotasi.json";
        return Json{{"code", "200"}, {"id_baca", "L1"}, {"page_index", 0}, {"file_anotasi", file}};
      };
      s.downloadAnnotations = [this](const std::string&) {
        HttpResult r;
        r.answered = true;
        r.status = 200;
        r.body = saved;
        return r;
      };
      s.BookReturnRequest = [](const std::string&, const std::string&, const std::string&) {
        HttpResult r;
        r.answered = true;
        r.status = 200;
        r.body = R"({"code":"200"})";
        return r;
      };
      s.SaveAnnotationRequest = [this](const std::string& j) {
        saved = j;
        return Json{{"code", "200"}};
      };
      s.SaveCopyText = [](const std::string&) { return Json{{"code", "200"}}; };
      s.UpdateReadStatusRequest = [](const std::string&, const std::string&) { return Json{{"code", "200"}}; };
      return s;
    };
    dialogs.answers = {DialogAnswer::Cancel};
    main->resize(1100, 900);
    main->show();
    for (int i = 0; i < 20; ++i) QTest::qWait(5);
    dialogs.shown.clear();
    dialogs.answers.clear();
  }
  void TearDown() override {
    controller.reset();
    annotations.reset();
    main.reset();
    session.reset();
    std::error_code ec;  // the web engine may still be writing its cache
    fs::remove_all(home_, ec);
  }

  void open(const std::string& id = "7") {
    book = pvtest::longBook(3);
    session->FDetailContentJson = Json{
        {"code", "200"}, {"data", {{"id", id}, {"judul", "Buku " + id}, {"nama_pc_file", "b.pdf"}, {"halaman_total", 3}}}};
    controller->reader().startBookDownload();
    tasks.runAll();
    ASSERT_NE(view(), nullptr);
    ASSERT_NE(state(), nullptr);
    QApplication::processEvents();
  }

  TPdfControl* view() const { return controller->view(controller->activeTab()); }
  TReaderSettings* state() const { return controller->reader().registry().settingsOf(controller->activeTab()); }
  const Json& items() const { return AnnotationItems(state()->AnnotationObject); }

  void send(QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
    QMouseEvent ev(type, pos, view()->viewport()->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &ev);
  }
  void doubleClick(QPointF at) {
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
  void drag(QPointF from, QPointF to) {
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  QImage shot() const { return view()->viewport()->grab().toImage(); }
  // The middle of the rectangle's top edge, drawn 2 pixels wide.
  bool topEdgeRed(const QImage& img) const {
    const int x = int((from.x() + to.x()) / 2);
    for (int y = int(from.y()) - 1; y <= int(from.y()) + 1; ++y)
      if (reddish(img.pixelColor(x, y))) return true;
    return false;
  }
  void placeRectangle() {
    const QRect page = view()->GetPageRect();
    from = QPointF(page.left() + 80, page.top() + 200);
    to = QPointF(page.left() + 220, page.top() + 260);
  }
  void drawRectangle() {
    placeRectangle();
    QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
    drag(from, to);
  }

  fs::path home_;
  test::FakeDialogs dialogs;
  test::FakeTasks tasks;
  bool updateAccepted = false;
  std::string updateUrl;
  std::unique_ptr<TPagoraLib> session;
  std::unique_ptr<TFormMain> main;
  std::unique_ptr<TReaderController> controller;
  AnnotationWindowsPtr annotations;
  QByteArray book;
  std::string saved;
  QPointF from, to;
};

TEST_F(AnnotWiringTest, RectangleToolStoresPageCoordinatesPaintsAndHidesWithTheViewBox) {
  open();
  placeRectangle();
  EXPECT_FALSE(topEdgeRed(shot()));
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  EXPECT_TRUE(state()->CurrentRectAnnotState);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);
  EXPECT_TRUE(main->AnnotView->isChecked());
  EXPECT_TRUE(state()->CurrentAnnotViewState);

  drag(from, to);
  ASSERT_EQ(items().size(), 1u);
  const Json& r = items()[0];
  EXPECT_EQ(ItemType(r), "RECTANGLE");
  EXPECT_EQ(ItemColor(r), 0x0000FFu);
  const PageBox b = ReadBox(jobj(r, "point"));
  const QPointF tl = view()->DeviceToPage(from), br = view()->DeviceToPage(to);
  EXPECT_NEAR(b.left, tl.x(), 1e-6);
  EXPECT_NEAR(b.top, tl.y(), 1e-6);
  EXPECT_NEAR(b.right, br.x(), 1e-6);
  EXPECT_NEAR(b.bottom, br.y(), 1e-6);
  // Single use: the tool is off again and its glyph black.
  EXPECT_FALSE(state()->CurrentRectAnnotState);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), INACTIVE_TOOL_COLOR);

  EXPECT_TRUE(topEdgeRed(shot()));
  EXPECT_FALSE(reddish(shot().pixelColor(((from + to) / 2).toPoint())));  // hollow

  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentAnnotViewState);
  EXPECT_FALSE(topEdgeRed(shot()));
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  EXPECT_TRUE(topEdgeRed(shot()));

  // At 200 % the outline follows the page: drawn where the stored corners now are.
  main->cmbZoom->setCurrentIndex(3);
  emit main->cmbZoom->activated(3);
  ASSERT_EQ(view()->ZoomPercentage(), 200);
  from = view()->PageToDevice(b.left, b.top);
  to = view()->PageToDevice(b.right, b.bottom);
  EXPECT_NEAR(to.x() - from.x(), 2 * 140, 2);
  EXPECT_TRUE(topEdgeRed(shot()));
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts().front();
}

TEST_F(AnnotWiringTest, PenClickWithoutMovementStoresAOnePointStrokeAndTurnsTheViewOn) {
  open();
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  ASSERT_TRUE(state()->CurrentAnnotViewState);
  QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  ASSERT_FALSE(state()->CurrentAnnotViewState);

  QTest::mouseClick(main->btnAnnotPen, Qt::LeftButton);
  EXPECT_TRUE(main->AnnotView->isChecked());
  const QRect page = view()->GetPageRect();
  const QPointF p(page.left() + 150, page.top() + 300);
  send(QEvent::MouseButtonPress, p, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, p, Qt::NoButton);
  ASSERT_EQ(items().size(), 1u);
  const Json& ink = items()[0];
  EXPECT_EQ(ItemType(ink), "INK");
  EXPECT_EQ(ItemColor(ink), 0xFF0000u);
  ASSERT_EQ(jarr(ink, "draw_data").size(), 1u);
  const PagePoint q = ReadPoint(jarr(ink, "draw_data")[0]);
  EXPECT_EQ(view()->PageToDevice(q.x, q.y).toPoint(), p.toPoint());
  EXPECT_FALSE(state()->CurrentPenAnnotState);
  const QColor c = shot().pixelColor(p.toPoint());
  EXPECT_TRUE(c.blue() > 180 && c.red() < 90) << c.name().toStdString();
}

TEST_F(AnnotWiringTest, ToolsSwitchEachOtherOffAndTheDeleteToolStaysOn) {
  open();
  QTest::mouseClick(main->btnAnnotHighlight, Qt::LeftButton);
  EXPECT_TRUE(view()->AllowUserTextSelection());
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentHighlightAnnotState);
  EXPECT_EQ(GlyphColor(main->btnAnnotHighlight), INACTIVE_TOOL_COLOR);
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), ACTIVE_TOOL_COLOR);
  EXPECT_FALSE(view()->AllowUserTextSelection());
  QTest::mouseClick(main->btnTextSelect, Qt::LeftButton);
  EXPECT_TRUE(state()->CurrentTextSelectState);
  EXPECT_TRUE(state()->CurrentAnnotDeleteState);
  EXPECT_TRUE(view()->AllowUserTextSelection());
  QTest::mouseClick(main->btnTextSelect, Qt::LeftButton);
  EXPECT_FALSE(state()->CurrentTextSelectState);
  EXPECT_FALSE(view()->AllowUserTextSelection());
}

TEST_F(AnnotWiringTest, HighlighterCoversTheWordInItsColourAndLeavesNoSelection) {
  open();
  QTest::mouseClick(main->btnAnnotHighlight, Qt::LeftButton);
  ASSERT_TRUE(view()->AllowUserTextSelection());
  const int at = static_cast<int>(view()->CurrentPageText().indexOf("some words"));
  const QRectF w = view()->PageToDevice(view()->GetTextRects(at, 10).at(0));
  drag({w.left() + 1, w.center().y()}, {w.right() - 1, w.center().y()});
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(ItemType(items()[0]), "HIGHLIGHT");
  EXPECT_EQ(jarr(items()[0], "point_data").size(), 1u);
  EXPECT_FALSE(state()->CurrentHighlightAnnotState);
  EXPECT_FALSE(view()->AllowUserTextSelection());
  EXPECT_FALSE(view()->HasSelection());
  // Paper between the letters is yellow, not the selection's blue under yellow.
  const QImage img = shot();
  int yellow = 0, other = 0;
  for (int x = int(w.left()) + 1; x < int(w.right()); ++x) {
    const QColor c = img.pixelColor(x, int(w.top()) + 1);
    if (c.red() > 220 && c.green() > 220 && c.blue() < 150) ++yellow;
    else if (c.blue() > c.red()) ++other;
  }
  EXPECT_GT(yellow, int(w.width()) / 2);
  EXPECT_EQ(other, 0);
}

TEST_F(AnnotWiringTest, ModesAndGlyphsBelongToTheirTab) {
  open("7");
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  open("8");
  ASSERT_EQ(controller->activeTab(), 1);
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), INACTIVE_TOOL_COLOR);
  QTest::mouseClick(main->btnAnnotRect, Qt::LeftButton);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);

  main->PageControl1->setCurrentIndex(0);
  EXPECT_TRUE(state()->CurrentAnnotDeleteState);
  EXPECT_FALSE(state()->CurrentRectAnnotState);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), INACTIVE_TOOL_COLOR);
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), ACTIVE_TOOL_COLOR);
  // A drag here makes nothing: the rectangle tool is on in the other tab only.
  placeRectangle();
  drag(from, to);
  EXPECT_TRUE(items().empty());

  main->PageControl1->setCurrentIndex(1);
  EXPECT_EQ(GlyphColor(main->btnAnnotRect), ACTIVE_TOOL_COLOR);
  drag(from, to);
  EXPECT_EQ(items().size(), 1u);
  EXPECT_TRUE(AnnotationItems(controller->reader().registry().settingsOf(0)->AnnotationObject).empty());
}

TEST_F(AnnotWiringTest, NotesGoThroughTheEditorAndViewerAndTheDeleteToolRemovesShapes) {
  auto* sticky = window<TFormSticky>();
  auto* notes = window<TFormNotes>();
  auto* colours = window<TFormAnnotSettings>();
  ASSERT_TRUE(sticky && notes && colours);
  QTest::mouseClick(main->btnAnnotSettings, Qt::LeftButton);
  EXPECT_FALSE(colours->isVisible());  // no book open
  open();
  QTest::mouseClick(main->btnAnnotSettings, Qt::LeftButton);
  EXPECT_TRUE(colours->isVisible());
  colours->hide();

  drawRectangle();
  QTest::mouseClick(main->btnAnnotText, Qt::LeftButton);
  const QPointF n = from + QPointF(300, 0);
  send(QEvent::MouseMove, n, Qt::NoButton);
  send(QEvent::MouseButtonPress, n, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, n, Qt::NoButton);
  ASSERT_TRUE(sticky->isVisible());
  EXPECT_FALSE(state()->CurrentTextAnnotState);
  sticky->RichEdit1->setPlainText("Baca lagi");
  sticky->btnSaveNotesClick();
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(ItemType(items()[1]), "NOTES");
  EXPECT_EQ(jstr(items()[1], "text"), "Baca lagi");

  // The delete tool asks before removing a shape and leaves notes to the viewer.
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  dialogs.answers = {DialogAnswer::Cancel};
  doubleClick((from + to) / 2);
  EXPECT_EQ(items().size(), 2u);
  doubleClick((from + to) / 2);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{AskDeleteAnnotation, AskDeleteAnnotation}));

  doubleClick(n + QPointF(10, 10));
  ASSERT_TRUE(notes->isVisible());
  EXPECT_EQ(notes->RichEdit1->toPlainText(), "Baca lagi");
  EXPECT_EQ(items().size(), 1u);
  notes->Button2Click();
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(notes->isVisible());
}

TEST_F(AnnotWiringTest, AnnotationsComeBackAfterAReturnAndANewBorrow) {
  open();
  drawRectangle();
  ASSERT_EQ(items().size(), 1u);
  const Json made = items()[0];
  QTest::mouseClick(main->btnAnnotDelete, Qt::LeftButton);
  ASSERT_EQ(GlyphColor(main->btnAnnotDelete), ACTIVE_TOOL_COLOR);

  QTest::mouseClick(main->btnReturn, Qt::LeftButton);
  tasks.runAll();
  ASSERT_EQ(view(), nullptr);
  ASSERT_FALSE(saved.empty());

  open();
  EXPECT_EQ(GlyphColor(main->btnAnnotDelete), INACTIVE_TOOL_COLOR);
  EXPECT_FALSE(state()->CurrentAnnotDeleteState);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0], made);
  if (!main->AnnotView->isChecked()) QTest::mouseClick(main->AnnotView, Qt::LeftButton);
  ASSERT_TRUE(state()->CurrentAnnotViewState);
  EXPECT_TRUE(topEdgeRed(shot()));
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{ReturnQuestion});
}

}  // namespace
