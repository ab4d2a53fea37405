#include "ReaderWidgets.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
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
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { hideNotice(); });
  connect(button_, &QPushButton::clicked, this, [this] {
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
  button_->setVisible(!buttonText.isEmpty());
  onButton_ = std::move(onButton);
  if (timeoutMs > 0) timer_->start(timeoutMs);
  else timer_->stop();
  show();
}

void TReaderNotice::hideNotice() {
  timer_->stop();
  onButton_ = nullptr;
  hide();
}

QString TReaderNotice::text() const { return isVisible() || !isHidden() ? label_->text() : QString(); }

// ---------------------------------------------------------------- thumbnails

ThumbnailRenderer::ThumbnailRenderer(std::shared_ptr<PdfEngine> engine, std::vector<int> pages, int width, qreal dpr,
                                     QObject* receiver, Deliver deliver) {
  QPointer<QObject> to(receiver);
  worker_ = std::thread([stop = stop_, engine = std::move(engine), pages = std::move(pages), width, dpr, to,
                         deliver = std::move(deliver)] {
    for (int page : pages) {
      if (*stop) return;
      const QSizeF pts = engine->pageSize(page);
      if (pts.isEmpty()) continue;
      const int w = qRound(width * dpr);
      const int h = qRound(width * dpr * pts.height() / pts.width());
      QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::white);
      const QImage ink = engine->render(page, QSize(w, h));
      if (!ink.isNull()) {
        QPainter p(&img);
        p.drawImage(0, 0, ink);
      }
      img.setDevicePixelRatio(dpr);
      if (*stop || !to) return;
      QMetaObject::invokeMethod(
          to.data(),
          [stop, to, deliver, page, img] {
            if (!*stop && to) deliver(page, img);
          },
          Qt::QueuedConnection);
      // Leave the engine to the page view between two thumbnails.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

ThumbnailRenderer::~ThumbnailRenderer() {
  *stop_ = true;
  if (worker_.joinable()) worker_.join();
}

// ---------------------------------------------------------------- side panel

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
  v->addWidget(tabs);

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
  thumbnailList->setIconSize(QSize(ThumbnailWidth, ThumbnailWidth * 3 / 2));
  thumbnailList->setSpacing(4);
  thumbnailList->setAccessibleName(QStringLiteral("Halaman"));
  thumbnailList->setToolTip(QStringLiteral("Halaman: klik untuk membukanya"));
  tabs->addTab(thumbnailList, QStringLiteral("Halaman"));

  auto* annotPage = new QWidget(tabs);
  auto* av = new QVBoxLayout(annotPage);
  av->setContentsMargins(0, 0, 0, 0);
  annotationList = new QTreeWidget(annotPage);
  annotationList->setObjectName(QStringLiteral("annotationList"));
  annotationList->setColumnCount(3);
  annotationList->setHeaderLabels({QStringLiteral("Hal."), QStringLiteral("Jenis"), QStringLiteral("Catatan")});
  annotationList->setRootIsDecorated(false);
  annotationList->header()->setStretchLastSection(true);
  annotationList->setAccessibleName(QStringLiteral("Daftar Anotasi"));
  annotationList->setToolTip(QStringLiteral("Daftar Anotasi: klik untuk membuka halamannya"));
  av->addWidget(annotationList);
  annotationActions_ = new QHBoxLayout;
  btnDeleteAnnotation = new QPushButton(QStringLiteral("Hapus"), annotPage);
  btnDeleteAnnotation->setObjectName(QStringLiteral("btnDeleteAnnotation"));
  btnDeleteAnnotation->setToolTip(QStringLiteral("Hapus anotasi yang dipilih"));
  btnDeleteAnnotation->setAccessibleName(QStringLiteral("Hapus anotasi yang dipilih"));
  btnDeleteAnnotation->setEnabled(false);
  annotationActions_->addWidget(btnDeleteAnnotation);
  annotationActions_->addStretch(1);
  av->addLayout(annotationActions_);
  tabs->addTab(annotPage, QStringLiteral("Anotasi"));

  connect(outlineTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (item) emit pageRequested(item->data(0, Qt::UserRole).toInt());
  });
  connect(outlineTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (item) emit pageRequested(item->data(0, Qt::UserRole).toInt());
  });
  connect(thumbnailList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item) emit pageRequested(item->data(Qt::UserRole).toInt());
  });
  connect(thumbnailList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (item) emit pageRequested(item->data(Qt::UserRole).toInt());
  });
  auto activate = [this](QTreeWidgetItem* item) {
    if (item) emit annotationActivated(item->data(0, Qt::UserRole).toInt(), item->data(0, Qt::UserRole + 1).toInt());
  };
  connect(annotationList, &QTreeWidget::itemClicked, this, activate);
  connect(annotationList, &QTreeWidget::itemActivated, this, activate);
  connect(annotationList, &QTreeWidget::itemSelectionChanged, this,
          [this] { btnDeleteAnnotation->setEnabled(selectedAnnotation() >= 0); });
  connect(btnDeleteAnnotation, &QPushButton::clicked, this, [this] {
    if (const int i = selectedAnnotation(); i >= 0) emit annotationDeleteRequested(i);
  });
}

TReaderSidePanel::~TReaderSidePanel() = default;

