#pragma once
// The reader's own small widgets: a notice bar under the toolbar and the side
// panel with the book's contents, page thumbnails and annotation list.
#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "OutlineReader.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QAbstractButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavirel {

class PdfEngine;

// A one-line notice with an optional button; hides itself after a while
// unless it waits for the member.
class TReaderNotice final : public QFrame {
  Q_OBJECT
 public:
  explicit TReaderNotice(QWidget* parent = nullptr);
  // timeoutMs 0: stays until hidden or its button is clicked.
  void showNotice(const QString& text, const QString& buttonText = {}, std::function<void()> onButton = {},
                  int timeoutMs = 0);
  void hideNotice();
  QString text() const;
  QLabel* label() const { return label_; }
  QPushButton* button() const { return button_; }

 private:
  QLabel* label_;
  QPushButton* button_;
  QTimer* timer_;
  std::function<void()> onButton_;
};

// Renders small page images on a thread of its own and hands each one to the
// UI thread; dropping it stops the work.
class ThumbnailRenderer {
 public:
  // Runs on the UI thread; `draft` for the quick small pictures that come first.
  using Deliver = std::function<void(int page, QImage image, bool draft)>;
  // The first `drafts` pages of the list get a small quick picture before any
  // page gets its thumbnail.
  ThumbnailRenderer(std::shared_ptr<PdfEngine> engine, std::vector<int> pages, int width, qreal dpr,
                    QObject* receiver, Deliver deliver, int drafts = 0);
  ~ThumbnailRenderer();
  ThumbnailRenderer(const ThumbnailRenderer&) = delete;
  ThumbnailRenderer& operator=(const ThumbnailRenderer&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread worker_;
};

class TReaderSidePanel final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int ThumbnailWidth = 96;

  explicit TReaderSidePanel(QWidget* parent = nullptr);
  ~TReaderSidePanel() override;

  // The book to show (null: none). Labels name the pages as the toolbar does.
  void setBook(std::shared_ptr<PdfEngine> engine, std::function<QString(int page)> pageLabel);
  const PdfEngine* book() const { return engine_.get(); }
  void setCurrentPage(int page);

  struct AnnotationRow {
    int index = 0;  // position in the document's "data"
    int page = 0;
    QString kind;
    QString text;
  };
  void setAnnotations(const std::vector<AnnotationRow>& rows);
  // Further actions on the annotation list (e.g. an export) go beside "Hapus".
  void addAnnotationAction(QAbstractButton* button);
  // The document position of the annotation selected in the list, or -1.
  int selectedAnnotation() const;
  // The annotation list in front with the keyboard focus on it (a row current).
  void focusAnnotations();

  // The "Hasil" list of an in-book search: every match with its page label
  // and the words around it; empty clears it.
  struct SearchRow {
    int page = 0;
    QString label;
    QString context;
  };
  void setSearchResults(const std::vector<SearchRow>& rows);

  int thumbnailsDone() const { return thumbnailsDone_; }
  // Pages showing at least a draft (a small quick picture) or their thumbnail.
  int thumbnailsDrafted() const { return thumbnailsDrafted_; }
  // The contents entry of the section being read, or null.
  QTreeWidgetItem* currentSection() const { return currentSection_; }
  bool hasOutline() const;
  // True while the book's outline is still being read.
  bool readingOutline() const;

  QTabWidget* tabs;
  QTreeWidget* outlineTree;
  QListWidget* thumbnailList;
  QTreeWidget* annotationList;
  QPushButton* btnDeleteAnnotation;
  QListWidget* searchList;

 signals:
  void pageRequested(int page);
  // A contents entry that names its place: page coordinates of it on the page.
  void placeRequested(int page, QPointF at);
  // A row of the search results (its position in the list).
  void searchResultActivated(int index);
  void annotationActivated(int index, int page);
  // Enter (or a double click) on a row: the caret goes onto the annotation.
  void annotationEntered(int index, int page);
  void annotationDeleteRequested(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void startThumbnails();
  void thumbnailReady(int page, const QImage& image, bool draft);
  void markCurrentSection();
  void showOutline(const std::vector<PdfOutlineItem>& items);

  std::shared_ptr<PdfEngine> engine_;
  std::function<QString(int)> pageLabel_;
  std::unique_ptr<ThumbnailRenderer> renderer_;
  OutlineReader* outlineReader_;
  bool thumbnailsWanted_ = false;
  int thumbnailsDone_ = 0;
  int thumbnailsDrafted_ = 0;
  std::vector<char> drafted_;
  // Contents entries in reading order with their pages.
  std::vector<std::pair<int, QTreeWidgetItem*>> sections_;
  QTreeWidgetItem* currentSection_ = nullptr;
  int currentPage_ = 0;
  QHBoxLayout* annotationActions_;
  QWidget* annotationPage_ = nullptr;
  QWidget* outlinePage_;
};

}  // namespace tavirel
