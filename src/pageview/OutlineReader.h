#pragma once
// Reads a document's outline without holding up the window. QtPdf builds an
// outline in one call under its process-wide lock; on a large book with named
// destinations that takes seconds, during which no page of any book can be
// drawn. The outline is therefore read by a small helper process
// (tavirel-outline) from a copy of the bytes, and delivered on the UI thread.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "PdfEngine.h"

class QProcess;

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

  // The helper program, or empty when none is installed (the outline is then
  // read in this process).
  static QString toolPath();

  // The helper's side: the outline as one JSON line per entry.
  static QByteArray encode(const std::vector<PdfOutlineItem>& items);
  static std::vector<PdfOutlineItem> decode(const QByteArray& json, bool* ok = nullptr);

 private:
  // The running read ends with `items`: the process goes, the result is delivered.
  void finish(std::vector<PdfOutlineItem> items);

  QProcess* process_ = nullptr;
  Deliver deliver_;
};

}  // namespace tavirel
