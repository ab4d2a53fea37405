// The generated pages in the real engine with the real assets: every kind of
// clickable element is clicked and the `app` call it makes is recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "BrowserPane.h"
#include "Fixtures.h"
#include "Pages.h"
#include "TestApplication.h"
#include "Text.h"

namespace fs = std::filesystem;
using namespace tavirel;
using namespace tavirel::test;

namespace {

// Stands in for the bridge: records every call with its arguments.
const char* RecorderScript = R"(
window.__calls = [];
window.app = new Proxy({}, { get: function (t, name) {
  return function () { window.__calls.push([name].concat(Array.prototype.slice.call(arguments))); };
}});
)";

class RecordingPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  // Fills up for the whole life of the page object, across every show() in one test. A new
  // RecordingPage is made only in SetUp, so expectNoErrors reports errors from every page the test
  // has loaded so far.
  std::vector<std::string> errors;

 protected:
  // Keeps only error-level console messages, each with its source and line. Messages about
  // resources that failed to load are skipped, so a missing file such as an image named in the
  // test data does not count as a script error.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (level == ErrorMessageLevel && !message.contains("Failed to load resource"))
      errors.push_back(message.toStdString() + " (" + source.toStdString() + ":" + std::to_string(line) + ")");
  }
};

// The suite copies the real assets once into a temporary folder and writes each generated page
// beside them. Each test gets a new page carrying the recorder script, so window.app and
// window.__calls always belong to the test that is running.
class PagesInBrowser : public ::testing::Test {
 protected:
  // The Qt application has to exist before any WebEngine object is made, so it comes first.
  static void SetUpTestSuite() {
    test::application();
    // The process id in the folder name keeps parallel runs of the suite apart.
    folder_ = fs::temp_directory_path() / ("tavirel pages web " + std::to_string(::getpid()));
    // A folder left over from an earlier run with the same id would make the recursive copy throw
    // on existing files, so it is removed first.
    fs::remove_all(folder_);
    fs::copy(TAVIREL_ASSETS_DIR, folder_, fs::copy_options::recursive);
  }
  static void TearDownTestSuite() {
    // The page has already been destroyed with the last test. The short wait lets queued Qt events
    // run after the folder is gone.
    fs::remove_all(folder_);
    wait(100);
  }

  // The recorder is injected at document creation in the main world. That way window.app exists
  // before any of the page's own scripts run, and it is the same object they call. Scripts in the
  // collection stay for every later load of this page, so each show() starts with an empty
  // __calls.
  void SetUp() override {
    page_ = std::make_unique<RecordingPage>();
    QWebEngineScript rec;
    rec.setName("recorder");
    rec.setSourceCode(RecorderScript);
    rec.setInjectionPoint(QWebEngineScript::DocumentCreation);
    rec.setWorldId(QWebEngineScript::MainWorld);
    page_->scripts().insert(rec);
  }
  void TearDown() override { page_.reset(); }

  // Writes a page beside the assets and waits until its ready handlers ran.
  void show(const std::string& name, const std::string& text) {
    // The page is written inside the copied assets folder so that its relative links to scripts,
    // styles and images resolve.
    const std::string path = (folder_ / name).string();
    writeTextCRLF(path, text);
    QEventLoop loop;
    bool ok = false;
    // The handler is connected before load() so that a quick loadFinished is not missed. It
    // captures locals by reference, which is why it is disconnected before they go out of scope.
    auto c = QObject::connect(page_.get(), &QWebEnginePage::loadFinished, [&](bool r) { ok = r; loop.quit(); });
    // This is a safety timeout of 20 s. If it fires, ok stays false and the assertion below names
    // the page.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    page_->load(QUrl::fromLocalFile(QString::fromStdString(path)));
    loop.exec();
    QObject::disconnect(c);
    // A fatal assertion here only returns from show(). The calling test goes on, and the failure
    // is still recorded.
    ASSERT_TRUE(ok) << name;
    // loadFinished can come before the page's ready handlers and timers have run. This fixed wait
    // gives them time before the test looks at the page.
    wait(300);
  }
  // This spins a nested event loop instead of sleeping, so WebEngine callbacks, timers and window
  // events keep being handled while the test waits.
  static void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // runJavaScript is asynchronous, so this blocks on a local event loop until the result callback
  // quits it. If nothing comes back within 10 s, it returns an invalid QVariant, which reads as 0,
  // false or an empty string. A JavaScript array arrives as a list, and a number arrives as a
  // double.
  QVariant js(const std::string& code) {
    QEventLoop loop;
    QVariant out;
    page_->runJavaScript(QString::fromStdString(code), [&](const QVariant& v) { out = v; loop.quit(); });
    // The timer uses the loop as its context, so it is dropped when the loop goes out of scope and
    // cannot quit a later loop.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
  }
  // Runs an action and returns the calls it made.
  Json calls(const std::string& action) {
    // Clearing the record and running the action in one script means no call from an earlier step
    // can leak into this result.
    js("window.__calls = [];" + action);
    // This gives handlers that run a tick later, such as submit handlers, time to record their
    // calls.
    wait(50);
    // The record is returned as a JSON string and parsed, so it compares directly with call(). For
    // example, one click that makes one call gives [["back"]], and an action that sends nothing
    // gives an empty array.
    return Json::parse(js("JSON.stringify(window.__calls)").toString().toStdString());
  }
  // This wraps one call in the outer array, which is the shape calls() returns when exactly one
  // call was made. For example, call({"detail", "9"}) gives [["detail","9"]].
  static Json call(std::initializer_list<Json> items) { return Json::array({Json(items)}); }
  // Each recorded console error becomes a separate non-fatal failure, so every one of them is
  // shown.
  void expectNoErrors() {
    for (const auto& e : page_->errors) ADD_FAILURE() << e;
  }

