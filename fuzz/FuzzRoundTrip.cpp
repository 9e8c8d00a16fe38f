// Every writer as a round trip: a small picture made from the input is
// written with save options taken from the input and read back by the same
// format, which must give it back equal (in size only, where the format
// loses detail by design). Pictures of several frames go through the
// writers of sequences, and the undo snapshots through their encoder and
// decoder. A writer may refuse what its format cannot hold, saying why.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/imagefile/Codec.h"

namespace {

using imagefile::Codec;
using imagefile::FormatParams;

// What a format gives back of a picture.
enum class Keeps {
  Everything,
  Size,     // lossy compression
  Grey,     // grey levels: pictures made grey
  TwoLevels,// black and white: pictures made of 0 and 255
  Palette,  // at most 256 colours: pictures made of 16
};

struct Target {
  const Codec* codec;
  Keeps keeps;
  bool sequence;  // through writeAll
};

const Target kTargets[] = {
    {&imagefile::kBmpCodec, Keeps::Everything, false}, {&imagefile::kPngCodec, Keeps::Everything, false},
    {&imagefile::kJpegCodec, Keeps::Size, false},      {&imagefile::kTiffCodec, Keeps::Everything, false},
    {&imagefile::kGifCodec, Keeps::Palette, false},    {&imagefile::kPcxCodec, Keeps::Everything, false},
    {&imagefile::kTgaCodec, Keeps::Everything, false}, {&imagefile::kPpmCodec, Keeps::Everything, false},
    {&imagefile::kPxmCodec, Keeps::Everything, false}, {&imagefile::kPgmCodec, Keeps::Grey, false},
    {&imagefile::kPbmCodec, Keeps::TwoLevels, false},  {&imagefile::kGifCodec, Keeps::Palette, true},
    {&imagefile::kTiffCodec, Keeps::Everything, true}, {&imagefile::kAviCodec, Keeps::Everything, true},
};
constexpr size_t kSnapshotTarget = std::size(kTargets);  // one past the codecs

// The input after its header bytes, read in a cycle.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return size ? data[at++ % size] : uint8_t(at++ * 37); }
};

FormatParams ParamsFrom(const uint8_t* p) {
  FormatParams f;
  f.jpegQuality = p[0] % 100 + 1;
  f.jpegProgressive = p[1] & 1;
  f.jpegColorSpace = (p[1] >> 1) % 5;
  f.jpegDctMethod = p[2] % 3;
  f.jpegOptimalHuffman = p[2] & 8;
  f.jpegSmooth = p[3] % 101;
  f.pngCompression = p[4] % 10;
  f.pngInterlaced = p[5] & 1;
  f.pngFilter = (p[5] >> 1) % 4 - 1;
  f.bmpRle = p[6] & 1;
  f.bmpOs2 = p[6] & 2;
  f.pcxVersion = p[7] % 5 + 1;
  f.pcxCompression = (p[7] >> 4) & 1;
  f.tgaRle = p[8] & 1;
  f.tiffCompression = p[9] % 10;
  f.gifInterlaced = p[10] & 1;
  f.gifTransparent = p[10] & 2;
  f.gifVersion = p[10] & 4 ? "GIF87a" : "GIF89a";
  f.dpiX = p[11] * 3;
  f.dpiY = p[12] * 3;
  return f;
}
constexpr size_t kParamBytes = 13;

// A picture of the kind the format keeps whole, its pixels from the input.
std::unique_ptr<Plane> MakePicture(int width, int height, bool grey, Keeps keeps, Source& src) {
  if (keeps == Keeps::Grey || keeps == Keeps::TwoLevels) grey = grey || (src.Next() & 1);
  auto plane = Plane::Create(width, height, grey ? Plane::Gray8 : Plane::Rgb24);
  fuzz::Require(plane != nullptr, "a small plane is made");
  uint8_t palette[16][3];
  for (auto& c : palette)
    for (auto& v : c) v = src.Next();
  for (int r = 0; r < height; ++r) {
    uint8_t* d = plane->Row(r);
    for (int x = 0; x < width; ++x) {
      const uint8_t v = src.Next();
      if (grey) {
        d[x] = keeps == Keeps::TwoLevels ? (v & 1 ? 255 : 0) : keeps == Keeps::Palette ? palette[v % 16][0] : v;
      } else if (keeps == Keeps::Palette) {
        std::memcpy(d + 3 * x, palette[v % 16], 3);
      } else if (keeps == Keeps::Grey || keeps == Keeps::TwoLevels) {
        const uint8_t g = keeps == Keeps::TwoLevels ? (v & 1 ? 255 : 0) : v;
        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = g;
      } else {
        d[3 * x] = v;
        d[3 * x + 1] = src.Next();
        d[3 * x + 2] = src.Next();
      }
    }
  }
  return plane;
}

