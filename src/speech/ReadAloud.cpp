/*
 * Reads the shown PDF page sentence by sentence. start() takes the page's text model, splits it
 * into sentences, chooses a voice for the guessed language, finds the sentence at the selection or
 * caret, and speaks it. Each OnDone from the engine calls next(), which advances, reloads if the
 * member turned the page, turns to the next page when this one runs out, and stops after the last
 * page. ReadingMark paints a translucent box over the current sentence. stop() clears the state
 * and emits stateChanged only when reading was active.
 */
#include "ReadAloud.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "BookLanguage.h"
#include "PageAccessible.h"
#include "PdfControl.h"

namespace tavirel {

// The mark over the sentence being read: a see-through layer on the view's
// viewport that asks for the sentence's boxes whenever it paints, so it
// follows scrolling and zoom.
class ReadingMark : public QWidget {
 public:
  // A child of the viewport that lets mouse events through to the page; the event filter keeps it
  // as large as the viewport.
  ReadingMark(TPdfControl* view, PageTextModel* model) : QWidget(view->viewport()), model_(model) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    view->viewport()->installEventFilter(this);
    setGeometry(view->viewport()->rect());
    show();
  }
  void setRange(int from, int to) {
    from_ = from, to_ = to;
    update();
  }
  std::vector<QRect> rects() const {
    std::vector<QRect> out;
    if (to_ <= from_) return out;
    for (const ReadingLine& l : model_->text().lines) {
      const int a = std::max(from_, l.offset), b = std::min(to_, l.offset + l.count);
      if (b > a) out.push_back(model_->rectOf(a, b));
    }
    return out;
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) setGeometry(static_cast<QWidget*>(o)->rect());
    // Returning false lets the viewport handle its own resize as well.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c(0xFF, 0xD4, 0x00, 90);
    for (const QRect& r : rects()) p.fillRect(r, c);
  }

 private:
  PageTextModel* model_;
  int from_ = 0, to_ = 0;
};

ReadAloud::ReadAloud(ISpeech& speech, QObject* parent) : QObject(parent), speech_(speech) {
  // ISpeech has a single OnDone and OnError, so these overwrite whatever callbacks were set
  // before.
  speech_.OnDone = [this] { next(); };
  speech_.OnError = [this](const QString&) {
    stop();
    tellOnce(noEngineText());
  };
}

ReadAloud::~ReadAloud() {
  // Cleared before stopping, so the engine cannot call into a destroyed reader.
  speech_.OnDone = nullptr;
  speech_.OnError = nullptr;
  if (active_) speech_.stop();
  // mark_ is a QPointer; if the viewport already destroyed the mark, this deletes null.
  delete mark_;
}

QString ReadAloud::noEngineText() {
  return QStringLiteral(
      "Bacakan tidak dapat dipakai: tidak ada mesin suara yang terpasang. Pasang speech-dispatcher dan espeak-ng, "
      "lalu coba lagi.");
}

void ReadAloud::tellOnce(const QString& text) {
  // told_ is not reset, so the message appears at most once per reader.
  if (told_) return;
  told_ = true;
  if (OnMessage) OnMessage(text);
}

std::pair<int, int> ReadAloud::current() const {
  // {0,0} when not reading or when the index has run past the sentences.
  if (!active_ || index_ >= sentences_.size()) return {0, 0};
  return sentences_[index_];
}

void ReadAloud::chooseVoice(const QString& name) {
  speech_.setVoice(name);
  // A voice picked while no book is being read is applied but not remembered.
  if (!book_.isEmpty()) chosenFor_.insert(book_);
}

void ReadAloud::voiceForBook() {
  // The language is guessed at every start, even when the member's own voice is kept, so
  // language() stays current.
  language_ = guessLanguage(model_->text().text);
  if (chosenFor_.contains(book_)) return;
  const QString v = voiceForLanguage(language_, speech_.voices(),
                                     [this](const QString& name) { return speech_.voiceLocale(name); });
  if (v.isEmpty() || v == speech_.voice()) return;
  speech_.setVoice(v);
  emit voiceChanged();
}

void ReadAloud::start(TPdfControl* view, const QString& book) {
  stop();
  if (!view || !view->Active()) return;
  if (!speech_.available()) {
    tellOnce(noEngineText());
    return;
  }
  view_ = view;
  // Without a book name, the key is the view's engine address in hex, so a choice holds only while
  // that engine object lives.
  book_ = !book.isEmpty() ? book
                          : QStringLiteral("engine:%1").arg(reinterpret_cast<quintptr>(view->Engine().get()), 0, 16);
  model_ = PageTextModel::of(view);
  model_->sync();
  loadPage();
  voiceForBook();
  // From the selection, else the caret (the top of the page unless moved).
  const int from = model_->hasSelection() ? model_->selectionStart() : model_->caret();
  index_ = 0;
  while (index_ < sentences_.size() && sentences_[index_].second <= from) ++index_;
  if (index_ >= sentences_.size()) index_ = 0;
  if (!mark_) mark_ = new ReadingMark(view, model_);
  // A book returned takes its view away: stop at once, not after the sentence.
  connect(view, &QObject::destroyed, this, &ReadAloud::stop, Qt::UniqueConnection);
  active_ = true;
  paused_ = false;
  emit stateChanged();
  // On a page without sentences, next() moves ahead to the next page that has text.
  if (sentences_.empty()) next();
  else speakCurrent();
}

void ReadAloud::loadPage() {
  page_ = view_->PageIndex();
  sentences_ = sentencesOf(model_->text());
  index_ = 0;
}

void ReadAloud::speakCurrent() {
  // Requires index_ < sentences_.size(); every caller ensures it.
  const auto [a, b] = sentences_[index_];
  if (mark_) mark_->setRange(a, b);
  // The end is brought into view first and the start last, so the sentence's start wins when it is
  // taller than the view.
  model_->ensureVisible(b > a ? b - 1 : a);
  model_->ensureVisible(a);
  emit sentenceChanged();
  speech_.say(model_->text().text.mid(a, b - a).replace(u'\n', u' '));
}

void ReadAloud::next() {
  if (!active_) return;
  // Covers a view that is gone (QPointer null) or no longer active.
  if (!view_ || !view_->Active()) {
    stop();
    return;
  }
  ++index_;
  if (view_->PageIndex() != page_) {
    // The member turned the page: read on from its top.
    model_->sync();
    // loadPage() resets index_ to 0, so reading resumes at the top of the page the member moved
    // to.
    loadPage();
  }
  // Pages without text are passed over.
  while (index_ >= sentences_.size()) {
    // The last page has no more sentences, so reading ends here.
    if (page_ + 1 >= view_->PageCount()) {
      stop();
      return;
    }
    view_->SetPageIndex(page_ + 1);
    model_->sync();
    loadPage();
  }
  speakCurrent();
}

void ReadAloud::stop() {
  // A repeated stop neither calls the engine nor emits stateChanged.
  const bool was = active_;
  active_ = false;
  paused_ = false;
  sentences_.clear();
  if (mark_) mark_->setRange(0, 0);
  if (was) {
    speech_.stop();
    emit stateChanged();
  }
}

void ReadAloud::pause() {
  // These guards make repeated pause or resume calls do nothing.
  if (!active_ || paused_) return;
  paused_ = true;
  speech_.pause();
  emit stateChanged();
}

void ReadAloud::resume() {
  if (!active_ || !paused_) return;
  paused_ = false;
  speech_.resume();
  emit stateChanged();
}

}  // namespace tavirel
