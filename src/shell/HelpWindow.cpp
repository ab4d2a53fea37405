#include "HelpWindow.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <QTextBrowser>
#include <QVBoxLayout>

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
  if (QScreen* s = screen()) {
    const QRect room = s->availableGeometry();
    resize(std::min(width(), room.width() * 9 / 10), std::min(height(), room.height() * 9 / 10));
    const QRect over = parentWidget() && parentWidget()->isVisible() ? parentWidget()->frameGeometry() : room;
    QRect r(QPoint(0, 0), frameGeometry().size());
    r.moveCenter(over.center());
    r.moveTop(std::max(room.top(), std::min(r.top(), room.bottom() - r.height())));
    r.moveLeft(std::max(room.left(), std::min(r.left(), room.right() - r.width())));
    move(r.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace tavirel
