#pragma once
// The generated pages. Page writers are pure: cached answer(s) in, page text
// out. The render operations write the text into the working folder and load
// it into a pane; on failure they show their message and leave the pane alone.
#include <optional>
#include <string>

#include "Json.h"
#include "PagoraLibs.h"
#include "Ports.h"

namespace tavirel {

// Welcome dialog counter of the run: 1 until the first home page is written.
extern int WelcomeCounter;

enum class BookList { Section, Category, SubCategory };
enum class ChartKind { TopChart, LastRead, LastView };

// ---- page writers (text with LF line ends; the write step makes them CR LF) ----
std::string loginPage(const Json& client);
std::string homePage(const Json& client, const Json& banners, const Json& home, int welcomeCounter);
// All sections of a home answer, on one line (load more).
std::string homeSections(const Json& home);
// "index.html" after a load more: sections before the marker, ready line edited.
std::string homeSplice(const std::string& fileText, const Json& home);
// The script that adds the sections of a load more to the shown home page
// (js/main.js sets them up); a page that cannot take them is reloaded.
std::string homeAppendScript(const Json& home);

std::string bookListPage(BookList kind, const Json& answer, const std::string& title);
std::string categoryPage(const Json& category);
// The category boxes of one department, on one line.
std::string categoryGrid(const Json& department);
// The script that swaps the grid to department id_dept; nullopt when there are no departments.
std::optional<std::string> deptScript(const Json& category, const std::string& id_dept);

std::string chartPage(ChartKind kind, const Json& client, const Json& chart, int page);
// Rows of a further page, on one line.
std::string chartRows(ChartKind kind, const Json& chart);
std::string chartSplice(ChartKind kind, const std::string& fileText, const Json& chart, int page);
// The load-more link line for the page after `page`.
std::string chartMoreLink(ChartKind kind, int page, bool firstPage);
// Adds a further page's rows ("Selebihnya") to the chart page shown, with the
// button asking for the page after; a page without the chart list is loaded
// again from its file instead.
std::string chartAppendScript(ChartKind kind, const Json& chart, int page);

std::string detailPage(const Json& client, const Json& detail, const std::string& from);

// A borrow or a return changed a book's stock at the service. The script that
// shows the new "Stok" wherever the page shown lists the book (its detail
// page, cards, chart rows); and a written page's text with the same change.
std::string stockScript(const std::string& id_konten, const std::string& stok, const std::string& qty);
std::string pageWithStock(const std::string& text, const std::string& id_konten, const std::string& stok,
                          const std::string& qty);

std::string searchPage(const Json& client, const Json& search, int page, const std::string& keyword,
                       const std::string& field);
std::string searchKalimatPage(const Json& client, const Json& search, int page, const std::string& keyword);

// ---- render operations ----
// Write step shared by every full render: UTF-8, CR LF, then load the file.
void writeAndLoad(TPagoraLib& s, IPanes& panes, Pane pane, const std::string& fileName, const std::string& text);

void renderLoginHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane);
void renderHomeHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page);
void renderHomeDetailHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& Judul);
void renderCategoryHtmlFile(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane);
void renderDept(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& id_dept);
void renderCategoryContent(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& Nama);
void renderSubCategoryContent(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& Nama);
void renderTopChart(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page);
void renderLastRead(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page);
void renderLastView(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page);
void renderDetailContent(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, const std::string& From);
// `fresh` is the service's detail answer of the book after a borrow or a
// return: the cached detail, the written pages and the panes made so far
// show its stock.
void showStock(TPagoraLib& s, IPanes& panes, const std::string& id_konten, const Json& fresh);
void renderSearchResult(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int Page,
                        const std::string& Keyword, const std::string& Field);
void renderSearchKalimatResult(TPagoraLib& s, IPanes& panes, IDialogs& dialogs, Pane pane, int page,
                               const std::string& keyword);

}  // namespace tavirel
