#pragma once
// Read aloud ("Bacakan"): the shown page's sentences, in reading order, one
// utterance each, from the selection, the caret or the top of the page; the
// sentence being read is marked and kept in view, and the pages turn by
// themselves. Never waits for the engine: everything follows its OnDone.
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <utility>
#include <vector>

#include "SpeechPort.h"

namespace tavirel {

class TPdfControl;
class PageTextModel;
class ReadingMark;

class ReadAloud : public QObject {
  Q_OBJECT
 public:
  explicit ReadAloud(ISpeech& speech, QObject* parent = nullptr);
  ~ReadAloud() override;

  // Starts reading the view's shown page; reading already going stops first.
  // `book` names the book for the member's choice of voice (default: the
  // document open in the view). Unless the member chose a voice for the book
  // in this session, the voice of the page's language is taken.
  void start(TPdfControl* view, const QString& book = QString());
  void stop();
  void pause();
  void resume();
  bool active() const { return active_; }
  bool paused() const { return paused_; }
  ISpeech& speech() { return speech_; }
  // The sentence being read: offsets of the page's reading text.
  std::pair<int, int> current() const;
  int page() const { return page_; }
  // The language guessed at the last start ("id", "en"), empty when unknown.
  QString language() const { return language_; }
  // The member picks a voice: kept for the book being read from now on.
  void chooseVoice(const QString& name);

  // A message for the member (no speech engine); shown once per session.
  std::function<void(const QString&)> OnMessage;

  static QString noEngineText();

 signals:
  void stateChanged();
  void sentenceChanged();
  // The voice was changed for the book's language (not by the member).
  void voiceChanged();

 private:
  void loadPage();
  void speakCurrent();
  void next();
  void tellOnce(const QString& text);
  void voiceForBook();

  ISpeech& speech_;
  QPointer<TPdfControl> view_;
  PageTextModel* model_ = nullptr;
  QPointer<ReadingMark> mark_;
  std::vector<std::pair<int, int>> sentences_;
  size_t index_ = 0;
  int page_ = -1;
  bool active_ = false;
  bool paused_ = false;
  bool told_ = false;
  QString book_;
  QString language_;
  QSet<QString> chosenFor_;
};

}  // namespace tavirel
