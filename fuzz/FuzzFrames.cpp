// The readers of several frames over one input as a file: the count of
// pictures, every picture (animated GIF, multi-page TIFF, and one picture of
// the other formats) and the frames of a video. Besides not crashing, each
// keeps its contract: a failure says why and holds no frame, a success holds
// whole 24-bit frames within the frame cap, and a load that no limit cut
// holds as many frames as its file has.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

void CheckPictures(const std::string& path) {
  std::vector<imagefile::Frame> frames;
  imagefile::FormatParams params;
  std::string error;
  imagefile::FramesRead read;
  const bool ok = imagefile::LoadAllFrames(path, frames, params, &error, &read);
  fuzz::Require(ok || (frames.empty() && !error.empty()), "a failed load of frames is empty and says why");
  if (!ok) return;
  fuzz::Require(!frames.empty() && frames.size() <= imagefile::kMaxFrames, "frames within the cap");
  fuzz::Require(read.total >= frames.size(), "the file holds at least the frames read");
  fuzz::Require(read.limit != imagefile::FrameLimit::None || read.total == frames.size(),
                "a load no limit cut holds every frame");
  for (const auto& f : frames)
    fuzz::Require(f.image && f.image->PlaneKind() == Plane::Rgb24, "every frame a 24-bit picture");
}

void CheckVideo(const std::string& path) {
  std::vector<imagefile::VideoFrame> frames;
  std::string error;
  imagefile::FramesRead read;
  const bool ok = imagefile::LoadAviFrames(path, frames, &error, imagefile::kMaxFrames, &read);
  fuzz::Require(ok || !error.empty(), "a failed video load says why");
  if (!ok) return;
  fuzz::Require(!frames.empty() && frames.size() <= imagefile::kMaxFrames, "video frames within the cap");
  fuzz::Require(read.total >= frames.size(), "the video holds at least the frames read");
  for (const auto& f : frames) {
    fuzz::Require(f.image && f.image->PlaneKind() == Plane::Rgb24, "every video frame a 24-bit picture");
    fuzz::Require(f.image->Width() == frames[0].image->Width() && f.image->Height() == frames[0].image->Height(),
                  "video frames of one size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::UseFuzzBudget();
  // A metafile is one picture, drawn by its renderer.
  fuzz::UseMetafileRenderer(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file("fuzz-frames");
  if (!file.Write(data, size)) return 0;
  fuzz::Require(imagefile::CountImages(file.Path()) >= 0, "a count is never negative");
  CheckPictures(file.Path());
  CheckVideo(file.Path());
  return 0;
}
