#pragma once
#include <QDialog>

namespace tavirel {

// Shows the program's name and version.
class TFormAbout final : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* parent = nullptr);
};

// Created at start; no control opens it.
class TFormBookmark final : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBookmark(QWidget* parent = nullptr);
};

}  // namespace tavirel
