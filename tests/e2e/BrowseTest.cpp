// Signing in and browsing the catalogue through the pages.
#include <QRegularExpression>
#include <QUrl>

#include "Catalogue.h"
#include "ClientFixture.h"
#include "MessageDispatcher.h"

namespace e2e {
namespace {

using tavirel::DialogKind;

// Uses ClientTest as it is, so each test starts with a fresh demo service and a client at its
// login page.
class SignInTest : public ClientTest {};

TEST_F(SignInTest, RefusedSignInShowsTheServiceMessageThenTheDemoMemberReachesHome) {
  // GoogleTest evaluates the message after << only when the expectation fails, so front() is
  // reached only when some dialog exists. Before any sign-in, no dialog may have been shown and
  // the header panel stays hidden.
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;
  EXPECT_TRUE(main().PanelHeader->isHidden());

  // The refused attempt: the service's own message has to come back as a Warning dialog and leave
  // the client on the login page.
  submitLogin(QStringLiteral("demo@tavirel.id"), QStringLiteral("salah123"));
  const int refused = waitDialog("Email atau password salah");
  ASSERT_GE(refused, 0);
  EXPECT_EQ(dialogs_.shown[refused].kind, DialogKind::Warning);
  ASSERT_TRUE(waitLoginPage());
  // A refused sign-in must not show the header panel that the home page uses.
  EXPECT_TRUE(main().PanelHeader->isHidden());

  // Cleared so the emptiness check after the good sign-in sees only the dialogs from that sign-in.
  dialogs_.shown.clear();
  signInDemo();
  // The home page lives in pane Chromium1, the same pane as the login page.
  EXPECT_TRUE(inFront(Pane::Chromium1));
  EXPECT_FALSE(main().PanelHeader->isHidden());
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;
  // Every banner of the service (the carousel's copies aside), and the first page of sections with their books.
  EXPECT_EQ(js(Pane::Chromium1, QStringLiteral("[].slice.call(document.querySelectorAll('.banner img'))"
                                            ".filter(function(i){return !i.closest('.slick-cloned');}).length")).toInt(),
            static_cast<int>(demo::Catalogue::instance().banners.size()));
  // At first the home page shows exactly one page of sections; the rest come through the load-more
  // button tested below.
  EXPECT_EQ(js(Pane::Chromium1, QStringLiteral("document.querySelectorAll('.section-item').length")).toInt(),
            demo::kPageSize);
  // The books inside the sections outnumber the sections, so at least one section holds more than
  // one book.
  EXPECT_GT(js(Pane::Chromium1, QStringLiteral("document.querySelectorAll('.section-item .list-item').length")).toInt(),
            demo::kPageSize);
}

// Adds helpers over ClientTest for the header search, the service's request count and jQuery
// visibility.
class BrowseTest : public ClientTest {
 protected:
  // Chooses an entry of the header's search menu, types and submits.
  void search(Pane pane, const QString& menuEntry, const QString& keyword) {
    // The script looks for a link in the search menu whose text equals menuEntry exactly, clicks
    // it to choose the field, fills #keyword and clicks the search icon. It returns false when no
    // link matches, so the assertion below can name the missing entry.
    const QString s = QStringLiteral(
                          "(function(){var a=[].slice.call(document.querySelectorAll('.search-panel .dropdown-menu a'))"
                          ".filter(function(x){return x.textContent==='%1';})[0];if(!a)return false;a.click();"
                          "document.getElementById('keyword').value='%2';"
                          "document.querySelector('.icon-search').click();return true;})()")
                          .arg(menuEntry, keyword);
    ASSERT_TRUE(js(pane, s).toBool()) << "no search menu entry " << menuEntry.toStdString();
  }
  // Requests the service has had on its protocol endpoints.
  int apiRequests() {
    // Sums the count of each key in last_requests that begins with /api/. rfind at position 0 is a
    // prefix test, and an entry without a count adds 0. For example, /api/a with count 3 and
    // /index.html with count 2 give 3.
    int n = 0;
    const demo::Json state = service().stateJson();
    for (auto it = state["last_requests"].begin(); it != state["last_requests"].end(); ++it)
      if (it.key().rfind("/api/", 0) == 0) n += it.value().value("count", 0);
    return n;
  }
  bool hidden(Pane pane, const QString& selector) {
    // Uses the page's jQuery. is() on a selector that matches nothing gives false, so a missing
    // element does not count as hidden.
    return js(pane, QStringLiteral("$('%1').is(':hidden')").arg(selector)).toBool();
  }
};

TEST_F(BrowseTest, LoadMoreSectionsCategoriesDetailChartsSearchesAndSignOut) {
  // Walks the signed-in client in one run, so each step starts from the pane that the previous
  // step left in front.
  signInDemo();

  // "Selebihnya" until every section is shown and the button hides.
  const int total = static_cast<int>(demo::Catalogue::instance().sections.size());
  int shown = count(Pane::Chromium1, QStringLiteral(".section-item"));
  ASSERT_EQ(shown, demo::kPageSize);
  // Capped at 10 rounds so a button that stops adding sections cannot loop forever; each round
  // expects one more page of sections, up to the total.
  for (int round = 0; shown < total && round < 10; ++round) {
    ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral("#loadMore")));
    const int expected = std::min(shown + demo::kPageSize, total);
    // The button must stay visible while sections remain and hide on the last page. With a page
    // size of 5 and 12 sections, the counts go 5, then 10 (button visible), then 12 (button
    // hidden).
    const QString more = expected < total ? QStringLiteral(":visible") : QStringLiteral(":hidden");
    // The count and the button state are waited on together, so neither one alone can satisfy the
    // wait.
    ASSERT_TRUE(waitPage(Pane::Chromium1, QStringLiteral("index.html"),
                         QStringLiteral("document.querySelectorAll('.section-item').length===%1 && $('#btnMore').is('%2')")
                             .arg(expected)
                             .arg(more)))
        << "after load more " << round + 1;
    shown = expected;
  }
  // Fails when ten rounds were not enough to show every section.
  EXPECT_EQ(shown, total);
  EXPECT_TRUE(hidden(Pane::Chromium1, QStringLiteral("#btnMore")));

