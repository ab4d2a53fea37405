// The client's figures against the raw engine doing the same work in the same
// run, each with its goal. Repetitions of all benchmarks are interleaved, so a
// busy machine slows raw and view alike; the medians are compared.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

#include "Pages.h"
#include "PdfControl.h"
#include "Reader.h"
#include "ReaderController.h"

using namespace tavirel;

namespace {

const QSize kView(1000, 800);

// The two sizes every page figure is taken at: fit-auto in a 1000x800 view
// (a Letter page is 0.49 Mpx) and the reader's own start, 100 % (0.86 Mpx).
enum class PageSize { Fit = 0, Reader = 1 };
const char* const kSizeSuffix[] = {"", "@100%"};
// A benchmark's argument: the book and the size.
int argOf(int book, PageSize size) { return book * 2 + int(size); }
int bookOf(int arg) { return arg / 2; }
PageSize sizeOf(int arg) { return PageSize(arg % 2); }

QByteArray generatedBook(int n) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QPdfWriter writer(&out);
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter p(&writer);
  QFont f("DejaVu Sans");
  f.setPixelSize(10);
  p.setFont(f);
  for (int i = 0; i < n; ++i) {
    if (i > 0) writer.newPage();
    for (int l = 0; l < 45; ++l)
      p.drawText(QPointF(40, 40 + 16 * l), QString("Page %1, line %2: the quick brown fox jumps over the lazy dog").arg(i).arg(l));
  }
  p.end();
  return bytes;
}

struct Book {
  std::string name;
  QString path;  // a file holding the bytes (for the peers)
  QByteArray bytes;
  // A search 50 pages ahead: from `searchFrom`, `keyword` is first on searchFrom + 50.
  int searchFrom = -1;
  std::string keyword;
};
std::vector<Book> books;

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The size the view draws a page at in fit-auto mode (no scroll bars needed).
QSize fitAuto(QSizeF pts) {
  QSize s(qRound(kView.height() * pts.width() / pts.height()), kView.height());
  if (s.width() > kView.width()) s = QSize(kView.width(), qRound(kView.width() * pts.height() / pts.width()));
  return s;
}

// What the raw engine renders a page at, as the view draws it at that size.
QSize pixelsFor(PageSize size, QSizeF pts) {
  if (size == PageSize::Fit) return fitAuto(pts);
  return QSize(qRound(pts.width() * 96.0 / 72.0), qRound(pts.height() * 96.0 / 72.0));
}

std::unique_ptr<QPdfDocument> rawLoad(QByteArray& bytes, QBuffer& buf) {
  buf.setBuffer(&bytes);
  buf.open(QIODevice::ReadOnly);
  auto doc = std::make_unique<QPdfDocument>(nullptr);
  doc->load(&buf);
  return doc;
}

// ---------------------------------------------------------------- first page

void Raw_FirstPage(benchmark::State& st, int arg) {
  const int b = bookOf(arg);
  QByteArray bytes = books[b].bytes;
  for (auto _ : st) {
    auto buf = std::make_unique<QBuffer>();
    auto doc = rawLoad(bytes, *buf);
    QImage img = doc->render(0, pixelsFor(sizeOf(arg), doc->pagePointSize(0)));
    benchmark::DoNotOptimize(img.bits());
    // Closing the book is not part of its first page (nor is it for the view).
    st.PauseTiming();
    img = QImage();
    doc.reset();
    buf.reset();
    st.ResumeTiming();
  }
}
// The view as the reader has it: a child of a window on screen, painted into
// the window's backing store. (grab() would allocate a new picture and fill
// the whole window twice for every page, work no window does.)
QWidget& window() {
  static QWidget* w = [] {
    auto* host = new QWidget;
    host->resize(1300, 1300);
    host->show();
    QApplication::processEvents();
    return host;
  }();
  return *w;
}

std::unique_ptr<TPdfControl> newView(PageSize size) {
  auto view = std::make_unique<TPdfControl>(&window());
  view->setGeometry(QRect(QPoint(0, 0), kView));
  if (size == PageSize::Reader) {
    // As the reader opens a book: 100 %, the page scrolled within the view.
    view->SetScaleMode(TPdfControlScaleMode::smZoom);
    view->SetZoomPercentage(100);
  }
  view->show();
  return view;
}

