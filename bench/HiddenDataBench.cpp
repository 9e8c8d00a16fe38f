// Data hidden in the low bits of a 4000 x 3000 picture: a payload of the
// whole capacity written and read back, each beside a plain loop that sets
// (or gathers) the same low bits of the same stream bytes in this process.
// Each write alternates between two random payloads, so that about half
// the stream's bytes change on every call, ours and the loop's alike.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchSession.h"
#include "image/HiddenData.h"

namespace {

constexpr int kW = 4000, kH = 3000;

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    Plane* img = PhotoLikePage(23);
    peer = Plane::Create(kW, kH, Plane::Rgb24);
    std::memcpy(peer->Bits(), img->Bits(), img->ByteSize());
    capacity = int(HiddenDataCapacity(img->Ipl()));
    std::mt19937 rng(5);
    for (auto& p : payloads) {
      p.resize(size_t(capacity));
      for (char& c : p) c = char(rng());
    }
    read.resize(size_t(capacity));
  }
  IplImage* Carrier() { return form->CurrentDoc.ImageBmp->Ipl(); }
  std::unique_ptr<Plane> peer;
  int capacity = 0;
  std::vector<char> payloads[2];
  std::vector<char> read;
};

Session& S() {
  static Session s;
  return s;
}

// The peer's stream: rows from the top of the picture down, the first
// 3 x W - 2 bytes of each, one bit in each byte's low bit; the header is
// four zero bytes and the length.
void LoopWrite(Plane& p, const char* data, int size) {
  std::vector<uint8_t> all(8 + size_t(size));
  std::memcpy(&all[4], &size, 4);
  std::memcpy(&all[8], data, size_t(size));
  const size_t bits = all.size() * 8;
  const int rowBytes = 3 * p.Width() - 2;
  size_t k = 0;
  for (int y = 0; y < p.Height() && k < bits; ++y) {
    uint8_t* row = p.PictureRow(y);
    for (int i = 0; i < rowBytes && k < bits; ++i, ++k)
      row[i] = uint8_t((row[i] & 0xFE) | ((all[k >> 3] >> (k & 7)) & 1));
  }
}

// Where the time goes: the same loop moving each byte by the format's rule
// (up by one to the wanted parity, 255 down to 254), with the writer's
// branches on the payload's bits or by arithmetic.
template <bool Branchless>
void LoopWriteByRule(Plane& p, const char* data, int size) {
  std::vector<uint8_t> all(8 + size_t(size));
  std::memcpy(&all[4], &size, 4);
  std::memcpy(&all[8], data, size_t(size));
  const size_t bits = all.size() * 8;
  const int rowBytes = 3 * p.Width() - 2;
  size_t k = 0;
  for (int y = 0; y < p.Height() && k < bits; ++y) {
    uint8_t* row = p.PictureRow(y);
    for (int i = 0; i < rowBytes && k < bits; ++i, ++k) {
      const uint8_t b = row[i];
      if constexpr (Branchless) {
        // The same bytes by arithmetic: up by one where the parity is
        // wrong, and 255 that must be even goes to 254 instead of 0.
        const unsigned bit = (all[k >> 3] >> (k & 7)) & 1, wrong = (b ^ bit) & 1;
        row[i] = uint8_t(b + wrong - 2 * (wrong & (b == 255)));
      } else if ((all[k >> 3] >> (k & 7)) & 1) {
        if (!(b & 1)) row[i] = uint8_t(b + 1);
      } else if (b & 1) {
        row[i] = b == 255 ? 254 : uint8_t(b + 1);
      }
    }
  }
}

int LoopRead(const Plane& p, char* out, int size) {
  const int rowBytes = 3 * p.Width() - 2;
  std::vector<uint8_t> all(8 + size_t(size), 0);
  const size_t bits = all.size() * 8;
  size_t k = 0;
  for (int y = 0; y < p.Height() && k < bits; ++y) {
    const uint8_t* row = p.PictureRow(y);
    for (int i = 0; i < rowBytes && k < bits; ++i, ++k) all[k >> 3] = uint8_t(all[k >> 3] | ((row[i] & 1) << (k & 7)));
  }
  int n;
  std::memcpy(&n, &all[4], 4);
  std::memcpy(out, &all[8], size_t(size));
  return n;
}

void BM_HideFullCapacity(benchmark::State& state) {
  Session& s = S();
  int turn = 0, peerTurn = 0;
  ReportInterleaved(
      state,
      [&] {
        const auto& p = s.payloads[turn++ & 1];
        benchmark::DoNotOptimize(WriteHiddenData(s.Carrier(), p.data(), int(p.size())));
      },
      [&] {
        const auto& p = s.payloads[peerTurn++ & 1];
        LoopWrite(*s.peer, p.data(), int(p.size()));
        benchmark::ClobberMemory();
      });
  // Both carriers hold the same stream now (the same payload went last).
  std::vector<char> ours(size_t(s.capacity)), peer(size_t(s.capacity));
  LoopRead(*s.form->CurrentDoc.ImageBmp, ours.data(), s.capacity);
  LoopRead(*s.peer, peer.data(), s.capacity);
  state.counters["same_stream"] = ours == peer && turn == peerTurn;
  state.counters["capacity_bytes"] = s.capacity;
}
BENCHMARK(BM_HideFullCapacity)->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_HideLoopByRule(benchmark::State& state) {
  Session& s = S();
  int turn = 0, peerTurn = 0;
  ReportInterleaved(
      state,
      [&] {
        const auto& p = s.payloads[turn++ & 1];
        if (state.range(0))
          LoopWriteByRule<true>(*s.form->CurrentDoc.ImageBmp, p.data(), int(p.size()));
        else
          LoopWriteByRule<false>(*s.form->CurrentDoc.ImageBmp, p.data(), int(p.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        const auto& p = s.payloads[peerTurn++ & 1];
        LoopWrite(*s.peer, p.data(), int(p.size()));
        benchmark::ClobberMemory();
      });
  state.SetLabel(state.range(0) ? "rule by arithmetic" : "rule by branches");
}
BENCHMARK(BM_HideLoopByRule)->DenseRange(0, 1)->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_ReadFullCapacity(benchmark::State& state) {
  Session& s = S();
  WriteHiddenData(s.Carrier(), s.payloads[0].data(), s.capacity);
  LoopWrite(*s.peer, s.payloads[0].data(), s.capacity);
  ReportInterleaved(
      state, [&] { benchmark::DoNotOptimize(ReadHiddenData(s.Carrier(), s.read.data(), s.capacity)); },
      [&] { benchmark::DoNotOptimize(LoopRead(*s.peer, s.read.data(), s.capacity)); });
  state.counters["capacity_bytes"] = s.capacity;
}
BENCHMARK(BM_ReadFullCapacity)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
