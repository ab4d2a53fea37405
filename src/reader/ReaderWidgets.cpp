/*
 * Builds the reader's side widgets: a notice bar with an optional button and timeout, a thumbnail
 * renderer on a worker thread, and a five-tab side panel with outline, pages, annotations, search
 * results and bookmarks. The panel does not act on the book itself. Clicks and keys in its lists
 * become signals that carry a page, a place, a row or an annotation index taken from each item's
 * Qt::UserRole data. The owner feeds it through setBook, setCurrentPage, setAnnotations,
 * setSearchResults and setBookmarks. Thumbnails are delivered back to the UI thread through queued
 * calls. The panel keeps a renderer only while it is shown and pages remain.
 */
#include "ReaderWidgets.h"

#include <QKeyEvent>

#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "PdfEngine.h"

namespace tavirel {

// ---------------------------------------------------------------- notice

TReaderNotice::TReaderNotice(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("ReaderNotice"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC2));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFrameShape(QFrame::StyledPanel);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(8, 3, 8, 3);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("noticeText"));
  label_->setWordWrap(true);
  label_->setAccessibleName(QStringLiteral("Pemberitahuan"));
  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("noticeButton"));
  h->addWidget(label_, 1);
  h->addWidget(button_);
  // Single-shot: each showNotice restarts or stops it, so only the latest notice's timeout can
  // hide the bar.
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { hideNotice(); });
  connect(button_, &QPushButton::clicked, this, [this] {
    // The callback is copied before hideNotice clears onButton_, and runs after the bar is hidden,
    // so the action may show a new notice without it being hidden at once.
    auto action = onButton_;
    hideNotice();
    if (action) action();
  });
  hide();
}

void TReaderNotice::showNotice(const QString& text, const QString& buttonText, std::function<void()> onButton,
                               int timeoutMs) {
  label_->setText(text);
  button_->setText(buttonText);
  button_->setToolTip(buttonText);
  button_->setAccessibleName(buttonText);
  // An empty button text hides the button and leaves a plain message.
  button_->setVisible(!buttonText.isEmpty());
  onButton_ = std::move(onButton);
  // A timeout of zero or less keeps the notice until it is hidden or replaced.
  if (timeoutMs > 0) timer_->start(timeoutMs);
  else timer_->stop();
  show();
}

void TReaderNotice::hideNotice() {
  timer_->stop();
  // Dropping the callback keeps a later click from running an action that belongs to an earlier
  // notice.
  onButton_ = nullptr;
  hide();
}

QString TReaderNotice::text() const { return isVisible() || !isHidden() ? label_->text() : QString(); }

// ---------------------------------------------------------------- thumbnails

