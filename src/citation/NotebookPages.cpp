/*
 * Reads the words under an annotation and draws a PNG picture of its page area for the notebook,
 * both through the shared PDF engine. Each call first checks that the engine still holds the book.
 * To make the picture, it widens the box by the margin and keeps it on the page, picks a scale,
 * renders only that clip of the page, and paints the annotation over it on white.
 */
#include "NotebookPages.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "AnnotPaint.h"

namespace tavirel {

namespace {

// A notebook without the book's words would look complete and not be.
void requireOpen(const std::shared_ptr<PdfEngine>& engine) {
  if (!engine || !engine->isLoaded()) throw std::runtime_error("The book was closed before its notebook was written.");
}

}  // namespace

std::string PdfNotebookPages::textIn(int page, const annot::PageBox& box) {
  requireOpen(engine_);
  return engine_->textInside(page, PdfRect{box.left, box.top, box.right, box.bottom}).toStdString();
}

NotebookPicture PdfNotebookPages::picture(int page, const annot::PageBox& box, const Json& item) {
  requireOpen(engine_);
  const QSizeF size = engine_->pageSize(page);
  if (size.isEmpty()) return {};
  const double w = size.width(), h = size.height();
  // Page y grows upward, so t is the higher edge and b the lower, each widened by the margin and
  // kept within the page.
  const double l = std::clamp(std::min(box.left, box.right) - PictureMargin, 0.0, w);
  const double r = std::clamp(std::max(box.left, box.right) + PictureMargin, 0.0, w);
  const double t = std::clamp(std::max(box.top, box.bottom) + PictureMargin, 0.0, h);
  const double b = std::clamp(std::min(box.top, box.bottom) - PictureMargin, 0.0, h);
  if (r - l < 1 || t - b < 1) return {};
  // At most 2 pixels a point: a box 112 points wide gives min(2, 480/112) = 2, and one 312 points
  // wide gives about 1.54.
  const double scale = std::min(2.0, MaxPicturePixels / std::max(r - l, t - b));
  const QSize full(static_cast<int>(std::lround(w * scale)), static_cast<int>(std::lround(h * scale)));
  // The clip's top comes from h - t because image rows count down from the top of the page.
  const int x0 = static_cast<int>(std::floor(l * scale)), y0 = static_cast<int>(std::floor((h - t) * scale));
  const QRect clip(x0, y0, std::max(1, static_cast<int>(std::ceil(r * scale)) - x0),
                   std::max(1, static_cast<int>(std::ceil((h - b) * scale)) - y0));
  const QImage part = engine_->render(page, full, clip);
  if (part.isNull()) return {};

  // The engine leaves paper transparent.
  QImage image(part.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.drawImage(0, 0, part);
    p.setRenderHint(QPainter::Antialiasing, true);
    Json drawn = item;
    annot::PaintItem(
        drawn, [&](double x, double y) { return QPointF(x * scale - x0, (h - y) * scale - y0); }, p, QImage());
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A failed encoding gives an empty picture, as the earlier returns do.
  if (!image.save(&buffer, "PNG")) return {};
  return {bytes.toStdString(), image.width(), image.height()};
}

}  // namespace tavirel
