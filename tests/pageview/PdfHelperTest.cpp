// The engine in its helper processes: hostile books cost only themselves, a
// helper that dies is replaced, and the client reads every answer as untrusted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "OutlineReader.h"
#include "PdfEngine.h"
#include "PdfFixtures.h"
#include "PdfHelperProcess.h"
#include "PdfProtocol.h"
#include "TestApplication.h"

using namespace tavirel;
namespace proto = tavirel::pdfproto;

namespace {

// CPU time a process has used, in clock ticks.
long long cpuTicks(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

bool alive(int pid) { return ::kill(pid, 0) == 0 && cpuTicks(pid) >= 0; }

// Waits for the helper among `pids` that starts working (its CPU time grows).
int busyHelper(const std::vector<int>& pids) {
  std::vector<long long> start;
  for (int pid : pids) start.push_back(cpuTicks(pid));
  for (int round = 0; round < 20000; ++round) {
    for (size_t i = 0; i < pids.size(); ++i)
      if (cpuTicks(pids[i]) > start[i]) return pids[i];
    std::this_thread::yield();
  }
  return -1;
}

void expectGoodPage(const PdfEngine& e, int page, const char* word) {
  EXPECT_FALSE(e.render(page, QSize(150, 150)).isNull()) << "page " << page;
  EXPECT_TRUE(e.pageText(page).contains(word)) << "page " << page << ": " << e.pageText(page).toStdString();
}

// Each hostile book fails where it is hostile and nowhere else; another book
// open at the same time keeps working throughout.
TEST(PdfHelperHostileBooks, FailWhereTheyAreHostileWhileOtherBooksWork) {
  test::application();
  PdfEngine other;
  other.load(pvtest::sampleBook());
  ASSERT_EQ(other.pageCount(), 4);

  {
    SCOPED_TRACE("a page tree that lists itself");
    PdfEngine e;
    std::thread beside([&] { expectGoodPage(other, 0, "Hello"); });
    EXPECT_THROW(e.load(pvtest::pageTreeLoop()), PdfError);
    beside.join();
    EXPECT_FALSE(e.isLoaded());
    EXPECT_TRUE(e.render(0, QSize(50, 50)).isNull());
  }
  for (auto [name, bytes] : {std::pair{"a pattern that draws itself", pvtest::patternDrawsItself()},
                             std::pair{"forms that draw each other", pvtest::formsDrawEachOther()}}) {
    SCOPED_TRACE(name);
    PdfEngine e;
    ASSERT_NO_THROW(e.load(bytes));
    ASSERT_EQ(e.pageCount(), 3);
    std::thread beside([&] { expectGoodPage(other, 1, "Page two"); });
    const QImage bad = e.render(1, QSize(300, 300));
    beside.join();
    // Drawn as far as the engine got, or a placeholder: never a hang.
    (void)bad;
    expectGoodPage(e, 0, "Halaman baik satu");
    expectGoodPage(e, 2, "Halaman baik tiga");
  }
  for (auto [name, bytes] : {std::pair{"an outline /Next cycle", pvtest::outlineNextCycle()},
                             std::pair{"an outline /First cycle", pvtest::outlineFirstCycle()}}) {
    SCOPED_TRACE(name);
    PdfEngine e;
    ASSERT_NO_THROW(e.load(bytes));
    std::thread beside([&] { expectGoodPage(other, 2, "sword"); });
    const auto items = e.outline();
    beside.join();
    EXPECT_LE(items.size(), 64u);
    for (const auto& i : items) {
      EXPECT_GE(i.page, 0);
      EXPECT_LT(i.page, 3);
      EXPECT_GE(i.level, 0);
    }
    for (int page = 0; page < 3; ++page) expectGoodPage(e, page, "Halaman baik");
  }
  expectGoodPage(other, 3, "Bottom");
}

TEST(PdfHelperRestart, AHelperKilledInTheMiddleOfARenderIsReplacedAndThePageShown) {
  test::application();
  PdfEngine e;
  e.load(pvtest::longBook(3));
  const auto pids = e.helperPids();
  ASSERT_EQ(pids.size(), 2u);
  QImage image;
  // Large enough that the render is still running when the helper is killed.
  std::thread render([&] { image = e.render(1, QSize(5000, 7000)); });
  const int busy = busyHelper(pids);
  ASSERT_GT(busy, 0);
  ::kill(busy, SIGKILL);
  render.join();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(5000, 7000));
  // The dead helper is replaced by a new one holding the book.
  ASSERT_TRUE(QTest::qWaitFor([&] { return e.counts().restarts >= 1 && e.helperPids().size() == 2; }, 20000));
  for (int pid : e.helperPids()) EXPECT_NE(pid, busy);
  EXPECT_FALSE(e.render(2, QSize(100, 140)).isNull());
  EXPECT_TRUE(e.pageText(2).contains("Page 2 of the book"));
}

TEST(PdfHelperRestart, ClosingKillsABusyHelperInsteadOfWaitingForIt) {
  test::application();
  auto e = std::make_shared<PdfEngine>();
  e->load(pvtest::longBook(2));
  const auto pids = e->helperPids();
  QImage image;
  std::thread render([&] { image = e->render(0, QSize(7000, 9000)); });
  ASSERT_GT(busyHelper(pids), 0);
  e->close();
  render.join();
  EXPECT_FALSE(e->isLoaded());
  for (int pid : pids) EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 5000)) << pid;
}

