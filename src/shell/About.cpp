/*
 * Builds two dialogs in code: the about box, with a bold title and a version line above an OK
 * button, and the bookmark dialog, which holds a single list.
 */
#include "About.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace tavirel {

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("Tentang Aplikasi"));
  auto* v = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("<b>Digital Library Tavirel</b>"), this);
  // The version is whatever the application set through QCoreApplication, and it is empty when
  // none was set.
  auto* version = new QLabel(QStringLiteral("Versi %1").arg(QCoreApplication::applicationVersion()), this);
  version->setObjectName(QStringLiteral("LabelVersion"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  v->addWidget(title);
  v->addWidget(version);
  v->addWidget(buttons);
}

TFormBookmark::TFormBookmark(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormBookmark"));
  setWindowTitle(QStringLiteral("Bookmark"));
  auto* v = new QVBoxLayout(this);
  // No rows are added to the list here.
  v->addWidget(new QListWidget(this));
}

}  // namespace tavirel