  // This folder is shared by every test in the suite. It is set in SetUpTestSuite and removed in
  // TearDownTestSuite.
  static inline fs::path folder_;
  std::unique_ptr<RecordingPage> page_;
};

// This is the standard client with its welcome text replaced by HostileMarkup, for the pages that
// show that text in the welcome dialog.
Json hostileClient() {
  Json c = client();
  c["data"]["keterangan_intro"] = HostileMarkup;
  return c;
}

}  // namespace

// Checks that the form's submit handler passes both field values to app.executeLogin unchanged,
// and that the two plain links call their own methods.
TEST_F(PagesInBrowser, LoginPageSendsTheFieldValues) {
  show("login.html", loginPage(client()));
  // The password holds both quote kinds. In the JavaScript literal the single quote is escaped, so
  // the field holds p'w"x, and the recorded argument must match exactly.
  EXPECT_EQ(calls("document.querySelector('#email').value='a@b.id';"
                  "document.querySelector('#kata_sandi').value='p\\'w\"x';"
                  "document.querySelector('button[type=submit]').click();"),
            call({"executeLogin", "a@b.id", "p'w\"x"}));
  // Not an e-mail address: the browser refuses the form, nothing is sent.
  EXPECT_EQ(calls("document.querySelector('#email').value='nope';document.querySelector('button[type=submit]').click();"),
            Json::array());
  // The register link has no class of its own, so it is found by the start of its onclick
  // attribute.
  EXPECT_EQ(calls("document.querySelector('a[onclick^=\"app.registerPage\"]').click();"), call({"registerPage"}));
  EXPECT_EQ(calls("document.querySelector('.forgot-password').click();"), call({"forgotPass"}));
  expectNoErrors();
}

TEST_F(PagesInBrowser, HomePageCallsFilterAndCleanedWelcome) {
  // The apostrophe in the banner URL checks that the value survives being written into an onclick
  // handler.
  const Json banners = Json{{"data", Json::array({Json{{"img", "b.jpg"}, {"url_link", "https://lib.example/a'b"}}})}};
  // The section id and title, and one book's id and title, are the hostile values. Each must come
  // back intact as an argument.
  const Json home{{"data", Json::array({Json{{"id", "s'1"}, {"judul_section", Hostile},
                                             {"rows", Json::array({book(Hostile, Hostile), book("2", "B")})}}})}};
  show("index.html", homePage(hostileClient(), banners, home, 1));
  // The welcome dialog's markup is shown cleaned: formatting kept, the handler gone, nothing sent.
  EXPECT_EQ(js("window.__calls.length").toInt(), 0);
  // The element kept from the markup shows that formatting survives the cleaning. The next check
  // shows that the event handler does not survive.
  EXPECT_EQ(js("document.querySelector('.intro-text b').textContent").toString(), "book");
  EXPECT_FALSE(js("!!document.querySelector('.intro-text [onerror]')").toBool());
  EXPECT_TRUE(js("$('#myModal').hasClass('in')").toBool());
  // The dialog holds the focus, so Esc reaches it and closes it.
  bool focused = false;
  // The dialog takes the focus only after it opens, so the active element is polled up to 100
  // times.
  for (int i = 0; i < 100 && !focused; ++i) focused = js("document.activeElement.id").toString() == "myModal";
  EXPECT_TRUE(focused);
  // A keydown with key code 27, which is Escape, is sent to the dialog. The expression's value is
  // whether the dialog is still open.
  EXPECT_FALSE(js("$('#myModal').trigger($.Event('keydown', {which: 27})); $('#myModal').hasClass('in')").toBool());

  EXPECT_EQ(calls("document.querySelector('.list-item a').click();"), call({"detail", Hostile}));
  EXPECT_EQ(calls("document.querySelector('.link-see-all').click();"), call({"homeDetail", "s'1", Hostile}));
  EXPECT_EQ(calls("document.querySelector('.banner img[onclick]').click();"),
            call({"openBanner", "https://lib.example/a'b"}));
  // The four category links are clicked in one action, so the record must list the four calls in
  // this order.
  EXPECT_EQ(calls("document.querySelectorAll('.category-list li a')[0].click();"
                  "document.querySelectorAll('.category-list li a')[1].click();"
                  "document.querySelectorAll('.category-list li a')[2].click();"
                  "document.querySelectorAll('.category-list li a')[3].click();"),
            (Json::array({Json::array({"topChart"}), Json::array({"lastRead"}), Json::array({"lastView"}),
                          Json::array({"loadKategori"})})));
  EXPECT_EQ(calls("document.querySelector('#loadMore').click();"), call({"loadMore"}));
  // The first item of the account list is the account page and the second is logout.
  EXPECT_EQ(calls("document.querySelectorAll('.login-list .list-item')[0].click();"
                  "document.querySelectorAll('.login-list .list-item')[1].click();"),
            (Json::array({Json::array({"account"}), Json::array({"logout"})})));
  // The filter menu changes the concept the search sends.
  EXPECT_EQ(calls("$('#keyword').val(\"it's\");$('.search-panel .dropdown-menu a[href=\"#contains\"]').click();"
                  "$('#submitSearch').submit();"),
            call({"searching", "it's", "Penulis"}));
  // The keyword typed in the step before is still in the field, because calls() resets only the
  // record and not the page. Here the search glyph sends the search instead of the form.
  EXPECT_EQ(calls("$('.search-panel .dropdown-menu a[href=\"#less_than\"]').click();$('.icon-search').click();"),
            call({"searching", "it's", "Kalimat"}));
  // Shows that the carousel script actually ran on the section rows.
  EXPECT_EQ(js("$('.multiple-items').hasClass('slick-initialized')").toBool(), true);
  expectNoErrors();
}

