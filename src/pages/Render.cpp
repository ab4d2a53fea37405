/*
 * Turns the cached service answers held by TPagoraLib into page files in the working folder and
 * shows them in a pane. Each public operation runs inside reported and fetches its answers through
 * answer, so an answer that was never cached becomes an exception and a shown message. A first
 * page is written whole with writeAndLoad. A later home or chart page is instead spliced into the
 * existing file, and a script appends its new items to the page already shown. The three chart
 * kinds share one file, topChart.html, and one path through renderChart.
 */
#include <exception>
#include <stdexcept>
#include <utility>

#include "Log.h"
#include "PageFrame.h"
#include "Pages.h"
#include "TaskScope.h"
#include "Text.h"

namespace tavirel {
using namespace pages;

namespace {

// Each operation reports its own failures, and logs them; the pane keeps what
// it showed.
template <class F>
void reported(IDialogs& dialogs, const char* prefix, F&& body) {
  // Every operation hands its body to guarded with its own message prefix, the fallback text
  // "Unknown error" and the Pages log area.
  guarded(dialogs, prefix, std::forward<F>(body), "Unknown error", logging::Area::Pages);
}

// A null slot means that answer has not been cached. Throwing here, as in "No chart data", stops
// the operation before any file is written, and reported then shows the message.
const Json& answer(const Json& slot, const char* what) {
  if (slot.is_null()) throw std::runtime_error(std::string("No ") + what + " data");
  return slot;
}

void renderChart(ChartKind kind, const char* prefix, TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane,
                 int Page) {
  reported(dialogs, prefix, [&] {
    const Json& chart = answer(s.FChartContentJson, "chart");
    // Page 1 writes the whole chart page, replacing whatever an earlier chart kind left in the
    // shared topChart.html.
    if (Page == 1) {
      writeAndLoad(s, panes, pane, "topChart.html", chartPage(kind, answer(s.FClientJson, "client"), chart, Page));
      return;
    }
    // A later page with no rows only hides the load-more button; the file and the rows already
    // shown stay as they are.
    if (jint(chart, "total") == 0) {
      panes.runScript(pane, "$(\"#btnMore\").hide()");
      return;
    }
    // Reads the file written for page 1, with any later splices, so the new rows join the rows
    // already there.
    const std::string path = s.filePath("topChart.html");
    writeFile(path, chartSplice(kind, readFile(path), chart, Page), FileAccess::OwnerOnly);
    // The file keeps every row for the page's later loads; the page shown
    // takes only the new ones, and the member keeps their place in it.
    panes.runScript(pane, chartAppendScript(kind, chart, Page));
    // Runs after the append script, so a button hidden by an earlier empty page comes back along
    // with the new rows.
    panes.runScript(pane, "$(\"#btnMore\").show()");
  });
}

}  // namespace

// Writes before loading, so the pane reads the finished file. The logged size is of the text as
// given, before its LF line ends become CR LF.
void writeAndLoad(TPagoraLib& s, IPanes& panes, Pane pane, const std::string& fileName, const std::string& text) {
  const std::string path = s.filePath(fileName);
  writeTextCRLF(path, text, FileAccess::OwnerOnly);
  logging::write(logging::Area::Pages, logging::Level::Debug,
                 fileName + " written (" + std::to_string(text.size()) + " bytes), loading into " + paneName(pane));
  panes.loadFile(pane, path);
}

void renderLoginHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane) {
  reported(dialogs, "Error Exception #660 : ",
           [&] { writeAndLoad(s, panes, pane, "login.html", loginPage(answer(s.FClientJson, "client"))); });
}

void renderHomeHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page) {
  reported(dialogs, "Error Exception #798: ", [&] {
    const Json& home = answer(s.FHomeContentJson, "home");
    const std::string path = s.filePath("index.html");
    // Page 1 writes the whole home page. Later pages go through the splice below and need
    // index.html to have been written already.
    if (Page == 1) {
      // The intro picture is the one picture the service names by full address.
      allowPictureAddress(jstr(jobj(answer(s.FClientJson, "client"), "data"), "foto_intro"));
      // Written directly rather than through writeAndLoad, so no Pages log line appears. The page
      // gets the counter's value from before it moves on.
      writeTextCRLF(path, homePage(answer(s.FClientJson, "client"), answer(s.FBannerJson, "banner"), home,
                                   WelcomeCounter),
                    FileAccess::OwnerOnly);
      // After the first home page the counter stays at 2, so the page writer sees 1 only once per
      // run.
      if (WelcomeCounter == 1) WelcomeCounter = 2;
      panes.loadFile(pane, path);
      return;
    }
    // homeSplice places this answer's sections before the marker in the file as written so far.
    writeFile(path, homeSplice(readFile(path), home), FileAccess::OwnerOnly);
    // The file keeps every section for the page's later loads; the page shown
    // takes only the new ones instead of being loaded and set up again whole.
    panes.runScript(pane, homeAppendScript(home));
  });
}

void renderHomeDetailHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& Judul) {
  reported(dialogs, "Error Exception #1006 ", [&] {
    writeAndLoad(s, panes, pane, "index_detail.html",
                 bookListPage(BookList::Section, answer(s.FHomeDetailJson, "section"), Judul));
  });
}

void renderCategoryHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane) {
  reported(dialogs, "Error Exception #1270 : ", [&] {
    writeAndLoad(s, panes, pane, "category.html", categoryPage(answer(s.FCategoryJson, "category")));
  });
}

void renderDept(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& id_dept) {
  reported(dialogs, "Error Exception #1187 : ", [&] {
    // When deptScript returns nullopt because there are no departments, nothing runs and the pane
    // keeps its grid.
    if (auto script = deptScript(answer(s.FCategoryJson, "category"), id_dept)) panes.runScript(pane, *script);
  });
}

void renderCategoryContent(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& Nama) {
  reported(dialogs, "Error Exception #1465 ", [&] {
    writeAndLoad(s, panes, pane, "category_detail.html",
                 bookListPage(BookList::Category, answer(s.FCategoryContentJson, "category"), Nama));
  });
}

void renderSubCategoryContent(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& Nama) {
  reported(dialogs, "Error Exception #1606 : ", [&] {
    writeAndLoad(s, panes, pane, "subCategoryDetail.html",
                 bookListPage(BookList::SubCategory, answer(s.FSubCategoryContentJson, "sub-category"), Nama));
  });
}

// The three chart operations differ only in their kind and message prefix.
void renderTopChart(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page) {
  renderChart(ChartKind::TopChart, "Error Exception #1951 : ", s, panes, dialogs, pane, Page);
}
void renderLastRead(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page) {
  renderChart(ChartKind::LastRead, "Error Exception #2289 : ", s, panes, dialogs, pane, Page);
}
void renderLastView(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page) {
  renderChart(ChartKind::LastView, "Error Exception #2280: ", s, panes, dialogs, pane, Page);
}

void renderDetailContent(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& From) {
  reported(dialogs, "Error Exception #2764 : ", [&] {
    writeAndLoad(s, panes, pane, "detail.html",
                 detailPage(answer(s.FClientJson, "client"), answer(s.FDetailContentJson, "detail"), From));
  });
}

void renderSearchResult(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page,
                        const std::string& Keyword, const std::string& Field) {
  reported(dialogs, "Error Exception #3216 : ", [&] {
    writeAndLoad(s, panes, pane, "search_result.html",
                 searchPage(answer(s.FClientJson, "client"), answer(s.FSearchContentJson, "search"), Page, Keyword,
                            Field));
  });
}

void renderSearchKalimatResult(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int page,
                               const std::string& keyword) {
  reported(dialogs, "Error Exception #3391 : ", [&] {
    writeAndLoad(s, panes, pane, "search_kalimat_result.html",
                 searchKalimatPage(answer(s.FClientJson, "client"), answer(s.FSearchContentJson, "search"), page,
                                   keyword));
  });
}

}  // namespace tavirel
