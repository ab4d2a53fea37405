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

#include <unistd.h>

#include "Pages.h"
#include "PdfControl.h"
#include "Reader.h"
#include "ReaderController.h"

using namespace tavirel;

namespace {

const QSize kView(1000, 800);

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

std::unique_ptr<QPdfDocument> rawLoad(QByteArray& bytes, QBuffer& buf) {
  buf.setBuffer(&bytes);
  buf.open(QIODevice::ReadOnly);
  auto doc = std::make_unique<QPdfDocument>(nullptr);
  doc->load(&buf);
  return doc;
}

// ---------------------------------------------------------------- first page

void Raw_FirstPage(benchmark::State& st, int b) {
  QByteArray bytes = books[b].bytes;
  for (auto _ : st) {
    auto buf = std::make_unique<QBuffer>();
    auto doc = rawLoad(bytes, *buf);
    QImage img = doc->render(0, fitAuto(doc->pagePointSize(0)));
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
    host->resize(kView);
    host->show();
    QApplication::processEvents();
    return host;
  }();
  return *w;
}

std::unique_ptr<TPdfControl> newView() {
  auto view = std::make_unique<TPdfControl>(&window());
  view->setGeometry(QRect(QPoint(0, 0), kView));
  view->show();
  return view;
}

// What the member sees of the view now, painted as a window paints.
void show(TPdfControl& view) { view.viewport()->repaint(); }

void View_FirstPage(benchmark::State& st, int b) {
  for (auto _ : st) {
    auto view = newView();
    view->LoadFromStream(books[b].bytes);
    show(*view);
    st.PauseTiming();
    view->WaitForPreparedPages();  // the neighbours are not part of the first page
    view.reset();
    st.ResumeTiming();
  }
}

// ---------------------------------------------------------------- turning pages

void Raw_NextPage(benchmark::State& st, int b) {
  QByteArray bytes = books[b].bytes;
  QBuffer buf;
  auto doc = rawLoad(bytes, buf);
  int page = 0;
  for (auto _ : st) {
    page = (page + 1) % doc->pageCount();
    QImage img = doc->render(page, fitAuto(doc->pagePointSize(page)));
    benchmark::DoNotOptimize(img.bits());
  }
}

// The member reads each page before turning: the next page was prepared meanwhile.
void View_PreparedNext(benchmark::State& st, int b) {
  auto shown = newView();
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

// Page Down held: no pause between turns. CPU time is the whole process's,
// so the worker's share of each turn is counted too; the engine helpers'
// share comes as a counter and is added to it.
void View_RapidTurn(benchmark::State& st, int b) {
  auto shown = newView();
  TPdfControl& view = *shown;
  view.LoadFromStream(books[b].bytes);
  show(view);
  view.WaitForPreparedPages();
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
  view.WaitForPreparedPages();  // the clock stopped with the loop
  // Pages prepared ahead but never shown count too: their renders are in it.
  st.counters["helpers_cpu_ms"] =
      benchmark::Counter(helpersCpuMs(view) - helpersBefore, benchmark::Counter::kAvgIterations);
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

// Proportional set size: a page shared by the client and its helpers (the
// book, the page images) is counted once over all of them.
long pssKiB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  return 0;
}

long rssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Child: the memory one book costs, raw (engine, one page rendered) or in a
// view (a page shown, its neighbours prepared). Prints KiB.
int memoryChild(const std::string& what, const QString& path) {
  const QByteArray bytes = readBytes(path);
  if (bytes.isEmpty()) return 1;
  { TPdfControl warm; }  // the library's own start-up is not the book's
  { QPdfDocument warm; }
  // Summed over the client and its engine helpers: the view shown, its text
  // read once and two neighbours prepared.
  const long before = pssKiB(getpid());
  long after = 0;
  if (what == "view") {
    TPdfControl v;
    v.resize(kView);
    v.LoadFromStream(bytes);
    v.grab();
    v.WaitForPreparedPages();
    v.PageText(0);
    after = pssKiB(getpid());
    for (int pid : v.Engine()->helperPids()) after += pssKiB(pid);
  } else {
    QByteArray shared = bytes;
    QBuffer buf;
    auto doc = rawLoad(shared, buf);
    QImage img = doc->render(0, fitAuto(doc->pagePointSize(0)));
    doc->getAllText(0);
    after = pssKiB(getpid());
  }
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

// Median wall time of a command, in ms (process start included); -1 when it cannot run.
double timeCommand(const QString& program, const QStringList& args, int runs = 3) {
  if (QStandardPaths::findExecutable(program).isEmpty()) return -1;
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    t.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Peer {
  double mutoolPage = -1, popplerPage = -1, mutoolText = -1, popplerText = -1;
};
std::map<std::string, Peer> peers;

void measurePeers(const Book& b, const QString& tmp) {
  QByteArray bytes = b.bytes;
  QBuffer buf;
  auto doc = rawLoad(bytes, buf);
  const int page = std::min(10, doc->pageCount() - 1);
  const QSizeF pts = doc->pagePointSize(page);
  const QString dpi = QString::number(72.0 * fitAuto(pts).height() / pts.height(), 'f', 2);
  const QString one = QString::number(page + 1);
  Peer p;
  p.mutoolPage = timeCommand("mutool", {"draw", "-q", "-r", dpi, "-o", tmp + "/m.png", b.path, one});
  p.popplerPage = timeCommand("pdftoppm", {"-f", one, "-l", one, "-r", dpi, "-png", b.path, tmp + "/p"});
  p.mutoolText = timeCommand("mutool", {"draw", "-q", "-F", "txt", "-o", tmp + "/m.txt", b.path}, 1);
  p.popplerText = timeCommand("pdftotext", {b.path, tmp + "/p.txt"}, 1);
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
      ratio("first page (wall)", b, "View_FirstPage", "Raw_FirstPage", false, 1.25);
      ratio("prepared next page (wall)", b, "View_PreparedNext", "Raw_NextPage", false, 0.20);
      ratio("rapid turning (wall)", b, "View_RapidTurn", "Raw_NextPage", false, 0.7);
      ratio("work per turn (cpu, helpers too)", b, "View_RapidTurn", "Raw_NextPage", true, 1.3);
      ratio("search 50 pages on (wall)", b, "View_Search50", "Raw_Scan50", false, 1.1);
      ratio("repeated search (wall)", b, "View_SearchAgain", "Raw_TextScan", false, 0.01);
      memory(b);
    }
    // An absolute figure: no raw counterpart.
    const std::string hp = "HomePageWriter";
    const bool have = wall.count(hp) > 0;
    verdict("home page 100x20 writer (ms)", have ? fmt(wall[hp], "ms") : "missing", "-", "-", "<= 20 ms",
            have && wall[hp] <= 20.0);

    std::printf("\nPeers for context (command-line tools: process start and file reading included; ours: "
                "raw engine in this process)\n");
    std::printf("%-16s %14s %14s %14s   %14s %14s %14s\n", "book", "mutool page", "pdftoppm page", "ours page",
                "mutool text", "pdftotext", "ours text");
    for (const Book& b : books) {
      const Peer& p = peers[b.name];
      auto v = [](double x) { return x < 0 ? std::string("n/a") : fmt(x, "ms"); };
      auto ours = [&](const std::string& key) { return wall.count(key) ? fmt(wall[key], "ms") : std::string("n/a"); };
      std::printf("%-16s %14s %14s %14s   %14s %14s %14s\n", b.name.c_str(), v(p.mutoolPage).c_str(),
                  v(p.popplerPage).c_str(), ours("Raw_NextPage/" + b.name).c_str(), v(p.mutoolText).c_str(),
                  v(p.popplerText).c_str(), ours("Raw_TextScan/" + b.name).c_str());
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
             double goal) {
    const std::string v = view + "/" + b.name, r = raw + "/" + b.name;
    const std::string label = std::string(what) + " " + b.name;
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
    measurePeers(book, tmp.path());
    auto reg = [&](const std::string& name, auto fn, int repetitions) {
      return benchmark::RegisterBenchmark((name + "/" + book.name).c_str(), fn, b)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->UseRealTime()
          ->Repetitions(repetitions)
          ->ReportAggregatesOnly(true);
    };
    reg("Raw_FirstPage", Raw_FirstPage, reps);
    reg("View_FirstPage", View_FirstPage, reps);
    // Pages of a real book differ several times over in cost: raw and view
    // turn through the same pages (1 to `turns`) in every repetition.
    int turns = 0;
    {
      QByteArray bytes = book.bytes;
      QBuffer buf;
      turns = std::min(rawLoad(bytes, buf)->pageCount() - 1, quick ? 40 : 80);
    }
    reg("Raw_NextPage", Raw_NextPage, reps)->Iterations(turns);
    reg("View_PreparedNext", View_PreparedNext, reps)->Iterations(turns);
    reg("View_RapidTurn", View_RapidTurn, reps)->Iterations(turns);
    if (book.searchFrom >= 0) {
      reg("Raw_Scan50", Raw_Scan50, reps)->Iterations(quick ? 2 : 3);
      reg("View_Search50", View_Search50, reps)->Iterations(quick ? 2 : 3);
    }
    reg("Raw_TextScan", Raw_TextScan, 3)->Iterations(1);
    reg("View_SearchAgain", View_SearchAgain, reps);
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
