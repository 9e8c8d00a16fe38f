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
// four zero bytes and the length. Visits the first `bits` stream bytes with
// their index.
template <class P, class Visit>
void WalkStream(P& p, size_t bits, Visit&& visit) {
  const int rowBytes = 3 * p.Width() - 2;
  size_t k = 0;
  for (int y = 0; y < p.Height() && k < bits; ++y) {
    auto* row = p.PictureRow(y);
    for (int i = 0; i < rowBytes && k < bits; ++i, ++k) visit(row[i], k);
  }
}

// How a stream byte takes its bit: the plain loop sets it; the format's
// rule moves the byte up by one to the wanted parity (255 down to 254),
// which the writer does by branches on the payload's bits, shown here also
// by arithmetic to tell where the time goes.
enum class Put { SetBit, RuleByBranches, RuleByArithmetic };

template <Put How>
void LoopWrite(Plane& p, const char* data, int size) {
  std::vector<uint8_t> all(8 + size_t(size));
  std::memcpy(&all[4], &size, 4);
  std::memcpy(&all[8], data, size_t(size));
  WalkStream(p, all.size() * 8, [&all](uint8_t& b, size_t k) {
    const unsigned bit = (all[k >> 3] >> (k & 7)) & 1;
    if constexpr (How == Put::SetBit) {
      b = uint8_t((b & 0xFE) | bit);
    } else if constexpr (How == Put::RuleByArithmetic) {
      const unsigned wrong = (b ^ bit) & 1;
      b = uint8_t(b + wrong - 2 * (wrong & (b == 255)));
    } else if (bit) {
      if (!(b & 1)) b = uint8_t(b + 1);
    } else if (b & 1) {
      b = b == 255 ? 254 : uint8_t(b + 1);
    }
  });
}

int LoopRead(const Plane& p, char* out, int size) {
  std::vector<uint8_t> all(8 + size_t(size), 0);
  WalkStream(p, all.size() * 8,
             [&all](const uint8_t& b, size_t k) { all[k >> 3] = uint8_t(all[k >> 3] | ((b & 1) << (k & 7))); });
  int n;
  std::memcpy(&n, &all[4], 4);
  std::memcpy(out, &all[8], size_t(size));
  return n;
}

// A writer of the whole capacity against the plain loop, interleaved, each
// alternating between the two payloads.
template <class Write>
void HideAgainstLoop(benchmark::State& state, Session& s, Write&& write) {
  int turn = 0, peerTurn = 0;
  ReportInterleaved(
      state,
      [&] {
        const auto& p = s.payloads[turn++ & 1];
        write(p.data(), int(p.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        const auto& p = s.payloads[peerTurn++ & 1];
        LoopWrite<Put::SetBit>(*s.peer, p.data(), int(p.size()));
        benchmark::ClobberMemory();
      });
}

void BM_HideFullCapacity(benchmark::State& state) {
  Session& s = S();
  HideAgainstLoop(state, s, [&](const char* data, int size) { WriteHiddenData(s.Carrier(), data, size); });
  // Both carriers hold the same stream now (the same payload went last).
  std::vector<char> ours(size_t(s.capacity)), peer(size_t(s.capacity));
  LoopRead(*s.form->CurrentDoc.ImageBmp, ours.data(), s.capacity);
  LoopRead(*s.peer, peer.data(), s.capacity);
  state.counters["same_stream"] = ours == peer;
  state.counters["capacity_bytes"] = s.capacity;
}
BENCHMARK(BM_HideFullCapacity)->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_HideLoopByRule(benchmark::State& state) {
  Session& s = S();
  Plane& img = *s.form->CurrentDoc.ImageBmp;
  if (state.range(0))
    HideAgainstLoop(state, s, [&](const char* data, int size) { LoopWrite<Put::RuleByArithmetic>(img, data, size); });
  else
    HideAgainstLoop(state, s, [&](const char* data, int size) { LoopWrite<Put::RuleByBranches>(img, data, size); });
  state.SetLabel(state.range(0) ? "rule by arithmetic" : "rule by branches");
}
BENCHMARK(BM_HideLoopByRule)->DenseRange(0, 1)->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_ReadFullCapacity(benchmark::State& state) {
  Session& s = S();
  WriteHiddenData(s.Carrier(), s.payloads[0].data(), s.capacity);
  LoopWrite<Put::SetBit>(*s.peer, s.payloads[0].data(), s.capacity);
  ReportInterleaved(
      state, [&] { benchmark::DoNotOptimize(ReadHiddenData(s.Carrier(), s.read.data(), s.capacity)); },
      [&] { benchmark::DoNotOptimize(LoopRead(*s.peer, s.read.data(), s.capacity)); });
  state.counters["capacity_bytes"] = s.capacity;
}
BENCHMARK(BM_ReadFullCapacity)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
