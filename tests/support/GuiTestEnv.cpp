// Linked into every widget and browser test: settings the engine needs here
// (no display, run as root, no GPU), unless the caller chose otherwise.
#include <cstdlib>

namespace {

const bool guiTestEnvironment = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
#ifdef TAVIREL_TEST_PDF_HELPER
  // Test programs do not live beside the client, where it looks for its engine helper.
  ::setenv("TAVIREL_PDF_HELPER", TAVIREL_TEST_PDF_HELPER, 0);
#endif
  return true;
}();

}  // namespace
