#pragma once
// A speech engine for tests: remembers what it was asked to say and finishes
// an utterance when told to.
#include <QMap>

#include "SpeechPort.h"

namespace tavirel {

class FakeSpeech : public ISpeech {
 public:
  bool available() const override { return installed; }
  QStringList voices() const override { return voiceList; }
  QString voice() const override { return current; }
  void setVoice(const QString& name) override { current = name; }
  QString voiceLocale(const QString& name) const override { return locales.value(name); }
  void setRate(double r) override { rate = r; }
  void say(const QString& text) override {
    spoken << text;
    speaking = true;
    paused = false;
  }
  void pause() override { paused = true; }
  void resume() override { paused = false; }
  void stop() override {
    speaking = false;
    ++stops;
  }
  // Ends the utterance being spoken, as the engine would.
  void finish() {
    speaking = false;
    if (OnDone) OnDone();
  }

  bool installed = true;
  QStringList voiceList{"Indonesian", "English"};
  QString current = "Indonesian";
  QMap<QString, QString> locales;
  double rate = 0;
  QStringList spoken;
  bool speaking = false;
  bool paused = false;
  int stops = 0;
};

}  // namespace tavirel
