#include "AnnotationWiring.h"

#include "Main.h"
#include "ReaderController.h"

namespace tavirel {

struct AnnotationWindows {};

void AnnotationWindowsDeleter::operator()(AnnotationWindows* w) const { delete w; }

AnnotationWindowsPtr createAnnotationWindows(TFormMain&, TReaderController&, IDialogs&) {
  return AnnotationWindowsPtr(new AnnotationWindows);
}

}  // namespace tavirel
