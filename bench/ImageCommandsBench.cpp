// The Image menu's commands on a 4000 x 3000 photograph-like picture, each run
// as the dispatcher runs it (its dialog answered OK at once, the undo
// snapshot, the work, the commit) and measured turn about with its peer in
// the same run, best of the rounds:
//  - resize to half and to double with each interpolation, rotate by 30
//    degrees, flip, mirror, negative and grey scale beside the OpenCV call
//    that does the pixels (cv::resize, cv::warpAffine, cv::flip,
//    cv::bitwise_not, cv::transform) and one plane copy, the least any
//    undoable command pays, each timed on its own. `ratio` is ours over the
//    call and the copy together; `goal` is 1.3 times the call plus the copy
//    on the same scale, the line the ratio should stay under;
//    `background_ms` is the longest wait, before the call's turn, for what
//    ours left to its background thread. A resize makes
//    planes of the new size, so its call makes its destination too, from
//    the allocator our planes come from: fresh memory from the system in
//    huge pages where it allows (the C library would hand the call back the
//    block it freed a round before, already faulted in, or fresh small pages
//    that fault many times slower); ours makes its smaller planes over the
//    old planes' pages, already faulted in, its larger ones fresh;
//    neither side's timing holds the freeing of memory (ours frees on its
//    background thread, the call's block is freed before the next round);
//  - "Decrease colors number" to 256 and 16 colours beside ImageMagick's
//    `convert -colors N +dither`, and "Reduce color bits" (Floyd-Steinberg,
//    4 levels) beside `convert -dither FloydSteinberg -posterize 4`, each a
//    process over a PPM file of the same picture. `peer_io_ms` is what the
//    same process costs to read and write the file alone; `ours_mae` and
//    `peer_mae` are the mean absolute difference of each result from the
//    original, per channel value.
#include <benchmark/benchmark.h>

#include <QDialog>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "BenchSession.h"
#include "platform/PixelMemory.h"

extern char** environ;

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr int kDecreaseColors = 71, kReduceBits = 72, kFlip = 73, kMirror = 74, kResize = 75, kRotate = 76,
              kNegative = 79, kGrey = 701;
// Debian's ImageMagick binary itself, not a wrapper that may stand before it
// on the path.
constexpr const char* kConvert = "/usr/bin/convert-im6.q16";

// A dialog that ends as OK at once: the command reads its group as set here.
class AcceptingDialog : public QDialog {
public:
  int exec() override { return Accepted; }
};

// The picture top row first, RGB: the order a PPM file holds.
std::vector<uint8_t> TopDownRgb(const Plane& p) {
  std::vector<uint8_t> out(size_t(p.Width()) * size_t(p.Height()) * 3);
  uint8_t* o = out.data();
  for (int y = 0; y < p.Height(); ++y) {
    const uint8_t* s = p.PictureRow(y);
    for (int x = 0; x < p.Width(); ++x, s += 3, o += 3) o[0] = s[2], o[1] = s[1], o[2] = s[0];
  }
  return out;
}

void WritePpm(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << ' ' << h << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

// The pixels of an 8-bit binary PPM, empty if it is not one.
std::vector<uint8_t> ReadPpm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return {};
  f.get();
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  return f ? rgb : std::vector<uint8_t>{};
}

double MeanAbsError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
  return double(sum) / double(a.size());
}

// Runs a program to its end; false if it could not start or failed.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Session : BenchSession {
  // Raw snapshots and a ring of two, so the undo ring costs one plane copy.
  Session() : BenchSession(kW, kH, 2, 10) {
    const Plane* img = PhotoLikePage(18);
    original.assign(img->Bits(), img->Bits() + img->ByteSize());
    // OpenCV's input is a copy of its own, so the commands cannot change it.
    src = cv::Mat(kH, kW, CV_8UC3, const_cast<uint8_t*>(img->Bits()), size_t(img->Stride())).clone();
    copy.create(src.size(), src.type());
    originalRgb = TopDownRgb(*img);
    input = dir.filePath("in.ppm").toStdString();
    output = dir.filePath("out.ppm").toStdString();
    WritePpm(input, kW, kH, originalRgb);
    form->DialogFactory = [](DialogCode) { return std::make_unique<AcceptingDialog>(); };
  }
  // The page back to the original picture at its size, committed.
  void Reset() {
    if (form->CurrentDoc.ImageBmp->Width() != kW || form->CurrentDoc.ImageBmp->Height() != kH)
      form->ResizeDocumentBuffers(kW, kH);
    std::memcpy(form->CurrentDoc.ImageBmp->Bits(), original.data(), original.size());
    form->CommitImage();
    pixelmem::Settle();
  }
  // The peer's share that is not the pixels: the plane copy an undoable
  // command pays at the least, on all cores as our undo snapshot copies.
  void PlaneCopy() {
    InRowBands(kH, [&](int y0, int y1) { src.rowRange(y0, y1).copyTo(copy.rowRange(y0, y1)); });
  }
  // ImageMagick on the picture's file with the given operators.
  bool Convert(std::vector<std::string> ops) {
    std::vector<std::string> args{kConvert, input};
    args.insert(args.end(), ops.begin(), ops.end());
    args.push_back(output);
    return Run(args);
  }
  QTemporaryDir dir;
  std::vector<uint8_t> original, originalRgb;
  std::string input, output;
  cv::Mat src, copy;
};