// The banners turn while the page is seen and stop while it is hidden, or
// when nobody has touched the window for a while; a touch starts them again.
TEST_F(PagesInBrowser, HomeBannersPauseWhileThePageIsHiddenOrIdle) {
  // Two banners give the carousel something to turn between.
  const Json banners = Json{{"data", Json::array({Json{{"img", "a.jpg"}, {"url_link", "https://lib.example/a"}},
                                                 Json{{"img", "b.jpg"}, {"url_link", "https://lib.example/b"}}})}};
  const Json home{{"data", Json::array({Json{{"id", "1"}, {"judul_section", "S"}, {"rows", Json::array({book("1", "A")})}}})}};
  // Shown in a view, as a pane shows it.
  QWebEngineView view;
  // The view only shows the fixture's page. It is detached again at the end of the test, so the
  // page is not destroyed with the view.
  view.setPage(page_.get());
  view.resize(800, 600);
  // The page has to be shown in a window to be visible to its own scripts. Without this, the
  // banners would start paused and the first assertion would fail.
  view.show();
  show("index.html", homePage(client(), banners, home, 1));
  // The paused flag is read straight from the banner carousel's own slick object.
  const std::string paused = "$('.banner').slick('getSlick').paused === true";
  // Polls up to 200 times, 50 ms apart, and returns whether the paused state reached the wanted
  // value. A state that never changes gives false after about ten seconds.
  const auto becomes = [&](bool want) {
    for (int i = 0; i < 200; ++i) {
      if (js(paused).toBool() == want) return true;
      wait(50);
    }
    return false;
  };
  // If this fails, the page's visibility state is printed, because a hidden page is the usual
  // reason the banners start paused.
  ASSERT_FALSE(js(paused).toBool()) << js("document.visibilityState").toString().toStdString();
  // Hiding the view makes the document hidden, which the page answers by pausing.
  view.hide();
  EXPECT_TRUE(becomes(true));
  view.show();
  EXPECT_TRUE(becomes(false));
  // Idle: the check that runs every few seconds finds nobody there.
  js("bannerIdleMs = 0; true");
  EXPECT_TRUE(becomes(true));
  // The idle limit is put back first, so the mouse move counts as a touch and is not judged idle
  // again at once. The check that follows reads the state straight away, with no polling.
  js("bannerIdleMs = 30000; $(document).trigger('mousemove'); true");
  EXPECT_FALSE(js(paused).toBool());
  expectNoErrors();
  view.setPage(nullptr);  // the page is the fixture's
}

