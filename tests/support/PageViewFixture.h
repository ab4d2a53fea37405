#pragma once
// A shown page view of the test program's application, for the tests of the
// view itself and of what is drawn and done on it.
#include <gtest/gtest.h>

#include "PdfControl.h"
#include "PdfFixtures.h"
#include "TestApplication.h"

namespace tavirel::test {

class PageViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { application(); }

  // The four-page sample book at 100 %, in a view of the given size.
  void openSampleBook(int width, int height) {
    view.resize(width, height);
    view.show();
    view.LoadFromStream(pvtest::sampleBook());
    view.SetScaleMode(TPdfControlScaleMode::smZoom);
    view.SetZoomPercentage(100);
  }

  TPdfControl view;
};

}  // namespace tavirel::test
