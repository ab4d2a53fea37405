// tavirel-pdf: the PDF engine in a process of its own, one book per process.
// The client starts it with three descriptors: 3 the socket it talks over, 4
// the shared file page images go into, 5 the book (a memory file, sealed by
// the time the first request comes: the client may start the helper while the
// book is still being downloaded). It answers one request at a time until the
// socket closes.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPdfSelection>
#include <QPolygonF>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Confinement.h"
#include "PdfProtocol.h"

namespace proto = tavirel::pdfproto;

namespace {

constexpr int kSocket = 3, kImages = 4, kBook = 5;
constexpr rlim_t kMemoryLimit = 2048ull * 1024 * 1024;
constexpr rlim_t kCpuSeconds = 600;  // a runaway that the deadlines somehow miss still ends

bool writeAll(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    const ssize_t n = ::write(fd, s.data() + at, s.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// QtPdf gives one box per text object; for text written glyph by glyph that is
// one per character. Merge neighbours on one line into line runs.
std::vector<QRectF> mergeRuns(const QList<QPolygonF>& polys) {
  std::vector<QRectF> out;
  for (const QPolygonF& poly : polys) {
    const QRectF r = poly.boundingRect();
    if (r.isEmpty()) continue;
    if (!out.empty()) {
      QRectF& cur = out.back();
      const double overlap = std::min(cur.bottom(), r.bottom()) - std::max(cur.top(), r.top());
      const double h = std::min(cur.height(), r.height());
      const double gap = r.left() - cur.right();
      if (overlap >= 0.5 * h && r.left() >= cur.left() - 0.5 && gap <= std::max(cur.height(), r.height())) {
        cur = cur.united(r);
        continue;
      }
    }
    out.push_back(r);
  }
  return out;
}

void putRuns(proto::Writer& w, const std::vector<QRectF>& runs) {
  w.u32(std::uint32_t(runs.size()));
  for (const QRectF& r : runs) w.f64(r.left()).f64(r.top()).f64(r.right()).f64(r.bottom());
}

std::u16string utf16(const QString& s, size_t max) {
  const auto n = std::min<size_t>(size_t(s.size()), max);
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), n);
}

class Helper {
 public:
  Helper(uchar* images, size_t imageBytes) : images_(images), capacity_(imageBytes) {}

  int run() {
    proto::FrameDecoder in;
    char buf[65536];
    for (;;) {
      while (auto f = in.next()) {
        proto::Frame answer;
        answer.op = f->op;
        answer.id = f->id;
        answer.status = handle(*f, answer.body);
        if (!writeAll(kSocket, proto::encode(answer))) return 1;
      }
      if (in.failed()) return 3;
      // Idle for a while (the member reads): what the pages took goes back.
      pollfd p{kSocket, POLLIN, 0};
      if (::poll(&p, 1, 1000) == 0) malloc_trim(0);
      const ssize_t n = ::read(kSocket, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // the client let go
      in.feed(buf, size_t(n));
    }
  }

 private:
  bool validPage(int page) const { return open_ && page >= 0 && page < doc_.pageCount(); }

  // The book is read where it lies, once the client has sealed it: a file
  // that could still shrink under the mapping would kill the helper.
  bool mapBook() {
    if (!book_.isEmpty()) return true;
    constexpr int needed = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    const int seals = ::fcntl(kBook, F_GET_SEALS);
    struct stat st{};
    if (seals < 0 || (seals & needed) != needed || fstat(kBook, &st) != 0 || st.st_size <= 0) return false;
    void* book = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, kBook, 0);
    if (book == MAP_FAILED) return false;
    book_ = QByteArray::fromRawData(static_cast<const char*>(book), qsizetype(st.st_size));
    return true;
  }

  QSizeF sizeOf(int page) {
    QSizeF s = doc_.pagePointSize(page);
    // A page box the engine cannot measure still gets a page to show: the
    // size PDF viewers fall back to (US Letter).
    if (!(s.width() > 0 && s.height() > 0 && std::isfinite(s.width()) && std::isfinite(s.height()) &&
          s.width() <= 1e9 && s.height() <= 1e9))
      s = QSizeF(612, 792);
    return s;
  }