// What the member sees of the view now, painted as a window paints.
void show(TPdfControl& view) { view.viewport()->repaint(); }

// As the reader opens a borrowed book: its helpers were started while the
// book downloaded (PdfEngine::prepare), so they are not part of this page.
// The shortest download is taken to last this long.
constexpr int kDownloadMs = 300;
void View_FirstPage(benchmark::State& st, int arg) {
  const int b = bookOf(arg);
  for (auto _ : st) {
    st.PauseTiming();
    auto view = newView(sizeOf(arg));
    auto engine = std::make_shared<PdfEngine>();
    engine->prepare();
    std::this_thread::sleep_for(std::chrono::milliseconds(kDownloadMs));
    st.ResumeTiming();
    engine->load(books[b].bytes);
    view->Open(engine);
    show(*view);
    st.PauseTiming();
    view->WaitForPreparedPages();  // the neighbours are not part of the first page
    view.reset();
    st.ResumeTiming();
  }
}

// ---------------------------------------------------------------- turning pages

// Starts as the view does: the book open and its first page drawn, nothing
// else ready.
void Raw_NextPage(benchmark::State& st, int arg) {
  const int b = bookOf(arg);
  QByteArray bytes = books[b].bytes;
  QBuffer buf;
  auto doc = rawLoad(bytes, buf);
  QImage first = doc->render(0, pixelsFor(sizeOf(arg), doc->pagePointSize(0)));
  benchmark::DoNotOptimize(first.bits());
  int page = 0;
  for (auto _ : st) {
    page = (page + 1) % doc->pageCount();
    QImage img = doc->render(page, pixelsFor(sizeOf(arg), doc->pagePointSize(page)));
    benchmark::DoNotOptimize(img.bits());
  }
}

// The member reads each page before turning: the next page was prepared meanwhile.
void View_PreparedNext(benchmark::State& st, int arg) {
  const int b = bookOf(arg);
  auto shown = newView(sizeOf(arg));
  TPdfControl& view = *shown;
  view.LoadFromStream(books[b].bytes);
  show(view);
  for (auto _ : st) {
    st.PauseTiming();
    view.WaitForPreparedPages();  // reading time
    if (view.PageIndex() + 1 >= view.PageCount()) {
      view.SetPageIndex(0);
      show(view);
      view.WaitForPreparedPages();
    }
    st.ResumeTiming();
    view.GotoNextPage();
    show(view);
  }
}

