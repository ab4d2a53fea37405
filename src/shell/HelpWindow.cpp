#include "HelpWindow.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "QtLook.h"

namespace tavirel {

TFormHelp::TFormHelp(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("FormHelp"));
  setWindowTitle(QStringLiteral("Bantuan"));
  auto* layout = new QVBoxLayout(this);
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  // Nothing in the page leads outside the client.
  browser_->setOpenLinks(false);
  QFile page(QStringLiteral(":/help/bantuan.html"));
  if (page.open(QIODevice::ReadOnly)) browser_->setHtml(QString::fromUtf8(page.readAll()));
  layout->addWidget(browser_, 1);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QStringLiteral("Tutup"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  resize(640, 720);
}

void TFormHelp::showEvent(QShowEvent* event) {
  // Never taller or wider than the screen (a small one, or a large scale):
  // the close button stays in reach.
  fitWindowToScreen(*this);
  QDialog::showEvent(event);
}

}  // namespace tavirel