TEST_F(PagesInBrowser, LoadMoreAddsTheSectionsToTheShownHomePageSetUpLikeTheWrittenOnes) {
  // Eight books per section means more than one row of cards, so the carousel makes copies and has
  // somewhere to turn to.
  auto sectionOf = [](const std::string& id, const std::string& title) {
    Json rows = Json::array();
    for (int i = 1; i <= 8; ++i) rows.push_back(book(id + "-" + std::to_string(i), "Buku " + std::to_string(i)));
    return Json{{"id", id}, {"judul_section", title}, {"rows", rows}};
  };
  // In a window of a member's size, so that the carousels have real widths to compare.
  QWebEngineView view;
  view.setPage(page_.get());
  view.resize(1400, 900);
  view.show();
  // There are no banners, and one section is written into the file. The appended sections are then
  // compared with this one.
  show("index.html", homePage(client(), Json{{"data", Json::array()}},
                              Json{{"data", Json::array({sectionOf("1", "Satu")})}}, 2));
  // A global set now would be lost if the page were loaded again. Finding it afterwards shows that
  // the page was only grown.
  js("window.shownOnce = 1; true");
  const Json more{{"data", Json::array({sectionOf("2", Hostile), sectionOf("3", "Tiga")})}};
  // Runs the same script the client would run on the shown page, with one hostile title among the
  // new sections.
  js(homeAppendScript(more));
  wait(300);
  // The same page, grown: nothing was loaded again.
  EXPECT_EQ(js("window.shownOnce").toInt(), 1);
  // One section was written into the file and two were appended, in that order.
  EXPECT_EQ(js("document.querySelectorAll('#myBooks > .section-item').length").toInt(), 3);
  EXPECT_EQ(js("Array.prototype.map.call(document.querySelectorAll('.title-section'), function (h) {"
               " return h.textContent; }).join('|')")
                .toString()
                .toStdString(),
            "Satu|" + Hostile + "|Tiga");
  // Before the marker, as in the file.
  EXPECT_TRUE(js("var l = document.getElementById('myBooks').lastChild;"
                 "while (l && l.nodeType === 3) l = l.previousSibling;"
                 "l.nodeType === 8 && l.nodeValue === 'KONTEN'")
                  .toBool());
  // Carousels, ratings and copies made exactly as for the section the page
  // was written with, down to the sizes, places and display of every part
  // (where the image loader stands with each cover aside).
  const std::string shape =
      "Array.prototype.map.call(document.querySelectorAll('#myBooks > .section-item'), function (s) {"
      " return Array.prototype.map.call(s.querySelectorAll('.multiple-items *'), function (e) {"
      "  return e.tagName + '.' + e.className.replace(/ (entered|loading|loaded|error)\\b/g, '') + '{' +"
      "   e.style.cssText.replace(/display:[^;]*;? ?/, '') +"
      "   ' shown as ' + getComputedStyle(e).display + '}'; }).join(' '); })";
  // Each section becomes one string that lists every part of its carousel with its tag, classes,
  // inline style and computed display. The lazy-loading state classes and the inline display are
  // removed first, so differences in load timing do not count.
  const QStringList shapes = js(shape).toStringList();
  ASSERT_EQ(shapes.size(), 3);
  EXPECT_TRUE(js("$('.multiple-items').filter('.slick-initialized').length === 3").toBool());
  // These three checks make sure the reference string really holds copies, ratings and positioned
  // slides, so the equality checks below cannot pass on empty structures.
  EXPECT_TRUE(shapes[0].contains(QStringLiteral("slick-cloned")));
  EXPECT_TRUE(shapes[0].contains(QStringLiteral("rating-container")));
  EXPECT_TRUE(shapes[0].contains(QStringLiteral(" left: -")));
  EXPECT_EQ(shapes[1].toStdString(), shapes[0].toStdString());
  EXPECT_EQ(shapes[2].toStdString(), shapes[0].toStdString());
  // The new cards and links call the client like the others.
  EXPECT_EQ(calls("document.querySelectorAll('.link-see-all')[1].click();"), call({"homeDetail", "2", Hostile}));
  // The third section's current slide starts at its first card, so the click asks for book 3-1.
  EXPECT_EQ(calls("document.querySelector('.section-item:nth-child(3) .slick-current .list-item a').click();"),
            call({"detail", "3-1"}));
  // The new carousels turn with their arrows.
  js("$('.section-item:nth-child(3) .slick-next').click(); true");
  wait(800);
  // One press of the arrow moves the current slide from 0 to 6, a whole row of six cards.
  EXPECT_EQ(js("$('.section-item:nth-child(3) .multiple-items').slick('slickCurrentSlide')").toInt(), 6);
  // Images still come in lazily in the new sections.
  EXPECT_TRUE(js("document.querySelectorAll('.section-item:nth-child(3) img.lazyload').length > 0").toBool());
  expectNoErrors();

  // A page that has no sections to add to is loaded again, as before.
  show("login.html", loginPage(client()));
  // On the login page there is no section list, so the append script must fall back to loading the
  // page again. That reload clears this marker.
  js("window.shownOnce = 1; true");
  js(homeAppendScript(more));
  // Polls up to 100 times, 100 ms apart, until the reload has removed the marker.
  for (int i = 0; i < 100 && js("window.shownOnce === 1").toBool(); ++i) wait(100);
  EXPECT_FALSE(js("window.shownOnce === 1").toBool());
  // The reload shows the login page again, with its form.
  EXPECT_TRUE(js("!!document.getElementById('login_form')").toBool());
}

