/*
 * Adapts QTextToSpeech to ISpeech: it owns the engine, finds voices by name among the available
 * ones, and turns state changes into OnDone and OnError. speaking_ records that an utterance
 * reached Speaking. stopping_ marks a stop(), so the return to Ready that follows is not reported
 * as done.
 */
#include "QtSpeech.h"

#include <QTextToSpeech>
#include <QVoice>

namespace tavirel {

QtSpeech::QtSpeech(const QString& engine, QObject* parent)
    : QObject(parent), tts_(engine.isEmpty() ? new QTextToSpeech : new QTextToSpeech(engine)) {
  connect(tts_.get(), &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) {
    // An error clears speaking_, so a later Ready is not taken for a finished utterance.
    if (s == QTextToSpeech::Error) {
      speaking_ = false;
      if (OnError) OnError(tts_->errorString());
      return;
    }
    if (s == QTextToSpeech::Speaking) speaking_ = true;
    // Back to Ready after speaking: the utterance is done, unless we stopped it.
    if (s == QTextToSpeech::Ready && speaking_) {
      speaking_ = false;
      if (stopping_) {
        // The mark is consumed, so the next utterance's return to Ready fires OnDone.
        stopping_ = false;
        return;
      }
      if (OnDone) OnDone();
    }
  });
}

QtSpeech::~QtSpeech() {
  // The engine's signals must not reach a half-destroyed adapter.
  disconnect(tts_.get(), nullptr, this, nullptr);
}

bool QtSpeech::available() const {
  // All three must hold: an engine installed, no error state, and at least one voice.
  return !QTextToSpeech::availableEngines().isEmpty() && tts_->state() != QTextToSpeech::Error &&
         !tts_->availableVoices().isEmpty();
}

QStringList QtSpeech::voices() const {
  QStringList out;
  for (const QVoice& v : tts_->availableVoices()) out << v.name();
  return out;
}

QString QtSpeech::voice() const { return tts_->voice().name(); }

void QtSpeech::setVoice(const QString& name) {
  // An unknown name leaves the current voice unchanged.
  for (const QVoice& v : tts_->availableVoices())
    if (v.name() == name) {
      tts_->setVoice(v);
      return;
    }
}

QString QtSpeech::voiceLocale(const QString& name) const {
  for (const QVoice& v : tts_->availableVoices())
    if (v.name() == name) return v.locale().name();
  return {};
}

// Kept within the -1..1 range ISpeech documents; for example, 1.5 becomes 1.
void QtSpeech::setRate(double rate) { tts_->setRate(std::clamp(rate, -1.0, 1.0)); }

void QtSpeech::say(const QString& text) {
  // A stop mark left over from an earlier stop would otherwise swallow this utterance's OnDone.
  stopping_ = false;
  tts_->say(text);
}

void QtSpeech::pause() { tts_->pause(); }
void QtSpeech::resume() { tts_->resume(); }

void QtSpeech::stop() {
  // Only marked while speaking, because only then is a Speaking-to-Ready change to be ignored.
  if (speaking_) stopping_ = true;
  tts_->stop();
}

}  // namespace tavirel
