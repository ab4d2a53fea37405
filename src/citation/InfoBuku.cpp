/*
 * Lays out the frameless book info window and keeps it in step with one book. The window has six
 * caption and value panels, six checkable style buttons, a preview of the chosen entry, and Save
 * and Copy buttons. showEvent asks infoBook for the book and hands it to fill. fill writes the
 * panels, enables the styles not marked N/A, caches their entries in styleTexts_, and shows the
 * first enabled style through showEntry. shown_ records that style, and copyEntry and the Save
 * button act on it. saveStyle writes the cached entry to a file, then opens that file.
 */
#include "InfoBuku.h"

#include <exception>
#include <filesystem>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBrowser>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QtLook.h"
#include "Text.h"

namespace tavirel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Background and black text come from the style sheet, so the panels look the same whatever the
// window's palette is.
QLabel* makePanel(const QString& objectName, const QString& text, const char* colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setMinimumHeight(26);
  label->setAutoFillBackground(true);
  label->setStyleSheet(QStringLiteral("background-color:%1; color:black;").arg(QLatin1String(colour)));
  return label;
}

QFrame* makeLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color:black;"));
  return line;
}

}  // namespace

TFormInfoBuku::TFormInfoBuku(IDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), dialogs_(dialogs) {
  setObjectName(QStringLiteral("FormInfoBuku"));
  setWindowTitle(QStringLiteral("Info Buku"));
  setFixedSize(679, 470);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x95, 0xA5, 0xA6));
  setPalette(pal);
  // This is the default opener. Callers may replace it, and saveStyle skips the opening step when
  // it is empty.
  openDocument = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
  };

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 8);
  root->setSpacing(6);

  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setAutoFillBackground(true);
  panel1->setStyleSheet(QStringLiteral("background-color:black; color:white;"));
  panel1->setFixedHeight(32);
  auto* titleRow = new QHBoxLayout(panel1);
  titleRow->setContentsMargins(10, 0, 4, 0);
  auto* label1 = new QLabel(QStringLiteral("Info Buku"), panel1);
  label1->setObjectName(QStringLiteral("Label1"));
  auto* btnClose = new QPushButton(QString(QChar(0xF057)), panel1);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setFlat(true);
  btnClose->setFont(glyphFont(12));
  btnClose->setToolTip(QStringLiteral("Tutup"));
  // Closing only hides the window, so the next time it is shown, showEvent refills it from
  // infoBook.
  connect(btnClose, &QPushButton::clicked, this, &QWidget::hide);
  titleRow->addWidget(label1);
  titleRow->addStretch();
  titleRow->addWidget(btnClose);
  root->addWidget(panel1);

  auto* grid = new QGridLayout();
  grid->setContentsMargins(10, 0, 10, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  const char* silver = "#C0C0C0";
  const char* light = "#DFDFDF";
  // Captions carry no object name and two leading spaces, matching the two spaces fill puts before
  // each value.
  auto caption = [&](const char* text) {
    return makePanel(QString(), QStringLiteral("  ") + QLatin1String(text), silver, this);
  };
  panelJudul_ = makePanel(QStringLiteral("panelJudul"), {}, light, this);
  panelPenulis_ = makePanel(QStringLiteral("panelPenulis"), {}, light, this);
  panelPenerbit_ = makePanel(QStringLiteral("panelPenerbit"), {}, light, this);
  panelISBN_ = makePanel(QStringLiteral("panelISBN"), {}, light, this);
  panelTahun_ = makePanel(QStringLiteral("panelTahun"), {}, light, this);
  panelKategori_ = makePanel(QStringLiteral("panelKategori"), {}, light, this);
  // In rows 0 to 2 each value spans five columns. Row 3 puts ISBN, year and category side by side
  // in single columns.
  grid->addWidget(caption("Judul"), 0, 0);
  grid->addWidget(panelJudul_, 0, 1, 1, 5);
  grid->addWidget(caption("Penulis"), 1, 0);
  grid->addWidget(panelPenulis_, 1, 1, 1, 5);
  grid->addWidget(caption("Penerbit"), 2, 0);
  grid->addWidget(panelPenerbit_, 2, 1, 1, 5);
  grid->addWidget(caption("ISBN"), 3, 0);
  grid->addWidget(panelISBN_, 3, 1);
  grid->addWidget(caption("Tahun Terbit"), 3, 2);
  grid->addWidget(panelTahun_, 3, 3);
  grid->addWidget(caption("Kategori"), 3, 4);
  grid->addWidget(panelKategori_, 3, 5);
  root->addLayout(grid);

  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(10, 0, 10, 0);
  auto* label2 = new QLabel(QStringLiteral("Daftar Pustaka"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  heading->addWidget(makeLine(this), 1);
  heading->addWidget(label2);
  heading->addWidget(makeLine(this), 1);
  root->addLayout(heading);

  auto* buttons = new QGridLayout();
  buttons->setContentsMargins(10, 0, 10, 0);
  for (int i = 0; i < CiteStyleCount; ++i) {
    const CiteStyleDef& def = citeStyleDef(static_cast<CiteStyle>(i));
    auto* b = new QPushButton(QLatin1String(def.text), this);
    b->setObjectName(QLatin1String(def.button));
    b->setMinimumHeight(30);
    b->setCheckable(true);
    // Auto-exclusive among the checkable buttons sharing this parent, so checking one in showEntry
    // unchecks the previous one.
    b->setAutoExclusive(true);
    b->setToolTip(QStringLiteral("Tampilkan %1").arg(QLatin1String(def.text)));
    // A style button shows its entry; saving and copying have their own buttons.
    connect(b, &QPushButton::clicked, this, [this, i] { showEntry(static_cast<CiteStyle>(i)); });
    buttons->addWidget(b, i / 3, i % 3);
    styleButtons_[i] = b;
  }
  root->addLayout(buttons);

  // The entry itself, to read, then to save or copy.
  preview_ = new QTextBrowser(this);
  preview_->setObjectName(QStringLiteral("previewEntry"));
  preview_->setOpenLinks(false);
  preview_->setAccessibleName(QStringLiteral("Daftar Pustaka"));
  preview_->setToolTip(QStringLiteral("Daftar pustaka dalam gaya yang dipilih"));
  auto* previewRow = new QHBoxLayout();
  previewRow->setContentsMargins(10, 0, 10, 0);
  previewRow->addWidget(preview_);
  root->addLayout(previewRow, 1);
  auto* actions = new QHBoxLayout();
  actions->setContentsMargins(10, 0, 10, 0);
  actions->addStretch(1);
  btnSimpan_ = new QPushButton(QStringLiteral("Simpan"), this);
  btnSimpan_->setObjectName(QStringLiteral("btnSimpan"));
  btnSimpan_->setToolTip(QStringLiteral("Simpan daftar pustaka ini sebagai berkas HTML"));
  btnSalin_ = new QPushButton(QStringLiteral("Salin"), this);
  btnSalin_->setObjectName(QStringLiteral("btnSalin"));
  btnSalin_->setToolTip(QStringLiteral("Salin daftar pustaka ini"));
  for (auto* b : {btnSimpan_, btnSalin_}) {
    b->setMinimumHeight(30);
    b->setMinimumWidth(110);
    actions->addWidget(b);
  }
  root->addLayout(actions);
  // Save acts on whichever style showEntry last recorded, not on a style passed in by the click.
  connect(btnSimpan_, &QPushButton::clicked, this, [this] { saveStyle(shownStyle()); });
  connect(btnSalin_, &QPushButton::clicked, this, [this] { copyEntry(); });
  nameControlsForScreenReaders(this);
  closeOnEscape(this, [this] { hide(); });
}

// The button is checked even when it is disabled, so an N/A style can be the shown one. available
// then decides between rendering the entry and showing the literal text N/A.
void TFormInfoBuku::showEntry(CiteStyle style) {
  const int i = static_cast<int>(style);
  shown_ = style;
  styleButtons_[i]->setChecked(true);
  const bool available = styleButtons_[i]->isEnabled();
  // The service sends the entries as small HTML fragments; scripts never run here.
  if (available) preview_->setHtml(q(styleTexts_[i]));
  else preview_->setPlainText(QStringLiteral("N/A"));
  // Copying needs both availability and non-empty text. An available but empty entry can still be
  // saved, as a file holding only the line break.
  btnSalin_->setEnabled(available && !styleTexts_[i].empty());
  btnSimpan_->setEnabled(available);
}

void TFormInfoBuku::copyEntry() {
  const int i = static_cast<int>(shown_);
  // Nothing is copied for a disabled style, whose cached text may be left over from an earlier
  // book.
  if (!styleButtons_[i]->isEnabled()) return;
  // The clipboard takes ownership of the QMimeData, so it is not deleted here.
  auto* mime = new QMimeData;
  mime->setHtml(q(styleTexts_[i]));
  // The plain-text form comes from the rendered preview, so its markup is already stripped.
  mime->setText(preview_->toPlainText());
  QGuiApplication::clipboard()->setMimeData(mime);
}

void TFormInfoBuku::fill(const TDetailBook& book) {
  try {
    panelJudul_->setText(q("  " + book.judul));
    panelPenulis_->setText(q("  " + book.penulis));
    panelPenerbit_->setText(q("  " + book.penerbit));
    panelISBN_->setText(q("  " + book.isbn));
    panelTahun_->setText(q("  " + book.tahun_terbit));
    panelKategori_->setText(q("  " + book.kategori));
    for (int i = 0; i < CiteStyleCount; ++i) {
      const auto style = static_cast<CiteStyle>(i);
      const bool available = citeStyleAvailable(book, style);
      styleButtons_[i]->setEnabled(available);
      // Unavailable styles keep their previous text in styleTexts_. Only the disabled button stops
      // that text from being shown, copied or saved.
      if (available) styleTexts_[i] = citeStyleEntry(book, style);
    }
    // The first style this book has is shown to begin with.
    int first = 0;
    while (first < CiteStyleCount - 1 && !styleButtons_[first]->isEnabled()) ++first;
    // The search stops at the last index, so a book with no available style shows IEEE, disabled,
    // as N/A.
    showEntry(static_cast<CiteStyle>(first));
  } catch (const std::exception& e) {
    // Any exception from the steps above ends in one error box. Panels already written keep their
    // new values.
    dialogs_.message(DialogKind::Error, std::string("Error When Saving : ") + e.what());
  }
}

void TFormInfoBuku::saveStyle(CiteStyle style) {
  if (!styleButtons_[static_cast<int>(style)]->isEnabled()) return;
  std::optional<std::string> picked = dialogs_.saveFile("Simpan Daftar Pustaka", "", "HTML (*.html)");
  // A cancelled dialog or an empty name ends here without any message.
  if (!picked || picked->empty()) return;
  // For "daftar" the file becomes "daftar.html". A name that already ends in any extension, such
  // as ".txt", is kept as given.
  std::string path = *picked;
  // The dialog's default extension.
  if (!std::filesystem::path(path).has_extension()) path += ".html";
  try {
    // The entry is written with a trailing CR LF. A failed write shows the error and skips both
    // the confirmation and the opening.
    writeFile(path, styleText(style) + "\r\n");
  } catch (const std::exception& e) {
    dialogs_.error(e.what());
    return;
  }
  dialogs_.message(DialogKind::Information, "Berhasil Disimpan Di : " + path, DialogButtons::Ok, "Informasi");
  if (openDocument) openDocument(path);
}

void TFormInfoBuku::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without a lookup the window keeps what it last showed, just as when the lookup returns null.
  if (!infoBook) return;
  if (const TDetailBook* book = infoBook()) fill(*book);
}

}  // namespace tavirel