// CPU time a process has used, in ms; 0 when it is gone.
double processCpuMs(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double helpersCpuMs(const TPdfControl& view) {
  double ms = 0;
  for (int pid : view.Engine()->helperPids()) ms += processCpuMs(pid);
  return ms;
}

// Page Down held from the moment the first page shows: no pause between
// turns, and nothing prepared ahead before the first turn (the raw side has
// nothing ready either). CPU time is the whole process's, so the worker's
// share of each turn is counted too; the engine helpers' share comes as a
// counter and is added to it.
void View_RapidTurn(benchmark::State& st, int arg) {
  const int b = bookOf(arg);
  auto shown = newView(sizeOf(arg));
  TPdfControl& view = *shown;
  view.LoadFromStream(books[b].bytes);
  show(view);
  const double helpersBefore = helpersCpuMs(view);
  for (auto _ : st) {
    if (view.PageIndex() + 1 >= view.PageCount()) {
      st.PauseTiming();
      view.SetPageIndex(0);
      show(view);
      view.WaitForPreparedPages();
      st.ResumeTiming();
    }
    view.GotoNextPage();
    show(view);
  }
  // Pages prepared ahead but never shown count too: the helpers' renders of
  // them, and the client's work on them after the clock stopped.
  const double selfBefore = processCpuMs(getpid());
  view.WaitForPreparedPages();
  const double after = processCpuMs(getpid()) - selfBefore;
  st.counters["helpers_cpu_ms"] =
      benchmark::Counter(helpersCpuMs(view) - helpersBefore + after, benchmark::Counter::kAvgIterations);
}

// ---------------------------------------------------------------- text and search

// The raw engine reading every page's text.
void Raw_TextScan(benchmark::State& st, int b) {
  QByteArray bytes = books[b].bytes;
  for (auto _ : st) {
    st.PauseTiming();
    QBuffer buf;
    auto doc = rawLoad(bytes, buf);
    st.ResumeTiming();
    qsizetype n = 0;
    for (int i = 0; i < doc->pageCount(); ++i) n += doc->getAllText(i).text().size();
    benchmark::DoNotOptimize(n);
  }
}

// The raw engine reading the pages a search 50 pages ahead reads.
void Raw_Scan50(benchmark::State& st, int b) {
  QByteArray bytes = books[b].bytes;
  const QString kw = QString::fromStdString(books[b].keyword);
  for (auto _ : st) {
    st.PauseTiming();
    QBuffer buf;
    auto doc = rawLoad(bytes, buf);
    st.ResumeTiming();
    int found = -1;
    for (int i = books[b].searchFrom; i <= books[b].searchFrom + 50 && found < 0; ++i)
      if (doc->getAllText(i).text().contains(kw, Qt::CaseInsensitive)) found = i;
    benchmark::DoNotOptimize(found);
  }
}

// The reader's search on a freshly opened book, from the page shown to a hit 50 pages on.
void View_Search50(benchmark::State& st, int b) {
  for (auto _ : st) {
    st.PauseTiming();
    auto engine = std::make_shared<PdfEngine>();
    engine->load(books[b].bytes);
    const BookTextSource source = engineTextSource(engine);
    st.ResumeTiming();
    const SearchHit hit = findHitPage(source, books[b].keyword, books[b].searchFrom, true);
    if (hit.page != books[b].searchFrom + 50) st.SkipWithError("the search found another page");
  }
}

// A search after the first one (its count read the whole book): a word that is
// nowhere, so every page is looked at.
void View_SearchAgain(benchmark::State& st, int b) {
  static std::map<int, std::shared_ptr<PdfEngine>> engines;
  auto& engine = engines[b];
  if (!engine) {
    engine = std::make_shared<PdfEngine>();
    engine->load(books[b].bytes);
    findHitPages(engineTextSource(engine), "zqxjkv nowhere");  // every page's text, as the count reads it
  }
  const BookTextSource source = engineTextSource(engine);
  for (auto _ : st) {
    const SearchHit hit = findHitPage(source, "zqxjkv nowhere", books[b].searchFrom, true);
    if (hit.page >= 0) st.SkipWithError("found a word that is not there");
  }
}

// ---------------------------------------------------------------- search marks

// The marks of a page's hits, with its text already read (as the view has it
// when it marks a search): all the hits of a word on each page in turn. The
// generated book has 45 hits of "fox" on every page and one of "line 0:".
void View_PageHits(benchmark::State& st, int b, const char* word) {
  auto engine = std::make_shared<PdfEngine>();
  engine->load(books[b].bytes);
  const QString w = QString::fromLatin1(word);
  int page = 0;
  std::size_t boxes = 0;
  for (auto _ : st) {
    st.PauseTiming();
    page = page % (engine->pageCount() - 1) + 1;
    const QString text = engine->pageText(page);
    st.ResumeTiming();
    const std::vector<PdfTextRange> ranges = FindFolded(text, w);
    boxes += engine->hitRects(page, ranges).size();
  }
  benchmark::DoNotOptimize(boxes);
}
void View_Hits45(benchmark::State& st, int b) { View_PageHits(st, b, "fox"); }
void View_Hits1(benchmark::State& st, int b) { View_PageHits(st, b, "line 0:"); }

// One page load of the raw engine: what QtPdf pays for any call on a page.
void Raw_PageLoad(benchmark::State& st, int b) {
  QByteArray bytes = books[b].bytes;
  QBuffer buf;
  auto doc = rawLoad(bytes, buf);
  int page = 0;
  for (auto _ : st) {
    page = page % (doc->pageCount() - 1) + 1;
    benchmark::DoNotOptimize(doc->getAllText(page).text().size());
  }
}

// Picks a word that is first met 50 pages after a start page.
void pickSearch(Book& book) {
  QByteArray bytes = book.bytes;
  QBuffer buf;
  auto doc = rawLoad(bytes, buf);
  const int n = doc->pageCount();
  for (int from = std::min(100, n / 4); from + 50 < n && book.searchFrom < 0; from += 7) {
    const QString target = doc->getAllText(from + 50).text();
    QStringList words = target.split(QRegularExpression("[^\\w]+"), Qt::SkipEmptyParts);
    words.removeIf([](const QString& w) { return w.size() < 3; });
    QString before;
    for (int i = from; i < from + 50; ++i) before += doc->getAllText(i).text() + '\n';
    for (const QString& w : words) {
      if (!before.contains(w, Qt::CaseInsensitive)) {
        book.searchFrom = from;
        book.keyword = w.toStdString();
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- home page writer

Json homeAnswer(int sections, int cards) {
  Json data = Json::array();
  for (int s = 0; s < sections; ++s) {
    Json rows = Json::array();
    for (int c = 0; c < cards; ++c)
      rows.push_back({{"id_konten", std::to_string(s * 100 + c)},
                      {"img", "cover-" + std::to_string(c) + ".jpg"},
                      {"judul", "Judul Buku \"" + std::to_string(c) + "\" & Kawan <" + std::to_string(s) + ">"},
                      {"penulis", "Penulis O'Brien"},
                      {"stok", "3"},
                      {"qty", "5"},
                      {"nilai_rate", "4"}});
    data.push_back({{"id", std::to_string(s)}, {"judul_section", "Bagian " + std::to_string(s)}, {"rows", rows}});
  }
  return Json{{"code", "200"}, {"data", data}};
}

void HomePageWriter(benchmark::State& st) {
  const Json client{{"code", "200"}, {"data", {{"nama", "Anggota"}, {"email", "a@b.id"}}}};
  const Json banners{{"code", "200"}, {"data", Json::array()}};
  const Json home = homeAnswer(100, 20);
  for (auto _ : st) {
    std::string page = homePage(client, banners, home, 2);
    benchmark::DoNotOptimize(page.data());
  }
}

// ---------------------------------------------------------------- memory, one process per figure

// The resident memory of a set of processes, each physical page counted
// once: the frames their mappings use now (from /proc/<pid>/pagemap, which
// shows frame numbers to root). Unlike PSS, other programs sharing a library
// cannot lower it; unlike summed RSS, the book and the page images the client
// shares with its helpers count once. -1 when the frames cannot be read.
long treeResidentKiB(const std::vector<int>& pids) {
  std::unordered_set<std::uint64_t> frames;
  const long page = sysconf(_SC_PAGESIZE);
  for (int pid : pids) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (fd < 0) return -1;
    std::string line;
    std::vector<std::uint64_t> entries;
    while (std::getline(maps, line)) {
      unsigned long long from = 0, to = 0;
      if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) != 2 || line.find("[vsyscall]") != std::string::npos)
        continue;
      const std::size_t n = std::size_t((to - from) / page);
      entries.resize(n);
      const ssize_t got = ::pread(fd, entries.data(), n * 8, off_t(from / page * 8));
      for (ssize_t i = 0; i < got / 8; ++i) {
        const std::uint64_t e = entries[std::size_t(i)];
        if (!(e >> 63)) continue;  // not resident
        const std::uint64_t pfn = e & ((1ull << 55) - 1);
        if (pfn == 0) {
          ::close(fd);
          return -1;  // frame numbers hidden: not root
        }
        frames.insert(pfn);
      }
    }
    ::close(fd);
  }
  return long(frames.size()) * page / 1024;
}

// Child: the memory one book costs, raw (engine, one page rendered) or in a
// view (a page shown, its neighbours prepared). Prints KiB.
int memoryChild(const std::string& what, const QString& path) {
  const QByteArray bytes = readBytes(path);
  if (bytes.isEmpty()) return 1;
  { TPdfControl warm; }  // the library's own start-up is not the book's
  { QPdfDocument warm; }
  // Over the client and its engine helpers, each physical page once: the
  // view shown, its text read once and two neighbours prepared. One copy of
  // the bytes in the client's heap on both sides (read before the first
  // figure); the view's book in the memory file its helpers share counts.
  const long before = treeResidentKiB({getpid()});
  long after = 0;
  if (what == "view") {
    TPdfControl v;
    v.resize(kView);
    v.LoadFromStream(bytes);
    v.grab();
    v.WaitForPreparedPages();
    v.PageText(0);
    std::vector<int> pids{getpid()};
    for (int pid : v.Engine()->helperPids()) pids.push_back(pid);
    after = treeResidentKiB(pids);
  } else {
    QByteArray shared = bytes;
    QBuffer buf;
    auto doc = rawLoad(shared, buf);
    QImage img = doc->render(0, fitAuto(doc->pagePointSize(0)));
    doc->getAllText(0);
    after = treeResidentKiB({getpid()});
  }
  if (before < 0 || after < 0) return 1;
  std::printf("%ld\n", after - before);
  return 0;
}

std::map<std::string, double> memoryMiB;  // "view/<book>", "raw/<book>"

void measureMemory(const Book& b) {
  const QString self = QCoreApplication::applicationFilePath();
  for (const char* what : {"raw", "view", "raw", "view", "raw", "view"}) {  // interleaved, median of three
    QProcess p;
    const QStringList args{QString("--memory-child=%1").arg(what), b.path};
    p.start(self, args);
    p.waitForFinished(300000);
    bool ok = false;
    const double kib = p.readAllStandardOutput().trimmed().toDouble(&ok);
    if (ok) memoryMiB[std::string(what) + "/" + b.name + "#" + std::to_string(memoryMiB.size())] = kib / 1024.0;
  }
}

double memoryMedian(const std::string& what, const std::string& book) {
  std::vector<double> v;
  const std::string key = what + "/" + book + "#";
  for (const auto& [k, x] : memoryMiB)
    if (k.rfind(key, 0) == 0) v.push_back(x);
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---------------------------------------------------------------- peers

// Median wall time of a command, in ms (process start included); -1 when it
// cannot run. Its output goes nowhere.
double timeCommand(const QString& program, const QStringList& args, int runs = 3) {
  if (QStandardPaths::findExecutable(program).isEmpty()) return -1;
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    t.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Per page, ms, at both sizes; -1 where the tool is not installed.
struct Peer {
  double mutool[2] = {-1, -1}, pdftoppm[2] = {-1, -1};
  int pages = 0;
};
std::map<std::string, Peer> peers;

// The same pages the turning figures render (2 to 1 + turns), at the same
// pixel size, in one process per tool, drawn but neither encoded nor written
// (mutool draw without -o; pdftoppm's raw PPM to /dev/null), less a run of
// the same command that draws nothing (mutool: page 0; pdftoppm: one page
// scaled to one pixel) for the start, the file's reading and its parsing.
void measurePeers(const Book& b, int turns) {
  QByteArray bytes = b.bytes;
  QBuffer buf;
  auto doc = rawLoad(bytes, buf);
  const QSizeF pts = doc->pagePointSize(1);
  Peer p;
  p.pages = turns;
  const QString range = QString("2-%1").arg(turns + 1), last = QString::number(turns + 1);
  for (PageSize size : {PageSize::Fit, PageSize::Reader}) {
    const QString dpi = QString::number(72.0 * pixelsFor(size, pts).height() / pts.height(), 'f', 3);
    const int i = int(size);
    const double m = timeCommand("mutool", {"draw", "-q", "-r", dpi, b.path, range});
    const double m0 = timeCommand("mutool", {"draw", "-q", "-r", dpi, b.path, "0"});
    if (m >= 0 && m0 >= 0) p.mutool[i] = std::max(0.0, m - m0) / turns;
    const double q = timeCommand("pdftoppm", {"-r", dpi, "-f", "2", "-l", last, b.path});
    const double q0 = timeCommand("pdftoppm", {"-scale-to", "1", "-f", "2", "-l", "2", b.path});
    if (q >= 0 && q0 >= 0) p.pdftoppm[i] = std::max(0.0, q - q0) / turns;
  }
  peers[b.name] = p;
}

// ---------------------------------------------------------------- report

class GoalReporter : public benchmark::ConsoleReporter {
 public:
  GoalReporter() : ConsoleReporter(OO_Tabular) {}  // plain text: the output is kept and read
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // The registered name, without the "/iterations:N" or "/repeats:N" the library adds.
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.error_occurred) {
        failed[name] = r.error_message;
        continue;
      }
      wall[name] = r.GetAdjustedRealTime();
      cpu[name] = r.GetAdjustedCPUTime();
      if (auto c = r.counters.find("helpers_cpu_ms"); c != r.counters.end()) cpu[name] += c->second.value;
    }
  }

  // One line per figure and book; returns {met, all}.
  std::pair<int, int> print() {
    std::printf("\nEach figure: ours over the raw engine in this run (medians of interleaved repetitions); "
                "CPU counts all threads.\n");
    std::printf("On a machine shared with other work, wall times swing; \"cpu ratio\" is the same figure in CPU time.\n");
    std::printf("%-34s %11s %11s %9s %9s %9s  %s\n", "figure", "ours", "raw", "ratio", "cpu ratio", "goal", "verdict");
    for (const Book& b : books) {
      for (PageSize size : {PageSize::Fit, PageSize::Reader}) {
        const std::string x = kSizeSuffix[int(size)];
        ratio("first page (wall)", b, "View_FirstPage", "Raw_FirstPage", false, 1.25, x);
        ratio("prepared next page (wall)", b, "View_PreparedNext", "Raw_NextPage", false, 0.20, x);
        ratio("rapid turning (wall)", b, "View_RapidTurn", "Raw_NextPage", false, 0.7, x);
        ratio("work per turn (cpu, helpers too)", b, "View_RapidTurn", "Raw_NextPage", true, 1.3, x);
      }
      ratio("search 50 pages on (wall)", b, "View_Search50", "Raw_Scan50", false, 1.1);
      ratio("repeated search (wall)", b, "View_SearchAgain", "Raw_TextScan", false, 0.01);
      memory(b);
      hits(b);
    }
    // An absolute figure: no raw counterpart.
    const std::string hp = "HomePageWriter";
    const bool have = wall.count(hp) > 0;
    verdict("home page 100x20 writer (ms)", have ? fmt(wall[hp], "ms") : "missing", "-", "-", "<= 20 ms",
            have && wall[hp] <= 20.0);
    std::printf("(\"@100%%\": the page at the reader's 100 %%; without it, fit-auto in a %dx%d view. Both sides\n"
                " start with the first page drawn and nothing else ready; the view's renders of pages prepared\n"
                " ahead but never shown count in its work per turn.)\n",
                kView.width(), kView.height());

    std::printf("\nPeers for context, ms per page over the pages the turning figures render, at the same pixel\n"
                "size, one process per tool: \"mutool draw -q -r DPI book.pdf 2-N\" (drawn, not encoded or written)\n"
                "less \"mutool draw -q -r DPI book.pdf 0\" (no page); \"pdftoppm -r DPI -f 2 -l N book.pdf\" (raw\n"
                "PPM to /dev/null) less \"pdftoppm -scale-to 1 -f 2 -l 2 book.pdf\"; medians of 3. Ours: the raw\n"
                "engine in this process, and the view holding Page Down. n/a: the tool is not installed\n"
                "(scripts/install-deps.sh installs mupdf-tools and poppler-utils).\n");
    std::printf("%-16s %6s %8s %12s %12s %12s %14s\n", "book", "size", "pages", "mutool", "pdftoppm", "ours raw",
                "ours view");
    for (const Book& b : books) {
      const Peer& p = peers[b.name];
      for (PageSize size : {PageSize::Fit, PageSize::Reader}) {
        const std::string x = kSizeSuffix[int(size)];
        auto v = [](double ms) { return ms < 0 ? std::string("n/a") : fmt(ms, "ms"); };
        auto ours = [&](const std::string& key) {
          return wall.count(key + x) ? fmt(wall[key + x], "ms") : std::string("n/a");
        };
        std::printf("%-16s %6s %8d %12s %12s %12s %14s\n", b.name.c_str(), size == PageSize::Fit ? "fit" : "100%",
                    p.pages, v(p.mutool[int(size)]).c_str(), v(p.pdftoppm[int(size)]).c_str(),
                    ours("Raw_NextPage/" + b.name).c_str(), ours("View_RapidTurn/" + b.name).c_str());
      }
    }
    return {met, all};
  }

  std::map<std::string, double> wall, cpu;
  std::map<std::string, std::string> failed;

 private:
  static std::string fmt(double v, const char* unit) {
    char s[64];
    std::snprintf(s, sizeof s, v < 10 ? "%.3f %s" : "%.1f %s", v, unit);
    return s;
  }
  void verdict(const std::string& what, const std::string& ours, const std::string& raw, const std::string& ratio,
               const std::string& goal, bool ok, const std::string& cpuRatio = "-") {
    ++all;
    if (ok) ++met;
    std::printf("%-34s %11s %11s %9s %9s %9s  %s\n", what.c_str(), ours.c_str(), raw.c_str(), ratio.c_str(),
                cpuRatio.c_str(), goal.c_str(), ok ? "ok" : "MISS");
  }
  void ratio(const char* what, const Book& b, const std::string& view, const std::string& raw, bool useCpu,
             double goal, const std::string& suffix = "") {
    const std::string v = view + "/" + b.name + suffix, r = raw + "/" + b.name + suffix;
    const std::string label = std::string(what) + " " + b.name + suffix;
    char g[32];
    std::snprintf(g, sizeof g, "<= %.2f", goal);
    auto& m = useCpu ? cpu : wall;
    if (!m.count(v) || !m.count(r) || m[r] <= 0) {
      const std::string why = failed.count(v) ? failed[v] : failed.count(r) ? failed[r] : "not measured";
      verdict(label, "-", "-", "-", g, false);
      std::printf("  (%s)\n", why.c_str());
      return;
    }
    const double q = m[v] / m[r];
    char rs[32], cs[32] = "-";
    std::snprintf(rs, sizeof rs, "%.3f", q);
    if (!useCpu && cpu.count(v) && cpu.count(r) && cpu[r] > 0) std::snprintf(cs, sizeof cs, "%.3f", cpu[v] / cpu[r]);
    verdict(label, fmt(m[v], "ms"), fmt(m[r], "ms"), rs, g, q <= goal, cs);
  }
  void memory(const Book& b) {
    // Summed over the client and both helpers: at most twice the raw
    // engine's figure, three page images and 24 MiB.
    QByteArray bytes = b.bytes;
    QBuffer buf;
    auto doc = rawLoad(bytes, buf);
    const QSize img = fitAuto(doc->pagePointSize(0));
    const double images = 3.0 * img.width() * img.height() * 4 / 1048576.0;
    const double v = memoryMedian("view", b.name), r = memoryMedian("raw", b.name);
    char g[48];
    std::snprintf(g, sizeof g, "<= %.1f", 2 * std::max(r, 0.0) + images + 24.0);
    const std::string label = "memory per book, all processes " + b.name;
    if (v < 0 || r < 0) {
      verdict(label, "-", "-", "-", g, false);
      std::printf("  (not measured)\n");
      return;
    }
    char d[32];
    std::snprintf(d, sizeof d, "%.2f", r > 0 ? v / r : 0.0);
    verdict(label, fmt(v, "MiB"), fmt(r, "MiB"), d, g, v <= 2 * r + images + 24.0);
  }
  // A page with 45 hits costs at most one page load more than a page with one.
  void hits(const Book& b) {
    const std::string h45 = "View_Hits45/" + b.name, h1 = "View_Hits1/" + b.name, load = "Raw_PageLoad/" + b.name;
    if (!wall.count(h45) && !failed.count(h45)) return;  // a book without the 45 hits
    const std::string label = "45 hits over 1, in page loads " + b.name;
    if (!wall.count(h45) || !wall.count(h1) || !wall.count(load) || wall[load] <= 0) {
      verdict(label, "-", "-", "-", "<= 1.00", false);
      std::printf("  (not measured)\n");
      return;
    }
    const double extra = wall[h45] - wall[h1], q = extra / wall[load];
    char rs[32];
    std::snprintf(rs, sizeof rs, "%.3f", q);
    verdict(label, fmt(extra, "ms"), fmt(wall[load], "ms"), rs, "<= 1.00", q <= 1.0);
  }
  int met = 0, all = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // A child measuring one memory figure in a process of its own.
  if (argc >= 3 && std::strncmp(argv[1], "--memory-child=", 15) == 0) {
#ifdef TAVIREL_BENCH_PDF_HELPER
    ::setenv("TAVIREL_PDF_HELPER", TAVIREL_BENCH_PDF_HELPER, 0);
#endif
    QApplication app(argc, argv);
    return memoryChild(argv[1] + 15, QString::fromLocal8Bit(argv[2]));
  }
  // Interleaved repetitions unless the caller says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0) interleave.clear();
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
  }
  args.erase(std::remove_if(args.begin() + 1, args.end(), [](char* a) { return std::strcmp(a, "--quick") == 0; }),
             args.end());
  if (!interleave.empty()) args.push_back(interleave.data());
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);