TEST_F(PagesInBrowser, HomeSectionsFarBelowTheWindowAreSetUpWhenTheyComeNear) {
  // Eight cards per section, so each carousel can make copies and turn.
  auto sectionOf = [](int n) {
    Json rows = Json::array();
    for (int i = 1; i <= 8; ++i) rows.push_back(book(std::to_string(n) + "-" + std::to_string(i), "Buku"));
    return Json{{"id", std::to_string(n)}, {"judul_section", "S" + std::to_string(n)}, {"rows", rows}};
  };
  Json sections = Json::array();
  // Twelve sections are enough to reach well below a 700-pixel window, so the last ones start out
  // of sight.
  for (int n = 1; n <= 12; ++n) sections.push_back(sectionOf(n));
  QWebEngineView view;
  view.setPage(page_.get());
  view.resize(1200, 700);
  view.show();
  show("index.html", homePage(client(), Json{{"data", Json::array()}}, Json{{"data", sections}}, 2));
  // Gives one digit per section: the number of set-up carousels in it, 0 or 1. For example,
  // 110000000000 means that only the first two sections are made.
  const std::string ready = "$('#myBooks > .section-item').map(function () {"
                            " return $(this).find('.slick-initialized').length; }).get().join('')";
  const std::string shown = js(ready).toString().toStdString();
  ASSERT_EQ(shown.size(), 12u);
  // The first sections are made at once, the last ones are not made yet.
  EXPECT_EQ(shown.substr(0, 2), "11");
  EXPECT_EQ(shown.substr(9), "000");
  // A section not made yet already stands as it will: same height, six cards
  // in the row, no number box where the stars go, and its cards work.
  EXPECT_TRUE(js("var s = $('#myBooks > .section-item'); s.first().outerHeight() === s.last().outerHeight()").toBool());
  // The card width times six must be within 6 pixels of the row's width, and the seventh card must
  // sit on the same line as the first. Together these show that six cards are in view and the row
  // does not wrap.
  EXPECT_TRUE(js("var c = $('#myBooks > .section-item').last().find('.list-item-wrap');"
                 "Math.abs(c.eq(0).outerWidth() * 6 - c.parent().width()) < 6 && c.eq(6).offset().top === c.eq(0).offset().top")
                  .toBool());
  // In a section not made yet, the rating element keeps its space but is not seen.
  EXPECT_EQ(js("getComputedStyle($('#myBooks > .section-item').last().find('.rating-detail')[0]).visibility").toString(),
            "hidden");
  // The cards of a section that is not made yet must already call the client.
  EXPECT_EQ(calls("document.querySelector('#myBooks > .section-item:last-of-type .list-item a').click();"),
            call({"detail", "12-1"}));

  // Scrolled to: made like the others, copies, stars and turning included.
  js("window.scrollTo(0, document.body.scrollHeight); true");
  // Polls up to 50 times, 100 ms apart, while the last section still shows 0, giving the near-view
  // setup time to run after the scroll.
  for (int i = 0; i < 50 && js(ready).toString().endsWith(QLatin1String("0")); ++i) wait(100);
  // The last two sections must now show 1, just as the first ones did.
  EXPECT_EQ(js(ready).toString().toStdString().substr(10), "11");
  // A made section must have carousel copies and one rating widget for each rating element.
  EXPECT_TRUE(js("var s = $('#myBooks > .section-item').last();"
                 "s.find('.slick-cloned').length > 0 && s.find('.rating-container').length === s.find('.rating-detail').length")
                  .toBool());
  js("$('#myBooks > .section-item').last().find('.slick-next').click(); true");
  wait(800);
  EXPECT_EQ(js("$('#myBooks > .section-item').last().find('.multiple-items').slick('slickCurrentSlide')").toInt(), 6);
  // Setting up the section must not change its height.
  EXPECT_TRUE(js("var s = $('#myBooks > .section-item'); s.first().outerHeight() === s.last().outerHeight()").toBool());
  // The tracks move by their left edge: none is a layer of its own, which the
  // engine would paint and keep far beyond the slides it shows.
  EXPECT_TRUE(js("$('.slick-track, .slick-list').length > 0 && $('.slick-track, .slick-list').toArray().every("
                 "function (e) { return getComputedStyle(e).transform === 'none'; })")
                  .toBool());
  expectNoErrors();
}

// Checks the category listing and the category grid, including the grid being swapped for another
// department.
TEST_F(PagesInBrowser, ListingAndCategoryPages) {
  // The book id and the category title are both hostile. The id must come back as the call's
  // argument, and the title must show as text.
  show("category_detail.html", bookListPage(BookList::Category, Json{{"data", Json::array({book(Hostile, "A")})}}, Hostile));
  EXPECT_EQ(calls("document.querySelector('.list-item a').click();"), call({"detailFromCategory", Hostile}));
  // The first breadcrumb link goes back, and the second goes back to the categories.
  EXPECT_EQ(calls("document.querySelectorAll('.breadcrumb a')[0].click();document.querySelectorAll('.breadcrumb a')[1].click();"),
            (Json::array({Json::array({"back"}), Json::array({"backKategori"})})));
  EXPECT_EQ(js("document.querySelector('.title-section').textContent").toString().toStdString(), Hostile);
  expectNoErrors();

  // The names hold ampersands, apostrophes and double quotes, which checks that each is carried
  // through handlers and text without breaking them.
  const Json cat = Json::parse(R"({"data_departemen":[
    {"id_departemen":"4","nama_departemen":"Umum","total_kategori":1,"data_kategori":[
      {"id_kategori":"12","nama_kategori":"Novel & 'Roman'","data_sub_kategori":[{"id_sub_kategori":"13","nama_sub_kategori":"Horor"}]}]},
    {"id_departemen":"5","nama_departemen":"Anak's","total_kategori":1,"data_kategori":[
      {"id_kategori":"22","nama_kategori":"Dongeng","data_sub_kategori":[{"id_sub_kategori":"23","nama_sub_kategori":"Fabel \"x\""}]}]}]})");
  show("category.html", categoryPage(cat));
  // The call carries the category id, "1", the department id and the name exactly as given.
  EXPECT_EQ(calls("document.querySelector('.category-box h3 a').click();"),
            call({"kategoriKonten", "12", "1", "4", "Novel & 'Roman'"}));
  EXPECT_EQ(calls("document.querySelector('.category-box li a').click();"), call({"subKategoriKonten", "13", "1", "4", "Horor"}));
  // Changing the select sends the chosen department's id together with its name.
  EXPECT_EQ(calls("$('.select-category').val('5').trigger('change');"), call({"changeDept", "5", "Anak's"}));
  // The grid swap shows the chosen department, with working calls.
  js(*deptScript(cat, "5"));
  // After the swap, the first box belongs to department 5.
  EXPECT_EQ(js("document.querySelector('.category-box h3 a').textContent").toString(), "Dongeng");
  EXPECT_EQ(calls("document.querySelector('.category-box li a').click();"),
            call({"subKategoriKonten", "23", "1", "5", "Fabel \"x\""}));
  // For a department id that is not in the data, the swap leaves no boxes.
  js(*deptScript(cat, "missing"));
  EXPECT_EQ(js("document.querySelectorAll('.category-box').length").toInt(), 0);
  expectNoErrors();
}