// Whether `got` (as read: 24-bit) shows the picture `want`.
bool SamePicture(const Plane& want, const Plane& got, bool sizeOnly) {
  if (got.Width() != want.Width() || got.Height() != want.Height() || got.PlaneKind() != Plane::Rgb24) return false;
  if (sizeOnly) return true;
  const int step = want.BytesPerPixel();
  for (int r = 0; r < want.Height(); ++r)
    for (int x = 0; x < want.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        if (got.Row(r)[3 * x + c] != want.Row(r)[step * x + (step == 3 ? c : 0)]) return false;
  return true;
}

bool LossyTiff(const FormatParams& p) {
  return p.tiffCompression == imagefile::kTiffJpeg || p.tiffCompression == imagefile::kTiffOldJpeg;
}

fuzz::MemoryFile& Scratch() {
  static fuzz::MemoryFile file("fuzz-roundtrip");
  return file;
}

void OnePicture(const Target& t, const Plane& picture, const FormatParams& params) {
  std::FILE* f = Scratch().Reopen();
  if (!f) return;
  std::string error;
  const bool written = t.codec->write(f, picture, params, &error) && std::fflush(f) == 0;
  fuzz::Require(written || !error.empty(), "a refused write says why");
  imagefile::LoadResult back;
  if (written) {
    const int64_t size = ftello(f);
    std::rewind(f);
    t.codec->read(f, size, back);
  }
  std::fclose(f);
  if (!written) return;
  if (!back.image) std::fprintf(stderr, "%s: %s\n", t.codec->name, back.error.c_str());
  fuzz::Require(back.image != nullptr, "what we write, we read back");
  const bool sizeOnly = t.keeps == Keeps::Size || (t.codec == &imagefile::kTiffCodec && LossyTiff(params));
  fuzz::Require(SamePicture(picture, *back.image, sizeOnly), "what we write, we read back equal");
}

void Sequence(const Target& t, const std::vector<const Plane*>& frames, const std::vector<int>& delays,
              const FormatParams& params) {
  std::FILE* f = Scratch().Reopen();
  if (!f) return;
  std::string error;
  const bool written = t.codec->writeAll(f, frames, delays, params, &error) && std::fflush(f) == 0;
  fuzz::Require(written || !error.empty(), "a refused write of frames says why");
  std::vector<const Plane*> back;
  std::vector<imagefile::Frame> pictures;
  std::vector<imagefile::VideoFrame> video;
  bool read = false;
  if (written && t.codec->readAll) {
    const int64_t size = ftello(f);
    std::rewind(f);
    FormatParams got;
    imagefile::FramesRead count;
    read = t.codec->readAll(f, size, pictures, got, &error, &count);
    for (const auto& p : pictures) back.push_back(p.image.get());
  }
  std::fclose(f);
  if (!written) return;
  if (!t.codec->readAll) {
    read = imagefile::LoadAviFrames(Scratch().Path(), video, &error);
    for (const auto& v : video) back.push_back(v.image.get());
  }
  if (!read) std::fprintf(stderr, "%s: %s\n", t.codec->name, error.c_str());
  fuzz::Require(read, "frames we write, we read back");
  fuzz::Require(back.size() == frames.size(), "as many frames back as written");
  const bool sizeOnly = t.codec == &imagefile::kTiffCodec && LossyTiff(params);
  for (size_t i = 0; i < frames.size(); ++i)
    fuzz::Require(back[i] && SamePicture(*frames[i], *back[i], sizeOnly), "every frame back equal");
  // GIF87a holds no delays, and a single picture is written in the version asked for.
  const bool gifDelays = frames.size() > 1 || params.gifVersion != "GIF87a" || params.gifTransparent;
  if (t.codec == &imagefile::kGifCodec && gifDelays)
    for (size_t i = 0; i < frames.size(); ++i)
      fuzz::Require(pictures[i].delayMs == delays[i], "every delay back equal");
}

void Snapshot(const Plane& picture, int level) {
  std::vector<uint8_t> png;
  fuzz::Require(imagefile::EncodePng(picture, level, png), "a snapshot is made");
  auto back = Plane::Create(picture.Width(), picture.Height(), picture.PlaneKind());
  fuzz::Require(back && imagefile::DecodePngInto(png.data(), png.size(), *back), "a snapshot decodes");
  const size_t rowBytes = size_t(picture.Width()) * size_t(picture.BytesPerPixel());
  for (int r = 0; r < picture.Height(); ++r)
    fuzz::Require(std::memcmp(picture.Row(r), back->Row(r), rowBytes) == 0, "a snapshot decodes equal");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseFuzzBudget();
  return 0;
}

// Input: target, width, height, flags (bit 0 grey, bits 1-2 frames - 1),
// the save options, then the pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 4 + kParamBytes;
  if (size < kHead) return 0;
  const size_t target = data[0] % (std::size(kTargets) + 1);
  const int width = data[1] % 64 + 1, height = data[2] % 64 + 1;
  const bool grey = data[3] & 1;
  const int frameCount = (data[3] >> 1) % 3 + 1;
  const FormatParams params = ParamsFrom(data + 4);
  Source src{data + kHead, size - kHead};
  if (target == kSnapshotTarget) {
    Snapshot(*MakePicture(width, height, grey, Keeps::Everything, src), data[4] % 10);
    return 0;
  }
  const Target& t = kTargets[target];
  if (!t.sequence) {
    OnePicture(t, *MakePicture(width, height, grey, t.keeps, src), params);
    return 0;
  }
  std::vector<std::unique_ptr<Plane>> planes;
  std::vector<const Plane*> frames;
  std::vector<int> delays;
  for (int i = 0; i < frameCount; ++i) {
    planes.push_back(MakePicture(width, height, grey, t.keeps, src));
    frames.push_back(planes.back().get());
    delays.push_back((src.Next() % 50 + 1) * 10);
  }
  Sequence(t, frames, delays, params);
  return 0;
}
