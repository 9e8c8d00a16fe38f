// The metafile readers under libFuzzer, one target per format
// (FUZZ_METAFILE is Wmf or Emf): our measuring of the input, then the
// library's renderer in this process, where the program runs it in a child,
// so that what it does to a crafted file shows here. The picture is drawn
// reduced, as for a thumbnail, so that each input stays quick.
#include <QGuiApplication>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/imagefile/Codec.h"
#include "platform/imagefile/Metafile.h"

namespace {

// The longer side of the pictures drawn.
constexpr int kSide = 256;

}  // namespace

// libemf2svg finalises fontconfig after some texts, under the fonts Qt
// still holds in the same process, and fontconfig aborts on that. The
// program renders in a child process that ends after one picture; here,
// where every input is rendered in one process, this definition, found
// before fontconfig's, leaves fontconfig alone.
extern "C" void FcFini() {}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::UseFuzzBudget();
  // Text goes through Qt's fonts, which need an application.
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imagefile;
  std::vector<uint8_t> bytes(data, data + size);
  metafile::Layout layout;
  std::string why;
  if (!metafile::Measure(bytes.data(), bytes.size(), layout, &why)) {
    fuzz::Require(!why.empty(), "a refused metafile says why");
    return 0;
  }
  if (layout.format != Format::FUZZ_METAFILE) return 0;
  fuzz::Require(layout.bytes <= size && layout.width > 0 && layout.height > 0, "a measured metafile is in bounds");
  int width, height;
  metafile::DrawnSize(layout, kSide, width, height);
  if (PictureRefused(width, height, metafile::WorkBytes(width, height, int64_t(size)))) return 0;
  int rows = 0;
  const bool drawn = metafile::Render(
      bytes.data(), layout, width, height, [&](const uint8_t*) { return ++rows <= height; }, &why);
  fuzz::Require(drawn ? rows == height : !why.empty(), "a rendering gives every row or says why not");
  return 0;
}