Session& S() {
  static Session s;
  return s;
}

// For commands that change the picture or its size: the page goes back to
// the original before every round, outside the timing.
template <class Ours, class Peer>
void ReportInterleavedFromOriginal(benchmark::State& state, Ours&& ours, Peer&& peer) {
  ReportInterleavedSetUp(state, [] { S().Reset(); }, ours, peer);
}

// Ours, the OpenCV call and one plane copy in turns, `setUp` untimed before
// each round; the counters as the file's head describes them.
template <class SetUp, class Ours, class Call>
void ReportAgainstCallAndCopy(benchmark::State& state, SetUp&& setUp, Ours&& ours, Call&& call) {
  double o = 1e300, c = 1e300, k = 1e300, b = 0;
  for (auto _ : state) {
    setUp();
    o = std::min(o, TimeMs(ours));
    // What ours left to its background thread (faulting in, freeing) is
    // done before the call's turn, so the call has the cores ours had; the
    // longest such wait is shown apart.
    b = std::max(b, TimeMs([] { pixelmem::Settle(); }));
    c = std::min(c, TimeMs(call));
    k = std::min(k, TimeMs([] { S().PlaneCopy(); }));
  }
  state.counters["ours_ms"] = o;
  state.counters["call_ms"] = c;
  state.counters["copy_ms"] = k;
  state.counters["background_ms"] = b;
  state.counters["ratio"] = o / (c + k);
  state.counters["goal"] = (1.3 * c + k) / (c + k);
}

template <class Ours, class Call>
void ReportAgainstCallFromOriginal(benchmark::State& state, Ours&& ours, Call&& call) {
  ReportAgainstCallAndCopy(state, [] { S().Reset(); }, ours, call);
}

// Index = the layer's interpolation code.
constexpr int kCvInterp[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA};
constexpr const char* kInterpName[] = {"nearest", "linear", "cubic", "super-sampling"};

// Argument 0: the interpolation; argument 1: 0 for half, 1 for double.
void BM_ResizeVsCvResize(benchmark::State& state) {
  auto& f = *S().form;
  const int interp = int(state.range(0));
  const bool up = state.range(1) != 0;
  const cv::Size size = up ? cv::Size(2 * kW, 2 * kH) : cv::Size(kW / 2, kH / 2);
  f.ResizeSpec = ResizeSpecStru{size.width, size.height, interp, true};
  // The call's destination is made and filled in its turn, as the command
  // makes and fills its new planes, and freed before the next round,
  // outside the timing, as the command's old planes are freed on the
  // background thread once it is done.
  const size_t bytes = size_t(size.area()) * 3;
  uint8_t* memory = nullptr;
  auto letGo = [&] { pixelmem::Free(std::exchange(memory, nullptr), bytes); };
  ReportAgainstCallAndCopy(
      state,
      [&] {
        letGo();
        S().Reset();
      },
      [&] { f.SettingsClick(kResize); },
      [&] {
        memory = pixelmem::Allocate(bytes);
        cv::Mat out(size, CV_8UC3, memory);
        cv::resize(S().src, out, size, 0, 0, kCvInterp[interp]);
      });
  letGo();
  S().Reset();
  state.SetLabel(std::string(up ? "double, " : "half, ") + kInterpName[interp]);
}
BENCHMARK(BM_ResizeVsCvResize)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// Argument: the interpolation (nearest, linear, cubic; the last two with
// their edges smoothed, as the command does).
void BM_RotateVsWarpAffine(benchmark::State& state) {
  auto& f = *S().form;
  const int interp = int(state.range(0));
  f.RotateSpec = RotateSpecStru{kW / 2, kH / 2, interp, 30.0};
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(kW / 2.0f, kH / 2.0f), 30.0, 1.0);
  cv::Mat out(kH, kW, CV_8UC3);
  ReportAgainstCallFromOriginal(
      state, [&] { f.SettingsClick(kRotate); },
      [&] {
        cv::warpAffine(S().src, out, turn, out.size(), kCvInterp[interp], cv::BORDER_CONSTANT,
                       cv::Scalar::all(255));
      });
  state.SetLabel(kInterpName[interp]);
}
BENCHMARK(BM_RotateVsWarpAffine)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