ThumbnailRenderer::ThumbnailRenderer(std::shared_ptr<PdfEngine> engine, std::vector<int> pages, int width, qreal dpr,
                                     QObject* receiver, Deliver deliver, int drafts) {
  // The QPointer lets the worker and each queued delivery see whether the receiver has been
  // destroyed.
  QPointer<QObject> to(receiver);
  // The thread and every delivery lambda hold their own copies of stop_, and each step checks it
  // before going on.
  worker_ = std::thread([stop = stop_, engine = std::move(engine), pages = std::move(pages), width, dpr, to,
                         deliver = std::move(deliver), drafts] {
    // Draws one page at width*dpr*scale device pixels, keeping the page's aspect. It returns false
    // only when work should end (stopped or receiver gone); a page with no size is skipped with
    // true.
    auto one = [&](int page, double scale, bool draft) {
      const QSizeF pts = engine->pageSize(page);
      if (pts.isEmpty()) return true;
      // Example: width 120, dpr 2 and scale 0.25 give 60 pixels wide; a 595 x 842 point page then
      // gives 85 high (60*842/595 is about 84.9).
      const int w = std::max(1, qRound(width * dpr * scale));
      const int h = std::max(1, qRound(width * dpr * scale * pts.height() / pts.width()));
      QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
      // The white fill gives areas the engine leaves transparent a paper background.
      img.fill(Qt::white);
      const QImage ink = engine->render(page, QSize(w, h));
      if (!ink.isNull()) {
        QPainter p(&img);
        p.drawImage(0, 0, ink);
      }
      // A draft is shown at the thumbnail's size, blurred by the scaling.
      if (draft) img = img.scaled(qRound(width * dpr), qRound(width * dpr * pts.height() / pts.width()),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      // With the ratio set, the image displays at width logical pixels on high-DPI screens.
      img.setDevicePixelRatio(dpr);
      // Checked before posting so nothing is queued after a stop. The delivery checks again,
      // because a stop or destruction can happen while it waits in the event loop.
      if (*stop || !to) return false;
      QMetaObject::invokeMethod(
          to.data(),
          [stop, to, deliver, page, img, draft] {
            if (!*stop && to) deliver(page, img, draft);
          },
          Qt::QueuedConnection);
      return true;
    };
    // Quick small pictures of the pages near the one shown, then the thumbnails.
    const int n = std::min<int>(drafts, static_cast<int>(pages.size()));
    for (int i = 0; i < n; ++i) {
      // The first n entries of pages are drawn as drafts; the second loop draws them again at full
      // scale.
      if (*stop || !one(pages[static_cast<size_t>(i)], 0.25, true)) return;
    }
    for (int page : pages) {
      if (*stop || !one(page, 1.0, false)) return;
      // Leave the engine to the page view between two thumbnails.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

// Setting the flag ends the worker at its next check. join waits for the page being drawn, so
// destroying a renderer on the UI thread can block for one render.
ThumbnailRenderer::~ThumbnailRenderer() {
  *stop_ = true;
  if (worker_.joinable()) worker_.join();
}

// ---------------------------------------------------------------- side panel

namespace {
// A key on a list that the list itself does not use.
class KeyAction final : public QObject {
 public:
  KeyAction(int key, std::function<void()> action, QObject* parent)
      : QObject(parent), key_(key), action_(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Only an unmodified press of the key is taken and consumed; any other key, or the key with a
    // modifier, goes on to the list.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key_ &&
        static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
      action_();
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  int key_;
  std::function<void()> action_;
};
}  // namespace

TReaderSidePanel::TReaderSidePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("panelSide"));
  setAccessibleName(QStringLiteral("Panel Samping"));
  setMinimumWidth(150);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("sideTabs"));
  tabs->setDocumentMode(true);
  tabs->setAccessibleName(QStringLiteral("Panel Samping"));
  // Five tabs: narrow ones, so that all their names show in the panel's width.
  tabs->tabBar()->setStyleSheet(QStringLiteral(
      "QTabBar::tab { padding: 5px 6px; border: none; border-bottom: 2px solid transparent; }"
      "QTabBar::tab:selected { border-bottom: 2px solid palette(highlight); color: palette(highlight); }"
      "QTabBar::tab:hover { background: palette(midlight); }"));
  v->addWidget(tabs);

  // The OutlineReader belongs to the panel; setBook starts a read and cancels the previous one.
  outlineReader_ = new OutlineReader(this);
  outlinePage_ = new QWidget(tabs);
  auto* ov = new QVBoxLayout(outlinePage_);
  ov->setContentsMargins(0, 0, 0, 0);
  outlineTree = new QTreeWidget(outlinePage_);
  outlineTree->setObjectName(QStringLiteral("outlineTree"));
  outlineTree->setHeaderHidden(true);
  outlineTree->setAccessibleName(QStringLiteral("Daftar Isi"));
  outlineTree->setToolTip(QStringLiteral("Daftar Isi: klik untuk membuka bagiannya"));
  ov->addWidget(outlineTree);
  tabs->addTab(outlinePage_, QStringLiteral("Daftar Isi"));

  thumbnailList = new QListWidget(tabs);
  thumbnailList->setObjectName(QStringLiteral("thumbnailList"));
  thumbnailList->setViewMode(QListView::IconMode);
  thumbnailList->setFlow(QListView::LeftToRight);
  thumbnailList->setWrapping(true);
  thumbnailList->setResizeMode(QListView::Adjust);
  thumbnailList->setMovement(QListView::Static);
  thumbnailList->setUniformItemSizes(true);
  // Icon cells are ThumbnailWidth wide and half again as tall, fitting a typical upright page.
  thumbnailList->setIconSize(QSize(ThumbnailWidth, ThumbnailWidth * 3 / 2));
  thumbnailList->setSpacing(4);
  thumbnailList->setAccessibleName(QStringLiteral("Halaman"));
  thumbnailList->setToolTip(QStringLiteral("Halaman: klik untuk membukanya"));
  tabs->addTab(thumbnailList, QStringLiteral("Halaman"));

  auto* annotPage = new QWidget(tabs);
  annotationPage_ = annotPage;
  auto* av = new QVBoxLayout(annotPage);
  av->setContentsMargins(0, 0, 0, 0);
  annotationList = new QTreeWidget(annotPage);
  annotationList->setObjectName(QStringLiteral("annotationList"));
  annotationList->setColumnCount(3);
  annotationList->setHeaderLabels({QStringLiteral("Hal."), QStringLiteral("Jenis"), QStringLiteral("Catatan")});
  annotationList->setRootIsDecorated(false);
  annotationList->header()->setStretchLastSection(true);
  annotationList->setAccessibleName(QStringLiteral("Daftar Anotasi"));
  annotationList->setToolTip(
      QStringLiteral("Daftar Anotasi (Ctrl+Shift+A): klik atau Enter untuk membuka halamannya, Delete untuk menghapus"));
  // The panel filters this list's keys itself (see eventFilter), so Delete here becomes
  // annotationDeleteRequested.
  annotationList->installEventFilter(this);
  av->addWidget(annotationList);
  // Kept so that addAnnotationAction can insert buttons before the stretch that ends this row.
  annotationActions_ = new QHBoxLayout;
  btnDeleteAnnotation = new QPushButton(QStringLiteral("Hapus"), annotPage);
  btnDeleteAnnotation->setObjectName(QStringLiteral("btnDeleteAnnotation"));
  btnDeleteAnnotation->setToolTip(QStringLiteral("Hapus anotasi yang dipilih"));
  btnDeleteAnnotation->setAccessibleName(QStringLiteral("Hapus anotasi yang dipilih"));
  // Stays disabled until a row is selected; the selection-changed handler below keeps it in step.
  btnDeleteAnnotation->setEnabled(false);
  annotationActions_->addWidget(btnDeleteAnnotation);
  annotationActions_->addStretch(1);
  av->addLayout(annotationActions_);
  tabs->addTab(annotPage, QStringLiteral("Anotasi"));

  searchList = new QListWidget(tabs);
  searchList->setObjectName(QStringLiteral("searchList"));
  searchList->setWordWrap(true);
  searchList->setAccessibleName(QStringLiteral("Hasil Pencarian"));
  searchList->setToolTip(QStringLiteral("Hasil pencarian di buku ini: klik untuk membukanya"));
  tabs->addTab(searchList, QStringLiteral("Hasil"));

  auto* bookmarkPage = new QWidget(tabs);
  auto* bv = new QVBoxLayout(bookmarkPage);
  bv->setContentsMargins(0, 0, 0, 0);
  bookmarkList = new QListWidget(bookmarkPage);
  bookmarkList->setObjectName(QStringLiteral("bookmarkList"));
  bookmarkList->setAccessibleName(QStringLiteral("Penanda"));
  bookmarkList->setToolTip(QStringLiteral("Penanda (Ctrl+D menandai halaman): klik untuk membukanya, Delete untuk menghapus"));
  bv->addWidget(bookmarkList);
  btnDeleteBookmark = new QPushButton(QStringLiteral("Hapus"), bookmarkPage);
  btnDeleteBookmark->setObjectName(QStringLiteral("btnDeleteBookmark"));
  btnDeleteBookmark->setToolTip(QStringLiteral("Hapus penanda yang dipilih"));
  btnDeleteBookmark->setAccessibleName(QStringLiteral("Hapus penanda yang dipilih"));
  btnDeleteBookmark->setEnabled(false);
  auto* bookmarkActions = new QHBoxLayout;
  bookmarkActions->addWidget(btnDeleteBookmark);
  bookmarkActions->addStretch(1);
  bv->addLayout(bookmarkActions);
  tabs->addTab(bookmarkPage, QStringLiteral("Penanda"));
  // Each bookmark item holds its page index in Qt::UserRole, set by setBookmarks.
  auto openBookmark = [this](QListWidgetItem* item) {
    if (item) emit pageRequested(item->data(Qt::UserRole).toInt());
  };
  connect(bookmarkList, &QListWidget::itemClicked, this, openBookmark);
  connect(bookmarkList, &QListWidget::itemActivated, this, openBookmark);
  connect(bookmarkList, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* item) { btnDeleteBookmark->setEnabled(item != nullptr); });
  auto deleteBookmark = [this] {
    if (QListWidgetItem* item = bookmarkList->currentItem()) emit bookmarkDeleteRequested(item->data(Qt::UserRole).toInt());
  };
  connect(btnDeleteBookmark, &QPushButton::clicked, this, deleteBookmark);
  // The KeyAction is a child of the list and is deleted with it. An unmodified Delete removes the
  // current bookmark, just like the button.
  bookmarkList->installEventFilter(new KeyAction(Qt::Key_Delete, deleteBookmark, bookmarkList));

  auto openSection = [this](QTreeWidgetItem* item) {
    // Placeholder rows (loading, no outline) carry no UserRole data and are ignored. An entry with
    // a place in UserRole+1 asks for that exact point; otherwise only the page is requested.
    if (!item || item->data(0, Qt::UserRole).isNull()) return;
    const int page = item->data(0, Qt::UserRole).toInt();
    const QVariant at = item->data(0, Qt::UserRole + 1);
    if (at.isValid()) emit placeRequested(page, at.toPointF());
    else emit pageRequested(page);
  };
  connect(outlineTree, &QTreeWidget::itemClicked, this, openSection);
  connect(outlineTree, &QTreeWidget::itemActivated, this, openSection);
  auto openResult = [this](QListWidgetItem* item) {
    // The row number is emitted, not the page, so the owner maps it back to its matches in the
    // order it passed to setSearchResults.
    if (item) emit searchResultActivated(searchList->row(item));
  };
  connect(searchList, &QListWidget::itemClicked, this, openResult);
  connect(searchList, &QListWidget::itemActivated, this, openResult);
  connect(thumbnailList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item) emit pageRequested(item->data(Qt::UserRole).toInt());
  });
  connect(thumbnailList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (item) emit pageRequested(item->data(Qt::UserRole).toInt());
  });
  // Annotation items hold the annotation's index in UserRole and its page in UserRole+1. A click
  // emits annotationActivated while Enter emits annotationEntered, so the two can be handled
  // differently.
  auto activate = [this](QTreeWidgetItem* item) {
    if (item) emit annotationActivated(item->data(0, Qt::UserRole).toInt(), item->data(0, Qt::UserRole + 1).toInt());
  };
  connect(annotationList, &QTreeWidget::itemClicked, this, activate);
  connect(annotationList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (item) emit annotationEntered(item->data(0, Qt::UserRole).toInt(), item->data(0, Qt::UserRole + 1).toInt());
  });
  connect(annotationList, &QTreeWidget::itemSelectionChanged, this,
          [this] { btnDeleteAnnotation->setEnabled(selectedAnnotation() >= 0); });
  connect(btnDeleteAnnotation, &QPushButton::clicked, this, [this] {
    if (const int i = selectedAnnotation(); i >= 0) emit annotationDeleteRequested(i);
  });
}

