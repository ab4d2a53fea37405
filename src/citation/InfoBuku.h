#pragma once
// The book info window: bibliographic data of one book and its entry in six
// citation styles, each saved as an HTML file of the member's choosing.
#include <array>
#include <functional>
#include <string>

#include <QWidget>

#include "Citation.h"
#include "Ports.h"
#include "ReaderState.h"

class QLabel;
class QPushButton;
class QTextBrowser;

namespace tavirel {

class TFormInfoBuku : public QWidget {
 public:
  explicit TFormInfoBuku(IDialogs& dialogs, QWidget* parent = nullptr);

  // Looks up the book of InfoTab each time the window becomes visible;
  // returning nullptr leaves the window as it is.
  std::function<const TDetailBook*()> infoBook;
  // Opens a saved file with the desktop's default program.
  std::function<void(const std::string& path)> openDocument;

  // Refills values and style buttons from the book (what showing does).
  void fill(const TDetailBook& book);
  // "Simpan" on a style: save dialog, file, confirmation, open.
  void saveStyle(CiteStyle style);

  // A style button shows that style's entry as it reads.
  QPushButton* styleButton(CiteStyle style) const { return styleButtons_[static_cast<int>(style)]; }
  void showEntry(CiteStyle style);
  CiteStyle shownStyle() const { return shown_; }
  // "Salin" copies the shown entry (as formatted text and as plain text).
  void copyEntry();
  QTextBrowser* preview() const { return preview_; }
  QPushButton* saveButton() const { return btnSimpan_; }
  QPushButton* copyButton() const { return btnSalin_; }
  const std::string& styleText(CiteStyle style) const { return styleTexts_[static_cast<int>(style)]; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  IDialogs& dialogs_;
  QLabel* panelJudul_ = nullptr;
  QLabel* panelPenulis_ = nullptr;
  QLabel* panelPenerbit_ = nullptr;
  QLabel* panelISBN_ = nullptr;
  QLabel* panelTahun_ = nullptr;
  QLabel* panelKategori_ = nullptr;
  std::array<QPushButton*, CiteStyleCount> styleButtons_{};
  std::array<std::string, CiteStyleCount> styleTexts_;
  CiteStyle shown_ = CiteStyle::MLA;
  QTextBrowser* preview_ = nullptr;
  QPushButton* btnSimpan_ = nullptr;
  QPushButton* btnSalin_ = nullptr;
};

}  // namespace tavirel
