#pragma once
// The small bar of read aloud: pause or resume, stop, rate and voice.
#include <QWidget>

class QComboBox;
class QSlider;
class QToolButton;

namespace tavirel {

class ReadAloud;

class ReadAloudBar : public QWidget {
  Q_OBJECT
 public:
  explicit ReadAloudBar(ReadAloud& reading, QWidget* parent = nullptr);

  QToolButton* pauseButton() const { return pause_; }
  QToolButton* stopButton() const { return stop_; }
  QSlider* rateSlider() const { return rate_; }
  QComboBox* voiceBox() const { return voice_; }

 private:
  void refresh();

  ReadAloud& reading_;
  QToolButton* pause_;
  QToolButton* stop_;
  QSlider* rate_;
  QComboBox* voice_;
};

}  // namespace tavirel
