// The shipped libraries, unpacked as the client unpacks them, load together in
// the browser engine and do what the pages ask of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include "TestApplication.h"

namespace {

// Collects only the error-level console messages as "file:line message". The test prints them when
// a check fails and requires the list to be empty at the end.
class RecordingPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  QStringList errors;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    // Log and warning output from the libraries is dropped, so only real errors count against the
    // page.
    if (level == ErrorMessageLevel)
      errors << QStringLiteral("%1:%2 %3").arg(QFileInfo(source).fileName()).arg(line).arg(message);
  }
};

// Copies every file under the resource prefix into target, keeping its relative path. For example
// ":/assets/js/jquery.js" becomes target + "/js/jquery.js". It stops with false at the first
// folder that cannot be made or file that cannot be copied, and QFile::copy also refuses to
// overwrite an existing file.
bool unpackAssets(const QString& target) {
  QDirIterator it(QStringLiteral(":/assets"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    // Only the part after the resource prefix is kept, so the tree under the prefix is rebuilt
    // below target.
    const QString to = target + from.mid(QStringLiteral(":/assets").size());
    if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to)) return false;
  }
  return true;
}

// Page scripts in the order the generated pages load them.
const char* const kPage = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Index</title>
<link href="css/bootstrap.min.css" rel="stylesheet">
<link href="plugins/slick-slider/slick/slick-theme.css" rel="stylesheet">
<link href="plugins/slick-slider/slick/slick.css" rel="stylesheet">
<link href="plugins/bootstrap-star-rating/css/star-rating.css" rel="stylesheet">
<link href="css/select2.min.css" rel="stylesheet">
</head><body>
<div class="multiple-items"><div><img src="img/loading.jpg" data-src="img/user.png" class="lazyload"></div>
<div>2</div><div>3</div><div>4</div><div>5</div><div>6</div><div>7</div></div>
<input class="rating-detail" type="number" min="0" max="5" step="1" data-size="sm" value="3">
<select class="select-category"><option value="1">A</option><option value="2">B</option></select>
<div id="markup"></div>
<script src="js/jquery.js"></script>
<script src="js/bootstrap.min.js"></script>
<script src="js/lazyload.min.js"></script>
<script src="plugins/slick-slider/slick/slick.min.js"></script>
<script src="plugins/bootstrap-star-rating/js/star-rating.js"></script>
<script src="js/select2.min.js"></script>
<script src="js/purify.min.js"></script>
<script>
$(document).ready(function () {
  $('.rating-detail').rating({glyphicon: false, ratingClass: 'rating-fa', size: 'xs', step: 1,
                              showClear: false, showCaption: false, readOnly: true});
  $('.multiple-items').slick({lazyLoad: 'ondemand', infinite: true, slidesToShow: 6, slidesToScroll: 6});
  $('.select-category').select2({ width: '100%' });
  var lazy = new LazyLoad({elements_selector: '.lazyload'});
  lazy.update();
  $('#markup').html(DOMPurify.sanitize('<b>ok</b><img src=x onerror="alert(1)"><a href="javascript:alert(1)">x</a>'));
  window.pageReady = true;
});
</script>
</body></html>
)html";

}  // namespace

TEST(WebLibrariesTest, LibrariesLoadTogetherAndWork) {
  // The application object has to exist before any web engine profile, page or view is created.
  tavirel::test::application();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The probe page names every stylesheet, script and image by a relative path, so the assets must
  // sit beside it in the same folder.
  ASSERT_TRUE(unpackAssets(dir.path()));
  {
    // The inner scope closes the file, which flushes the markup to disk before the engine reads
    // it.
    QFile page(dir.filePath(QStringLiteral("probe.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(kPage);
  }

  QWebEngineProfile profile;  // off the record: nothing written outside the temporary folder
  RecordingPage page(&profile);
  QWebEngineView view;  // the lazy loader only acts on what is laid out and visible
  view.setPage(&page);
  view.resize(1200, 800);
  view.show();
  // The spy is attached before load() so that a quick loadFinished cannot be missed.
  QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
  page.load(QUrl::fromLocalFile(dir.filePath(QStringLiteral("probe.html"))));
  ASSERT_TRUE(loaded.wait(60000));
  // The signal's only argument is the success flag; false means the file itself failed to load.
  ASSERT_TRUE(loaded.first().first().toBool());

  // Synchronous view of one script result.
  auto eval = [&page](const QString& script) {
    // runJavaScript is asynchronous and its callback runs from the event loop, so this lambda
    // spins the loop in 50 ms steps for at most 600 rounds (about 30 s). On a timeout it returns a
    // null QVariant, whose toBool() is false and toString() empty, so the check fails instead of
    // hanging.
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& v) { result = v; done = true; });
    for (int i = 0; i < 600 && !done; ++i) QTest::qWait(50);
    return result;
  };

  // pageReady is set only after the ready handler has set up every library. If any call before it
  // throws, the flag stays undefined and the collected console errors explain why.
  EXPECT_TRUE(eval(QStringLiteral("window.pageReady === true")).toBool()) << page.errors.join('\n').toStdString();
  // These two checks pin the versions of the shipped jQuery and Bootstrap builds, as each library
  // reports its own version.
  EXPECT_EQ(eval(QStringLiteral("jQuery.fn.jquery")).toString(), QStringLiteral("1.11.1"));
  EXPECT_EQ(eval(QStringLiteral("$.fn.tooltip.Constructor.VERSION")).toString(), QStringLiteral("3.3.7"));
  // The rating became a star display, the carousel and the select box were built.
  EXPECT_EQ(eval(QStringLiteral("$('.rating-container').length")).toInt(), 1);
  EXPECT_TRUE(eval(QStringLiteral("$('.multiple-items').hasClass('slick-initialized')")).toBool());
  EXPECT_EQ(eval(QStringLiteral("$('.select2-container').length")).toInt(), 1);
  // The lazy loader swaps data-src in once the image is in view.
  QString lazySrc;
  // The lazy loader may swap the source a little after load, so this polls up to 200 times, 50 ms
  // apart (about 10 s), until the src ends in user.png.
  for (int i = 0; i < 200 && !lazySrc.endsWith(QLatin1String("user.png")); ++i) {
    lazySrc = eval(QStringLiteral("document.querySelector('img.lazyload').getAttribute('src')")).toString();
    if (!lazySrc.endsWith(QLatin1String("user.png"))) QTest::qWait(50);
  }
  EXPECT_EQ(lazySrc.toStdString(), "img/user.png");
  // Markup survives the cleaning, handlers and script addresses do not.
  const QString cleaned = eval(QStringLiteral("document.getElementById('markup').innerHTML")).toString();
  // DOMPurify must keep the harmless bold tag while dropping the inline handler and the script
  // link.
  EXPECT_TRUE(cleaned.contains(QLatin1String("<b>ok</b>"))) << cleaned.toStdString();
  EXPECT_FALSE(cleaned.contains(QLatin1String("onerror"))) << cleaned.toStdString();
  EXPECT_FALSE(cleaned.contains(QLatin1String("javascript:"))) << cleaned.toStdString();

  EXPECT_TRUE(page.errors.isEmpty()) << page.errors.join('\n').toStdString();
}
