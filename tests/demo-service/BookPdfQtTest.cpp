// The generated books open in the same PDF engine the reader uses.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>

#include "Catalogue.h"
#include "TestApplication.h"

namespace {

TEST(BookPdfInQtPdf, OpensWithItsPagesAndSelectableText) {
  // Sets up the test application before any Qt PDF object is made.
  tavirel::test::application();
  const demo::Catalogue &cat = demo::Catalogue::instance();
  for (const char *id : {"113", "159", "165"}) {
    const demo::Book &b = *cat.find(id);
    SCOPED_TRACE(b.judul);
    const std::string &bytes = *cat.pdf(b);
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The PDF is loaded from memory through a read-only QBuffer, so no file is written.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    ASSERT_EQ(doc.status(), QPdfDocument::Status::Ready);
    ASSERT_EQ(doc.pageCount(), b.halamanTotal());
    // The text check reads page index halamanRomawi + 2, where the book's note with its code is
    // expected.
    const int page = b.halamanRomawi + 2;
    const QString text = doc.getAllText(page).text();
    EXPECT_TRUE(text.contains(QString::fromStdString("Catatan khusus " + b.kode))) << text.left(200).toStdString();
    // Renders the first page at half the A4 point size and counts pixels with alpha above 128, so
    // a blank title page fails.
    const QImage image = doc.render(0, QSize(298, 421));
    ASSERT_FALSE(image.isNull());
    // The title page has ink on it.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(dark, 100);
    // When DEMO_PDF_SNAPSHOT is set, the checked page is saved as a PNG under /tmp for inspection.
    if (qEnvironmentVariableIsSet("DEMO_PDF_SNAPSHOT"))
      doc.render(page, QSize(595, 842)).save(QString("/tmp/demo_book_%1.png").arg(id));
  }
}

}  // namespace
