// One libFuzzer entry for the image readers. With FUZZ_CODEC set, the input
// goes straight to that codec's reader as an in-memory stream (its sniff is
// not asked: the reader must refuse what is not its own); without it, the
// input goes through LoadImageFile over a memory file, as a file from disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/imagefile/Codec.h"
#include "platform/imagefile/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZ_CODEC
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  imagefile::LoadResult result;
  imagefile::FUZZ_CODEC.read(f, int64_t(size), result);
  std::fclose(f);
  if (!result.image && result.error.empty()) __builtin_trap();  // a failure must say why
#else
  static const int fd = memfd_create("fuzz-image", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  imagefile::LoadResult result = imagefile::LoadImageFile(path);
  if (!result.image && result.error.empty()) __builtin_trap();
#endif
  return 0;
}