  proto::Status handle(const proto::Frame& f, std::string& out) {
    proto::Reader r(f.body);
    proto::Writer w;
    switch (f.op) {
      case proto::Op::Open: {
        if (!open_) {
          if (!mapBook()) return proto::Status::Failed;
          buffer_.setData(book_);
          buffer_.open(QIODevice::ReadOnly);
          doc_.load(&buffer_);
          if (doc_.status() != QPdfDocument::Status::Ready || doc_.pageCount() <= 0) {
            switch (doc_.error()) {
              case QPdfDocument::Error::IncorrectPassword: return proto::Status::BadPassword;
              case QPdfDocument::Error::UnsupportedSecurityScheme: return proto::Status::Unsupported;
              case QPdfDocument::Error::None: return proto::Status::NoPages;
              default: return proto::Status::Failed;
            }
          }
          open_ = true;
        }
        const int n = std::min(doc_.pageCount(), proto::kMaxPages);
        const int known = std::min(n, 4);
        w.u32(std::uint32_t(n)).u32(std::uint32_t(known));
        for (int i = 0; i < known; ++i) {
          const QSizeF s = sizeOf(i);
          w.f64(s.width()).f64(s.height());
        }
        break;
      }
      case proto::Op::Size: {
        const int page = r.i32();
        if (!r.atEnd() || !validPage(page)) return proto::Status::Failed;
        const QSizeF s = sizeOf(page);
        w.f64(s.width()).f64(s.height());
        break;
      }
      case proto::Op::Render: {
        const int page = r.i32(), pw = r.i32(), ph = r.i32();
        // Braces: read in the order written.
        const int c[4] = {r.i32(), r.i32(), r.i32(), r.i32()};
        const QRect clip(c[0], c[1], c[2], c[3]);
        if (!r.atEnd() || !validPage(page) || pw <= 0 || ph <= 0) return proto::Status::Failed;
        QImage img;
        if (clip.isEmpty()) {
          img = doc_.render(page, QSize(pw, ph));
        } else {
          QPdfDocumentRenderOptions options;
          options.setScaledSize(QSize(pw, ph));
          options.setScaledClipRect(clip);
          img = doc_.render(page, clip.size(), options);
        }
        if (img.isNull()) return proto::Status::Failed;
        if (img.format() != QImage::Format_ARGB32_Premultiplied) img.convertTo(QImage::Format_ARGB32_Premultiplied);
        const size_t row = size_t(img.width()) * 4;
        if (row * size_t(img.height()) > capacity_) return proto::Status::Failed;
        for (int y = 0; y < img.height(); ++y) std::memcpy(images_ + row * size_t(y), img.constScanLine(y), row);
        w.i32(img.width()).i32(img.height()).i32(int(row));
        break;
      }
      case proto::Op::Text: {
        const int page = r.i32();
        if (!r.atEnd() || !validPage(page)) return proto::Status::Failed;
        const QPdfSelection all = doc_.getAllText(page);
        w.u16s(utf16(all.text(), proto::kMaxTextChars));
        putRuns(w, mergeRuns(all.bounds()));
        break;
      }
      case proto::Op::CharAt: {
        const int page = r.i32();
        const double v[4] = {r.f64(), r.f64(), r.f64(), r.f64()};
        const QPointF at(v[0], v[1]), anchor(v[2], v[3]);
        if (!r.atEnd() || !validPage(page)) return proto::Status::Failed;
        const QPdfSelection sel = doc_.getSelection(page, at, anchor);
        w.i32(sel.isValid() && !sel.text().isEmpty() ? sel.startIndex() : -1);
        break;
      }
      case proto::Op::Rects: {
        const int page = r.i32();
        const std::uint32_t n = r.u32();
        if (!r.ok() || !validPage(page) || n > proto::kMaxRanges) return proto::Status::Failed;
        std::vector<std::pair<int, int>> ranges;
        for (std::uint32_t i = 0; i < n; ++i) {
          const int start = r.i32();
          ranges.emplace_back(start, r.i32());
        }
        if (!r.atEnd()) return proto::Status::Failed;
        w.u32(n);
        for (auto [start, count] : ranges) putRuns(w, mergeRuns(doc_.getSelectionAtIndex(page, start, count).bounds()));
        break;
      }
      case proto::Op::Outline: {
        if (!open_) return proto::Status::Failed;
        // The page tree is known by now, so every entry's page is its real one.
        QPdfBookmarkModel model;
        model.setDocument(&doc_);
        struct Item {
          QString title;
          int page, level;
          QPointF at;  // null: the entry names only its page
        };
        std::vector<Item> items;
        const int pages = doc_.pageCount();
        std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
          if (depth > proto::kMaxOutlineLevel) return;
          for (int row = 0; row < model.rowCount(parent) && items.size() < proto::kMaxOutline; ++row) {
            const QModelIndex i = model.index(row, 0, parent);
            const int page = i.data(int(QPdfBookmarkModel::Role::Page)).toInt();
            if (page >= 0 && page < pages) {
              QPointF at = i.data(int(QPdfBookmarkModel::Role::Location)).toPointF();
              if (!std::isfinite(at.x()) || !std::isfinite(at.y())) at = QPointF();
              items.push_back({i.data(int(QPdfBookmarkModel::Role::Title)).toString(), page,
                               std::clamp(i.data(int(QPdfBookmarkModel::Role::Level)).toInt(), 0, depth), at});
            }
            walk(i, depth + 1);
          }
        };
        walk(QModelIndex(), 0);
        model.setDocument(nullptr);
        w.u32(std::uint32_t(items.size()));
        for (const Item& i : items) {
          w.u16s(utf16(i.title, proto::kMaxTitleChars)).i32(i.page).i32(i.level);
          if (i.at.isNull()) w.u32(0);
          else w.u32(1).f64(i.at.x()).f64(i.at.y());
        }
        break;
      }
      case proto::Op::Labels: {
        if (!open_ || !r.atEnd()) return proto::Status::Failed;
        // Cut short rather than past the largest frame (a book of millions of pages).
        const int n = std::min(doc_.pageCount(), proto::kMaxPages);
        std::vector<std::u16string> labels;
        size_t bytes = 0;
        for (int i = 0; i < n && bytes < proto::kMaxFrame / 2; ++i) {
          labels.push_back(utf16(doc_.pageLabel(i), proto::kMaxLabelChars));
          bytes += 4 + labels.back().size() * 2;
        }
        w.u32(std::uint32_t(labels.size()));
        for (const auto& l : labels) w.u16s(l);
        break;
      }
      default: return proto::Status::Failed;
    }
    out = w.take();
    return proto::Status::Ok;
  }

