#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

#include "TestApplication.h"

namespace {

QByteArray readResource(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Fonts and images need a GUI application.
class AssetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tavirel::test::application(); }
};

}  // namespace

// Every file the generated pages and the windows refer to, packed under :/assets.
TEST_F(AssetsTest, EveryReferencedFileIsPackedAndNotEmpty) {
  const char* const paths[] = {
      "loading.html",
      "css/bootstrap.min.css", "css/style.css", "css/select2.min.css",
      "plugins/slick-slider/slick/slick-theme.css", "plugins/slick-slider/slick/slick.css",
      "plugins/bootstrap-star-rating/css/star-rating.css",
      "js/jquery.js", "js/bootstrap.min.js", "js/lazyload.min.js",
      "plugins/slick-slider/slick/slick.min.js", "plugins/bootstrap-star-rating/js/star-rating.js",
      "js/select2.min.js", "js/main.js", "js/purify.min.js",
      "img/loading.jpg", "img/loading-banner.jpg", "img/user.png", "img/logo.png", "img/notes.png",
      "fonts/fontawesome/fa-solid-900.ttf",
      "fonts/opensans/OpenSans-Regular.ttf", "fonts/opensans/OpenSans-Bold.ttf",
  };
  for (const char* p : paths) {
    const QString path = QStringLiteral(":/assets/") + QLatin1String(p);
    EXPECT_TRUE(QFile::exists(path)) << p;
    EXPECT_GT(QFile(path).size(), 0) << p;
  }
}

// The pinned library versions are the ones actually shipped.
TEST_F(AssetsTest, LibrariesCarryTheirPinnedVersions) {
  struct Case { const char* path; const char* marker; };
  const Case cases[] = {
      {"js/jquery.js", "jQuery v1.11.1"},
      {"css/bootstrap.min.css", "Bootstrap v3.3.7"},
      {"js/bootstrap.min.js", "Bootstrap v3.3.7"},
      {"js/select2.min.js", "Select2 4.0.4"},
      {"plugins/slick-slider/slick/slick.min.js", "Version: 1.6.0"},
      {"plugins/bootstrap-star-rating/js/star-rating.js", "bootstrap-star-rating v4.0.6"},
      {"js/purify.min.js", "DOMPurify 3."},
  };
  for (const Case& c : cases) {
    const QByteArray text = readResource(QStringLiteral(":/assets/") + QLatin1String(c.path));
    EXPECT_TRUE(text.contains(c.marker)) << c.path << " lacks " << c.marker;
  }
  // The lazy loader must take the real address from data-src.
  EXPECT_TRUE(readResource(":/assets/js/lazyload.min.js").contains("data_src:\"src\""));
}

// A style sheet whose url(...) points at a file we did not ship shows boxes
// instead of glyphs (Glyphicons, slick arrows) without any error.
TEST_F(AssetsTest, StyleSheetUrlsResolveInsideThePackedTree) {
  const QRegularExpression url(QStringLiteral(R"(url\(\s*['"]?([^'")]+)['"]?\s*\))"));
  int checked = 0;
  QDirIterator it(QStringLiteral(":/assets"), {QStringLiteral("*.css")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString css = it.next();
    const QString dir = QFileInfo(css).path();
    const QString text = QString::fromUtf8(readResource(css));
    for (auto m = url.globalMatch(text); m.hasNext();) {
      QString ref = m.next().captured(1);
      if (ref.startsWith(QLatin1String("data:")) || ref.contains(QLatin1String("://"))) continue;
      ref = ref.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
      const QString target = QDir::cleanPath(dir + QLatin1Char('/') + ref);
      EXPECT_TRUE(QFile::exists(target)) << css.toStdString() << " -> " << ref.toStdString();
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);  // bootstrap, slick-theme and star-rating all refer to files
}

// The spinner page must show without network and without other files.
TEST_F(AssetsTest, LoadingPageIsSelfContained) {
  const QString html = QString::fromUtf8(readResource(":/assets/loading.html"));
  ASSERT_FALSE(html.isEmpty());
  EXPECT_TRUE(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
  for (const char* outside : {"src=", "href=", "url(", "@import", "http"})
    EXPECT_FALSE(html.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
}

TEST_F(AssetsTest, NoteIconIsA48PixelPngWithTransparentBackground) {
  const QImage icon(QStringLiteral(":/assets/img/notes.png"), "PNG");
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(48, 48));
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);      // outside the sheet
  EXPECT_EQ(qAlpha(icon.pixel(47, 47)), 0);    // cut-off folded corner
  EXPECT_EQ(qAlpha(icon.pixel(20, 10)), 255);  // the sheet itself
}

TEST_F(AssetsTest, PlaceholderImagesDecode) {
  for (const char* p : {"img/loading.jpg", "img/loading-banner.jpg", "img/user.png", "img/logo.png"}) {
    const QImage image(QStringLiteral(":/assets/") + QLatin1String(p));
    EXPECT_FALSE(image.isNull()) << p;
  }
}

// The toolbar glyphs and the window font come from these files.
TEST_F(AssetsTest, FontsLoadWithTheirFamiliesAndGlyphs) {
  struct Case { const char* path; const char* family; };
  const Case cases[] = {
      {"fonts/fontawesome/fa-solid-900.ttf", "Font Awesome 5 Free"},
      {"fonts/opensans/OpenSans-Regular.ttf", "Open Sans"},
      {"fonts/opensans/OpenSans-Bold.ttf", "Open Sans"},
      {"fonts/glyphicons-halflings-regular.ttf", "GLYPHICONS Halflings"},
  };
  for (const Case& c : cases) {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/") + QLatin1String(c.path));
    ASSERT_NE(id, -1) << c.path;
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(c.family)))
        << c.path << ": " << QFontDatabase::applicationFontFamilies(id).join(", ").toStdString();
  }
  // Glyphs used by the header, toolbar and small windows.
  const QRawFont icons(readResource(":/assets/fonts/fontawesome/fa-solid-900.ttf"), 16);
  ASSERT_TRUE(icons.isValid());
  for (char32_t glyph : {0xF00AU, 0xF02DU, 0xF059U, 0xF05AU, 0xF00CU, 0xF0C7U, 0xF085U, 0xF1F8U, 0xF00DU})
    EXPECT_TRUE(icons.supportsCharacter(glyph)) << std::hex << static_cast<unsigned>(glyph);
}