// Checks that the chart and detail pages show the service's text without running any markup in it,
// while their buttons still call the client.
TEST_F(PagesInBrowser, ChartAndDetailPagesNeverRunServiceMarkup) {
  const Json chart{{"total", 1}, {"data", Json::array({chartBook(Hostile, Hostile)})}};
  show("topChart.html", chartPage(ChartKind::TopChart, client(), chart, 1));
  // Loading the page must not have made any call, so no handler in the service's markup ran.
  EXPECT_EQ(js("window.__calls.length").toInt(), 0);
  EXPECT_EQ(js("document.querySelector('.more b').textContent").toString(), "book");
  EXPECT_EQ(calls("document.querySelector('.title-books a').click();"), call({"detailFromChart", Hostile}));
  EXPECT_EQ(calls("document.querySelector('.btn-baca').click();"), call({"bacaSection", Hostile}));
  // The page was written as page 1, so the button asks for page 2.
  EXPECT_EQ(calls("document.querySelector('#loadMore').click();"), call({"loadMoreChart", 2}));
  EXPECT_EQ(calls("document.querySelector('.breadcrumb a').click();"), call({"back"}));
  expectNoErrors();

  // The synopsis adds a javascript: link to the hostile markup.
  const Json detail{{"data", {{"id", Hostile}, {"judul", Hostile}, {"sinopsis", HostileMarkup + "<a href=\"javascript:app.logout()\">x</a>"}}}};
  show("detail.html", detailPage(client(), detail, "homeSection"));
  EXPECT_EQ(js("window.__calls.length").toInt(), 0);
  // Clicking the link from the synopsis must send nothing.
  EXPECT_EQ(calls("document.querySelector('.desc-detail a').click();"), Json::array());
  EXPECT_EQ(calls("document.querySelector('.btn-baca').click();"), call({"baca", Hostile}));
  EXPECT_EQ(calls("document.querySelectorAll('.breadcrumb a')[1].click();"), call({"backToSection"}));
  expectNoErrors();
}

TEST_F(PagesInBrowser, ChartLoadMoreAddsTheRowsToTheShownPageSetUpLikeTheWrittenOnes) {
  // The chart reports 3 rows in total but carries only the first one.
  show("topChart.html", chartPage(ChartKind::TopChart, client(), Json{{"total", 3}, {"data", Json::array({chartBook("1", "A")})}}, 1));
  js("window.shownOnce = 1; window.scrollTo(0, 40); true");
  // Appends page 2 with two more rows, one of them hostile.
  js(chartAppendScript(ChartKind::TopChart, Json{{"data", Json::array({chartBook(Hostile, Hostile), chartBook("3", "C")})}}, 2));
  wait(200);
  // The same page, grown: nothing was loaded again.
  EXPECT_EQ(js("window.shownOnce").toInt(), 1);
  // The single written row plus the two appended rows make three.
  EXPECT_EQ(js("document.querySelectorAll('#listChart > .list-chart-row').length").toInt(), 3);
  // Before the marker, as in the file.
  EXPECT_TRUE(js("var l = document.getElementById('listChart').lastChild;"
                 "while (l && l.nodeType === 3) l = l.previousSibling;"
                 "l.nodeType === 8 && l.nodeValue === 'LAST'")
                  .toBool());
  // Set up as the written rows: ratings made, the service's markup cleaned.
  EXPECT_EQ(js("document.querySelectorAll('#listChart .rating-container').length").toInt(), 3);
  // No element may still carry the attribute that marks markup waiting to be cleaned.
  EXPECT_EQ(js("document.querySelectorAll('[data-safe-html]').length").toInt(), 0);
  // Every row, written or appended, shows the cleaned text with its formatting.
  EXPECT_EQ(js("document.querySelectorAll('.more b').length").toInt(), 3);
  EXPECT_EQ(js("document.querySelectorAll('#listChart img[onerror]').length").toInt(), 0);
  // The new rows call the client, and the button asks for the page after.
  EXPECT_EQ(calls("document.querySelectorAll('.title-books a')[1].click();"), call({"detailFromChart", Hostile}));
  // After page 2 has been appended, the button asks for page 3.
  EXPECT_EQ(calls("document.querySelector('#loadMore').click();"), call({"loadMoreChart", 3}));
  // Appending must not add a second load-more button.
  EXPECT_EQ(js("document.querySelectorAll('#loadMore').length").toInt(), 1);
  expectNoErrors();

  // A page that has no chart list is loaded again, as before.
  show("login.html", loginPage(client()));
  // As with the home page, an append on a page without a chart list must load that page again.
  js("window.shownOnce = 1; true");
  js(chartAppendScript(ChartKind::TopChart, Json{{"data", Json::array({chartBook("4", "D")})}}, 2));
  for (int i = 0; i < 100 && js("window.shownOnce === 1").toBool(); ++i) wait(100);
  EXPECT_FALSE(js("window.shownOnce === 1").toBool());
}

