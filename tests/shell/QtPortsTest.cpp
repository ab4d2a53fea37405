/*
 * Exercises the Qt-backed dialog and task ports against real widgets and a running event loop.
 * `message()` blocks inside the message box's own modal loop, so each test first arms a
 * single-shot timer. The timer finds the active modal box, then presses a button, sends Escape, or
 * reads and rejects it. `notify()` and `ask()` are checked to return at once, and `ask` answers
 * later through its callback. The task tests check that a throwing worker still completes with a
 * failure answer, and that an abandoned task never runs its completion. The translation test
 * leaves only the Indonesian translator installed for the tests that follow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <future>
#include <optional>
#include <stdexcept>

#include "QtPorts.h"
#include "QtTranslations.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

// Presses a button of the message box once it is up, like a member would.
void pressWhenShown(QMessageBox::StandardButton which, bool* pressed) {
  // The 20 ms timer re-arms itself until a box is the active modal widget. It fires inside the
  // blocking `message()` call's modal loop. If the box lacks the requested button it is rejected
  // so the call still returns, and `pressed` stays false so the expectation fails.
  QTimer::singleShot(20, [which, pressed] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return pressWhenShown(which, pressed);
    QAbstractButton* b = box->button(which);
    if (!b) return box->reject();
    *pressed = true;
    QTest::mouseClick(b, Qt::LeftButton);
  });
}

}  // namespace

TEST(QtDialogsTest, EachButtonOfARealMessageBoxGivesItsOwnAnswer) {
  test::application();
  struct Row {
    DialogButtons buttons;
    QMessageBox::StandardButton press;
    DialogAnswer expected;
  };
  // Each row pairs a button set with one button to press and the answer that button must map to.
  // `Ok` alone appears as its own set.
  const Row rows[] = {{DialogButtons::OkCancel, QMessageBox::Ok, DialogAnswer::Ok},
                      {DialogButtons::OkCancel, QMessageBox::Cancel, DialogAnswer::Cancel},
                      {DialogButtons::YesNo, QMessageBox::Yes, DialogAnswer::Yes},
                      {DialogButtons::YesNo, QMessageBox::No, DialogAnswer::No},
                      {DialogButtons::Ok, QMessageBox::Ok, DialogAnswer::Ok}};
  QtDialogs dialogs;
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.press));
    bool pressed = false;
    pressWhenShown(r.press, &pressed);
    // This blocks until the timer armed just above clicks the button.
    EXPECT_EQ(dialogs.message(DialogKind::Confirmation, "Keluar dari akun anda?", r.buttons), r.expected);
    EXPECT_TRUE(pressed);
  }
}

TEST(QtDialogsTest, ABoxClosedWithoutAButtonGivesTheSafeAnswer) {
  test::application();
  QtDialogs dialogs;
  for (auto [buttons, expected] : {std::pair{DialogButtons::OkCancel, DialogAnswer::Cancel},
                                   std::pair{DialogButtons::YesNo, DialogAnswer::No}}) {
    // This fires once, inside the modal loop of the `message()` call below. Escape closes the box
    // without any button, and the expected answers show Cancel for OkCancel and No for YesNo.
    QTimer::singleShot(50, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(dialogs.message(DialogKind::Confirmation, "Hapus Anotasi?", buttons), expected);
  }
}

TEST(QtTasksTest, AWorkerThatThrowsStillCompletesWithItsFailure) {
  test::application();
  QtTasks tasks;
  bool completed = false;
  Json seen;
  // The worker throws and the completion still runs, on the UI thread. The handle reports
  // `failed()`, and the answer carries the exception text.
  TaskPtr h = startTask(
      tasks, "boom", Json::object(), [](TaskHandle&) -> Json { throw std::runtime_error("disk on fire"); },
      [&](TaskHandle& t, Json answer) {
        completed = true;
        EXPECT_TRUE(t.failed());
        seen = answer;
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 5000));
  // The dump compares text, so the keys must come out as "code" then "msg", with the code as the
  // string "500".
  EXPECT_EQ(seen.dump(), R"({"code":"500","msg":"disk on fire"})");

  // An abandoned task stays silent, failed or not. The worker ends only once
  // the task is abandoned, and the handle is marked finished on the UI thread
  // at the very turn its completion would run.
  bool late = false;
  // The promise gates the worker, so its throw can only happen after `abandon()` below.
  // Abandonment therefore always precedes the failure.
  std::promise<void> abandoned;
  std::shared_future<void> go = abandoned.get_future().share();
  TaskPtr g = startTask(
      tasks, "late", Json::object(),
      [go](TaskHandle&) -> int {
        go.wait();
        throw std::runtime_error("x");
      },
      [&](TaskHandle&, int) { late = true; });
  g->abandon();
  abandoned.set_value();
  // This polls `finished()` rather than the completion, since an abandoned task's completion must
  // never run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return g->finished(); }, 5000));
  EXPECT_FALSE(late);
}

namespace {

// What a message box of the port shows: its caption and its buttons' texts
// (without the keyboard marks), read while it is up; then it is answered.
struct SeenBox {
  QString caption;
  QStringList buttons;
  // The box's parent widget, compared against the window that was active when the box opened.
  QWidget* owner = nullptr;
  bool visible = false;
  // True only if the box became the active window within 2 s.
  bool active = false;
};
// This polls like `pressWhenShown` but also waits until the box is visible. It records what it
// sees, then rejects the box so the blocking `message()` call returns.
void readWhenShown(SeenBox* seen) {
  QTimer::singleShot(20, [seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return readWhenShown(seen);
    seen->caption = box->windowTitle();
    // The '&' marks a keyboard mnemonic, so "&Ya" is recorded as "Ya".
    for (QAbstractButton* b : box->buttons()) seen->buttons << b->text().remove(u'&');
    seen->owner = box->parentWidget();
    seen->visible = box->isVisible();
    seen->active = QTest::qWaitForWindowActive(box, 2000);
    box->reject();
  });
}

}  // namespace

TEST(QtDialogsTest, QtsOwnDialogsSpeakIndonesianWhereQtHasNoTranslation) {
  test::application();
  // English has no translation of Qt's texts of its own: ours fill in.
  EXPECT_FALSE(installQtTranslations(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)));
  QtDialogs dialogs;
  struct Row {
    DialogKind kind;
    DialogButtons buttons;
    QString caption;
    QStringList texts;
  };
  const Row rows[] = {
      {DialogKind::Confirmation, DialogButtons::YesNo, "Konfirmasi", {"Ya", "Tidak"}},
      {DialogKind::Warning, DialogButtons::OkCancel, "Peringatan", {"OK", "Batal"}},
      {DialogKind::Error, DialogButtons::Ok, "Kesalahan", {"OK"}},
      {DialogKind::Information, DialogButtons::Ok, "Informasi", {"OK"}},
  };
  for (const Row& r : rows) {
    SeenBox seen;
    readWhenShown(&seen);
    dialogs.message(r.kind, "Hapus Anotasi?", r.buttons);
    EXPECT_EQ(seen.caption, r.caption);
    // Both lists are sorted because the order of a message box's buttons depends on the platform
    // style.
    QStringList sorted = seen.buttons, expected = r.texts;
    sorted.sort();
    expected.sort();
    EXPECT_EQ(sorted, expected) << seen.buttons.join(u',').toStdString();
  }
  // The pickers' own texts, and a button box's "Simpan".
  EXPECT_EQ(QCoreApplication::translate("QColorDialog", "Select Color"), "Pilih Warna");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Lihat di:");
  QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove(u'&'), "Simpan");
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(u'&'), "Batal");

  // Where Qt ships a translation for the system's language, it is used.
  if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm")) {
    EXPECT_TRUE(installQtTranslations(*qApp, QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
    // Back to ours for the tests that follow.
    const auto translators = qApp->findChildren<QTranslator*>();
    // Every translator that is not `IndonesianQtTexts` is removed and deleted, so the German texts
    // do not leak into later tests.
    for (QTranslator* t : translators)
      if (!dynamic_cast<IndonesianQtTexts*>(t)) {
        qApp->removeTranslator(t);
        delete t;
      }
  }
}

TEST(QtDialogsTest, ABoxFromABackgroundCompletionOpensOnTopOfTheWindowInUse) {
  test::application();
  QWidget main;
  main.setObjectName("FormMain");
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QWidget other(&main, Qt::Window);
  other.setObjectName("FormRegistrasi");
  other.resize(200, 150);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // The short wait lets window activation settle before the active window is asserted.
  QTest::qWait(50);
  ASSERT_EQ(QApplication::activeWindow(), &other);
  QtDialogs dialogs(&main);
  SeenBox seen;
  bool done = false;
  // As a task's completion reaches the UI thread.
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        // This must be armed before `message()`, which blocks until the box is rejected.
        readWhenShown(&seen);
        dialogs.message(DialogKind::Information, "Berhasil Disimpan Di : /tmp/x.html", DialogButtons::Ok, "Informasi");
        done = true;
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  // The box is owned by the window in use, not by `main`, which was passed to the constructor.
  EXPECT_EQ(seen.owner, &other);
  EXPECT_TRUE(seen.visible);
  EXPECT_TRUE(seen.active);

  // With nothing of the client active, the main window owns it.
  other.hide();
  main.activateWindow();
  // Clearing the active window leaves no client window active, so ownership falls back to the
  // window given to `QtDialogs`.
  QApplication::setActiveWindow(nullptr);
  SeenBox second;
  readWhenShown(&second);
  dialogs.message(DialogKind::Warning, "Registrasi Gagal, Cek Koneksi Internet anda");
  EXPECT_EQ(second.owner, &main);
}

TEST(QtDialogsTest, NotifyAndAskReturnAtOnceAndAnswerLater) {
  test::application();
  QWidget main;
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QtDialogs dialogs(&main);
  // `findChildren` also finds hidden boxes, so an empty list means a box was deleted, not merely
  // hidden.
  auto boxes = [&] { return main.findChildren<QMessageBox*>(); };

  // The message is up, owned by the window, and nothing waited for it.
  dialogs.notify(DialogKind::Warning, "Pengembalian belum sampai");
  ASSERT_EQ(boxes().size(), 1);
  QMessageBox* shown = boxes().front();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->text(), QStringLiteral("Pengembalian belum sampai"));
  QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes().isEmpty(); }, 2000));  // and gone once read

  struct Row {
    DialogButtons buttons;
    // A nonzero key is sent to the box instead of clicking `press`.
    int key;  // 0: press `press`
    QMessageBox::StandardButton press;
    DialogAnswer expected;
  };
  const Row rows[] = {{DialogButtons::YesNo, 0, QMessageBox::Yes, DialogAnswer::Yes},
                      {DialogButtons::YesNo, 0, QMessageBox::No, DialogAnswer::No},
                      {DialogButtons::OkCancel, 0, QMessageBox::Ok, DialogAnswer::Ok},
                      {DialogButtons::YesNo, Qt::Key_Escape, QMessageBox::NoButton, DialogAnswer::No},
                      {DialogButtons::OkCancel, Qt::Key_Escape, QMessageBox::NoButton, DialogAnswer::Cancel}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.expected));
    std::optional<DialogAnswer> got;
    dialogs.ask(DialogKind::Confirmation, "Hapus catatan buku ini?", r.buttons, [&](DialogAnswer a) { got = a; });
    ASSERT_FALSE(got.has_value());  // the caller went on before any answer
    ASSERT_EQ(boxes().size(), 1);
    QMessageBox* box = boxes().front();
    // Input is sent only once the box is exposed, so the key or click reaches it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    if (r.key) QTest::keyClick(box, static_cast<Qt::Key>(r.key));
    else QTest::mouseClick(box->button(r.press), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 2000));
    EXPECT_EQ(*got, r.expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes().isEmpty(); }, 2000));
  }
}
