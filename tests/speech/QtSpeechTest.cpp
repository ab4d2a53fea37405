#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "QtSpeech.h"
#include "TestApplication.h"

using namespace tavirel;

// Against the real Qt TextToSpeech: lists the voices and speaks a word; on a
// machine without a speech engine the test says so and is skipped.
TEST(QtSpeech, ListsVoicesAndSpeaks) {
  test::application();
  QtSpeech speech;
  if (!speech.available()) GTEST_SKIP() << "no speech engine installed on this machine";
  EXPECT_FALSE(speech.voices().isEmpty());
  speech.setVoice(speech.voices().front());
  EXPECT_EQ(speech.voice(), speech.voices().front());
  // The locale lets read aloud match a voice to the book's language.
  EXPECT_FALSE(speech.voiceLocale(speech.voices().front()).isEmpty());
  EXPECT_TRUE(speech.voiceLocale("no such voice").isEmpty());
  bool done = false;
  QString error;
  speech.OnDone = [&] { done = true; };
  speech.OnError = [&](const QString& e) { error = e; };
  speech.setRate(1);
  speech.say("Halo.");
  QElapsedTimer clock;
  clock.start();
  while (!done && error.isEmpty() && clock.elapsed() < 20000) QTest::qWait(20);
  if (!error.isEmpty()) GTEST_SKIP() << "the speech engine cannot speak here: " << error.toStdString();
  EXPECT_TRUE(done);
}