#ifdef TAVIREL_BENCH_PDF_HELPER
  // The benchmark does not live beside the client, where the engine helper is looked for.
  ::setenv("TAVIREL_PDF_HELPER", TAVIREL_BENCH_PDF_HELPER, 0);
#endif
  QApplication app(n, args.data());
  QTemporaryDir tmp;
  {
    Book g;
    g.name = quick ? "generated-120" : "generated-600";
    g.path = tmp.path() + "/generated.pdf";
    g.bytes = generatedBook(quick ? 120 : 600);
    QFile f(g.path);
    if (f.open(QIODevice::WriteOnly)) f.write(g.bytes);
    books.push_back(g);
  }
  if (!quick) {
    for (auto [name, path] : {std::pair{"gnuplot", "/usr/share/doc/gnuplot/gnuplot.pdf"},
                              std::pair{"refman", "/usr/share/R/doc/manual/refman.pdf"}}) {
      QByteArray bytes = readBytes(path);
      if (bytes.isEmpty())
        std::fprintf(stderr, "%s not found (bench/run.sh installs it); its figures are missing\n", path);
      Book b;
      b.name = name;
      b.path = path;
      b.bytes = bytes;
      books.push_back(b);
    }
  }
  const int reps = quick ? 3 : 5;
  for (int b = 0; b < int(books.size()); ++b) {
    Book& book = books[b];
    if (book.bytes.isEmpty()) continue;
    pickSearch(book);
    measureMemory(book);
    auto reg = [&](const std::string& name, auto fn, int repetitions, int arg) {
      return benchmark::RegisterBenchmark(name.c_str(), fn, arg)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime()
          ->Repetitions(repetitions)
          ->ReportAggregatesOnly(true);
    };
    // Pages of a real book differ several times over in cost: raw and view
    // turn through the same pages (1 to `turns`) in every repetition.
    int turns = 0;
    {
      QByteArray bytes = book.bytes;
      QBuffer buf;
      turns = std::min(rawLoad(bytes, buf)->pageCount() - 1, quick ? 40 : 80);
    }
    measurePeers(book, turns);
    for (PageSize size : {PageSize::Fit, PageSize::Reader}) {
      const std::string x = kSizeSuffix[int(size)];
      const int arg = argOf(b, size);
      reg("Raw_FirstPage/" + book.name + x, Raw_FirstPage, reps, arg);
      reg("View_FirstPage/" + book.name + x, View_FirstPage, reps, arg);
      reg("Raw_NextPage/" + book.name + x, Raw_NextPage, reps, arg)->Iterations(turns);
      reg("View_PreparedNext/" + book.name + x, View_PreparedNext, reps, arg)->Iterations(turns);
      reg("View_RapidTurn/" + book.name + x, View_RapidTurn, reps, arg)->Iterations(turns);
    }
    if (book.name.rfind("generated", 0) == 0) {
      reg("Raw_PageLoad/" + book.name, Raw_PageLoad, reps, b)->Iterations(turns);
      reg("View_Hits45/" + book.name, View_Hits45, reps, b)->Iterations(turns);
      reg("View_Hits1/" + book.name, View_Hits1, reps, b)->Iterations(turns);
    }
    if (book.searchFrom >= 0) {
      reg("Raw_Scan50/" + book.name, Raw_Scan50, reps, b)->Iterations(quick ? 2 : 3);
      reg("View_Search50/" + book.name, View_Search50, reps, b)->Iterations(quick ? 2 : 3);
    }
    reg("Raw_TextScan/" + book.name, Raw_TextScan, 3, b)->Iterations(1);
    reg("View_SearchAgain/" + book.name, View_SearchAgain, reps, b);
  }
  benchmark::RegisterBenchmark("HomePageWriter", HomePageWriter)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(reps)
      ->ReportAggregatesOnly(true);

  benchmark::Initialize(&n, args.data());
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto [met, all] = reporter.print();
  std::printf("BENCH-GOALS %d %d\n", met, all);
  benchmark::Shutdown();
  return 0;
}