// Started while the book is still downloading: the same helpers open it when
// it comes; bytes that are no book fail as ever; a book never handed over
// leaves no helper behind.
TEST(PdfHelperRestart, HelpersStartedAheadOpenTheBookWhenItComes) {
  test::application();
  PdfEngine e;
  e.prepare();
  const auto early = e.helperPids();
  ASSERT_EQ(early.size(), 2u);
  EXPECT_FALSE(e.isLoaded());
  e.load(pvtest::longBook(3));
  EXPECT_EQ(e.helperPids(), early);
  expectGoodPage(e, 2, "Page 2 of the book");

  e.prepare();
  EXPECT_THROW(e.load(QByteArray("no PDF at all")), PdfError);
  EXPECT_FALSE(e.isLoaded());
  e.prepare();
  ASSERT_NO_THROW(e.load(pvtest::sampleBook()));
  expectGoodPage(e, 1, "Page two");

  PdfEngine never;
  never.prepare();
  const auto unused = never.helperPids();
  ASSERT_EQ(unused.size(), 2u);
  never.close();
  for (int pid : unused) EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 5000)) << pid;
}

// A helper that cannot be started is a plain failure to open, never a crash.
TEST(PdfHelperRestart, AHelperThatCannotStartFailsTheOpenCleanly) {
  test::application();
  const QByteArray book = pvtest::sampleBook();
  {
    SCOPED_TRACE("missing program");
    const std::string saved = std::getenv("TAVIREL_PDF_HELPER") ? std::getenv("TAVIREL_PDF_HELPER") : "";
    ::setenv("TAVIREL_PDF_HELPER", "/nonexistent/tavirel-pdf", 1);
    PdfEngine e;
    EXPECT_THROW(e.load(book), PdfError);
    EXPECT_FALSE(e.isLoaded());
    OutlineReader reader;
    std::optional<std::vector<PdfOutlineItem>> got;
    reader.read(std::make_shared<PdfEngine>(), [&](std::vector<PdfOutlineItem> items) { got = std::move(items); });
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->empty());
    if (saved.empty())
      ::unsetenv("TAVIREL_PDF_HELPER");
    else
      ::setenv("TAVIREL_PDF_HELPER", saved.c_str(), 1);
  }
  {
    SCOPED_TRACE("no descriptors left");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A new descriptor takes the lowest free number: below the limit no longer.
    int lowestFree = 0;
    while (::fcntl(lowestFree, F_GETFD) >= 0) ++lowestFree;
    rlimit tiny{rlim_t(lowestFree), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tiny), 0);
    PdfEngine e;
    EXPECT_THROW(e.load(book), PdfError);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(e.isLoaded());
  }
  PdfEngine after;
  ASSERT_NO_THROW(after.load(book));
  EXPECT_EQ(after.pageCount(), 4);
}

