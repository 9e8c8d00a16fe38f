// The undo snapshot decoder. The plane takes the size and kind the input's
// header declares (held small), so that well-formed snapshots decode all the
// way; a plane of another size must be refused and left as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Bytes of the plane's memory, padding included.
std::vector<uint8_t> Contents(const Plane& p) { return {p.Bits(), p.Bits() + p.ByteSize()}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseFuzzBudget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Signature, then the header chunk: length, "IHDR", width, height, depth, colour type.
  if (size < 26) {
    auto p = Plane::Create(3, 2, Plane::Rgb24);
    imagefile::DecodePngInto(data, size, *p);
    return 0;
  }
  const uint32_t declared = BigEndian32(data + 16);
  const int width = int(std::clamp<uint32_t>(declared, 1, 512));
  const int height = int(std::clamp<uint32_t>(BigEndian32(data + 20), 1, 512));
  const Plane::Kind kind = data[25] == 0 ? Plane::Gray8 : Plane::Rgb24;
  auto plane = Plane::Create(width, height, kind);
  fuzz::Require(plane != nullptr, "a small plane is made");
  imagefile::DecodePngInto(data, size, *plane);

  // One column more than declared: refused, untouched.
  if (declared != uint32_t(width)) return 0;
  auto other = Plane::Create(width + 1, height, kind);
  std::memset(other->Bits(), 0x5A, other->ByteSize());
  const std::vector<uint8_t> before = Contents(*other);
  fuzz::Require(!imagefile::DecodePngInto(data, size, *other), "a snapshot of another size is refused");
  fuzz::Require(Contents(*other) == before, "a refused snapshot leaves the plane as it was");
  return 0;
}