// Checks the search results and the sentence-search results: the kept keyword, the page links, the
// filter and the result links.
TEST_F(PagesInBrowser, SearchPagesNumbersAndFilter) {
  const Json found{{"total_rows", 25}, {"data", Json::array({book("9", "T")})}};
  show("search_result.html", searchPage(client(), found, 1, Hostile, "ISBN"));
  // The expected field value is the hostile keyword with its first line break taken out and line2
  // following it, which is what a single-line field holds.
  EXPECT_EQ(js("document.querySelector('#keyword').value").toString().toStdString(), Hostile.substr(0, Hostile.find('\n')) + "line2");
  // The link at index 1 asks for page 2 with the full keyword and the ISBN concept.
  EXPECT_EQ(calls("document.querySelectorAll('.pagination a')[1].click();"), call({"searchResult", Hostile, "ISBN", 2}));
  EXPECT_EQ(calls("document.querySelector('.list-item a').click();"), call({"detailFromSearch", "9"}));
  // The filter choice its_equal makes the search send Penerbit.
  EXPECT_EQ(calls("$('#keyword').val('x');$('.search-panel .dropdown-menu a[href=\"#its_equal\"]').click();$('#submitSearch').submit();"),
            call({"searching", "x", "Penerbit"}));
  expectNoErrors();

  const Json hits{{"total_rows", 11},
                  {"data", Json::array({Json{{"id", "5"}, {"judul", "J"}, {"halaman", "3"}, {"hal_idx", "2"},
                                             {"hal_txt", HostileMarkup}}})}};
  // This result page is shown as page 2 of the sentence search for "kata".
  show("search_kalimat_result.html", searchKalimatPage(client(), hits, 2, "kata"));
  EXPECT_EQ(js("window.__calls.length").toInt(), 0);
  // The read button sends the book id and the hal_idx value.
  EXPECT_EQ(calls("document.querySelector('.btn-primary').click();"), call({"bacaKalimat", "5", "2"}));
  EXPECT_EQ(calls("document.querySelector('.title-books a').click();"), call({"detailFromSearch", "5"}));
  // The first page link that has a handler leads to page 1.
  EXPECT_EQ(calls("document.querySelector('.pagination a[onclick]').click();"), call({"searchResult", "kata", "Kalimat", 1}));
  // Submitting keeps the Kalimat concept the page was written with.
  EXPECT_EQ(calls("$('#submitSearch').submit();"), call({"searching", "kata", "Kalimat"}));
  expectNoErrors();
}

// In a real pane with real keys: the welcome dialog holds the focus and Esc
// closes it; Tab then shows where the focus is; and every control the page's
// scripts leave on the screen has a name a screen reader can say.
TEST_F(PagesInBrowser, InARealPaneEscClosesTheWelcomeDialogAndTheKeyboardFocusIsSeen) {
  // Two banners give the carousel one shown slide and one that is not shown.
  const Json banners = Json{{"data", Json::array({Json{{"img", "b.jpg"}, {"url_link", "https://lib.example/a"}},
                                                  Json{{"img", "c.jpg"}, {"url_link", "https://lib.example/b"}}})}};
  // Seven books make a row with arrows, dots and ratings for the accessibility check at the end.
  const Json home{{"data", Json::array({Json{{"id", "1"}, {"judul_section", "Baru"},
                                             {"rows", Json::array({book("1", "A"), book("2", "B"), book("3", "C"),
                                                                   book("4", "D"), book("5", "E"), book("6", "F"),
                                                                   book("7", "G")})}}})}};
  // The page is written directly instead of through show(), because it is loaded by a BrowserPane
  // with its own profile rather than by the fixture's page.
  const std::string path = (folder_ / "index.html").string();
  writeTextCRLF(path, homePage(client(), banners, home, 1));
  const QString folder = QString::fromStdString(folder_.string());
  // Declared before the pane, so the profile outlives it: locals are destroyed in reverse order,
  // and the pane is also reset explicitly at the end.
  std::unique_ptr<QWebEngineProfile> profile(BrowserPane::createProfile(folder, nullptr));
  std::vector<std::string> sent;
  // Only the names of the messages the pane passes on are kept. The Enter checks compare them.
  auto pane = std::make_unique<BrowserPane>(Pane::Chromium1, profile.get(), folder,
                                            [&](Pane, const ProcessMessage& m) { sent.push_back(m.name); }, nullptr);
  pane->resize(1200, 800);
  pane->show();
  // The pane has to be the active window, with the focus, for synthesised key presses to reach the
  // page.
  QApplication::setActiveWindow(pane.get());
  pane->setFocus();
  pane->loadLocalFile(QString::fromStdString(path));
  // Works like the fixture's js(), but on the pane's own page.
  auto run = [&](const std::string& code) {
    QEventLoop loop;
    QVariant out;
    pane->page()->runJavaScript(QString::fromStdString(code), [&](const QVariant& v) {
      out = v;
      loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
  };
  // Waits up to 30 s, long enough to cover the load and the dialog taking the focus.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run("document.activeElement ? document.activeElement.id : ''").toString() == "myModal"; }, 30000));
  // Keys go to the pane's focus proxy when it has one, since that widget is what receives keyboard
  // input.
  QWidget* keys = pane->focusProxy() ? pane->focusProxy() : pane.get();
  QTest::keyClick(keys, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !run("$('#myModal').is(':visible')").toBool(); }, 10000));

  // Back from where the dialog was, to the nearest plain link (the theme
  // takes the outline off links that have the focus).
  bool onLink = false;
  // Presses Shift+Tab up to 15 times, giving each press 300 ms, until the focus lands on a link
  // that is not a button.
  for (int i = 0; i < 15 && !onLink; ++i) {
    QTest::keyClick(keys, Qt::Key_Tab, Qt::ShiftModifier);
    onLink = QTest::qWaitFor([&] { return run("document.activeElement.matches('a:not(.btn)')").toBool(); }, 300);
  }
  ASSERT_TRUE(onLink);
  // Collects the outline style and width of the focused link, with the start of its markup added
  // to make a failure easier to read.
  const QString outline = run("(function () { var s = getComputedStyle(document.activeElement);"
                              " return s.outlineStyle + ' ' + s.outlineWidth + ' ' +"
                              " document.activeElement.outerHTML.slice(0, 80); })()")
                              .toString();
  EXPECT_FALSE(outline.startsWith("none")) << outline.toStdString();
  // The second word of the string is the outline width, and it must not be zero.
  EXPECT_NE(outline.section(' ', 1), "0px") << outline.toStdString();

  // One banner at a time is a tab stop: the one shown.
  EXPECT_EQ(run("$('.banner [role=link][tabindex=0]').length").toInt(), 1);
  EXPECT_EQ(run("$('.banner .slick-current [role=link][tabindex=0]').length").toInt(), 1);

  // A banner and the search glyph are pressed with Enter as with a click.
  struct Press {
    const char* target;
    const char* message;
  };
  // Sends Enter to a banner and to the search glyph. Each press must send exactly the one message
  // a click sends.
  for (const Press& p : {Press{".banner .slick-current img[role=link]", "openBanner"},
                         Press{".icon-search[role=button]", "searching"}}) {
    SCOPED_TRACE(p.target);
    sent.clear();
    // A keyword is set first so that the search has something to send.
    run("$('#keyword').val('abc'); document.querySelector('" + std::string(p.target) + "').focus();");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return run("document.activeElement.matches('" + std::string(p.target) + "')").toBool(); }, 3000));
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sent.empty(); }, 10000));
    EXPECT_EQ(sent, std::vector<std::string>{p.message});
  }

  // The account menu opens while the keyboard is on it, and Tab goes into it.
  run("document.querySelector('.login-wrap > a').focus();");
  // Focusing the account link alone must open its menu.
  EXPECT_TRUE(QTest::qWaitFor([&] { return run("$('.login-inner').is(':visible')").toBool(); }, 3000));
  QTest::keyClick(keys, Qt::Key_Tab);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return run("document.activeElement.textContent === 'Pengaturan Akun'").toBool(); }, 3000));
  // The menu stays open while the focus is inside it.
  EXPECT_TRUE(run("$('.login-inner').is(':visible')").toBool());

  // What the scripts built too (carousel arrows and dots, stars): every shown
  // control is named.
  const QString unnamed = run(R"js((function () {
      var out = [];
      document.querySelectorAll('a, button, [role="button"], [role="link"], [onclick]').forEach(function (e) {
        if (!e.offsetParent || e.closest('[aria-hidden="true"]')) return;
        var name = e.getAttribute('aria-label') || e.textContent || '';
        e.querySelectorAll('img[alt]').forEach(function (i) { name += ' ' + i.alt; });
        if (e.tagName === 'IMG') name += ' ' + (e.alt || '');
        if (!/[A-Za-z0-9]/.test(name)) out.push(e.outerHTML.slice(0, 120));
      });
      return out.join('\n');
    })())js")
                              .toString();
  // Each unnamed, visible control is listed in the failure message, up to 120 characters of its
  // markup.
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.toStdString();
  // The pane is destroyed here, before the profile it uses.
  pane.reset();
}