TEST(PdfHelperConfinement, NoSocketNoWriteNoProgram) {
  test::application();
  QProcess p;
  p.start(QString::fromStdString(PdfHelperProcess::programPath()), {"--check-confinement"});
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(out.contains("socket refused")) << out.toStdString();
  EXPECT_TRUE(out.contains("write refused")) << out.toStdString();
  EXPECT_TRUE(out.contains("read allowed")) << out.toStdString();
  EXPECT_FALSE(out.contains("exec allowed")) << out.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);  // killed by the filter when it tried to start a program
  EXPECT_FALSE(QFile::exists("/tmp/tavirel-pdf-confinement-check"));
}

// ---------------------------------------------------------------- decoder

std::string frame(proto::Op op, std::string body, proto::Status status = proto::Status::Ok, std::uint32_t id = 1) {
  proto::Frame f;
  f.op = op;
  f.status = status;
  f.id = id;
  f.body = std::move(body);
  return proto::encode(f);
}

TEST(PdfProtocol, FramesAreCutFromAStreamAndBrokenOnesEndIt) {
  const std::string a = frame(proto::Op::Size, proto::Writer().f64(612).f64(792).take());
  const std::string b = frame(proto::Op::CharAt, proto::Writer().i32(7).take(), proto::Status::Ok, 2);
  proto::FrameDecoder d;
  const std::string both = a + b;
  for (char c : both) d.feed(&c, 1);
  auto f1 = d.next(), f2 = d.next();
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->op, proto::Op::Size);
  EXPECT_EQ(proto::decodeSize(f1->body)->second, 792);
  EXPECT_EQ(f2->id, 2u);
  EXPECT_FALSE(d.next());

  struct Case {
    const char* name;
    std::string bytes;
  } broken[] = {
      {"longer than the maximum", proto::Writer().u32(proto::kMaxFrame + 1).take() + std::string(16, 'x')},
      {"shorter than its header", proto::Writer().u32(3).take() + "abc"},
      {"another version", [] {
         std::string s = frame(proto::Op::Size, {});
         s[4] = 9;
         return s;
       }()},
  };
  for (const Case& c : broken) {
    proto::FrameDecoder bad;
    bad.feed(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(bad.next()) << c.name;
    EXPECT_TRUE(bad.failed()) << c.name;
  }
}

TEST(PdfProtocol, AnswersThatLieAreRefusedOrClamped) {
  // Sizes: positive and finite only.
  EXPECT_FALSE(proto::decodeSize(proto::Writer().f64(-1).f64(5).take()));
  EXPECT_FALSE(proto::decodeSize(proto::Writer().f64(std::numeric_limits<double>::infinity()).f64(5).take()));
  EXPECT_FALSE(proto::decodeSize(proto::Writer().f64(5).take()));
  // Page counts and the sizes that come with them.
  EXPECT_FALSE(proto::decodeOpen(proto::Writer().u32(0).u32(0).take()));
  EXPECT_FALSE(proto::decodeOpen(proto::Writer().u32(proto::kMaxPages + 1).u32(0).take()));
  EXPECT_FALSE(proto::decodeOpen(proto::Writer().u32(2).u32(3).take()));
  EXPECT_EQ(proto::decodeOpen(proto::Writer().u32(2).u32(1).f64(10).f64(20).take())->pageCount, 2);
  // Images: exactly the size asked for, inside the shared memory.
  const auto image = [](int w, int h, int stride) { return proto::Writer().i32(w).i32(h).i32(stride).take(); };
  EXPECT_TRUE(proto::decodeImage(image(10, 20, 40), 10, 20, 800));
  EXPECT_FALSE(proto::decodeImage(image(10, 20, 40), 10, 21, 1000));
  EXPECT_FALSE(proto::decodeImage(image(10, 20, 36), 10, 20, 800));
  EXPECT_FALSE(proto::decodeImage(image(10, 20, 40), 10, 20, 799));
  EXPECT_FALSE(proto::decodeImage(image(-10, -20, -40), -10, -20, 800));
  // Counts larger than the body are refused before anything is allocated.
  EXPECT_FALSE(proto::decodeText(proto::Writer().u32(0x7fffffff).take()));
  EXPECT_FALSE(proto::decodeText(proto::Writer().u16s(u"ab").u32(1000000).take()));
  EXPECT_FALSE(proto::decodeRects(proto::Writer().u32(1).u32(0xffffffff).take(), 1));
  EXPECT_FALSE(proto::decodeRects(proto::Writer().u32(2).u32(0).u32(0).take(), 1));  // not the ranges asked
  // A character index is -1 or inside the page's text.
  EXPECT_FALSE(proto::decodeCharAt(proto::Writer().i32(-5).take(), 10));
  EXPECT_EQ(*proto::decodeCharAt(proto::Writer().i32(500).take(), 10), 9);
  // The outline: entries outside the book dropped, levels clamped.
  proto::Writer o;
  o.u32(5);
  o.u16s(u"Satu").i32(0).i32(0).u32(0);
  o.u16s(u"Luar").i32(7).i32(0).u32(0);
  o.u16s(u"Lompat").i32(1).i32(9).u32(0);
  o.u16s(u"Negatif").i32(-1).i32(0).u32(0);
  o.u16s(u"Dalam").i32(2).i32(-4).u32(0);
  const auto items = proto::decodeOutline(o.take(), 3);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].title, u"Satu");
  EXPECT_EQ((*items)[1].level, 1);
  EXPECT_EQ((*items)[2].level, 0);
  EXPECT_FALSE(proto::decodeOutline(proto::Writer().u32(60000).take(), 3));
}

