// Read aloud in the reader window: the "Bacakan" button and Ctrl+Shift+R, the
// small bar under the page, and the stops (tab changed, book returned).
#include <QBoxLayout>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

#include "Main.h"
#include "Ports.h"
#include "QtSpeech.h"
#include "ReadAloud.h"
#include "ReadAloudBar.h"
#include "ReaderController.h"
#include "Shell.h"

namespace tavirel {

namespace {

// Holds the engine and the reading; the engine is made on first use, so a
// client never read aloud with starts no speech-dispatcher.
class ReadAloudWiring : public QObject {
 public:
  ReadAloudWiring(TFormMain& main, TReaderController& reader, IDialogs& dialogs)
      : QObject(&main), main_(main), reader_(reader), dialogs_(dialogs) {}

  void toggle() {
    ensure();
    if (reading_->active()) {
      reading_->stop();
      return;
    }
    // The member's choice of voice is kept per book, whichever tab shows it.
    const int tab = reader_.activeTab();
    QString book;
    if (const TDetailBook* b = reader_.reader().registry().bookOfTab(tab)) book = QString::fromStdString(b->id);
    reading_->start(reader_.view(tab), book);
  }
  void stop() {
    if (reading_) reading_->stop();
  }

 private:
  void ensure() {
    if (reading_) return;
    speech_ = std::make_unique<QtSpeech>();
    reading_ = new ReadAloud(*speech_, this);
    reading_->OnMessage = [this](const QString& text) {
      dialogs_.message(DialogKind::Information, text.toStdString(), DialogButtons::Ok, {});
    };
    auto* bar = new ReadAloudBar(*reading_, main_.PanelReader);
    bar->setObjectName(QStringLiteral("ReadAloudBar"));
    if (auto* box = qobject_cast<QBoxLayout*>(main_.PanelReader->layout())) box->addWidget(bar);
  }

  TFormMain& main_;
  TReaderController& reader_;
  IDialogs& dialogs_;
  std::unique_ptr<QtSpeech> speech_;
  ReadAloud* reading_ = nullptr;
};

}  // namespace

void wireReadAloud(TFormMain& main, TReaderController& reader, IDialogs& dialogs) {
  auto* w = new ReadAloudWiring(main, reader, dialogs);
  auto* button = new QToolButton(main.PanelToolbar);
  button->setObjectName(QStringLiteral("btnReadAloud"));
  button->setText(QStringLiteral("Bacakan"));
  button->setToolTip(QStringLiteral("Bacakan (Ctrl+Shift+R)"));
  button->setAccessibleName(QStringLiteral("Bacakan"));
  if (auto* row = qobject_cast<QBoxLayout*>(main.PanelToolbar->layout()))
    row->insertWidget(std::max(0, row->count() - 1), button);  // before the stretch
  QObject::connect(button, &QToolButton::clicked, w, [w] { w->toggle(); });
  auto* keys = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), main.PanelReader);
  keys->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(keys, &QShortcut::activated, w, [w] { w->toggle(); });
  QObject::connect(main.PageControl1, &QTabWidget::currentChanged, w, [w] { w->stop(); });
  QObject::connect(main.btnReturn, &QToolButton::clicked, w, [w] { w->stop(); });
}

}  // namespace tavirel
