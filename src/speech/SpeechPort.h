#pragma once
// The speech engine as read aloud sees it: speak one piece of text at a time
// and say when it is done. The Qt adapter drives QTextToSpeech; tests use
// FakeSpeech.
#include <QString>
#include <QStringList>

#include <functional>

namespace tavirel {

class ISpeech {
 public:
  virtual ~ISpeech() = default;
  // False when no speech engine (or no voice) is installed.
  virtual bool available() const = 0;
  virtual QStringList voices() const = 0;
  virtual QString voice() const = 0;
  virtual void setVoice(const QString& name) = 0;
  // The locale a voice speaks ("id_ID"), empty when the engine does not say.
  virtual QString voiceLocale(const QString& name) const {
    (void)name;
    return {};
  }
  // -1 (slowest) .. 1 (fastest), 0 normal.
  virtual void setRate(double rate) = 0;
  // Speaks `text`; OnDone follows once it was spoken (not after stop()).
  virtual void say(const QString& text) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;

  std::function<void()> OnDone;
  // The engine failed; the text says why, in the engine's words.
  std::function<void(const QString&)> OnError;
};

}  // namespace tavirel