// An entry's place on its page: kept when on the page, dropped (the entry
// kept) when off it, the whole answer refused when it is not a number.
TEST(PdfProtocol, OutlinePlacesOffTheirPageAreDropped) {
  const proto::PageSizeOf letter = [](int) { return std::make_optional(std::make_pair(612.0, 792.0)); };
  struct Case {
    const char* name;
    double x, y;
    bool placed;
    double wantX, wantY;
  } cases[] = {
      {"on the page", 72, 100, true, 72, 100},
      {"on its corner", 612, 792, true, 612, 792},
      {"a rounding past the edge", -0.5, 792.5, true, 0, 792},
      {"right of the page", 700, 100, false, 0, 0},
      {"below the page", 10, 5000, false, 0, 0},
      {"above the page", 10, -40, false, 0, 0},
      {"far away", 1e300, 1e300, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string body = proto::Writer().u32(1).u16s(u"Bab").i32(1).i32(0).u32(1).f64(c.x).f64(c.y).take();
    const auto items = proto::decodeOutline(body, 3, letter);
    ASSERT_TRUE(items) << c.name;
    ASSERT_EQ(items->size(), 1u) << c.name;
    EXPECT_EQ((*items)[0].placed, c.placed) << c.name;
    EXPECT_DOUBLE_EQ((*items)[0].x, c.wantX) << c.name;
    EXPECT_DOUBLE_EQ((*items)[0].y, c.wantY) << c.name;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf, -inf})
    EXPECT_FALSE(proto::decodeOutline(proto::Writer().u32(1).u16s(u"Bab").i32(1).i32(0).u32(1).f64(bad).f64(5).take(), 3,
                                      letter));
  // A flag that is neither "none" nor "placed", and a place cut short.
  EXPECT_FALSE(proto::decodeOutline(proto::Writer().u32(1).u16s(u"Bab").i32(1).i32(0).u32(2).take(), 3, letter));
  EXPECT_FALSE(proto::decodeOutline(proto::Writer().u32(1).u16s(u"Bab").i32(1).i32(0).u32(1).f64(5).take(), 3, letter));
}