void TReaderSidePanel::setBook(std::shared_ptr<PdfEngine> engine, std::function<QString(int)> pageLabel) {
  renderer_.reset();
  outlineReader_->cancel();
  thumbnailsDone_ = 0;
  engine_ = std::move(engine);
  pageLabel_ = std::move(pageLabel);
  outlineTree->clear();
  thumbnailList->clear();
  thumbnailsWanted_ = false;
  if (!engine_ || !engine_->isLoaded()) {
    tabs->setTabVisible(0, true);
    return;
  }
  // The pages first; the outline follows when the helper has read it.
  tabs->setTabVisible(0, false);
  if (tabs->currentIndex() == 0) tabs->setCurrentIndex(1);
  outlineReader_->read(engine_, [this](std::vector<PdfOutlineItem> items) { showOutline(items); });

  const int n = engine_->pageCount();
  QPixmap blank(ThumbnailWidth, ThumbnailWidth * 3 / 2);
  blank.fill(QColor(0xF0, 0xF0, 0xF0));
  for (int i = 0; i < n; ++i) {
    auto* item = new QListWidgetItem(QIcon(blank), pageLabel_ ? pageLabel_(i) : QString::number(i + 1));
    item->setData(Qt::UserRole, i);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    thumbnailList->addItem(item);
  }
  thumbnailsWanted_ = true;
  if (isVisible()) startThumbnails();
  setCurrentPage(currentPage_);
}

void TReaderSidePanel::showOutline(const std::vector<PdfOutlineItem>& items) {
  // The outline as a tree: each entry under the last one of a lower level.
  outlineTree->clear();
  std::vector<QTreeWidgetItem*> parents;
  for (const PdfOutlineItem& o : items) {
    const int level = std::max(0, o.level);
    while (static_cast<int>(parents.size()) > level) parents.pop_back();
    auto* item = parents.empty() ? new QTreeWidgetItem(outlineTree) : new QTreeWidgetItem(parents.back());
    item->setText(0, o.title);
    item->setData(0, Qt::UserRole, o.page);
    item->setToolTip(0, o.title);
    while (static_cast<int>(parents.size()) < level) parents.push_back(item);
    parents.push_back(item);
  }
  outlineTree->expandToDepth(0);
  if (!hasOutline()) return;
  // A book's contents come first, unless the member has moved to another tab meanwhile.
  const bool onPages = tabs->currentIndex() == 1;
  tabs->setTabVisible(0, true);
  if (onPages) tabs->setCurrentIndex(0);
}

bool TReaderSidePanel::readingOutline() const { return outlineReader_->running(); }

bool TReaderSidePanel::hasOutline() const { return outlineTree->topLevelItemCount() > 0; }

void TReaderSidePanel::startThumbnails() {
  if (!thumbnailsWanted_ || !engine_ || renderer_) return;
  // From the page shown onwards, then the pages before it.
  const int n = engine_->pageCount();
  std::vector<int> order;
  for (int i = 0; i < n; ++i) order.push_back((currentPage_ + i) % n);
  renderer_ = std::make_unique<ThumbnailRenderer>(engine_, std::move(order), ThumbnailWidth, devicePixelRatioF(),
                                                  this, [this](int page, QImage img) { thumbnailReady(page, img); });
}

void TReaderSidePanel::thumbnailReady(int page, const QImage& image) {
  if (QListWidgetItem* item = thumbnailList->item(page)) {
    item->setIcon(QIcon(QPixmap::fromImage(image)));
    ++thumbnailsDone_;
  }
  if (thumbnailsDone_ >= thumbnailList->count()) {
    renderer_.reset();
    thumbnailsWanted_ = false;
  }
}

void TReaderSidePanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  startThumbnails();
}

void TReaderSidePanel::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Nothing is drawn for a hidden panel; the pages left wait for the next showing.
  if (renderer_) {
    renderer_.reset();
    thumbnailsWanted_ = thumbnailsDone_ < thumbnailList->count();
  }
}

void TReaderSidePanel::setCurrentPage(int page) {
  currentPage_ = page;
  if (QListWidgetItem* item = thumbnailList->item(page)) {
    const QSignalBlocker quiet(thumbnailList);
    thumbnailList->setCurrentItem(item);
    thumbnailList->scrollToItem(item);
  }
}

void TReaderSidePanel::setAnnotations(const std::vector<AnnotationRow>& rows) {
  const int selected = selectedAnnotation();
  annotationList->clear();
  for (const AnnotationRow& r : rows) {
    auto* item = new QTreeWidgetItem(annotationList);
    item->setText(0, pageLabel_ ? pageLabel_(r.page) : QString::number(r.page + 1));
    item->setText(1, r.kind);
    item->setText(2, r.text);
    item->setToolTip(2, r.text);
    item->setData(0, Qt::UserRole, r.index);
    item->setData(0, Qt::UserRole + 1, r.page);
    if (r.index == selected) item->setSelected(true);
  }
  btnDeleteAnnotation->setEnabled(selectedAnnotation() >= 0);
}

void TReaderSidePanel::addAnnotationAction(QAbstractButton* button) {
  annotationActions_->insertWidget(annotationActions_->count() - 1, button);
}

int TReaderSidePanel::selectedAnnotation() const {
  const auto items = annotationList->selectedItems();
  return items.isEmpty() ? -1 : items.first()->data(0, Qt::UserRole).toInt();
}

}  // namespace tavirel
