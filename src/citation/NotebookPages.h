#pragma once
// The notebook's words and page pictures, read from the book's PDF engine.
// The engine serialises its own calls, so this may run on a worker thread
// while the page view paints.
#include <memory>

#include "Notebook.h"
#include "PdfEngine.h"

namespace tavirel {

class PdfNotebookPages final : public INotebookPages {
 public:
  // Longest side of a picture, in pixels; never more than 2 pixels a point.
  static constexpr int MaxPicturePixels = 480;
  // Room around the annotation, in points, so strokes and outlines show whole.
  static constexpr double PictureMargin = 6;

  // Both throw std::runtime_error once the book has been closed.
  explicit PdfNotebookPages(std::shared_ptr<PdfEngine> engine) : engine_(std::move(engine)) {}

  std::string textIn(int page, const annot::PageBox& box) override;
  NotebookPicture picture(int page, const annot::PageBox& box, const Json& item) override;

 private:
  std::shared_ptr<PdfEngine> engine_;
};

}  // namespace tavirel