// Argument: the command's axis (0 upside down, 1 left to right).
void BM_FlipVsCvFlip(benchmark::State& state) {
  auto& f = *S().form;
  const int axis = int(state.range(0));
  cv::Mat out(kH, kW, CV_8UC3);
  ReportAgainstCallAndCopy(
      state, [] {}, [&] { f.SettingsClick(axis == 0 ? kFlip : kMirror); },
      [&] { cv::flip(S().src, out, axis == 0 ? 0 : 1); });
  state.SetLabel(axis == 0 ? "flip" : "mirror");
}
BENCHMARK(BM_FlipVsCvFlip)->DenseRange(0, 1)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_NegativeVsBitwiseNot(benchmark::State& state) {
  auto& f = *S().form;
  cv::Mat out(kH, kW, CV_8UC3);
  ReportAgainstCallAndCopy(
      state, [] {}, [&] { f.SettingsClick(kNegative); }, [&] { cv::bitwise_not(S().src, out); });
}
BENCHMARK(BM_NegativeVsBitwiseNot)->Iterations(7)->Unit(benchmark::kMillisecond);

// The luminance weights 11, 59, 30 (blue, green, red) into every channel.
void BM_GreyVsCvTransform(benchmark::State& state) {
  auto& f = *S().form;
  f.GrayScaleSpec = GrayScaleSpecStru{false, 11, 59, 30, 0};
  const cv::Matx33f weights(0.11f, 0.59f, 0.30f, 0.11f, 0.59f, 0.30f, 0.11f, 0.59f, 0.30f);
  cv::Mat out(kH, kW, CV_8UC3);
  ReportAgainstCallFromOriginal(
      state, [&] { f.SettingsClick(kGrey); }, [&] { cv::transform(S().src, out, weights); });
}
BENCHMARK(BM_GreyVsCvTransform)->Iterations(7)->Unit(benchmark::kMillisecond);

// ---- Against ImageMagick ------------------------------------------------------

// One command against one `convert`: the times, then each result's mean
// error from the original and the cost of the file alone through `convert`.
template <class Ours>
void ReportAgainstConvert(benchmark::State& state, Ours&& ours, const std::vector<std::string>& ops) {
  Session& s = S();
  bool ok = true;
  ReportInterleavedFromOriginal(state, ours, [&] { ok = s.Convert(ops) && ok; });
  if (!ok) state.SkipWithError("convert failed");
  s.Reset();
  ours();
  state.counters["ours_mae"] = MeanAbsError(TopDownRgb(*s.form->CurrentDoc.ImageBmp), s.originalRgb);
  s.Convert(ops);
  state.counters["peer_mae"] = MeanAbsError(ReadPpm(s.output), s.originalRgb);
  const BestTimes io = BestOfInterleaved(3, [] {}, [&] { s.Convert({}); });
  state.counters["peer_io_ms"] = io.peer;
  s.Reset();
}

// Argument: the number of colours.
void BM_DecreaseColorsVsConvert(benchmark::State& state) {
  auto& f = *S().form;
  const int colors = int(state.range(0));
  f.DecrColorsSpec = DecrColorsSpecStru{colors, false};
  ReportAgainstConvert(state, [&] { f.SettingsClick(kDecreaseColors); },
                       {"-colors", std::to_string(colors), "+dither"});
  state.SetLabel(std::to_string(colors) + " colours");
}
BENCHMARK(BM_DecreaseColorsVsConvert)->Arg(256)->Arg(16)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReduceBitsVsConvert(benchmark::State& state) {
  auto& f = *S().form;
  f.ReduceBitsSpec = ReduceBitsSpecStru{0, 0, 4};
  ReportAgainstConvert(state, [&] { f.SettingsClick(kReduceBits); },
                       {"-dither", "FloydSteinberg", "-posterize", "4"});
  state.SetLabel("Floyd-Steinberg, 4 levels");
}
BENCHMARK(BM_ReduceBitsVsConvert)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
