#pragma once
// The speech port over Qt TextToSpeech (speech-dispatcher with espeak-ng).
#include <QObject>

#include <memory>

#include "SpeechPort.h"

class QTextToSpeech;

namespace tavirel {

class QtSpeech : public QObject, public ISpeech {
  Q_OBJECT
 public:
  // The named engine, or Qt's default one when empty.
  explicit QtSpeech(const QString& engine = QString(), QObject* parent = nullptr);
  ~QtSpeech() override;

  bool available() const override;
  QStringList voices() const override;
  QString voice() const override;
  void setVoice(const QString& name) override;
  QString voiceLocale(const QString& name) const override;
  void setRate(double rate) override;
  void say(const QString& text) override;
  void pause() override;
  void resume() override;
  void stop() override;

 private:
  std::unique_ptr<QTextToSpeech> tts_;
  bool speaking_ = false;
  bool stopping_ = false;
};

}  // namespace tavirel
