#include "OutlineReader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <thread>

namespace tavirel {

OutlineReader::OutlineReader(QObject* parent) : QObject(parent) {}

OutlineReader::~OutlineReader() { cancel(); }

void OutlineReader::cancel() {
  ++*current_;
  running_ = false;
  deliver_ = nullptr;
}

bool OutlineReader::running() const { return running_; }

void OutlineReader::read(const std::shared_ptr<PdfEngine>& engine, Deliver deliver) {
  cancel();
  if (!engine || !engine->isLoaded()) {
    deliver({});
    return;
  }
  deliver_ = std::move(deliver);
  running_ = true;
  const unsigned mine = *current_;
  // The helper's deadline bounds the read; the thread holds the engine, not this object.
  std::thread([engine, current = current_, mine, to = QPointer<OutlineReader>(this)] {
    auto items = engine->outline();
    if (*current != mine) return;
    // Posted to the application, which outlives every reader; `to` is looked at there only.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [to, current, mine, items = std::move(items)]() mutable {
          if (!to || *current != mine) return;
          to->running_ = false;
          Deliver d = std::move(to->deliver_);
          to->deliver_ = nullptr;
          if (d) d(std::move(items));
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace tavirel