  QByteArray book_;
  QBuffer buffer_;
  QPdfDocument doc_;
  bool open_ = false;
  uchar* images_;
  size_t capacity_;
};

void limitSelf() {
  const rlimit mem{kMemoryLimit, kMemoryLimit};
  setrlimit(RLIMIT_AS, &mem);
  const rlimit cpu{kCpuSeconds, kCpuSeconds + 5};
  setrlimit(RLIMIT_CPU, &cpu);
  // No core files of a hostile book's crash.
  const rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
}

// Shows the filter at work: every refused call is named on standard output.
// Ends with an attempt to start a program, which kills the process.
int checkConfinement() {
  if (!tavirel::pdfhelper::confine()) return 2;
  if (::socket(AF_INET, SOCK_STREAM, 0) < 0) std::puts("socket refused");
  if (::open("/tmp/tavirel-pdf-confinement-check", O_WRONLY | O_CREAT, 0600) < 0) std::puts("write refused");
  if (::open("/proc/self/status", O_RDONLY) >= 0) std::puts("read allowed");
  std::fflush(stdout);
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  ::execv("/bin/true", argv);
  std::puts("exec allowed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  limitSelf();
  // The helper goes with its client, however the client ends, even while a
  // hostile page keeps it busy. (The parent-death signal would follow the
  // client's thread that started the helper, not the client.)
  pid_t parent = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--parent") == 0) parent = pid_t(std::atoi(argv[i + 1]));
  if (parent > 0) {
    if (getppid() != parent) return 1;
    std::thread([parent] {
      while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      _exit(1);
    }).detach();
  }
  if (argc == 2 && std::strcmp(argv[1], "--check-confinement") == 0) return checkConfinement();
  signal(SIGPIPE, SIG_IGN);

  struct stat st{};
  if (fstat(kBook, &st) != 0 || fstat(kImages, &st) != 0) {
    std::fprintf(stderr, "tavirel-pdf: started without its book; the client starts it\n");
    return 2;
  }
  const size_t imageSize = size_t(st.st_size);
  void* images = mmap(nullptr, imageSize, PROT_READ | PROT_WRITE, MAP_SHARED, kImages, 0);
  if (images == MAP_FAILED) return 2;

  QCoreApplication app(argc, argv);
  if (!tavirel::pdfhelper::confine()) {
    std::fprintf(stderr, "tavirel-pdf: cannot confine itself\n");
    return 2;
  }
  Helper helper(static_cast<uchar*>(images), imageSize);
  return helper.run();
}
