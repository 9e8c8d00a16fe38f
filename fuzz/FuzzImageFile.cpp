// One libFuzzer entry for the image readers. With FUZZ_CODEC set, the input
// goes straight to that codec's reader as an in-memory stream (its sniff is
// not asked: the reader must refuse what is not its own); without it, the
// input goes through LoadImageFile over a memory file, as a file from disk.
#include <cstdint>
#include <cstdio>

#include "FuzzSupport.h"
#include "platform/imagefile/Codec.h"

extern "C" int LLVMFuzzerInitialize([[maybe_unused]] int* argc, [[maybe_unused]] char*** argv) {
  fuzz::UseFuzzBudget();
#ifndef FUZZ_CODEC
  // The file layer reaches the metafiles' renderer.
  fuzz::UseMetafileRenderer(argc, argv);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZ_CODEC
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  imagefile::LoadResult result;
  imagefile::FUZZ_CODEC.read(f, int64_t(size), result);
  std::fclose(f);
#else
  static fuzz::MemoryFile file("fuzz-image");
  if (!file.Write(data, size)) return 0;
  imagefile::LoadResult result = imagefile::LoadImageFile(file.Path());
#endif
  fuzz::Require(result.image || !result.error.empty(), "a failed load says why");
  return 0;
}
