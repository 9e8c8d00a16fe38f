// Saving a frame sequence: 100 frames of 640 x 480 as an animated GIF and as
// an AVI through the file layer, and ImageMagick's convert writing the same
// GIF from the same frames as the peer. The colour quality of each GIF is
// measured too (mean absolute error per channel against the 24-bit frames),
// since a GIF writer can always buy speed with a worse palette.
//
// Wall time throughout: the peer runs in a child process (and may use
// several threads), and a save's fsync is part of what the user waits for.
// On a busy machine wall time mostly measures the neighbours, so the peer
// also reports the processor time of its children per save ("child_cpu_ms"),
// the figure to set beside our saves' CPU column.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 100;
constexpr int kDelayMs = 100;  // convert's -delay 10, in hundredths

// Frames that look like video: a smooth background that drifts, a few solid
// and shaded shapes moving across it, and sensor-like noise; a fixed seed.
std::unique_ptr<Plane> VideoFrame(int t, std::mt19937& rng) {
  auto p = Plane::Create(kW, kH, Plane::Rgb24);
  struct Disc {
    double x0, y0, vx, vy, r;
    uint8_t b, g, r8;
  };
  static const Disc kDiscs[] = {
      {80, 120, 4.5, 1.5, 60, 30, 40, 220},
      {500, 300, -3.0, -2.0, 45, 210, 180, 20},
      {320, 60, 1.0, 3.5, 35, 60, 200, 60},
  };
  const int boxX = 40 + t * 5, boxY = 300 - t;  // a shaded box sliding up and right
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = p->PictureRow(y);
    // The background: a diagonal colour ramp panning with time, and a
    // vertical sky-like fade.
    for (int x = 0; x < kW; ++x) {
      const int u = x + y / 2 + t * 3;
      row[x * 3] = uint8_t(96 + 80 * std::sin(u * 0.010));
      row[x * 3 + 1] = uint8_t(40 + y * 150 / kH);
      row[x * 3 + 2] = uint8_t(128 + 100 * std::cos(u * 0.006 + 1.0));
    }
    if (y >= boxY && y < boxY + 90) {
      const int x0 = std::max(0, boxX), x1 = std::min(kW, boxX + 140);
      for (int x = x0; x < x1; ++x) {
        const int shade = (x - boxX) * 255 / 140;
        row[x * 3] = uint8_t(shade);
        row[x * 3 + 1] = uint8_t(255 - shade);
        row[x * 3 + 2] = uint8_t(128);
      }
    }
    for (const Disc& d : kDiscs) {
      const double cx = d.x0 + d.vx * t, cy = d.y0 + d.vy * t, dy = y - cy;
      if (std::abs(dy) >= d.r) continue;
      const double half = std::sqrt(d.r * d.r - dy * dy);
      const int x0 = std::max(0, int(cx - half)), x1 = std::min(kW, int(cx + half) + 1);
      for (int x = x0; x < x1; ++x) {
        // A little shading toward the rim, as a lit ball has.
        const double lit = 1.0 - 0.4 * ((x - cx) * (x - cx) + dy * dy) / (d.r * d.r);
        row[x * 3] = uint8_t(d.b * lit);
        row[x * 3 + 1] = uint8_t(d.g * lit);
        row[x * 3 + 2] = uint8_t(d.r8 * lit);
      }
    }
    for (int x = 0; x < kW * 3; ++x) {
      const int v = row[x] + int(rng() % 9) - 4;
      row[x] = uint8_t(std::clamp(v, 0, 255));
    }
  }
  return p;
}

// The frames, made once, and a folder for the files, removed at exit.
struct Sequence {
  std::string dir;
  std::vector<std::unique_ptr<Plane>> frames;
  std::vector<const Plane*> pointers;
  std::vector<int> delays = std::vector<int>(kFrames, kDelayMs);
  Sequence() {
    char name[] = "/tmp/sequence-bench-XXXXXX";
    dir = mkdtemp(name) ? name : "/tmp";
    std::mt19937 rng(2024);
    for (int t = 0; t < kFrames; ++t) {
      frames.push_back(VideoFrame(t, rng));
      pointers.push_back(frames.back().get());
    }
  }
  ~Sequence() {
    std::error_code ec;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
  }
};

