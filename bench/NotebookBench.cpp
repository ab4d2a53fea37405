// Keeping a book's notebook after a change, with the notebook kept before
// merged in, against collecting the same documents alone (the floor): the
// ratio should stay near one as a book's marks grow into the hundreds.
#include <benchmark/benchmark.h>

#include "MyNotes.h"

namespace {

using tavirel::Json;

Json box(double l, double t) { return Json{{"left", l}, {"top", t}, {"right", l + 200}, {"bottom", t - 10}}; }

Json marks(int n) {
  Json doc = tavirel::annot::NewAnnotationDocument("1");
  for (int i = 0; i < n; ++i) {
    const int page = i / 20;
    const double top = 750 - 30 * (i % 20);
    if (i % 3 == 2)
      doc["data"].push_back(Json{{"page", page}, {"type", "NOTES"}, {"text", "catatan " + std::to_string(i)},
                                 {"point", box(40, top)}});
    else
      doc["data"].push_back(Json{{"page", page}, {"type", "HIGHLIGHT"}, {"point_data", Json::array({box(72, top)})}});
  }
  return doc;
}

tavirel::TDetailBook book() {
  tavirel::TDetailBook b;
  b.id = "1";
  b.id_baca = "L2";
  b.judul = "Buku";
  b.mla_style = "Buku.";
  return b;
}

void BM_CollectOnly(benchmark::State& state) {
  const Json doc = marks(static_cast<int>(state.range(0)));
  const tavirel::TDetailBook b = book();
  for (auto _ : state)
    benchmark::DoNotOptimize(tavirel::storedNotebookOf("m", b, doc, Json::object(), nullptr, nullptr, true, 1));
}

void BM_KeepMergingThePrevious(benchmark::State& state) {
  const Json doc = marks(static_cast<int>(state.range(0)));
  tavirel::TDetailBook first = book();
  first.id_baca = "L1";
  const tavirel::StoredNotebook previous =
      tavirel::storedNotebookOf("m", first, doc, Json::object(), nullptr, nullptr, false, 1);
  const tavirel::TDetailBook b = book();
  for (auto _ : state)
    benchmark::DoNotOptimize(tavirel::storedNotebookOf("m", b, doc, Json::object(), nullptr, &previous, true, 2));
}

BENCHMARK(BM_CollectOnly)->Arg(60)->Arg(600);
BENCHMARK(BM_KeepMergingThePrevious)->Arg(60)->Arg(600);

}  // namespace

BENCHMARK_MAIN();
