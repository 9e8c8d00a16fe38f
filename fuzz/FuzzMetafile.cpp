// The metafile readers under libFuzzer, one target per format
// (FUZZ_METAFILE is Wmf or Emf): our measuring of the input, then the
// library's renderer in a child process under the time and memory limits
// the program gives it, so that a slow input ends as the program ends it.
// The child is this process forked, sanitizers and all: a fault the
// libraries make there is reported there, and a renderer that crashes
// fails the run. The picture is drawn reduced, as for a thumbnail, so that
// each input stays quick.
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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::UseFuzzBudget();
  fuzz::UseMetafileRenderer(argc, argv);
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
  const char* refused = nullptr;
  auto plane = NewPicture(width, height, metafile::WorkBytes(width, height, int64_t(size)), &refused);
  if (!plane) return 0;
  const metafile::RenderEnd end = metafile::RenderInChild(bytes.data(), layout, *plane, {}, &why);
  if (end != metafile::RenderEnd::Drawn) fuzz::Require(!why.empty(), "a rendering that fails says why");
  if (end == metafile::RenderEnd::Crashed) std::fprintf(stderr, "%s\n", why.c_str());
  fuzz::Require(end != metafile::RenderEnd::Crashed, "the renderer does not crash");
  return 0;
}