// On each page, the stock script must change the numbers only for book 1, to 0 of 5, and leave
// every other book with the numbers it was written with.
TEST_F(PagesInBrowser, TheStockScriptChangesTheBooksNumbersOnEveryPageAndNothingElse) {
  // The same script is run on every page that follows.
  const std::string script = stockScript("1", "0", "5");
  const auto stockTexts = [&](const std::string& selector) {
    return js("Array.prototype.map.call(document.querySelectorAll('" + selector +
              "'), function (e) { return e.textContent; })")
        .toStringList();
  };
  // For book 1, which the script names, the written stock of 2 becomes 0.
  show("detail.html", detailPage(client(), Json{{"data", {{"id", "1"}, {"judul", "Satu"}, {"stok", "2"}, {"qty", "5"}}}},
                                 "home"));
  js(script);
  EXPECT_EQ(stockTexts("table tr:last-child td:last-child"), QStringList{": 0/5"});
  // Book 2 is not named by the script, so it keeps its 2 of 5.
  show("detail.html", detailPage(client(), Json{{"data", {{"id", "2"}, {"judul", "Dua"}, {"stok", "2"}, {"qty", "5"}}}},
                                 "home"));
  js(script);
  EXPECT_EQ(stockTexts("table tr:last-child td:last-child"), QStringList{": 2/5"});

  show("index_detail.html",
       bookListPage(BookList::Section, Json{{"data", Json::array({book("1", "Satu"), book("2", "Dua")})}}, "Terbaru"));
  js(script);
  // On the list page only the first card changes, and each line keeps its own label spacing.
  EXPECT_EQ(stockTexts(".list-item h4.author:nth-of-type(2)"), (QStringList{"Stok : 0/5", "Stok : 2/5"}));

  show("topChart.html", chartPage(ChartKind::TopChart, client(),
                                  Json{{"total", 2}, {"data", Json::array({chartBook("1", "Satu"), chartBook("2", "Dua")})}},
                                  1));
  js(script);
  // The chart rows use the label without a space before the colon.
  EXPECT_EQ(stockTexts("p.txt16"), (QStringList{"Stok: 0/5", "Stok: 2/5"}));
  expectNoErrors();
}
