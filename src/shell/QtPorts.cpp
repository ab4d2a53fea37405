/*
 * Backs the dialog and task ports with Qt. makeBox builds every message box, and the three message
 * calls differ in how each box lives. message blocks in a nested event loop and deletes the box on
 * return. notify shows a non-modal box that deletes itself on close. ask opens a window-modal box
 * and reports through a callback. QtTasks::start tracks each handle in live_, runs its worker on
 * the private pool, then queues the completion to the thread that owns the QtTasks object;
 * shutdown abandons before it waits.
 */
#include "QtPorts.h"

#include <QApplication>
#include <QColorDialog>
#include <QTimer>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QtDebug>
#include <memory>

namespace tavirel {

namespace {

// Closed without a button (Escape, the window's close): the safe answer.
DialogAnswer answerOf(int result, DialogButtons buttons) {
  switch (result) {
    case QMessageBox::Ok: return DialogAnswer::Ok;
    case QMessageBox::Cancel: return DialogAnswer::Cancel;
    case QMessageBox::Yes: return DialogAnswer::Yes;
    case QMessageBox::No: return DialogAnswer::No;
    // Any other result falls here. A YesNo box gives No, an OkCancel box gives Cancel, and a box
    // with only Ok gives Ok, its only choice.
    default:
      return buttons == DialogButtons::YesNo      ? DialogAnswer::No
             : buttons == DialogButtons::OkCancel ? DialogAnswer::Cancel
                                                  : DialogAnswer::Ok;
  }
}

}  // namespace

QMessageBox* QtDialogs::makeBox(DialogKind kind, const std::string& text, DialogButtons buttons,
                                const std::string& caption) {
  // A box raised by a background completion belongs to the window the member
  // is using, so it never opens behind it.
  auto* box = new QMessageBox(dialogOwner());
  QString title;
  switch (kind) {
    case DialogKind::Warning: box->setIcon(QMessageBox::Warning); title = QStringLiteral("Peringatan"); break;
    case DialogKind::Error: box->setIcon(QMessageBox::Critical); title = QStringLiteral("Kesalahan"); break;
    case DialogKind::Information: box->setIcon(QMessageBox::Information); title = QStringLiteral("Informasi"); break;
    case DialogKind::Confirmation: box->setIcon(QMessageBox::Question); title = QStringLiteral("Konfirmasi"); break;
  }
  // An empty caption takes the kind's title. For example, a Warning with caption "" is titled
  // "Peringatan".
  box->setWindowTitle(caption.empty() ? title : QString::fromStdString(caption));
  box->setText(QString::fromStdString(text));
  switch (buttons) {
    case DialogButtons::Ok: box->setStandardButtons(QMessageBox::Ok); break;
    case DialogButtons::OkCancel: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case DialogButtons::YesNo: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
  }
  // A zero-delay timer fires on the next pass of the event loop, after exec, show or open has made
  // the box visible. The box is the timer's context object, so the lambda does not run if the box
  // is deleted first.
  QTimer::singleShot(0, box, [box] {
    box->raise();
    box->activateWindow();
  });
  return box;
}

DialogAnswer QtDialogs::message(DialogKind kind, const std::string& text, DialogButtons buttons,
                                const std::string& caption) {
  // The box has no WA_DeleteOnClose here, so the unique_ptr frees it once exec returns.
  std::unique_ptr<QMessageBox> box(makeBox(kind, text, buttons, caption));
  // The box blocks every window, and exec runs a nested event loop until a button or Escape ends
  // it.
  box->setWindowModality(Qt::ApplicationModal);
  return answerOf(box->exec(), buttons);
}

void QtDialogs::notify(DialogKind kind, const std::string& text) {
  QMessageBox* box = makeBox(kind, text, DialogButtons::Ok, {});
  // notify returns at once; the box frees itself when the member closes it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void QtDialogs::ask(DialogKind kind, const std::string& text, DialogButtons buttons,
                    std::function<void(DialogAnswer)> answered) {
  QMessageBox* box = makeBox(kind, text, buttons, {});
  box->setAttribute(Qt::WA_DeleteOnClose);
  // With the box as context, the callback runs once when the box finishes, and is freed with the
  // box after the close.
  QObject::connect(box, &QMessageBox::finished, box,
                   [answered = std::move(answered), buttons](int result) { answered(answerOf(result, buttons)); });
  // Modal to its window only, and without an event loop of its own.
  box->open();
}

QWidget* QtDialogs::dialogOwner() const {
  // The current modal dialog comes first, so a new box stacks above it. Next comes the active
  // window, unless it is hidden or is a popup or tooltip. Otherwise parent_ is used, which may be
  // null and then leaves the box top-level.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  QWidget* active = QApplication::activeWindow();
  if (active && active->isVisible() && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip)
    return active;
  return parent_;
}

QString qtFileFilter(const std::string& filter) {
  const QString f = QString::fromStdString(filter);
  if (!f.contains(u'|')) return f;
  // For example, "Books|*.pdf;*.epub|All|*.*" splits into four parts and becomes "Books (*.pdf
  // *.epub);;All (*.*)". A trailing name without patterns is dropped, because the loop needs i+1
  // within range.
  const QStringList parts = f.split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return out.join(QStringLiteral(";;"));
}

std::optional<std::string> QtDialogs::openFile(const std::string& title, const std::string& filter) {
  QString f = QFileDialog::getOpenFileName(dialogOwner(), QString::fromStdString(title), QString(), qtFileFilter(filter));
  // An empty name means the member cancelled.
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::string> QtDialogs::openFileIn(const std::string& title, const std::string& folder,
                                                 const std::string& filter) {
  QString f = QFileDialog::getOpenFileName(dialogOwner(), QString::fromStdString(title), QString::fromStdString(folder),
                                           qtFileFilter(filter));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::string> QtDialogs::saveFile(const std::string& title, const std::string& suggestedName,
                                               const std::string& filter) {
  // The suggested name goes in as the dialog's starting path, so it is pre-filled.
  QFileDialog dialog(dialogOwner(), QString::fromStdString(title), QString::fromStdString(suggestedName),
                     qtFileFilter(filter));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets the chosen filter's.
  auto suffixOf = [](const QString& nameFilter) {
    // For "PDF (*.pdf)", s is "pdf)", which is cut at ')' to give "pdf". For "All (*)", there is
    // no "*.", so the suffix is empty and nothing is appended.
    const qsizetype star = nameFilter.indexOf(QStringLiteral("*."));
    if (star < 0) return QString();
    QString s = nameFilter.mid(star + 2);
    const qsizetype end = s.indexOf(QRegularExpression(QStringLiteral("[ );]")));
    return end < 0 ? s : s.left(end);
  };
  // The first filter's suffix is set before exec; the connection keeps it in step with each filter
  // the member picks afterwards.
  dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, suffixOf](const QString& f) { dialog.setDefaultSuffix(suffixOf(f)); });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString f = dialog.selectedFiles().constFirst();
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::uint32_t> QtDialogs::pickColor(std::uint32_t initial) {
  QColor c = QColorDialog::getColor(fromWindowsColor(initial), dialogOwner());
  if (!c.isValid()) return std::nullopt;
  return toWindowsColor(c);
}

std::optional<FontSpec> QtDialogs::pickFont(const FontSpec& initial) {
  QFont f(QString::fromStdString(initial.name), initial.size);
  f.setBold(initial.bold);
  f.setItalic(initial.italic);
  f.setUnderline(initial.underline);
  f.setStrikeOut(initial.strikeOut);
  bool ok = false;
  QFont chosen = QFontDialog::getFont(&ok, f, dialogOwner());
  if (!ok) return std::nullopt;
  // Starting from initial keeps any FontSpec fields that the dialog does not set.
  FontSpec out = initial;
  out.name = chosen.family().toStdString();
  // pointSize is -1 for a font sized in pixels, so the initial size is kept in that case.
  out.size = chosen.pointSize() > 0 ? chosen.pointSize() : initial.size;
  out.bold = chosen.bold();
  out.italic = chosen.italic();
  out.underline = chosen.underline();
  out.strikeOut = chosen.strikeOut();
  return out;
}

// Up to 32 workers at once on this pool alone, apart from Qt's global pool.
QtTasks::QtTasks(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(32); }

QtTasks::~QtTasks() { shutdown(); }

void QtTasks::shutdown() {
  // Abandon first, then block until every worker has returned. The destructor calls this too, so
  // pool_ and live_ are torn down with no worker running.
  live_.abandonAll();
  pool_.waitForDone();
}

TaskPtr QtTasks::start(std::string name, Json params, Worker worker, Completion completion) {
  // The handle is shared by the worker, the queued completion and the caller's TaskPtr.
  auto handle = std::make_shared<TaskHandle>(std::move(name), std::move(params));
  live_.track(handle);
  // The pool is a member, so `this` outlives every worker (shutdown waits).
  pool_.start([this, handle, worker = std::move(worker), completion = std::move(completion)]() mutable {
    std::any result;
    try {
      // If the worker throws, the handle is failed and result stays an empty std::any, which is
      // still passed to the completion.
      result = worker(*handle);
    } catch (const std::exception& e) {
      handle->fail(e.what());
      qCritical("Task %s failed: %s", handle->name().c_str(), e.what());
    } catch (...) {
      handle->fail("unknown error");
      qCritical("Task %s failed", handle->name().c_str());
    }
    // A failed worker still completes: its chain must close what it opened.
    QMetaObject::invokeMethod(
        this,
        [handle, completion = std::move(completion), result = std::move(result)]() mutable {
          // This runs on the owner's thread. The handle is marked finished even when abandoned;
          // only the completion is skipped.
          handle->markFinished();
          if (!handle->abandoned()) completion(*handle, std::move(result));
        },
        Qt::QueuedConnection);
  });
  // The handle is returned at once; the worker may already be running.
  return handle;
}

}  // namespace tavirel
