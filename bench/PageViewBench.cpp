// Page view against raw QtPdf on the same books in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPixmap>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "PdfControl.h"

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
  QByteArray bytes;
};
std::vector<Book> books;

QByteArray readFile(const char* path) {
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

// Load and show the first page.
void Raw_FirstPage(benchmark::State& st, int b) {
  QByteArray bytes = books[b].bytes;
  for (auto _ : st) {
    QBuffer buf;
    auto doc = rawLoad(bytes, buf);
    QImage img = doc->render(0, fitAuto(doc->pagePointSize(0)));
    benchmark::DoNotOptimize(img.bits());
  }
}
void View_FirstPage(benchmark::State& st, int b) {
  for (auto _ : st) {
    TPdfControl view;
    view.resize(kView);
    view.LoadFromStream(books[b].bytes);
    QPixmap shot = view.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    st.PauseTiming();
    view.WaitForPreparedPages();  // do not bill the neighbours to the next round
    st.ResumeTiming();
  }
}

// Turning to the next page while reading (the reader paused on each page).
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
void View_NextPage(benchmark::State& st, int b) {
  TPdfControl view;
  view.resize(kView);
  view.LoadFromStream(books[b].bytes);
  view.grab();
  for (auto _ : st) {
    st.PauseTiming();
    view.WaitForPreparedPages();  // reading time
    if (view.PageIndex() + 1 >= view.PageCount()) {
      view.SetPageIndex(0);
      view.grab();
      view.WaitForPreparedPages();
    }
    st.ResumeTiming();
    view.GotoNextPage();
    QPixmap shot = view.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
  }
}

// The whole-book text scan behind the in-book search.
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
void View_TextScan(benchmark::State& st, int b) {
  for (auto _ : st) {
    st.PauseTiming();
    PdfEngine engine;
    engine.load(books[b].bytes);
    st.ResumeTiming();
    qsizetype n = 0;
    for (int i = 0; i < engine.pageCount(); ++i) n += engine.pageText(i).size();
    benchmark::DoNotOptimize(n);
  }
}

long rssKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Memory of one book open in a view, a page shown and its neighbours prepared,
// against the raw engine holding the same book with one page rendered.
void Memory(benchmark::State& st, int b, bool view) {
  for (auto _ : st) {
    const long before = rssKiB();
    long after = 0;
    if (view) {
      TPdfControl v;
      v.resize(kView);
      v.LoadFromStream(books[b].bytes);
      v.grab();
      v.WaitForPreparedPages();
      after = rssKiB();
    } else {
      QByteArray bytes = books[b].bytes;
      QBuffer buf;
      auto doc = rawLoad(bytes, buf);
      QImage img = doc->render(0, fitAuto(doc->pagePointSize(0)));
      after = rssKiB();
    }
    st.counters["MiB"] = double(after - before) / 1024.0;
  }
}

// Collects the figures and prints each view figure over its raw counterpart.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
      auto it = r.counters.find("MiB");
      if (it != r.counters.end()) mem[r.benchmark_name()] = it->second;
    }
  }
  void print() {
    // Wall-clock and CPU ratios: on a shared machine the CPU figure is the steadier one.
    std::printf("\n%-32s %10s %10s %8s %10s %10s %8s %s\n", "figure (view / raw)", "view ms", "raw ms", "ratio",
                "view cpu", "raw cpu", "ratio", "goal");
    struct Row {
      const char* what;
      const char* goal;
    } rows[] = {{"FirstPage", "<= 1.25"}, {"NextPage", "<= 0.20"}, {"TextScan", "<= 1.20"}};
    for (const Book& b : books) {
      for (const Row& row : rows) {
        const std::string v = std::string("View_") + row.what + "/" + b.name, r = std::string("Raw_") + row.what + "/" + b.name;
        if (!times.count(v) || !times.count(r)) continue;
        std::printf("%-32s %10.2f %10.2f %8.2f %10.2f %10.2f %8.2f %s\n", (std::string(row.what) + " " + b.name).c_str(),
                    times[v], times[r], times[v] / times[r], cpu[v], cpu[r], cpu[v] / cpu[r], row.goal);
      }
      const std::string mv = "Memory_View/" + b.name, mr = "Memory_Raw/" + b.name;
      if (mem.count(mv) && mem.count(mr))
        std::printf("%-32s %7.1f MiB %7.1f MiB %8.2f\n", ("Memory " + b.name).c_str(), mem[mv], mem[mr],
                    mem[mr] > 0 ? mem[mv] / mem[mr] : 0.0);
    }
  }
  std::map<std::string, double> times, cpu, mem;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  books.push_back({"generated-600", generatedBook(600)});
  for (auto [name, path] : {std::pair{"gnuplot", "/usr/share/doc/gnuplot/gnuplot.pdf"},
                            std::pair{"refman", "/usr/share/R/doc/manual/refman.pdf"}}) {
    QByteArray bytes = readFile(path);
    if (bytes.isEmpty())
      std::fprintf(stderr, "%s not found (bench/run.sh installs it); skipped\n", path);
    else
      books.push_back({name, bytes});
  }
  for (int b = 0; b < int(books.size()); ++b) {
    const std::string n = books[b].name;
    // Memory first, before caches of other rounds fill the process.
    benchmark::RegisterBenchmark(("Memory_Raw/" + n).c_str(), Memory, b, false)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Memory_View/" + n).c_str(), Memory, b, true)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Raw_FirstPage/" + n).c_str(), Raw_FirstPage, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("View_FirstPage/" + n).c_str(), View_FirstPage, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Raw_NextPage/" + n).c_str(), Raw_NextPage, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("View_NextPage/" + n).c_str(), View_NextPage, b)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Raw_TextScan/" + n).c_str(), Raw_TextScan, b)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("View_TextScan/" + n).c_str(), View_TextScan, b)->Iterations(2)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print();
  benchmark::Shutdown();
  return 0;
}
