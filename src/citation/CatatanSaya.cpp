/*
 * A non-modal dialog that lists the signed-in member's stored notebooks, one row per book with its
 * highlight, comment and copy counts and whether it is still on loan. It can search across them,
 * export them to a file and delete one from this computer. The shelf, member, onLoan, openAt and
 * entryOpened callables supply the data and the actions. refresh, search and exportBooks each read
 * the shelf afresh through load. An export runs as a task held in task_, and while it runs both
 * export buttons stay off.
 */
#include "CatatanSaya.h"

#include <exception>
#include <memory>
#include <set>
#include <stdexcept>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "NotebookExport.h"
#include "QtLook.h"

namespace tavirel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Rows carry the book id, the hit page and the loan flag under these roles; book list rows keep
// them on the title column, result rows on column 0.
constexpr int IdRole = Qt::UserRole;
constexpr int PageRole = Qt::UserRole + 1;
constexpr int LoanRole = Qt::UserRole + 2;

// Follows the order of the book list's header labels.
enum Column { ColTitle, ColAuthor, ColLastRead, ColHighlights, ColNotes, ColCopies, ColLoan };

}  // namespace

void TFormCatatanSaya::showEvent(QShowEvent* event) {
  // Sized to the screen before Qt shows it.
  fitWindowToScreen(*this);
  QDialog::showEvent(event);
}