TEST(PdfProtocol, PageLabelsAreOnePerPageAndShort) {
  const auto labels = [](std::vector<std::u16string> all) {
    proto::Writer w;
    w.u32(std::uint32_t(all.size()));
    for (const auto& l : all) w.u16s(l);
    return w.take();
  };
  EXPECT_EQ(*proto::decodeLabels(labels({u"i", u"ii", u"1"}), 3), (std::vector<std::u16string>{u"i", u"ii", u"1"}));
  // More labels than pages: cut; fewer: the rest are empty.
  EXPECT_EQ(*proto::decodeLabels(labels({u"i", u"ii", u"1", u"2"}), 2), (std::vector<std::u16string>{u"i", u"ii"}));
  EXPECT_EQ(*proto::decodeLabels(labels({u"i"}), 3), (std::vector<std::u16string>{u"i", u"", u""}));
  // A label as long as a book: cut to what a page box shows.
  const auto longOne = proto::decodeLabels(labels({std::u16string(100000, u'x')}), 1);
  ASSERT_TRUE(longOne);
  EXPECT_EQ(longOne->at(0).size(), proto::kMaxLabelChars);
  // Counts and lengths beyond the body are refused before anything is allocated.
  EXPECT_FALSE(proto::decodeLabels(proto::Writer().u32(0x7fffffff).take(), 3));
  EXPECT_FALSE(proto::decodeLabels(proto::Writer().u32(1).u32(0x7fffffff).take(), 3));
  EXPECT_FALSE(proto::decodeLabels(labels({u"i"}) + "x", 3));
}

// Valid answers of every kind, damaged in every small way a seeded generator
// finds: the decoder never crashes and never allocates beyond its limits.
TEST(PdfProtocol, DamagedAnswerStreamsNeverCrashTheDecoder) {
  std::string valid;
  valid += frame(proto::Op::Open, proto::Writer().u32(3).u32(2).f64(612).f64(792).f64(300).f64(300).take());
  valid += frame(proto::Op::Size, proto::Writer().f64(612).f64(792).take());
  valid += frame(proto::Op::Render, proto::Writer().i32(100).i32(100).i32(400).take());
  valid += frame(proto::Op::Text, proto::Writer().u16s(u"Halaman baik").u32(1).f64(1).f64(2).f64(3).f64(4).take());
  valid += frame(proto::Op::CharAt, proto::Writer().i32(3).take());
  valid += frame(proto::Op::Rects, proto::Writer().u32(1).u32(1).f64(1).f64(2).f64(3).f64(4).take(), proto::Status::Ok, 1);
  valid += frame(proto::Op::Outline, proto::Writer().u32(2).u16s(u"Bab").i32(2).i32(0).u32(0).u16s(u"Dua").i32(1).i32(1)
                                         .u32(1).f64(72).f64(100).take());
  valid += frame(proto::Op::Labels, proto::Writer().u32(2).u16s(u"i").u16s(u"A-1").take());
  proto::decodeAll(valid.data(), valid.size());

  std::mt19937 random(20261213);
  for (int round = 0; round < 20000; ++round) {
    std::string s = valid;
    const int edits = 1 + int(random() % 8);
    for (int k = 0; k < edits; ++k) {
      const size_t at = random() % s.size();
      switch (random() % 5) {
        case 0: s[at] = char(random()); break;
        case 1: s[at] ^= char(1u << (random() % 8)); break;
        case 2: s.erase(at, 1 + random() % 16); break;
        case 3: s.insert(at, std::string(1 + random() % 8, char(random()))); break;
        case 4:  // a huge count or length where one was
          if (at + 4 <= s.size()) s.replace(at, 4, "\xff\xff\xff\x7f");
          break;
      }
      if (s.empty()) s = valid;
    }
    proto::decodeAll(s.data(), s.size());
  }
  SUCCEED();
}

}  // namespace

namespace {

// The boxes of all a page's hits come in one engine call and are the boxes
// each hit has on its own.
TEST(PdfHelperSearchMarks, AllHitsOfAPageInOneCallEqualEachHitsOwnBoxes) {
  test::application();
  PdfEngine e;
  e.load(pvtest::sampleBook());
  const auto hits = e.find(2, "word", false, false);
  ASSERT_EQ(hits.size(), 4u);
  std::vector<PdfRect> each;
  for (const PdfTextRange& h : hits) {
    const auto r = e.textRects(2, h.start, h.count);
    each.insert(each.end(), r.begin(), r.end());
  }
  EXPECT_EQ(e.findRects(2, "word", false, false), each);
  EXPECT_EQ(e.findRects(2, "word", false, false), each);  // from the cache
  EXPECT_TRUE(e.findRects(2, "absent", false, false).empty());
  EXPECT_EQ(e.findRects(2, "Word", true, true).size(), 1u);
}

}  // namespace
