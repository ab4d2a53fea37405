/*
 * These tests drive ReadAloud with a FakeSpeech engine and a TPdfControl holding a generated PDF.
 * They check that sentences are spoken in order, that the marked range follows the speech and
 * stays in view, and that a selection sets where reading begins. They also cover how pause, resume
 * and stop reach the engine, that a missing engine is reported once, and that ReadAloudBar
 * controls the reading. Each test ends an utterance by calling finish(), so the reading moves on
 * one sentence per call. A second fixture checks that the page language picks the voice through
 * voice locales, and that a member's own pick is kept for each book key.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "FakeSpeech.h"
#include "PageAccessible.h"
#include "PdfControl.h"
#include "PdfFixtures.h"
#include "ReadAloud.h"
#include "ReadAloudBar.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

class ReadAloudTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
  void SetUp() override {
    view.resize(600, 400);
    view.show();
    std::vector<pvtest::Page> pages;
    // On the first page, the second and third runs form one sentence across a line break. The last
    // run sits at y 780 of 842, so reaching it needs scrolling.
    pages.push_back({QSizeF(595, 842),
                     {{QPointF(72, 100), "The first sentence."}, {QPointF(72, 116), "The second one runs"},
                      {QPointF(72, 132), "over a line."}, {QPointF(72, 780), "Far down the page."}}});
    pages.push_back({QSizeF(595, 842), {}});  // no text: passed over
    pages.push_back({QSizeF(595, 842), {{QPointF(72, 100), "Last page speaks."}}});
    view.LoadFromStream(pvtest::makePdf(pages));
    // At 200% zoom the page is far taller than the 400-pixel viewport, so the in-view check below
    // only passes if reading scrolls the view.
    view.SetScaleMode(TPdfControlScaleMode::smZoom);
    view.SetZoomPercentage(200);
    QApplication::processEvents();
    // Messages are collected so tests can count how often ReadAloud reported something.
    reading.OnMessage = [this](const QString& m) { messages << m; };
  }

  // Returns the page text inside the current half-open range [a, b) as the text model holds it.
  QString marked() {
    const auto [a, b] = reading.current();
    return PageTextModel::of(&view)->text().text.mid(a, b - a);
  }

  TPdfControl view;
  FakeSpeech speech;
  // Declared after speech so that the engine exists when ReadAloud is built on it.
  ReadAloud reading{speech};
  QStringList messages;
};

}  // namespace

TEST_F(ReadAloudTest, SentencesInOrderMarkFollowsAndPagesTurn) {
  reading.start(&view);
  ASSERT_TRUE(reading.active());
  const QStringList expected = {"The first sentence.", "The second one runs over a line.", "Far down the page.",
                                "Last page speaks."};
  for (int i = 0; i < expected.size(); ++i) {
    // Before the i-th finish, exactly i + 1 sentences have been handed to the engine.
    ASSERT_EQ(speech.spoken.size(), i + 1);
    EXPECT_EQ(speech.spoken.back(), expected[i]);
    // The model keeps the line break where a sentence wraps, so newlines become spaces before
    // comparing.
    EXPECT_EQ(marked().replace(u'\n', u' '), expected[i]);
    // The marked sentence is in view.
    const auto [a, b] = reading.current();
    // Lets any scrolling caused by the new mark take effect before the rectangle is measured.
    QApplication::processEvents();
    const QRect r = PageTextModel::of(&view)->rectOf(a, b);
    EXPECT_TRUE(view.viewport()->rect().intersects(r)) << i;
    speech.finish();
  }
  // Page index 1 has no text, so the last sentence comes from index 2 and the view ends there.
  EXPECT_EQ(view.PageIndex(), 2);
  EXPECT_FALSE(reading.active());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ReadAloudTest, StartsAtTheSelection) {
  auto* model = PageTextModel::of(&view);
  const int at = static_cast<int>(model->text().text.indexOf("second"));
  // Six characters inside the second sentence. Reading starts at the start of the sentence that
  // holds them, not at the selected word.
  model->setSelection(at, at + 6);
  reading.start(&view);
  ASSERT_EQ(speech.spoken.size(), 1);
  EXPECT_EQ(speech.spoken[0], "The second one runs over a line.");
}

TEST_F(ReadAloudTest, StopPauseAndResume) {
  reading.start(&view);
  reading.pause();
  EXPECT_TRUE(speech.paused);
  EXPECT_TRUE(reading.paused());
  reading.resume();
  EXPECT_FALSE(speech.paused);
  reading.stop();
  EXPECT_FALSE(reading.active());
  EXPECT_EQ(speech.stops, 1);
  speech.finish();  // a late end of the stopped utterance reads nothing more
  EXPECT_EQ(speech.spoken.size(), 1);
}

TEST_F(ReadAloudTest, NoEngineIsToldOnce) {
  speech.installed = false;
  reading.start(&view);
  // A second start without an engine must not add a second message.
  reading.start(&view);
  EXPECT_FALSE(reading.active());
  EXPECT_TRUE(speech.spoken.isEmpty());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], ReadAloud::noEngineText());
  // An engine failing while reading says the same, still once.
  speech.installed = true;
  reading.start(&view);
  // Calls the engine's error hook directly, as a failing engine would.
  speech.OnError("gone");
  EXPECT_FALSE(reading.active());
  EXPECT_EQ(messages.size(), 1);
}

TEST_F(ReadAloudTest, BarDrivesTheReading) {
  ReadAloudBar bar(reading);
  EXPECT_FALSE(bar.pauseButton()->isEnabled());
  reading.start(&view);
  ASSERT_TRUE(bar.pauseButton()->isEnabled());
  EXPECT_EQ(bar.pauseButton()->text(), "Jeda");
  bar.pauseButton()->click();
  EXPECT_TRUE(speech.paused);
  EXPECT_EQ(bar.pauseButton()->text(), "Lanjutkan");
  bar.pauseButton()->click();
  EXPECT_FALSE(speech.paused);
  // A slider value of 5 reaches the engine as a rate of 0.5.
  bar.rateSlider()->setValue(5);
  EXPECT_DOUBLE_EQ(speech.rate, 0.5);
  bar.voiceBox()->setCurrentText("English");
  EXPECT_EQ(speech.current, "English");
  bar.stopButton()->click();
  EXPECT_FALSE(reading.active());
}

TEST_F(ReadAloudTest, ClosingTheBookStops) {
  reading.start(&view);
  // Closing the book while a sentence is being spoken must end the reading, so the later finish
  // starts nothing.
  view.Close();
  speech.finish();
  EXPECT_FALSE(reading.active());
  EXPECT_EQ(speech.spoken.size(), 1);
}

namespace {

// Two books, one Indonesian and one English, and an engine with a voice for
// each (only the locale tells which is which).
class VoiceByLanguageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::application(); }
  void SetUp() override {
    // The voice names say nothing about language; only the locales below tell A is German, B
    // English and C Indonesian. The current voice starts as A.
    speech.voiceList = {"Suara A", "Suara B", "Suara C"};
    speech.locales = {{"Suara A", "de_DE"}, {"Suara B", "en_US"}, {"Suara C", "id_ID"}};
    speech.current = "Suara A";
    bar = std::make_unique<ReadAloudBar>(reading);
    load(indonesian, {"Buku ini ditulis untuk mahasiswa", "yang belajar di rumah dan di kampus."});
    load(english, {"This book is written for the students", "who learn at home and in the library."});
  }
  void load(TPdfControl& view, const std::vector<const char*>& lines) {
    view.resize(600, 400);
    view.show();
    std::vector<pvtest::Page> pages(1, {QSizeF(595, 842), {}});
    // The lines go 16 points apart, from y 100 down.
    for (size_t i = 0; i < lines.size(); ++i) pages[0].words.push_back({QPointF(72, 100 + 16.0 * i), lines[i]});
    view.LoadFromStream(pvtest::makePdf(pages));
    QApplication::processEvents();
  }

  TPdfControl indonesian, english;
  FakeSpeech speech;
  ReadAloud reading{speech};
  std::unique_ptr<ReadAloudBar> bar;  // after the voices are known
};

}  // namespace

TEST_F(VoiceByLanguageTest, ThePageLanguagePicksTheVoice) {
  // The second argument is the book key under which a member's own voice pick is remembered.
  reading.start(&english, "en-book");
  EXPECT_EQ(reading.language(), "en");
  EXPECT_EQ(speech.current, "Suara B");
  EXPECT_EQ(bar->voiceBox()->currentText(), "Suara B");
  reading.start(&indonesian, "id-book");
  EXPECT_EQ(reading.language(), "id");
  EXPECT_EQ(speech.current, "Suara C");
  EXPECT_EQ(bar->voiceBox()->currentText(), "Suara C");
  ASSERT_EQ(speech.spoken.size(), 2);  // the voice was set before the first sentence
}

TEST_F(VoiceByLanguageTest, TheMembersPickIsKeptForThatBook) {
  reading.start(&english, "en-book");
  ASSERT_EQ(speech.current, "Suara B");
  // The member picks the first voice with the keyboard on the bar.
  bar->voiceBox()->setFocus();
  // Key_Up moves the box from B to the entry above it, A, which counts as the member's own pick.
  QTest::keyClick(bar->voiceBox(), Qt::Key_Up);
  ASSERT_EQ(bar->voiceBox()->currentText(), "Suara A");
  EXPECT_EQ(speech.current, "Suara A");
  reading.stop();
  // Restarting with the same key brings back A instead of the language's voice.
  reading.start(&english, "en-book");
  EXPECT_EQ(speech.current, "Suara A");
  EXPECT_EQ(bar->voiceBox()->currentText(), "Suara A");
  // Another book still gets the voice of its language.
  reading.start(&indonesian, "id-book");
  EXPECT_EQ(speech.current, "Suara C");
}

TEST_F(VoiceByLanguageTest, UnknownLanguageLeavesTheVoice) {
  // Replaces the English text with a two-word heading from which no language is found. The
  // language stays empty and the current voice A is left alone.
  load(english, {"Daftar Isi"});
  reading.start(&english, "en-book");
  ASSERT_TRUE(reading.active());
  EXPECT_EQ(reading.language(), "");
  EXPECT_EQ(speech.current, "Suara A");
}