TReaderSidePanel::~TReaderSidePanel() = default;

void TReaderSidePanel::setBook(std::shared_ptr<PdfEngine> engine, std::function<QString(int)> pageLabel) {
  // Destroying the renderer stops and joins its thread before the engine is replaced. Cancelling
  // the outline read applies to the previous book.
  renderer_.reset();
  outlineReader_->cancel();
  thumbnailsDone_ = 0;
  thumbnailsDrafted_ = 0;
  engine_ = std::move(engine);
  pageLabel_ = std::move(pageLabel);
  outlineTree->clear();
  sections_.clear();
  currentSection_ = nullptr;
  thumbnailList->clear();
  searchList->clear();
  thumbnailsWanted_ = false;
  // With no engine, or one not loaded, the panel stays empty and no thumbnails are wanted.
  if (!engine_ || !engine_->isLoaded()) return;
  // The pages first; the outline follows when the helper has read it. The
  // tab stays where the member put it.
  auto* waiting = new QTreeWidgetItem(outlineTree, {QStringLiteral("Memuat daftar isi\u2026")});
  waiting->setFlags(Qt::NoItemFlags);
  outlineReader_->read(engine_, [this](std::vector<PdfOutlineItem> items) { showOutline(items); });

  const int n = engine_->pageCount();
  // drafted_ holds one state per page: 0 blank, 1 draft shown, 2 full thumbnail shown.
  drafted_.assign(static_cast<size_t>(n), 0);
  QPixmap blank(ThumbnailWidth, ThumbnailWidth * 3 / 2);
  blank.fill(QColor(0xF0, 0xF0, 0xF0));
  for (int i = 0; i < n; ++i) {
    // Shows the page label when a labeller is given, else the 1-based page number.
    auto* item = new QListWidgetItem(QIcon(blank), pageLabel_ ? pageLabel_(i) : QString::number(i + 1));
    item->setData(Qt::UserRole, i);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    thumbnailList->addItem(item);
  }
  thumbnailsWanted_ = true;
  // Rendering starts only while the panel is visible; otherwise showEvent starts it later.
  if (isVisible()) startThumbnails();
  // Re-applies the stored current page so that the new list selects and scrolls to it.
  setCurrentPage(currentPage_);
}