TFormCatatanSaya::TFormCatatanSaya(IDialogs& dialogs, ITasks& tasks, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), tasks_(tasks) {
  setObjectName(QStringLiteral("FormCatatanSaya"));
  setWindowTitle(q(CatatanSayaTitle));
  setModal(false);
  resize(900, 560);

  auto* root = new QVBoxLayout(this);
  edSearch_ = new QLineEdit(this);
  edSearch_->setObjectName(QStringLiteral("edCariCatatan"));
  edSearch_->setPlaceholderText(QStringLiteral("Cari di semua catatan (highlight, komentar, kutipan, judul)"));
  edSearch_->setAccessibleName(QStringLiteral("Cari di catatan"));
  edSearch_->setClearButtonEnabled(true);
  root->addWidget(edSearch_);

  auto* split = new QSplitter(Qt::Vertical, this);
  lvBooks_ = new QTreeWidget(split);
  lvBooks_->setObjectName(QStringLiteral("lvBukuCatatan"));
  lvBooks_->setAccessibleName(QStringLiteral("Buku dengan catatan"));
  lvBooks_->setRootIsDecorated(false);
  lvBooks_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvBooks_->setHeaderLabels({QStringLiteral("Judul"), QStringLiteral("Penulis"), QStringLiteral("Terakhir Dibaca"),
                             QStringLiteral("Highlight"), QStringLiteral("Komentar"), QStringLiteral("Kutipan"),
                             QStringLiteral("Status")});
  lvBooks_->header()->setSectionResizeMode(ColTitle, QHeaderView::Stretch);
  lvResults_ = new QTreeWidget(split);
  lvResults_->setObjectName(QStringLiteral("lvHasilCari"));
  lvResults_->setAccessibleName(QStringLiteral("Hasil pencarian"));
  lvResults_->setHeaderLabels({QStringLiteral("Halaman"), QStringLiteral("Teks")});
  lvResults_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  // The results pane stays hidden until the search field holds non-blank text.
  lvResults_->hide();
  root->addWidget(split, 1);

  lbEmpty_ = new QLabel(q(CatatanSayaEmptyText), this);
  lbEmpty_->setObjectName(QStringLiteral("lbKosong"));
  lbEmpty_->setWordWrap(true);
  root->addWidget(lbEmpty_);

  auto* buttons = new QHBoxLayout();
  btnExport_ = new QPushButton(QStringLiteral("Ekspor Terpilih"), this);
  btnExport_->setObjectName(QStringLiteral("btnEksporTerpilih"));
  btnExportAll_ = new QPushButton(QStringLiteral("Ekspor Semua"), this);
  btnExportAll_->setObjectName(QStringLiteral("btnEksporSemua"));
  btnDelete_ = new QPushButton(q(CatatanSayaDeleteText), this);
  btnDelete_->setObjectName(QStringLiteral("btnHapusCatatan"));
  auto* btnClose = new QPushButton(QStringLiteral("Tutup"), this);
  btnClose->setObjectName(QStringLiteral("btnTutup"));
  buttons->addWidget(btnExport_);
  buttons->addWidget(btnExportAll_);
  buttons->addStretch(1);
  buttons->addWidget(btnDelete_);
  buttons->addWidget(btnClose);
  root->addLayout(buttons);

  connect(edSearch_, &QLineEdit::textChanged, this, [this](const QString& t) { search(t); });
  connect(lvBooks_, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  connect(lvBooks_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (item && entryOpened) entryOpened(item->data(ColTitle, IdRole).toString().toStdString());
  });
  connect(lvResults_, &QTreeWidget::itemActivated, this, [this] { resultActivated(); });
  connect(btnExport_, &QPushButton::clicked, this, [this] { exportSelected(); });
  connect(btnExportAll_, &QPushButton::clicked, this, [this] { exportAll(); });
  connect(btnDelete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // Sets the starting button state: nothing is selected yet, so export-selected and delete start
  // disabled.
  selectionChanged();
}

TFormCatatanSaya::~TFormCatatanSaya() = default;

std::vector<StoredNotebook> TFormCatatanSaya::load() const {
  std::vector<StoredNotebook> out;
  const std::string who = member ? member() : std::string();
  // No shelf or no member gives an empty list, which refresh shows through the empty label.
  if (!shelf || who.empty()) return out;
  for (StoredNotebook& n : shelf->notebooksOf(who)) {
    // Only the member's own, however the shelf answers.
    if (n.member != who || storedNotebookIsEmpty(n)) continue;
    // A set onLoan callback overrides the loan flag stored with the notebook.
    if (onLoan) n.onLoan = onLoan(n.idKonten);
    out.push_back(std::move(n));
  }
  return out;
}

void TFormCatatanSaya::open() {
  // Refreshes before showing, so the dialog never opens on stale rows.
  refresh();
  show();
  raise();
  activateWindow();
  edSearch_->setFocus();
}

void TFormCatatanSaya::refresh() {
  const std::vector<StoredNotebook> list = load();
  const std::string who = member ? member() : std::string();
  // Another member's search must not stay on screen.
  if (who != shownMember_) {
    shownMember_ = who;
    // Clearing fires textChanged, so the previous member's results go at once.
    edSearch_->clear();
  }
  // The selection is kept by book id across the rebuild: ids are gathered before the clear, and
  // the matching new rows are selected again.
  std::set<QString> selected;
  for (QTreeWidgetItem* item : lvBooks_->selectedItems()) selected.insert(item->data(ColTitle, IdRole).toString());
  lvBooks_->clear();
  for (const StoredNotebook& n : list) {
    const NotebookSummary s = summarizeNotebook(n);
    auto* item = new QTreeWidgetItem(lvBooks_);
    item->setText(ColTitle, q(s.title));
    item->setText(ColAuthor, q(s.author));
    item->setText(ColLastRead, q(lastReadText(s.lastRead)));
    item->setText(ColHighlights, QString::number(s.highlights));
    item->setText(ColNotes, QString::number(s.notes));
    item->setText(ColCopies, QString::number(s.copies));
    item->setText(ColLoan, s.onLoan ? QStringLiteral("Sedang dipinjam") : QStringLiteral("Sudah dikembalikan"));
    item->setData(ColTitle, IdRole, q(s.idKonten));
    item->setData(ColTitle, LoanRole, s.onLoan);
    if (selected.count(q(s.idKonten))) item->setSelected(true);
  }
  lbEmpty_->setVisible(list.empty());
  // Export-all needs at least one book and no export running.
  btnExportAll_->setEnabled(!list.empty() && !busy());
  // The search runs again so its results match the reloaded shelf.
  search(edSearch_->text());
  selectionChanged();
}

std::vector<std::string> TFormCatatanSaya::listedIds() const {
  std::vector<std::string> ids;
  for (int i = 0; i < lvBooks_->topLevelItemCount(); ++i)
    ids.push_back(lvBooks_->topLevelItem(i)->data(ColTitle, IdRole).toString().toStdString());
  return ids;
}

void TFormCatatanSaya::search(const QString& text) {
  lvResults_->clear();
  // Text of only spaces counts as empty and hides the pane.
  if (text.trimmed().isEmpty()) {
    lvResults_->hide();
    return;
  }
  const auto groups = searchNotebooks(load(), text.toStdString());
  lvResults_->show();
  if (groups.empty()) {
    // A lone row with only ItemIsEnabled, so it cannot be selected; it has no loan flag, so
    // activating it does nothing.
    auto* none = new QTreeWidgetItem(lvResults_);
    none->setText(0, q(CatatanSayaNoHitText));
    none->setFirstColumnSpanned(true);
    none->setFlags(Qt::ItemIsEnabled);
    return;
  }
  for (const NoteHitGroup& g : groups) {
    auto* book = new QTreeWidgetItem(lvResults_);
    book->setText(0, q(g.title));
    book->setFirstColumnSpanned(true);
    book->setData(0, IdRole, q(g.idKonten));
    book->setData(0, LoanRole, g.onLoan);
    for (const NoteHit& h : g.hits) {
      auto* hit = new QTreeWidgetItem(book);
      // With label "12" and kind "Highlight" the row reads "Halaman 12 · Highlight"; without a
      // label only the kind shows.
      hit->setText(0, h.label.empty() ? q(h.kind) : QStringLiteral("Halaman %1 \u00B7 %2").arg(q(h.label), q(h.kind)));
      hit->setText(1, q(h.text));
      hit->setToolTip(1, q(h.text));
      hit->setData(0, IdRole, q(g.idKonten));
      hit->setData(0, PageRole, h.page);
      hit->setData(0, LoanRole, g.onLoan);
    }
    book->setExpanded(true);
  }
}

void TFormCatatanSaya::resultActivated() {
  QTreeWidgetItem* item = lvResults_->currentItem();
  // Only hits of a book still on loan open in the reader.
  if (!item || !openAt || !item->data(0, LoanRole).toBool()) return;
  // Book rows carry no page, so they fall to -1 and are skipped like any negative page.
  const int page = item->data(0, PageRole).isValid() ? item->data(0, PageRole).toInt() : -1;
  if (page < 0) return;
  openAt(item->data(0, IdRole).toString().toStdString(), page);
}

void TFormCatatanSaya::selectionChanged() {
  const bool any = !lvBooks_->selectedItems().isEmpty();
  btnExport_->setEnabled(any && !busy());
  // Delete needs exactly one selected book; export needs at least one and no running export.
  btnDelete_->setEnabled(lvBooks_->selectedItems().size() == 1);
}

// No task yet, or a finished one, means idle.
bool TFormCatatanSaya::busy() const { return task_ && !task_->finished(); }

void TFormCatatanSaya::exportSelected() {
  std::vector<std::string> ids;
  // In list order (newest first), whatever order they were picked in.
  for (int i = 0; i < lvBooks_->topLevelItemCount(); ++i)
    if (lvBooks_->topLevelItem(i)->isSelected())
      ids.push_back(lvBooks_->topLevelItem(i)->data(ColTitle, IdRole).toString().toStdString());
  exportBooks(ids);
}

void TFormCatatanSaya::exportAll() { exportBooks(listedIds()); }

void TFormCatatanSaya::exportBooks(const std::vector<std::string>& ids) {
  if (busy() || ids.empty()) return;
  auto books = std::make_shared<std::vector<Notebook>>();
  const std::vector<StoredNotebook> kept = load();
  // Books are taken from a fresh load in the order of ids, so an id no longer on the shelf is
  // skipped; if none remain, nothing happens.
  for (const std::string& id : ids)
    for (const StoredNotebook& n : kept)
      if (n.idKonten == id) books->push_back(notebookFromStored(n));
  if (books->empty()) return;
  // A single book gets a name from its own data; several go under "Catatan Saya.html".
  const std::string suggested =
      books->size() == 1 ? suggestedNotebookName(books->front().book) : std::string("Catatan Saya.html");
  const std::optional<std::string> picked = dialogs_.saveFile(NotebookDialogTitle, suggested, ShelfFilter);
  // A cancelled or empty choice ends the export without a message.
  if (!picked || picked->empty()) return;
  const std::string path = notebookPath(*picked);
  task_ = scope_.start(
      tasks_, "myNotesExport", Json{{"path", path}},
      [books](TaskHandle& h) -> std::string {
        try {
          const std::string target = h.param("path");
          writeNotebookFile(target, writeShelf(*books, shelfFormatFor(target)));
          return {};
        } catch (const std::exception& e) {
          // An exception with an empty message is reported as "unknown error", so the error dialog
          // never shows a bare prefix.
          return e.what()[0] ? e.what() : "unknown error";
        }
      },
      [this](TaskHandle& h, std::string error) {
        // The completion restores the cursor and buttons before any dialog; export-all comes back
        // whenever the list has rows.
        unsetCursor();
        selectionChanged();
        btnExportAll_->setEnabled(lvBooks_->topLevelItemCount() > 0);
        if (!error.empty()) {
          dialogs_.error(NotebookErrorPrefix + error);
          return;
        }
        // lastPath_ keeps the last file written.
        lastPath_ = h.param("path");
        dialogs_.message(DialogKind::Information, NotebookSavedPrefix + lastPath_, DialogButtons::Ok, "Informasi");
      });
  // The busy cursor and both disabled export buttons stay until the completion restores them.
  setCursor(Qt::BusyCursor);
  btnExport_->setEnabled(false);
  btnExportAll_->setEnabled(false);
}

void TFormCatatanSaya::deleteSelected() {
  const auto selected = lvBooks_->selectedItems();
  const std::string who = member ? member() : std::string();
  // Needs exactly one selected book, a shelf and a member.
  if (selected.size() != 1 || !shelf || who.empty()) return;
  const std::string id = selected.front()->data(ColTitle, IdRole).toString().toStdString();
  const std::string title = selected.front()->text(ColTitle).toStdString();
  const std::string question = "Hapus catatan buku \"" + title +
                               "\" dari komputer ini?\n\nAnotasi yang tersimpan di layanan perpustakaan tidak ikut "
                               "terhapus.";
  // Only an explicit Yes deletes; the question notes that annotations held by the library service
  // stay.
  if (dialogs_.message(DialogKind::Confirmation, question, DialogButtons::YesNo, CatatanSayaDeleteText) !=
      DialogAnswer::Yes)
    return;
  shelf->removeNotebook(who, id);
  // Rebuilds the list so the removed book disappears and the buttons are worked out again.
  refresh();
}

}  // namespace tavirel
