#pragma once
// "Catatan Saya": every book the signed-in member annotated or copied from on
// this machine, newest first, with a search across all of their notes, the
// export of one book, a selection or all, and the removal of a book's local
// notes. Reads and writes only the member's local store.
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "MyNotes.h"
#include "Ports.h"
#include "TaskScope.h"
#include "Tasks.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tavirel {

inline constexpr const char* CatatanSayaTitle = "Catatan Saya";
inline constexpr const char* CatatanSayaDeleteText = "Hapus catatan buku ini";
inline constexpr const char* CatatanSayaEmptyText =
    "Belum ada catatan. Highlight, komentar dan kutipan yang disalin dari buku yang Anda pinjam akan tersimpan di sini.";
inline constexpr const char* CatatanSayaNoHitText = "Tidak ditemukan di catatan Anda.";

class TFormCatatanSaya : public QDialog {
 public:
  TFormCatatanSaya(IDialogs& dialogs, ITasks& tasks, QWidget* parent = nullptr);
  ~TFormCatatanSaya() override;

  // Where the notebooks are kept; null: nothing to list.
  INotebookShelf* shelf = nullptr;
  // The signed-in member's id; empty when nobody is signed in.
  std::function<std::string()> member;
  // The book is open in the reader now (its list entry says so).
  std::function<bool(const std::string& idKonten)> onLoan;
  // A search result of a book on loan: show that book at that page.
  std::function<void(const std::string& idKonten, int page)> openAt;
  // The member opened a book's entry (its notes from the service may be fetched).
  std::function<void(const std::string& idKonten)> entryOpened;

  // Shows the window with the list read afresh.
  void open();
  // Reads the list from the store again; the search stays.
  void refresh();
  void search(const QString& text);
  // Writes the books (by id) to a file the member picks, in the background.
  void exportBooks(const std::vector<std::string>& ids);
  void exportSelected();
  void exportAll();
  // Asks first; removes only what this machine keeps.
  void deleteSelected();
  bool busy() const;
  const std::string& lastPath() const { return lastPath_; }

  QLineEdit* searchBox() const { return edSearch_; }
  QTreeWidget* books() const { return lvBooks_; }
  QTreeWidget* results() const { return lvResults_; }
  QPushButton* exportButton() const { return btnExport_; }
  QPushButton* exportAllButton() const { return btnExportAll_; }
  QPushButton* deleteButton() const { return btnDelete_; }
  QLabel* emptyLabel() const { return lbEmpty_; }
  // Ids of the listed books, in list order.
  std::vector<std::string> listedIds() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<StoredNotebook> load() const;
  void selectionChanged();
  void resultActivated();

  IDialogs& dialogs_;
  ITasks& tasks_;
  QLineEdit* edSearch_ = nullptr;
  QTreeWidget* lvBooks_ = nullptr;
  QTreeWidget* lvResults_ = nullptr;
  QPushButton* btnExport_ = nullptr;
  QPushButton* btnExportAll_ = nullptr;
  QPushButton* btnDelete_ = nullptr;
  QLabel* lbEmpty_ = nullptr;
  std::string shownMember_;
  TaskPtr task_;
  std::string lastPath_;
  TaskScope scope_;  // last: the writing is abandoned before anything else goes
};

}  // namespace tavirel
