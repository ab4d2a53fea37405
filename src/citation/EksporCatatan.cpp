/*
 * Builds and runs the modal export dialog: the book's title, one exclusive radio button per
 * citation style, and a framed preview of the chosen style's entry. choose fills the dialog
 * through setBook, runs it, and on accept reads the ticked style back through style(). Ticking a
 * button redraws the preview through showReference. book_ is the book that preview reads from, so
 * setBook must run before the preview shows anything meaningful.
 */
#include "EksporCatatan.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Notebook.h"

namespace tavirel {

TFormEksporCatatan::TFormEksporCatatan(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormEksporCatatan"));
  setWindowTitle(QStringLiteral("Ekspor Catatan"));
  setModal(true);
  setMinimumWidth(520);

  auto* root = new QVBoxLayout(this);
  root->setSpacing(8);
  lblJudul_ = new QLabel(this);
  lblJudul_->setObjectName(QStringLiteral("lblJudul"));
  // Plain text, so a title that contains markup characters shows exactly as written.
  lblJudul_->setTextFormat(Qt::PlainText);
  lblJudul_->setWordWrap(true);
  QFont bold = lblJudul_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lblJudul_->setFont(bold);
  root->addWidget(lblJudul_);

  auto* what = new QLabel(
      QStringLiteral("Semua anotasi dan kutipan yang disalin, urut halaman, dengan daftar pustaka buku ini."), this);
  what->setWordWrap(true);
  root->addWidget(what);

  auto* heading = new QLabel(QStringLiteral("Daftar Pustaka"), this);
  heading->setObjectName(QStringLiteral("Label2"));
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  heading->setFont(headingFont);
  root->addWidget(heading);
  auto* grid = new QGridLayout();
  auto* group = new QButtonGroup(this);
  // Each button's group id equals its CiteStyle value, and the buttons fill two rows of three. For
  // example, index 4 goes to row 1, column 1.
  for (int i = 0; i < CiteStyleCount; ++i) {
    const CiteStyleDef& def = citeStyleDef(static_cast<CiteStyle>(i));
    auto* b = new QRadioButton(QLatin1String(def.text), this);
    // "btnMLA" -> "rdMLA"
    b->setObjectName(QStringLiteral("rd") + QLatin1String(def.button + 3));
    group->addButton(b, i);
    grid->addWidget(b, i / 3, i % 3);
    styleButtons_[i] = b;
    // Only the newly ticked button redraws. The button turned off also emits toggled(false), and
    // that signal is ignored here.
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) showReference();
    });
  }
  root->addLayout(grid);

  lblReference_ = new QLabel(this);
  lblReference_->setObjectName(QStringLiteral("lblReference"));
  lblReference_->setTextFormat(Qt::RichText);
  lblReference_->setWordWrap(true);
  lblReference_->setFrameShape(QFrame::StyledPanel);
  lblReference_->setMargin(6);
  lblReference_->setMinimumHeight(48);
  lblReference_->setAutoFillBackground(true);
  QPalette pal = lblReference_->palette();
  pal.setColor(QPalette::Window, QColor(0xDF, 0xDF, 0xDF));
  lblReference_->setPalette(pal);
  root->addWidget(lblReference_);

  auto* hint = new QLabel(QStringLiteral("Disimpan sebagai HTML; akhiri nama file dengan .md untuk Markdown."), this);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color:#555;"));
  root->addWidget(hint);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnExport_ = new QPushButton(QStringLiteral("Ekspor"), this);
  btnExport_->setObjectName(QStringLiteral("btnExport"));
  btnExport_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("Batal"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnExport_);
  buttons->addWidget(btnCancel_);
  root->addLayout(buttons);
  connect(btnExport_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormEksporCatatan::setBook(const TDetailBook& book, std::optional<CiteStyle> style) {
  book_ = book;
  lblJudul_->setText(QString::fromStdString(book.judul));
  // A requested style the book marks N/A is swapped for whatever firstAvailableStyle gives. With
  // no style at all, every button ends up unticked.
  if (style && !citeStyleAvailable(book, *style)) style = firstAvailableStyle(book);
  // Unticks every button, also within the exclusive group.
  for (QRadioButton* b : styleButtons_) b->group()->setExclusive(false);
  for (int i = 0; i < CiteStyleCount; ++i) {
    const auto s = static_cast<CiteStyle>(i);
    styleButtons_[i]->setEnabled(citeStyleAvailable(book, s));
    styleButtons_[i]->setChecked(style && *style == s);
  }
  // Exclusivity is restored only after the loop. While it was off, setChecked(false) could clear
  // every button, so at most the one requested button is ticked.
  for (QRadioButton* b : styleButtons_) b->group()->setExclusive(true);
  showReference();
}

// A ticked but disabled button does not count, so the dialog never returns a style whose entry is
// N/A.
std::optional<CiteStyle> TFormEksporCatatan::style() const {
  for (int i = 0; i < CiteStyleCount; ++i)
    if (styleButtons_[i]->isChecked() && styleButtons_[i]->isEnabled()) return static_cast<CiteStyle>(i);
  return std::nullopt;
}

void TFormEksporCatatan::showReference() {
  const std::optional<CiteStyle> s = style();
  // Entries carry markup by design; only simple formatting is kept.
  lblReference_->setText(s ? QString::fromStdString(referenceHtml(citeStyleEntry(book_, *s)))
                           : QStringLiteral("<i>Tidak ada daftar pustaka untuk buku ini.</i>"));
}

// style is both input and output: on entry it picks the ticked button, and it is overwritten only
// on accept, possibly with nullopt.
bool TFormEksporCatatan::choose(const TDetailBook& book, std::optional<CiteStyle>& style) {
  setBook(book, style);
  if (exec() != QDialog::Accepted) return false;
  style = this->style();
  return true;
}

}  // namespace tavirel
