#include "OutlineReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Logging.h"

namespace tavirel {

namespace {
constexpr const char* kTool = "tavirel-outline";
}

OutlineReader::OutlineReader(QObject* parent) : QObject(parent) {}

OutlineReader::~OutlineReader() { cancel(); }

QString OutlineReader::toolPath() {
  const QString here = QCoreApplication::applicationDirPath();
  QStringList candidates{here + "/" + kTool, here + "/" TAVIREL_OUTLINE_TOOL_REL "/" + kTool};
#ifdef TAVIREL_OUTLINE_TOOL_BUILT
  candidates << QStringLiteral(TAVIREL_OUTLINE_TOOL_BUILT);  // the build tree, for the tests
#endif
  for (const QString& c : candidates) {
    const QFileInfo f(c);
    if (f.isFile() && f.isExecutable()) return QDir::cleanPath(f.absoluteFilePath());
  }
  return {};
}

QByteArray OutlineReader::encode(const std::vector<PdfOutlineItem>& items) {
  QJsonArray all;
  for (const PdfOutlineItem& i : items) {
    QJsonObject o{{"t", i.title}, {"p", i.page}, {"l", i.level}};
    if (i.location) o.insert("x", i.location->x()), o.insert("y", i.location->y());
    all.append(o);
  }
  return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

std::vector<PdfOutlineItem> OutlineReader::decode(const QByteArray& json, bool* ok) {
  std::vector<PdfOutlineItem> out;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (ok) *ok = err.error == QJsonParseError::NoError && doc.isArray();
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    PdfOutlineItem item{o.value("t").toString(), o.value("p").toInt(), o.value("l").toInt(), std::nullopt};
    if (o.contains("x") && o.contains("y")) item.location = QPointF(o.value("x").toDouble(), o.value("y").toDouble());
    out.push_back(std::move(item));
  }
  return out;
}

void OutlineReader::cancel() {
  deliver_ = nullptr;
  if (!process_) return;
  QProcess* p = process_;
  process_ = nullptr;
  p->disconnect(this);
  if (p->state() != QProcess::NotRunning) {
    p->kill();
    p->waitForFinished(1000);
  }
  p->deleteLater();
}

void OutlineReader::finish(std::vector<PdfOutlineItem> items) {
  process_->deleteLater();
  process_ = nullptr;
  Deliver d = std::move(deliver_);
  deliver_ = nullptr;
  if (d) d(std::move(items));
}

bool OutlineReader::running() const { return process_ != nullptr; }

void OutlineReader::read(const std::shared_ptr<PdfEngine>& engine, Deliver deliver) {
  cancel();
  if (!engine || !engine->isLoaded()) {
    deliver({});
    return;
  }
  const QString tool = toolPath();
  if (tool.isEmpty()) {
    // Not installed beside the client: read here, as before.
    qCWarning(lcPdf) << kTool << "not found; reading the outline in the window's thread";
    deliver(engine->outline());
    return;
  }
  deliver_ = std::move(deliver);
  process_ = new QProcess(this);
  process_->setProgram(tool);
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  QProcess* p = process_;
  connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
    if (p != process_) return;
    bool ok = false;
    std::vector<PdfOutlineItem> items;
    if (status == QProcess::NormalExit && code == 0) items = decode(p->readAllStandardOutput(), &ok);
    if (!ok) {
      qCWarning(lcPdf) << kTool << "gave no outline: exit" << code << "status" << int(status)
                       << p->readAllStandardError().left(300);
      items.clear();
    }
    finish(std::move(items));
  });
  connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart || p != process_) return;
    qCWarning(lcPdf) << kTool << "could not start:" << p->errorString();
    finish({});
  });
  p->start(QIODevice::ReadWrite);
  // A start that failed at once has already ended the read (and let go of p).
  if (process_ != p) return;
  // The book goes through the pipe: nothing of it is written to disk.
  p->write(engine->bytes());
  p->closeWriteChannel();
}

}  // namespace tavirel
