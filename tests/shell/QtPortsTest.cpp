#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <future>
#include <stdexcept>

#include "QtPorts.h"
#include "TestApplication.h"

using namespace tavirel;

namespace {

// Presses a button of the message box once it is up, like a member would.
void pressWhenShown(QMessageBox::StandardButton which, bool* pressed) {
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
    EXPECT_EQ(dialogs.message(DialogKind::Confirmation, "Keluar dari akun anda?", r.buttons), r.expected);
    EXPECT_TRUE(pressed);
  }
}

TEST(QtDialogsTest, ABoxClosedWithoutAButtonGivesTheSafeAnswer) {
  test::application();
  QtDialogs dialogs;
  for (auto [buttons, expected] : {std::pair{DialogButtons::OkCancel, DialogAnswer::Cancel},
                                   std::pair{DialogButtons::YesNo, DialogAnswer::No}}) {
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
  TaskPtr h = startTask(
      tasks, "boom", Json::object(), [](TaskHandle&) -> Json { throw std::runtime_error("disk on fire"); },
      [&](TaskHandle& t, Json answer) {
        completed = true;
        EXPECT_TRUE(t.failed());
        seen = answer;
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, 5000));
  EXPECT_EQ(seen.dump(), R"({"code":"500","msg":"disk on fire"})");

  // An abandoned task stays silent, failed or not. The worker ends only once
  // the task is abandoned, and the handle is marked finished on the UI thread
  // at the very turn its completion would run.
  bool late = false;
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return g->finished(); }, 5000));
  EXPECT_FALSE(late);
}
