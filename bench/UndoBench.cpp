// The base figures every later change is measured against: commit, restore
// and the undo snapshots of a 4000 x 3000 image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <random>

#include "BenchSession.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 5, 10) {
    // A photograph-like picture: smooth gradients with noise, so PNG has real work.
    FillPhotoLike(*form->CurrentDoc.ImageBmp, 7, 16);
    form->CommitImage();
  }
};

Session& S() {
  static Session s;
  return s;
}

void BM_CommitImage(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.CommitImage();
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_CommitImage)->Unit(benchmark::kMillisecond);

void BM_RestoreImage(benchmark::State& state) {
  auto& f = *S().form;
  for (auto _ : state) f.RestoreImage();
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_RestoreImage)->Unit(benchmark::kMillisecond);

// Arg: buffer type (0 raw copy, 1 PNG low compression, 2 PNG medium).
void BM_SaveUndo(benchmark::State& state) {
  auto& f = *S().form;
  f.UndoSpec.BufferType = int(state.range(0));
  f.ClearUndo(f.DocTable.CurrentSlot);
  for (auto _ : state) f.SaveUndo();
  const auto& ring = f.UndoRings[f.DocTable.CurrentSlot];
  state.counters["snapshot_MB"] =
      f.UndoSpec.BufferType ? double(ring.Streams[ring.Position].size()) / 1e6 : kW * kH * 3 / 1e6;
}
BENCHMARK(BM_SaveUndo)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A snapshot then its undo: what one step back costs the user.
void BM_SaveAndUndo(benchmark::State& state) {
  auto& f = *S().form;
  f.UndoSpec.BufferType = int(state.range(0));
  f.ClearUndo(f.DocTable.CurrentSlot);
  for (auto _ : state) {
    f.SaveUndo();
    f.Undo();
  }
}
BENCHMARK(BM_SaveAndUndo)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