void TReaderSidePanel::showOutline(const std::vector<PdfOutlineItem>& items) {
  // The outline as a tree: each entry under the last one of a lower level.
  outlineTree->clear();
  // parents acts as a stack whose size is the level a new child attaches below; its back is the
  // item to attach under.
  std::vector<QTreeWidgetItem*> parents;
  for (const PdfOutlineItem& o : items) {
    const int level = std::max(0, o.level);
    while (static_cast<int>(parents.size()) > level) parents.pop_back();
    auto* item = parents.empty() ? new QTreeWidgetItem(outlineTree) : new QTreeWidgetItem(parents.back());
    item->setText(0, o.title);
    item->setData(0, Qt::UserRole, o.page);
    if (o.location) item->setData(0, Qt::UserRole + 1, *o.location);
    item->setToolTip(0, o.title);
    // sections_ keeps (start page, item) pairs in outline order, which markCurrentSection relies
    // on.
    sections_.emplace_back(o.page, item);
    while (static_cast<int>(parents.size()) < level) parents.push_back(item);
    parents.push_back(item);
  }
  outlineTree->expandToDepth(0);
  if (items.empty()) {
    auto* none = new QTreeWidgetItem(outlineTree, {QStringLiteral("Buku ini tidak memiliki daftar isi")});
    none->setFlags(Qt::NoItemFlags);
  }
  // Marks the section of the page already being read once the outline arrives.
  markCurrentSection();
}

