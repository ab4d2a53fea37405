/*
 * Builds a one-row bar over a ReadAloud and keeps it in step with it. Button clicks call pause,
 * resume or stop. The slider and the voice box set the speech engine's rate and voice directly.
 * Each stateChanged relabels and enables the buttons and shows the bar only while reading is
 * active.
 */
#include "ReadAloudBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include "ReadAloud.h"

namespace tavirel {

ReadAloudBar::ReadAloudBar(ReadAloud& reading, QWidget* parent)
    : QWidget(parent),
      reading_(reading),
      pause_(new QToolButton(this)),
      stop_(new QToolButton(this)),
      rate_(new QSlider(Qt::Horizontal, this)),
      voice_(new QComboBox(this)) {
  setAccessibleName(QStringLiteral("Bacakan"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  stop_->setText(QStringLiteral("Berhenti"));
  stop_->setAccessibleName(QStringLiteral("Berhenti membacakan"));
  auto* rateLabel = new QLabel(QStringLiteral("Kecepatan"), this);
  // Steps of -10..10, divided by 10 at 860 to give the engine's -1..1 rate; for example, 5 becomes
  // 0.5.
  rate_->setRange(-10, 10);
  rate_->setValue(0);
  rate_->setAccessibleName(QStringLiteral("Kecepatan"));
  rateLabel->setBuddy(rate_);
  auto* voiceLabel = new QLabel(QStringLiteral("Suara"), this);
  voice_->setAccessibleName(QStringLiteral("Suara"));
  voiceLabel->setBuddy(voice_);
  voice_->addItems(reading_.speech().voices());
  // Set before the connections below, so this preselection does not call setVoice.
  voice_->setCurrentText(reading_.speech().voice());
  row->addWidget(pause_);
  row->addWidget(stop_);
  row->addWidget(rateLabel);
  row->addWidget(rate_);
  row->addWidget(voiceLabel);
  row->addWidget(voice_, 1);

  connect(pause_, &QToolButton::clicked, this, [this] {
    if (reading_.paused()) reading_.resume();
    else reading_.pause();
  });
  connect(stop_, &QToolButton::clicked, this, [this] { reading_.stop(); });
  connect(rate_, &QSlider::valueChanged, this, [this](int v) { reading_.speech().setRate(v / 10.0); });
  // Any change of the box's text sets the engine's voice, whether the member picked it or the code
  // set it.
  connect(voice_, &QComboBox::currentTextChanged, this, [this](const QString& v) { reading_.speech().setVoice(v); });
  // Only the member's own pick (not a change by the book's language) is kept.
  connect(voice_, &QComboBox::activated, this, [this](int i) { reading_.chooseVoice(voice_->itemText(i)); });
  connect(&reading_, &ReadAloud::voiceChanged, this, [this] {
    // The blocker keeps currentTextChanged from passing the voice just set back to the engine.
    const QSignalBlocker quiet(voice_);
    voice_->setCurrentText(reading_.speech().voice());
  });
  connect(&reading_, &ReadAloud::stateChanged, this, &ReadAloudBar::refresh);
  // The first refresh hides the bar and disables its buttons until reading starts.
  refresh();
}

void ReadAloudBar::refresh() {
  pause_->setText(reading_.paused() ? QStringLiteral("Lanjutkan") : QStringLiteral("Jeda"));
  pause_->setAccessibleName(pause_->text());
  pause_->setEnabled(reading_.active());
  stop_->setEnabled(reading_.active());
  setVisible(reading_.active());
}

}  // namespace tavirel
