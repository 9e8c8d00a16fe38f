// Commit, restore and the undo snapshots of a 4000 x 3000 image, each in
// turns in one run with its peer, plain memcpys of the plane (best of N,
// ratio ours / peer).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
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

// The peer of every figure: plain copies of the plane's bytes.
void CopyPlane(Plane& to, const Plane& from) { std::memcpy(to.Bits(), from.Bits(), from.ByteSize()); }

// Commit (image into backup) and restore (backup into image) against a
// memcpy of the plane, in turns.
void BM_CommitVsMemcpy(benchmark::State& state) {
  auto& f = *S().form;
  ReportInterleaved(state, [&] { f.CommitImage(); },
                    [&] { CopyPlane(*f.CurrentDoc.BackupBmp, *f.CurrentDoc.ImageBmp); });
}
BENCHMARK(BM_CommitVsMemcpy)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RestoreVsMemcpy(benchmark::State& state) {
  auto& f = *S().form;
  ReportInterleaved(state, [&] { f.RestoreImage(); },
                    [&] { CopyPlane(*f.CurrentDoc.ImageBmp, *f.CurrentDoc.BackupBmp); });
}
BENCHMARK(BM_RestoreVsMemcpy)->Iterations(20)->Unit(benchmark::kMillisecond);

// Arg: buffer type (0 raw copy, 1 PNG low compression, 2 PNG medium). A
// snapshot against a memcpy of the plane into a buffer of its own.
void BM_SaveUndoVsMemcpy(benchmark::State& state) {
  auto& f = *S().form;
  f.UndoSpec.BufferType = int(state.range(0));
  f.ClearUndo(f.DocTable.CurrentSlot);
  const Plane& img = *f.CurrentDoc.ImageBmp;
  std::vector<uint8_t> copy(size_t(img.ByteSize()), 1);
  ReportInterleaved(state, [&] { f.SaveUndo(); }, [&] { std::memcpy(copy.data(), img.Bits(), copy.size()); });
  const auto& ring = f.UndoRings[f.DocTable.CurrentSlot];
  state.counters["snapshot_MB"] =
      f.UndoSpec.BufferType ? double(ring.Streams[ring.Position].size()) / 1e6 : kW * kH * 3 / 1e6;
  // A compressed snapshot is a PNG encode (its pair with OpenCV's encoder is
  // in the codec benchmark); the memcpy only shows the cost of the choice.
  if (f.UndoSpec.BufferType) MarkPeerForScaleOnly(state, "memcpy", "PNG snapshot");
}
BENCHMARK(BM_SaveUndoVsMemcpy)->Arg(0)->Arg(1)->Arg(2)->Iterations(7)->Unit(benchmark::kMillisecond);

// A snapshot then its undo, what one step back costs the user, against
// two memcpys of the plane (into a buffer and back).
void BM_SaveAndUndoVsTwoMemcpys(benchmark::State& state) {
  auto& f = *S().form;
  f.UndoSpec.BufferType = int(state.range(0));
  f.ClearUndo(f.DocTable.CurrentSlot);
  Plane& img = *f.CurrentDoc.ImageBmp;
  std::vector<uint8_t> copy(size_t(img.ByteSize()), 1);
  ReportInterleaved(
      state,
      [&] {
        f.SaveUndo();
        f.Undo();
      },
      [&] {
        std::memcpy(copy.data(), img.Bits(), copy.size());
        std::memcpy(img.Bits(), copy.data(), copy.size());
      });
  if (f.UndoSpec.BufferType) MarkPeerForScaleOnly(state, "memcpy", "PNG snapshot and its decode");
}
BENCHMARK(BM_SaveAndUndoVsTwoMemcpys)->Arg(0)->Arg(1)->Arg(2)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
