#pragma once
// Reads a document's outline without holding up the window. The engine's
// helper reads it (after the page tree, within its deadline); the result is
// delivered on the UI thread.
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "PdfEngine.h"

namespace tavirel {

class OutlineReader : public QObject {
  Q_OBJECT
 public:
  using Deliver = std::function<void(std::vector<PdfOutlineItem>)>;

  explicit OutlineReader(QObject* parent = nullptr);
  ~OutlineReader() override;

  // Starts reading `engine`'s outline; `deliver` runs once on this object's
  // thread with the result (empty when the book has none or it cannot be
  // read). A later read() or cancel() drops a read still running.
  void read(const std::shared_ptr<PdfEngine>& engine, Deliver deliver);
  void cancel();
  bool running() const;

 private:
  // Which read is the current one; a read that finishes after another began is dropped.
  std::shared_ptr<std::atomic<unsigned>> current_ = std::make_shared<std::atomic<unsigned>>(0);
  bool running_ = false;
  Deliver deliver_;
};

}  // namespace tavirel
