/*
 * Checks caret reading on a page view loaded with a two-page fixture at 150 percent zoom. F7 turns
 * the caret on or off, arrows and Home/End move it through the page text, and Shift selects.
 * Copying uses the view's own selection, and the caret stays visible down the page and across page
 * turns. The suite installs caret reading once, and SetUp loads a fresh view for each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "CaretReading.h"
#include "PageAccessible.h"
#include "PdfControl.h"
#include "PdfFixtures.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

class CaretReadingTest : public ::testing::Test {
 protected:
  // The application must exist before any widget, so it is created once per suite together with
  // the caret hook.
  static void SetUpTestSuite() {
    test::application();
    installCaretReading();
  }
  void SetUp() override {
    view.resize(600, 300);
    view.show();
    view.activateWindow();
    view.setFocus();
    std::vector<pvtest::Page> pages;
    pages.push_back({QSizeF(595, 842),
                     {{QPointF(72, 100), "Alpha beta gamma."}, {QPointF(72, 116), "Delta epsilon."},
                      {QPointF(72, 800), "Zeta at the bottom."}}});
    pages.push_back({QSizeF(595, 842), {{QPointF(72, 100), "Second page."}}});
    view.LoadFromStream(pvtest::makePdf(pages));
    view.SetScaleMode(TPdfControlScaleMode::smZoom);
    view.SetZoomPercentage(150);
    QApplication::processEvents();
    model = PageTextModel::of(&view);
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) QTest::keyClick(&view, static_cast<Qt::Key>(key), mods);
    QApplication::processEvents();
  }
  bool caretInView() {
    // The caret counts as visible when the box of its character is non-empty and meets the
    // viewport.
    const QRect r = model->rectOf(model->caret(), model->caret() + 1);
    return !r.isEmpty() && view.viewport()->rect().intersects(r);
  }

  TPdfControl view;
  PageTextModel* model = nullptr;
};

}  // namespace

TEST_F(CaretReadingTest, KeysMoveTheCaretOverTheText) {
  press(Qt::Key_F7);
  ASSERT_TRUE(CaretReading::of(&view)->on());
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    int caret;
  };
  // The offsets follow the text. "Alpha beta gamma." has 17 characters, so End gives 17, and the
  // next line starts one separator later at 18. Ctrl+Right from 0 passes "Alpha " to reach 6, and
  // from 18 passes "Delta " to reach 24.
  const std::vector<Step> steps = {
      {Qt::Key_Right, Qt::NoModifier, 1},       {Qt::Key_Right, Qt::ControlModifier, 6},  // "beta"
      {Qt::Key_End, Qt::NoModifier, 17},        {Qt::Key_Home, Qt::NoModifier, 0},
      {Qt::Key_Down, Qt::NoModifier, 18},       {Qt::Key_Right, Qt::ControlModifier, 24},  // "epsilon"
      {Qt::Key_Left, Qt::ControlModifier, 18},  {Qt::Key_Up, Qt::NoModifier, 0},
  };
  for (const Step& s : steps) {
    press(s.key, s.mods);
    EXPECT_EQ(model->caret(), s.caret) << s.key;
    EXPECT_TRUE(caretInView()) << s.key;
  }
}

TEST_F(CaretReadingTest, ShiftSelectsAndTheViewSelectsTheSame) {
  press(Qt::Key_F7);
  press(Qt::Key_Right, Qt::ControlModifier);
  // Four Shift+Right presses from 6 select offsets 6 to 10, the four letters of "beta".
  press(Qt::Key_Right, Qt::ShiftModifier, 4);
  EXPECT_EQ(model->selectionStart(), 6);
  EXPECT_EQ(model->selectionEnd(), 10);
  ASSERT_TRUE(view.HasSelection());
  EXPECT_EQ(view.SelText(), "beta");
  // Copying goes the view's way (with the citation, in the reader) from the caret's selection.
  QString copied;
  view.OnCopyKey = [&](TPdfControl& v) { copied = v.SelText(); };
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copied, "beta");
  EXPECT_EQ(model->caret(), 10);
  press(Qt::Key_Right);
  EXPECT_FALSE(view.HasSelection());
}

TEST_F(CaretReadingTest, CaretStaysInViewDownThePageAndAcrossTheTurn) {
  press(Qt::Key_F7);
  // Two Down presses reach the third line, placed at y 800 near the foot of the page.
  press(Qt::Key_Down, Qt::NoModifier, 2);  // the line at the bottom of the page
  EXPECT_TRUE(model->text().text.mid(model->caret()).startsWith("Zeta"));
  EXPECT_TRUE(caretInView());
  press(Qt::Key_Down);
  EXPECT_EQ(view.PageIndex(), 1);
  EXPECT_EQ(model->caret(), 0);
  EXPECT_TRUE(caretInView());
  press(Qt::Key_PageUp);
  EXPECT_EQ(view.PageIndex(), 0);
  EXPECT_TRUE(caretInView());
}

TEST_F(CaretReadingTest, OffLeavesTheKeysToTheView) {
  press(Qt::Key_F7);
  press(Qt::Key_F7);
  EXPECT_FALSE(CaretReading::of(&view)->on());
  press(Qt::Key_Right, Qt::NoModifier, 3);
  // With the caret off, the arrow keys go to the view, so the caret stays at 0.
  EXPECT_EQ(model->caret(), 0);
}
