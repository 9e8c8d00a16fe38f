// The browser's thumbnails of any file: the reduced JPEG decode (a
// progressive one through its scans), the PNG rows (inflated whole, row by
// row or pass by pass), the other readers' rows into the cells and the
// metafiles drawn small, stepped to their end as the browser steps them.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/imagefile/Thumbnail.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::UseFuzzBudget();
  fuzz::UseMetafileRenderer(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file("fuzz-thumbnail");
  if (!file.Write(data, size)) return 0;
  using State = imagefile::ThumbnailJob::State;
  imagefile::ThumbnailJob job(file.Path(), 96);
  State state = job.Current();
  for (int step = 0; state == State::Working && step < 1'000'000; ++step) state = job.Step(5);
  fuzz::Require(state != State::Working, "a thumbnail comes to an end");
  fuzz::Require(state != State::Done || !job.Result().isNull(), "a finished thumbnail has its picture");
  return 0;
}
