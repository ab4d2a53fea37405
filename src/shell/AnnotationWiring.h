#pragma once
// The annotation tools, painting and windows on the reader's tabs.
#include <memory>

#include "Ports.h"

namespace tavirel {

class TFormMain;
class TReaderController;

// Owns the sticky-note, note-viewer and colour windows and whatever state the
// tools share; lives as long as the main window.
struct AnnotationWindows;
struct AnnotationWindowsDeleter {
  void operator()(AnnotationWindows* w) const;
};
using AnnotationWindowsPtr = std::unique_ptr<AnnotationWindows, AnnotationWindowsDeleter>;

AnnotationWindowsPtr createAnnotationWindows(TFormMain& main, TReaderController& reader, IDialogs& dialogs);

}  // namespace tavirel