void TReaderSidePanel::markCurrentSection() {
  // The last entry that begins on or before the page being read.
  QTreeWidgetItem* current = nullptr;
  // Later entries win: with sections starting at pages 0, 4, 4 and 10 and page 5 shown, the second
  // entry on page 4 is marked.
  for (const auto& [page, item] : sections_)
    if (page <= currentPage_) current = item;
  // Skipping an unchanged section keeps the tree from scrolling on every page turn inside it.
  if (current == currentSection_) return;
  if (currentSection_) {
    QFont f = currentSection_->font(0);
    f.setBold(false);
    currentSection_->setFont(0, f);
  }
  currentSection_ = current;
  // Setting the current item here emits none of the tree's signals.
  const QSignalBlocker quiet(outlineTree);
  if (!current) {
    outlineTree->setCurrentItem(nullptr);
    return;
  }
  QFont f = current->font(0);
  f.setBold(true);
  current->setFont(0, f);
  outlineTree->setCurrentItem(current);
  outlineTree->scrollToItem(current);
}

void TReaderSidePanel::setSearchResults(const std::vector<SearchRow>& rows) {
  searchList->clear();
  for (const SearchRow& r : rows) {
    // Each row reads "label: context"; the page is stored, but a click emits the row number.
    auto* item = new QListWidgetItem(QStringLiteral("%1: %2").arg(r.label, r.context), searchList);
    item->setData(Qt::UserRole, r.page);
    item->setToolTip(r.context);
  }
}