Sequence& Shared() {
  static Sequence sequence;
  return sequence;
}

// The mean absolute error per channel (B, G, R) of a GIF's frames against
// the sequence; false when the file does not read back as the sequence.
bool GifError(const std::string& path, double mae[3]) {
  const Sequence& s = Shared();
  std::vector<imagefile::Frame> back;
  imagefile::FormatParams params;
  std::string why;
  if (!imagefile::LoadAllFrames(path, back, params, &why) || back.size() != s.frames.size()) return false;
  uint64_t sum[3] = {0, 0, 0};
  for (size_t i = 0; i < back.size(); ++i) {
    const Plane& got = *back[i].image;
    const Plane& want = *s.frames[i];
    if (got.Width() != kW || got.Height() != kH) return false;
    for (int r = 0; r < kH; ++r) {
      const uint8_t* g = got.Row(r);
      const uint8_t* w = want.Row(r);
      for (int x = 0; x < kW * 3; x += 3) {
        sum[0] += uint64_t(std::abs(g[x] - w[x]));
        sum[1] += uint64_t(std::abs(g[x + 1] - w[x + 1]));
        sum[2] += uint64_t(std::abs(g[x + 2] - w[x + 2]));
      }
    }
  }
  const double n = double(kW) * kH * double(back.size());
  for (int c = 0; c < 3; ++c) mae[c] = double(sum[c]) / n;
  return true;
}

void ReportGifError(benchmark::State& state, const std::string& path) {
  double mae[3];
  if (!GifError(path, mae)) {
    state.SkipWithError("the GIF does not read back as the sequence");
    return;
  }
  state.counters["mae_b"] = mae[0];
  state.counters["mae_g"] = mae[1];
  state.counters["mae_r"] = mae[2];
  state.counters["mae"] = (mae[0] + mae[1] + mae[2]) / 3;
}

void ReportFileSize(benchmark::State& state, const std::string& path) {
  std::error_code ec;
  state.counters["MB"] = double(std::filesystem::file_size(path, ec)) / 1e6;
}

void BM_SaveSequence(benchmark::State& state, const char* ext) {
  Sequence& s = Shared();
  const std::string path = s.dir + "/ours" + ext;
  std::string why;
  for (auto _ : state)
    if (!imagefile::SaveFrames(path, s.pointers, s.delays, imagefile::FormatParams(), &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  ReportFileSize(state, path);
  if (imagefile::FormatFromExtension(path) == imagefile::Format::Gif) ReportGifError(state, path);
}
BENCHMARK_CAPTURE(BM_SaveSequence, Gif, ".gif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveSequence, Avi, ".avi")->Unit(benchmark::kMillisecond)->UseRealTime();

// User and system time of the finished child processes so far.
double ChildCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
         (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// The peer: ImageMagick's convert from the same frames as PPM files, written
// once before the timing.
void BM_ConvertGif(benchmark::State& state) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  Sequence& s = Shared();
  const std::string frames = s.dir + "/ppm";
  std::error_code ec;
  std::filesystem::create_directories(frames, ec);
  for (int i = 0; i < kFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%03d.ppm", i);
    std::string why;
    if (!imagefile::SaveImageFile(frames + name, *s.frames[size_t(i)], imagefile::FormatParams(), &why)) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  const std::string out = s.dir + "/convert.gif";
  const std::string command = "cd '" + frames + "' && convert -delay 10 -loop 0 f*.ppm '" + out + "'";
  const double before = ChildCpuMs();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      return;
    }
  state.counters["child_cpu_ms"] = (ChildCpuMs() - before) / double(state.iterations());
  ReportFileSize(state, out);
  ReportGifError(state, out);
}
BENCHMARK(BM_ConvertGif)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
