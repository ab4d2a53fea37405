#pragma once
// The reader's own small widgets: a notice bar under the toolbar and the side
// panel with the book's contents, page thumbnails and annotation list.
#include <QFrame>
#include <QImage>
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
  using Deliver = std::function<void(int page, QImage image)>;  // runs on the UI thread
  ThumbnailRenderer(std::shared_ptr<PdfEngine> engine, std::vector<int> pages, int width, qreal dpr,
                    QObject* receiver, Deliver deliver);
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

  int thumbnailsDone() const { return thumbnailsDone_; }
  bool hasOutline() const;
  // True while the book's outline is still being read.
  bool readingOutline() const;

  QTabWidget* tabs;
  QTreeWidget* outlineTree;
  QListWidget* thumbnailList;
  QTreeWidget* annotationList;
  QPushButton* btnDeleteAnnotation;

 signals:
  void pageRequested(int page);
  void annotationActivated(int index, int page);
  void annotationDeleteRequested(int index);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void startThumbnails();
  void thumbnailReady(int page, const QImage& image);
  void showOutline(const std::vector<PdfOutlineItem>& items);

  std::shared_ptr<PdfEngine> engine_;
  std::function<QString(int)> pageLabel_;
  std::unique_ptr<ThumbnailRenderer> renderer_;
  OutlineReader* outlineReader_;
  bool thumbnailsWanted_ = false;
  int thumbnailsDone_ = 0;
  int currentPage_ = 0;
  QHBoxLayout* annotationActions_;
  QWidget* outlinePage_;
};

}  // namespace tavirel