  // A section's list, and back to the home page as it was left.
  js(Pane::Chromium1, QStringLiteral("window.e2eMark = 42; true"));
  // The mark set on window just before this survives only if the home page is not reloaded.
  // firstSection is the title of the first section, whose see-all link is the first match clicked
  // next.
  const QString firstSection = js(Pane::Chromium1, QStringLiteral("document.querySelector('.title-section').textContent")).toString();
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral(".link-see-all")));
  // A section's list opens in pane Chromium2 and must carry the same title as the section that was
  // clicked.
  ASSERT_TRUE(waitFront(Pane::Chromium2));
  ASSERT_TRUE(waitPage(Pane::Chromium2, QStringLiteral("index_detail.html"),
                       QStringLiteral("document.querySelectorAll('.list-item').length>0")));
  EXPECT_EQ(js(Pane::Chromium2, QStringLiteral("document.querySelector('h2.title-section').textContent")).toString(),
            firstSection);
  // The first breadcrumb link leads back to the home pane.
  ASSERT_TRUE(click(Pane::Chromium2, QStringLiteral(".breadcrumb a")));
  ASSERT_TRUE(waitFront(Pane::Chromium1));
  // A reload would drop the window property, so 42 shows the home page was only brought back to
  // front.
  EXPECT_EQ(js(Pane::Chromium1, QStringLiteral("window.e2eMark")).toInt(), 42) << "the home page was reloaded";

  // The category page, another department, a category's books.
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral("li[onclick=\"app.loadKategori()\"]")));
  // The category page opens in pane Chromium4.
  ASSERT_TRUE(waitFront(Pane::Chromium4));
  ASSERT_TRUE(waitPage(Pane::Chromium4, QStringLiteral("category.html"),
                       QStringLiteral("document.querySelectorAll('#categoryContainer .category-box').length>0")));
  // A snapshot of the grid, compared below to tell when the department switch has redrawn it.
  const QString firstGrid = js(Pane::Chromium4, QStringLiteral("document.getElementById('categoryContainer').innerHTML")).toString();
  // A listed department other than the one whose categories are shown.
  const QString secondDept =
      js(Pane::Chromium4, QStringLiteral("(function(){var shown=document.querySelector('#categoryContainer .category-box h3 a')"
                                         ".getAttribute('onclick');return [].slice.call(document.querySelectorAll("
                                         "'.select-category option')).map(function(o){return o.value;})"
                                         ".filter(function(v){return shown.indexOf(\"'\"+v+\"'\")<0;})[0]||'';})()"))
          .toString();
  // The script takes the onclick text of the first shown category link and keeps the first option
  // value that does not appear in it between single quotes. It gives an empty string when every
  // listed department is the one already shown.
  ASSERT_FALSE(secondDept.isEmpty()) << "only one department listed";
  // jQuery's val() fires no event on its own, so trigger('change') is needed for the page's
  // handler to load the other department.
  js(Pane::Chromium4, QStringLiteral("$('.select-category').val('%1').trigger('change'); true").arg(secondDept));
  // Waits for a grid that differs from the snapshot and is not empty. The snapshot is
  // percent-encoded and decoded inside the script, so quotes and markup in the HTML cannot break
  // the script's string literal.
  ASSERT_TRUE(waitJs(Pane::Chromium4,
                     QStringLiteral("document.getElementById('categoryContainer').innerHTML!==%1 && "
                                    "document.querySelectorAll('#categoryContainer .category-box').length>0")
                         .arg(QStringLiteral("decodeURIComponent('%1')")
                                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(firstGrid))))));
  // The first category link now names the chosen department in its onclick, so the new grid
  // belongs to that department.
  EXPECT_TRUE(js(Pane::Chromium4, QStringLiteral("document.querySelector('#categoryContainer .category-box h3 a')"
                                                 ".getAttribute('onclick').indexOf(\"'%1'\")>=0")
                                      .arg(secondDept))
                  .toBool());
  // Kept to check the heading of the category's book list.
  const QString category = js(Pane::Chromium4, QStringLiteral("document.querySelector('#categoryContainer .category-box h3 a').textContent")).toString();
  ASSERT_TRUE(click(Pane::Chromium4, QStringLiteral("#categoryContainer .category-box h3 a")));
  // A category's books open in pane Chromium5.
  ASSERT_TRUE(waitFront(Pane::Chromium5));
  ASSERT_TRUE(waitPage(Pane::Chromium5, QStringLiteral("category_detail.html"),
                       QStringLiteral("document.querySelectorAll('.list-item a').length>0")));
  EXPECT_EQ(js(Pane::Chromium5, QStringLiteral("document.querySelector('h2.title-section').textContent")).toString(),
            category);

  // A book's detail, and its breadcrumb back to the category's list.
  js(Pane::Chromium5, QStringLiteral("window.e2eMark = 5; true"));
  // The mark 5 set on this pane just before is checked after coming back from the detail page.
  ASSERT_TRUE(click(Pane::Chromium5, QStringLiteral(".list-item a")));
  // The book's detail opens in pane Chromium3; the .btn-baca element shows the page has been
  // filled.
  ASSERT_TRUE(waitFront(Pane::Chromium3));
  ASSERT_TRUE(waitPage(Pane::Chromium3, QStringLiteral("detail.html"), QStringLiteral("document.querySelector('.btn-baca')")));
  // When opened from a category, the detail page's second breadcrumb link reads Kategori and leads
  // back to that list.
  EXPECT_EQ(js(Pane::Chromium3, QStringLiteral("document.querySelectorAll('.breadcrumb a')[1].textContent")).toString(),
            QStringLiteral("Kategori"));
  js(Pane::Chromium3, QStringLiteral("document.querySelectorAll('.breadcrumb a')[1].click(); true"));
  ASSERT_TRUE(waitFront(Pane::Chromium5));
  // The category list kept its window mark, so it was shown again without a reload.
  EXPECT_EQ(js(Pane::Chromium5, QStringLiteral("window.e2eMark")).toInt(), 5);
  // From the category list, the first breadcrumb link goes home.
  ASSERT_TRUE(click(Pane::Chromium5, QStringLiteral(".breadcrumb a")));
  ASSERT_TRUE(waitFront(Pane::Chromium1));

  // The three chart lists; the top chart grows by a page with "Selebihnya".
  struct ChartCase {
    // The onclick text of the home menu item that opens this chart.
    const char* tab;
    // The text that the chart page's active breadcrumb must show.
    const char* title;
  };
  for (const ChartCase& c : {ChartCase{"app.topChart()", "Banyak Dibaca"}, ChartCase{"app.lastRead()", "Terakhir Dibaca"},
                             ChartCase{"app.lastView()", "Terakhir Dilihat"}}) {
    // Labels any failure inside the loop with the chart's title.
    SCOPED_TRACE(c.title);
    // The previous chart page must not satisfy the wait for this one.
    js(Pane::Chromium6, QStringLiteral("document.title='old'; true"));
    // Every chart opens in pane Chromium6 as topChart.html, so only the changed title and the
    // breadcrumb tell the new page from the previous one.
    ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral("li[onclick=\"%1\"]").arg(QLatin1String(c.tab))));
    ASSERT_TRUE(waitFront(Pane::Chromium6));
    ASSERT_TRUE(waitPage(Pane::Chromium6, QStringLiteral("topChart.html"),
                         QStringLiteral("document.title!=='old' && document.querySelector('.breadcrumb .active').textContent==='%1'")
                             .arg(QLatin1String(c.title))));
    // The row count before load-more, together with the service's API request count taken just
    // before the click, decides which outcome to wait for.
    const int rows = count(Pane::Chromium6, QStringLiteral(".list-chart-row"));
    const int asked = apiRequests();
    ASSERT_TRUE(click(Pane::Chromium6, QStringLiteral("#loadMore")));
    // A full first page means more rows may follow, so the wait is for more rows than before with
    // the button still visible.
    if (rows == demo::kPageSize) {
      ASSERT_TRUE(waitPage(Pane::Chromium6, QStringLiteral("topChart.html"),
                           QStringLiteral("document.querySelectorAll('.list-chart-row').length>%1 && $('#btnMore').is(':visible')")
                               .arg(rows)));
    } else {
      // Nothing more to show: the request ends and the button stays hidden.
      ASSERT_TRUE(QTest::qWaitFor([&] { return apiRequests() > asked && main().CurrentTask == nullptr; },
                                  LoadTimeoutMs))
          << "requests " << apiRequests() << " vs " << asked << ", task "
          << (main().CurrentTask ? main().CurrentTask->name() : std::string("none"));
      // Checked only after the request has ended, so the hidden button and the unchanged row count
      // reflect the answer and not the state before it.
      ASSERT_TRUE(waitJs(Pane::Chromium6, QStringLiteral("$('#btnMore').is(':hidden')")));
      EXPECT_EQ(count(Pane::Chromium6, QStringLiteral(".list-chart-row")), rows);
    }
    // The top chart must fill a whole page, so at least this chart takes the branch where the list
    // grows.
    if (std::string(c.tab) == "app.topChart()") {
      EXPECT_EQ(rows, demo::kPageSize);
    }
    // Back to the home page, where the next chart's menu item is clicked.
    ASSERT_TRUE(click(Pane::Chromium6, QStringLiteral(".breadcrumb a")));
    ASSERT_TRUE(waitFront(Pane::Chromium1));
  }

  // A field search with page numbers; page 2 through its number.
  search(Pane::Chromium1, QStringLiteral("Penerbit"), QStringLiteral("Pustaka"));
  // Search results open in pane Chromium7.
  ASSERT_TRUE(waitFront(Pane::Chromium7));
  ASSERT_TRUE(waitPage(Pane::Chromium7, QStringLiteral("search_result.html"),
                       QStringLiteral("document.querySelectorAll('.pagination li').length>0")));
  const QString crumb = js(Pane::Chromium7, QStringLiteral("document.querySelector('.breadcrumb .active').textContent")).toString();
  // The active breadcrumb carries the total; for example, Found : 23 Records gives 23.
  const auto found = QRegularExpression(QStringLiteral("Found : (\\d+) Records")).match(crumb);
  ASSERT_TRUE(found.hasMatch()) << crumb.toStdString();
  const int hits = found.captured(1).toInt();
  // More hits than one page are needed for page 2 to exist.
  ASSERT_GT(hits, demo::kPageSize);
  // One page number for every ten hits, rounded up: 23 hits give (23 + 9) / 10 = 3.
  EXPECT_EQ(count(Pane::Chromium7, QStringLiteral(".pagination li")), (hits + 9) / 10);
  EXPECT_EQ(count(Pane::Chromium7, QStringLiteral("#contents .list-item")), demo::kPageSize);
  EXPECT_EQ(js(Pane::Chromium7, QStringLiteral("document.querySelector('.pagination li.active').textContent")).toString(),
            QStringLiteral("1"));
  // The second pagination link is the one for page 2; the wait below checks that it became the
  // active one.
  ASSERT_TRUE(js(Pane::Chromium7, QStringLiteral("document.querySelectorAll('.pagination li a')[1].click(); true")).toBool());
  ASSERT_TRUE(waitPage(Pane::Chromium7, QStringLiteral("search_result.html"),
                       QStringLiteral("document.querySelector('.pagination li.active').textContent==='2'")));
  // Page 2 holds what remains, up to one page. With a page size of 10, 23 hits give 10 and 14 hits
  // give 4.
  EXPECT_EQ(count(Pane::Chromium7, QStringLiteral("#contents .list-item")),
            std::min(demo::kPageSize, hits - demo::kPageSize));

  // A sentence search from the result page's own header.
  search(Pane::Chromium7, QStringLiteral("Kalimat"), QStringLiteral("Catatan khusus"));
  // The sentence search starts from the results page's own header, so its results replace the
  // earlier ones in the same pane Chromium7.
  ASSERT_TRUE(waitPage(Pane::Chromium7, QStringLiteral("search_kalimat_result.html"),
                       QStringLiteral("document.querySelectorAll('.list-chart-row').length>0")));
  EXPECT_TRUE(inFront(Pane::Chromium7));
  EXPECT_EQ(count(Pane::Chromium7, QStringLiteral(".list-chart-row")), demo::kPageSize);
  // The breadcrumb starts with the searched sentence; startsWith allows further text after it.
  EXPECT_TRUE(js(Pane::Chromium7, QStringLiteral("document.querySelector('.breadcrumb .active').textContent"))
                  .toString()
                  .startsWith(QStringLiteral("Hasil Pencarian Kalimat : Catatan khusus")));
  // No dialog came up anywhere during the browse.
  EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;

  // Signing out from the account menu.
  ASSERT_TRUE(click(Pane::Chromium7, QStringLiteral(".login-list a[onclick^=\"app.logout\"]")));
  // Signing out asks first. The dialog is the last one shown, and it must be a Confirmation.
  ASSERT_GE(waitDialog("Keluar dari akun anda?"), 0);
  EXPECT_EQ(dialogs_.shown.back().kind, DialogKind::Confirmation);
  // After the answer, the client returns to the login page and hides the header panel.
  ASSERT_TRUE(waitLoginPage());
  ASSERT_TRUE(QTest::qWaitFor([&] { return main().PanelHeader->isHidden(); }, LoadTimeoutMs));
  // The service must record the demo member as signed out; only the member entry with the demo
  // email is checked.
  const demo::Json state = service().stateJson();
  for (const auto& m : state["members"])
    if (m["email"] == "demo@tavirel.id") {
      EXPECT_FALSE(m["signed_in"].get<bool>());
    }
}

// A second device signing in as the same member makes the service refuse this client's session on
// its next request.
TEST_F(BrowseTest, SigningInElsewhereSendsTheNextRequestBackToTheLoginPage) {
  signInDemo();
  // The other device signs in through the service's API directly, not through the client.
  demotest::Device other("e2e-other-device");
  ASSERT_EQ(api().login(other, "demo@tavirel.id", "demo1234").code(), "200");

  // The see-all link makes the client ask the service, which makes it the first request after the
  // other sign-in.
  ASSERT_TRUE(click(Pane::Chromium1, QStringLiteral(".link-see-all")));
  const int shown = waitDialog(tavirel::AuthFailedPada);
  ASSERT_GE(shown, 0);
  // The refusal shows the AuthFailedPada text as an Error dialog and puts the login page in front
  // in Chromium1.
  EXPECT_EQ(dialogs_.shown[shown].kind, DialogKind::Error);
  ASSERT_TRUE(waitLoginPage());
  EXPECT_TRUE(inFront(Pane::Chromium1));
}

}  // namespace
}  // namespace e2e
