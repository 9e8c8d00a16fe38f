// Vector-object files of at most 2 MB whose object block states or
// inflates to far more, loaded through the panel's own load on a page:
// - the worst shapes one at a time: a text or a name of 2 GiB, texts and
//   names at the longest the program writes, millions of line records, a
//   polyline of 250 million points, groups nested 16 deep (the deepest
//   read), a group stating 2^31 - 1 children, thousands of distinct fonts.
//   Each reports its time,
//   whether it loaded, and how far the process's resident high-water mark
//   rose (reset just before); run one shape a process
//   (--benchmark_filter='BM_IevShape/shape:<k>/paint:0') so that no shape
//   finds memory an earlier one left. With paint:1 the page is then painted
//   once, with its own time and rise.
// - files of empty groups nested 16 deep, 1x, 2x and 4x as many: the read's
//   time a record stays the same, the work is linear.
// IEV_SHAPES_DIR names a folder to keep the files in (to try them in the
// program by hand); without it they go to a temporary folder.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/IevStreams.h"
#include "BenchSession.h"
#include "platform/view/PageView.h"
#include "vectors/IevFile.h"

namespace {

// ---- Records ------------------------------------------------------------------------

std::string I32(int32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[size_t(k)] = char(uint32_t(v) >> (8 * k));
  return s;
}
std::string U8(uint8_t v) { return std::string(1, char(v)); }
std::vector<uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

std::string Common(uint8_t kind, const std::string& name = {}, int32_t nameLength = -1) {
  return I32(1) + I32(2) + I32(300) + I32(200) + U8(kind) + I32(nameLength < 0 ? int32_t(name.size()) : nameLength) +
         name + I32(999) + I32(0xFF) + U8(0) + I32(1) + I32(0xFFFFFF) + U8(1) + U8(15);
}
std::string CommonTail() { return I32(999) + I32(0xFF) + U8(0) + I32(1) + I32(0xFFFFFF) + U8(1) + U8(15); }
std::string LineTail() { return U8(0) + U8(0) + I32(0) + I32(0); }
std::string Line(const std::string& name = {}) { return Common(iev::fkLine, name) + LineTail(); }
std::string TextHead(int32_t length) { return Common(iev::fkText) + U8(0) + U8(0) + I32(length); }
std::string Text(const std::string& body, const std::string& font = {}) {
  return TextHead(int32_t(body.size())) + body + (font.empty() ? U8(0) : U8(1) + font);
}
std::string Group(int32_t children, const std::string& name = {}) { return Common(iev::fkGroup, name) + I32(children); }

constexpr int64_t kLimit = int64_t(2) << 20;  // the largest file
constexpr int64_t kRoom = 4096;               // for the header and the first pieces
// Long runs of one byte go in pieces this large, each a deflate block that
// comes close to deflate's best ratio, so 2 GiB fit in 2 MB.
constexpr int64_t kFillerPiece = int64_t(8) << 20;

// As many copies of `chunk` as the file's room holds, after a first raw
// piece of the object count (count := per chunk times copies).
PieceStream RepeatedWithin(const std::string& chunk, int64_t perChunk, int64_t limit = kLimit) {
  const int64_t times = std::max<int64_t>(1, (limit - kRoom) / int64_t(PieceStream::PieceBytes(V(chunk))));
  PieceStream b;
  b.Raw(V(I32(int32_t(perChunk * times))));
  b.Repeat(V(chunk), times);
  return b;
}

std::string FileOf(const PieceStream& block) {
  std::string head = "IEV9" + I32(0);
  const double scale = 1.0;
  head.append(reinterpret_cast<const char*>(&scale), 8);
  head += I32(0);
  const std::vector<uint8_t> stream = block.Stream();
  std::string data = head + std::string(stream.begin(), stream.end());
  const std::string total = I32(int32_t(data.size()));
  data.replace(4, 4, total);
  return data;
}

std::string Times(const std::string& s, int64_t n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int64_t k = 0; k < n; ++k) out += s;
  return out;
}

// ---- The shapes -----------------------------------------------------------------------

struct Shape {
  const char* name;
  PieceStream (*make)();
};