void TReaderSidePanel::setBookmarks(const std::vector<BookmarkRow>& rows) {
  // The row worked on stays current, or the one that took its place.
  const int row = bookmarkList->currentRow();
  // With signals blocked, clearing does not fire currentItemChanged; the delete button is set
  // explicitly at the end.
  const QSignalBlocker quiet(bookmarkList);
  bookmarkList->clear();
  for (const BookmarkRow& r : rows) {
    auto* item = new QListWidgetItem(QStringLiteral("Halaman %1").arg(r.label), bookmarkList);
    item->setData(Qt::UserRole, r.page);
  }
  // Example: row 4 was current and four rows remain, so row 3 becomes current. With no earlier
  // current row, none is chosen.
  if (bookmarkList->count() > 0 && row >= 0) bookmarkList->setCurrentRow(std::min(row, bookmarkList->count() - 1));
  btnDeleteBookmark->setEnabled(bookmarkList->currentItem() != nullptr);
}

bool TReaderSidePanel::readingOutline() const { return outlineReader_->running(); }

bool TReaderSidePanel::hasOutline() const { return !sections_.empty(); }

void TReaderSidePanel::startThumbnails() {
  // Does nothing when no pages are wanted, there is no book, or a renderer already runs.
  if (!thumbnailsWanted_ || !engine_ || renderer_) return;
  // From the page shown onwards, then the pages before it.
  const int n = engine_->pageCount();
  std::vector<int> order;
  // Example: 5 pages with page 3 shown give 3, 4, 0, 1, 2.
  for (int i = 0; i < n; ++i) order.push_back((currentPage_ + i) % n);
  // Drafts for the pages a member sees first: those around the one shown.
  constexpr int kDrafts = 24;
  std::vector<int> near;
  // Alternates forward and back from the shown page: page 10 of 100 gives 10, 11, 9, 12, 8 and so
  // on until 24. Near an end only the side with pages left adds. The loop stops at min(n, 24)
  // pages.
  for (int d = 0; static_cast<int>(near.size()) < std::min(n, kDrafts); ++d) {
    if (currentPage_ + d < n) near.push_back(currentPage_ + d);
    if (d > 0 && currentPage_ - d >= 0 && static_cast<int>(near.size()) < kDrafts) near.push_back(currentPage_ - d);
  }
  // The drafted pages lead the list and the rest follow in order, so the renderer's first
  // near.size() entries are exactly the drafts.
  std::vector<int> all = near;
  for (int p : order)
    if (std::find(near.begin(), near.end(), p) == near.end()) all.push_back(p);
  // The callback runs on the UI thread, because the renderer posts each image to this panel with a
  // queued call.
  renderer_ = std::make_unique<ThumbnailRenderer>(
      engine_, std::move(all), ThumbnailWidth, devicePixelRatioF(), this,
      [this](int page, QImage img, bool draft) { thumbnailReady(page, img, draft); }, static_cast<int>(near.size()));
}

void TReaderSidePanel::thumbnailReady(int page, const QImage& image, bool draft) {
  // Images for pages that no longer have an item, for example after the list was cleared, are
  // dropped.
  QListWidgetItem* item = thumbnailList->item(page);
  if (!item) return;
  const auto at = static_cast<size_t>(page);
  if (draft) {
    if (at < drafted_.size() && drafted_[at]) return;  // already has more than a draft
    item->setIcon(QIcon(QPixmap::fromImage(image)));
    if (at < drafted_.size()) drafted_[at] = 1;
    ++thumbnailsDrafted_;
    return;
  }
  // A full image always replaces the icon. Counting only the first full image of a page keeps
  // thumbnailsDone_ from counting a page twice.
  item->setIcon(QIcon(QPixmap::fromImage(image)));
  if (at < drafted_.size() && drafted_[at] != 2) {
    // A page drawn in full without a draft also counts as drafted.
    if (!drafted_[at]) ++thumbnailsDrafted_;
    drafted_[at] = 2;
    ++thumbnailsDone_;
  }
  // When every item has its full thumbnail, the renderer is released and nothing more is wanted,
  // so later showings start nothing.
  if (thumbnailsDone_ >= thumbnailList->count()) {
    renderer_.reset();
    thumbnailsWanted_ = false;
  }
}

void TReaderSidePanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Each showing resumes the thumbnails still wanted.
  startThumbnails();
}

void TReaderSidePanel::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Nothing is drawn for a hidden panel; the pages left wait for the next showing.
  if (renderer_) {
    renderer_.reset();
    // A later renderer starts over from the current page. Pages already done are drawn again, but
    // drafted_ keeps them from being counted twice.
    thumbnailsWanted_ = thumbnailsDone_ < thumbnailList->count();
  }
}

void TReaderSidePanel::setCurrentPage(int page) {
  // Stored even with no book, so that setBook and startThumbnails can use it later.
  currentPage_ = page;
  markCurrentSection();
  if (QListWidgetItem* item = thumbnailList->item(page)) {
    // Selecting the thumbnail here emits none of the list's signals.
    const QSignalBlocker quiet(thumbnailList);
    thumbnailList->setCurrentItem(item);
    thumbnailList->scrollToItem(item);
  }
}

void TReaderSidePanel::setAnnotations(const std::vector<AnnotationRow>& rows) {
  // The selection is kept by annotation index, which survives reordering. Failing that, the old
  // row number is kept, clamped to the new last row.
  const int selected = selectedAnnotation();
  // The keyboard stays where it was: on the same annotation, or on the row
  // that took the place of a deleted one.
  QTreeWidgetItem* was = annotationList->currentItem();
  const int row = was ? annotationList->indexOfTopLevelItem(was) : -1;
  QTreeWidgetItem* keep = nullptr;
  annotationList->clear();
  for (const AnnotationRow& r : rows) {
    auto* item = new QTreeWidgetItem(annotationList);
    item->setText(0, pageLabel_ ? pageLabel_(r.page) : QString::number(r.page + 1));
    item->setText(1, r.kind);
    item->setText(2, r.text);
    item->setToolTip(2, r.text);
    item->setData(0, Qt::UserRole, r.index);
    item->setData(0, Qt::UserRole + 1, r.page);
    if (r.index == selected) keep = item;
  }
  const int count = annotationList->topLevelItemCount();
  if (!keep && row >= 0 && count > 0) keep = annotationList->topLevelItem(std::min(row, count - 1));
  if (keep) annotationList->setCurrentItem(keep);
  btnDeleteAnnotation->setEnabled(selectedAnnotation() >= 0);
}

void TReaderSidePanel::addAnnotationAction(QAbstractButton* button) {
  // The row ends with a stretch, so count()-2 is the last button and count()-1 the place just
  // before the stretch. At first, [Hapus, stretch] becomes [Hapus, button, stretch].
  QWidget* last = annotationActions_->count() > 1
                      ? annotationActions_->itemAt(annotationActions_->count() - 2)->widget()
                      : nullptr;
  annotationActions_->insertWidget(annotationActions_->count() - 1, button);
  // Tab goes on from the list's buttons to this one.
  if (last) QWidget::setTabOrder(last, button);
}

void TReaderSidePanel::focusAnnotations() {
  tabs->setCurrentWidget(annotationPage_);
  // Picks the first row when none is current, so the keyboard has a row to act on.
  if (!annotationList->currentItem() && annotationList->topLevelItemCount() > 0)
    annotationList->setCurrentItem(annotationList->topLevelItem(0));
  annotationList->setFocus(Qt::ShortcutFocusReason);
}

bool TReaderSidePanel::eventFilter(QObject* watched, QEvent* e) {
  if (watched == annotationList && e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    // Shift+Delete still deletes; only Ctrl and Alt combinations pass on. The key is consumed even
    // when nothing is selected.
    if (k->key() == Qt::Key_Delete && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      if (const int i = selectedAnnotation(); i >= 0) emit annotationDeleteRequested(i);
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

int TReaderSidePanel::selectedAnnotation() const {
  const auto items = annotationList->selectedItems();
  // With several rows selected, the first of selectedItems() is used. -1 means none, which both
  // delete paths treat as nothing to do.
  return items.isEmpty() ? -1 : items.first()->data(0, Qt::UserRole).toInt();
}

}  // namespace tavirel