const Shape kShapes[] = {
    {"text-2GiB",
     [] {
       PieceStream b;
       b.Raw(V(I32(1) + TextHead(0x7FFFFFFF)));
       b.Filler('t', 0x7FFFFFFF, kFillerPiece);
       b.Raw(V(U8(0)));
       return b;
     }},
    {"name-2GiB",
     [] {
       PieceStream b;
       b.Raw(V(I32(1) + I32(1) + I32(2) + I32(300) + I32(200) + U8(iev::fkLine) + I32(0x7FFFFFFF)));
       b.Filler('n', 0x7FFFFFFF, kFillerPiece);
       b.Raw(V(CommonTail() + LineTail()));
       return b;
     }},
    // At the bound a record's head lies just past deflate's 32 KB window
    // from the last; a little shorter, it costs nearly nothing.
    {"texts-32767", [] { return RepeatedWithin(Times(Text(std::string(32767, 'a')), 32), 32); }},
    {"texts-32000", [] { return RepeatedWithin(Times(Text(std::string(32000, 'a')), 32), 32); }},
    {"names-32000", [] { return RepeatedWithin(Times(Line(std::string(32000, 'n')), 32), 32); }},
    {"group-names-32000", [] { return RepeatedWithin(Times(Group(0, std::string(32000, 'g')), 32), 32); }},
    {"lines-2MB",
     [] {
       const int64_t per = (1 << 20) / int64_t(Line().size());
       return RepeatedWithin(Times(Line(), per), per);
     }},
    {"lines-1MB",
     [] {
       const int64_t per = (1 << 20) / int64_t(Line().size());
       return RepeatedWithin(Times(Line(), per), per, kLimit / 2);
     }},
    // Five million plain lines: the most of them a file may bring.
    {"lines-5M",
     [] {
       const int64_t per = 20000, times = 250;
       PieceStream b;
       b.Raw(V(I32(int32_t(per * times))));
       b.Repeat(V(Times(Line(), per)), times);
       return b;
     }},
    // Just within what the records may keep: what a file that loads may
    // ask of the first paint.
    {"texts-12000x32767",
     [] {
       PieceStream b;
       b.Raw(V(I32(12000)));
       b.Repeat(V(Times(Text(std::string(32767, 'a')), 32)), 12000 / 32);
       return b;
     }},
    {"polyline-100M",
     [] {
       const int64_t points = 100'000'000;
       PieceStream b;
       b.Raw(V(I32(1) + Common(iev::fkPolyline) + I32(int32_t(points))));
       b.Filler(0, points * 8, kFillerPiece);
       b.Raw(V(I32(0) + I32(0) + I32(0) + I32(0)));
       return b;
     }},
    // 100 million points going to and fro across the page: every segment
    // shows.
    {"polyline-100M-zigzag",
     [] {
       const int64_t pairs = 50'000'000, per = 1 << 16;
       PieceStream b;
       b.Raw(V(I32(1) + Common(iev::fkPolyline) + I32(int32_t(2 * pairs))));
       b.Repeat(V(Times(I32(0) + I32(0) + I32(300) + I32(200), per)), pairs / per);
       b.Raw(V(Times(I32(0) + I32(0) + I32(300) + I32(200), pairs % per)));
       b.Raw(V(I32(0) + I32(0) + I32(300) + I32(200)));
       return b;
     }},
    {"polyline-250M",
     [] {
       const int64_t points = 250'000'000;
       PieceStream b;
       b.Raw(V(I32(1) + Common(iev::fkPolyline) + I32(int32_t(points))));
       b.Filler(0, points * 8, kFillerPiece);
       b.Raw(V(I32(0) + I32(0) + I32(0) + I32(0)));
       return b;
     }},
    {"nested-groups",
     [] {
       std::string chain;
       for (int k = 1; k < iev::kMaxGroupDepth; ++k) chain += Group(1);
       chain += Group(0);
       const int64_t per = (1 << 20) / int64_t(chain.size());
       return RepeatedWithin(Times(chain, per), per);
     }},
    {"group-2G-children",
     [] {
       const int64_t per = (1 << 20) / int64_t(Group(0).size());
       const std::string chunk = Times(Group(0), per);
       const int64_t times = (kLimit - kRoom) / int64_t(PieceStream::PieceBytes(V(chunk)));
       PieceStream b;
       b.Raw(V(I32(1) + Group(0x7FFFFFFF)));
       b.Repeat(V(chunk), times);
       return b;
     }},
    // Texts with fonts of their own: a cell height, measured as the font is
    // made, and a face name of its own, 20,000 of them.
    {"fonts",
     [] {
       std::string chunk;
       const int distinct = 20000;
       for (int k = 0; k < distinct; ++k) {
         char face[32] = {};
         std::snprintf(face, sizeof face, "Face%06d", k);
         std::string font = I32(12 + k % 200) + I32(0) + I32(0) + I32(0) + I32(400) + std::string(8, '\0');
         font.append(face, 32);
         chunk += Text("x", font);
       }
       return RepeatedWithin(chunk, distinct);
     }},
};

long HighWaterKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
void ResetHighWater() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string ShapesDir() {
  static QTemporaryDir temporary;
  const char* set = std::getenv("IEV_SHAPES_DIR");
  const QString dir = set ? QString::fromLocal8Bit(set) : temporary.path();
  QDir().mkpath(dir);
  return dir.toStdString();
}

std::string Write(const std::string& name, const std::string& data) {
  const std::string path = ShapesDir() + "/" + name + ".iev";
  std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
  return path;
}

void BM_IevShape(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const PieceStream block = shape.make();
  const std::string path = Write(shape.name, FileOf(block));
  static BenchSession s(1000, 800, 5, 10);
  QString message;
  s.form->Messages = [&](const MessageRequest& r) {
    message = r.text;
    return MessageAnswer::Ok;
  };
  PageView* view = s.form->CurDoc->View;
  const bool paint = state.range(1) != 0;
  double loadMs = 0, paintMs = 0, loadMb = 0, paintMb = 0;
  bool loaded = false;
  for (auto _ : state) {
    ResetHighWater();
    const long before = HighWaterKb();
    loadMs = TimeMs([&] { loaded = s.form->LoadVectorObjects(QString::fromStdString(path)); });
    loadMb = (HighWaterKb() - before) / 1024.0;
    if (!paint) continue;
    // What showing the page then costs: one paint of the view.
    ResetHighWater();
    const long shown = HighWaterKb();
    QImage shot(view->viewport()->size(), QImage::Format_RGB32);
    paintMs = TimeMs([&] { view->viewport()->render(&shot); });
    paintMb = (HighWaterKb() - shown) / 1024.0;
  }
  state.counters["file_KB"] = double(QFileInfo(QString::fromStdString(path)).size()) / 1024;
  state.counters["inflates_MB"] = double(block.Inflated()) / 1e6;
  state.counters["loaded"] = loaded;
  state.counters["objects"] = s.form->CurDoc->View->Objects().ObjectCount();
  state.counters["load_ms"] = loadMs;
  state.counters["load_rise_MB"] = loadMb;
  if (paint) {
    state.counters["paint_ms"] = paintMs;
    state.counters["paint_rise_MB"] = paintMb;
  }
  state.counters["VmHWM_MB"] = HighWaterKb() / 1024.0;
  state.SetLabel(std::string(shape.name) + (loaded ? ": loaded" : ": " + message.toStdString()));
  s.form->RemoveOwnVectorObjects(true);
}
BENCHMARK(BM_IevShape)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(kShapes)) - 1, 1), {0, 1}})
    ->ArgNames({"shape", "paint"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Empty groups nested 16 deep, in chains of 16 records: the read's time a
// record, for 1x, 2x and 4x as many chains.
void BM_IevNestedGroups(benchmark::State& state) {
  std::string chain;
  for (int k = 1; k < iev::kMaxGroupDepth; ++k) chain += Group(1);
  chain += Group(0);
  const int64_t chains = state.range(0);
  PieceStream b;
  b.Raw(V(I32(int32_t(chains))));
  const int64_t per = 4096;
  b.Repeat(V(Times(chain, per)), chains / per);
  const std::string file = FileOf(b);
  iev::Contents contents;
  std::string error;
  iev::ReadStatus status = iev::ReadStatus::Refused;
  double best = 1e300;
  for (auto _ : state)
    best = std::min(best, TimeMs([&] {
      status = iev::Read(reinterpret_cast<const uint8_t*>(file.data()), file.size(), {}, contents, &error);
    }));
  const double records = double(chains * iev::kMaxGroupDepth);
  state.counters["records"] = records;
  state.counters["file_KB"] = double(file.size()) / 1024;
  state.counters["best_ms"] = best;
  state.counters["ns_per_record"] = best * 1e6 / records;
  state.SetLabel(status == iev::ReadStatus::Read ? "read" : error);
}
BENCHMARK(BM_IevNestedGroups)->Arg(4096 * 32)->Arg(4096 * 64)->Arg(4096 * 128)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
