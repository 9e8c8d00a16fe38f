// The fast filters (prepare, whole-image apply, one row of the filter table)
// and the region machinery that lets every library effect work under the
// brush, one rectangle at a time.
#include <algorithm>

#include "effects/FastFilters.h"
#include "shell/SDIMain.h"

namespace {

using fastfilters::Call;

// The border mode of the document's image for the length of one
// whole-image filter, put back to the planes' constant 0 on every way out,
// so that nothing else ever reads the image through a wrap it did not ask
// for.
struct ImageBorder {
  IplImage* image;
  ImageBorder(IplImage* img, bool wrap) : image(img) {
    iplSetBorderMode(image, wrap ? IplBorder::Wrap : IplBorder::Constant, IPL_SIDE_ALL, 0);
  }
  ~ImageBorder() { iplSetBorderMode(image, IplBorder::Constant, IPL_SIDE_ALL, 0); }
  ImageBorder(const ImageBorder&) = delete;
  ImageBorder& operator=(const ImageBorder&) = delete;
};

}  // namespace

// ---- The region machinery ---------------------------------------------------

void TBrevantForm::UseRegionEffect(RegionProc effect, bool rgbImage, bool floatMaps) {
  PanelState.RegionEffect = true;
  PanelState.RegionRgbImage = rgbImage;
  PanelState.RegionFloatMaps = floatMaps;
  RegionEffectProc = effect;
  RegionEffectAction = EngineSpec.CurrentAction;
}

namespace {

// A work image of the effects with its pixels, or null when memory is short
// or the image would be larger than `limit` bytes.
IplImage* NewWorkImage(int channels, IplDepth depth, const char* model, const char* sequence, int width, int height,
                       size_t limit) {
  IplImage* img = iplCreateImageHeader(channels, depth, model, sequence, width, height);
  if (!img) return nullptr;
  IplStatus s = IplStatus::NoMemory;
  if (size_t(img->widthStep) * size_t(img->height) <= limit)
    s = depth == IplDepth::F32 ? iplAllocateImageFP(img, false, 0) : iplAllocateImage(img, false, 0);
  if (s != IplStatus::Ok) {
    iplDeallocate(img, IPL_IMAGE_ALL);
    return nullptr;
  }
  return img;
}

}  // namespace

bool TBrevantForm::AllocRoiImage(int width, int height) {
  FreeRoiImage();
  RegionImage = NewWorkImage(3, IplDepth::U8, "RGB", "BGR", width, height, WorkImageLimit);
  if (!RegionImage) {
    WorkMemoryShort = true;
    return false;
  }
  iplSetBorderMode(RegionImage, IplBorder::Constant, IPL_SIDE_ALL, 0);
  return true;
}

void TBrevantForm::FreeRoiImage() {
  if (!RegionImage) return;
  iplDeallocate(RegionImage, IPL_IMAGE_ALL);
  RegionImage = nullptr;
}

bool TBrevantForm::AllocRoiMaps(int width, int height) {
  FreeRoiMaps();
  RegionMapX = NewWorkImage(1, IplDepth::F32, "GRAY", "GRAY", width, height, WorkImageLimit);
  RegionMapY = NewWorkImage(1, IplDepth::F32, "GRAY", "GRAY", width, height, WorkImageLimit);
  if (RegionMapX && RegionMapY) return true;
  FreeRoiMaps();
  WorkMemoryShort = true;
  return false;
}

void TBrevantForm::FreeRoiMaps() {
  if (RegionMapX) iplDeallocate(RegionMapX, IPL_IMAGE_ALL);
  if (RegionMapY) iplDeallocate(RegionMapY, IPL_IMAGE_ALL);
  RegionMapX = RegionMapY = nullptr;
}

void TBrevantForm::ApplyEffectInRoi(int y1, int y2, int x1, int x2) {
  if (!PanelState.RegionEffect || !HasImage() || !CurrentDoc.BackupIpl) return;
  // One region effect at a time: a begin without its end (which the scope
  // guards of the callers rule out) must not leak the earlier one.
  if (RegionActive) EndEffectRoi();
  IplImage* backup = CurrentDoc.BackupIpl;
  y1 = std::max(y1, 0);
  x1 = std::max(x1, 0);
  y2 = std::min(y2, backup->height);
  x2 = std::min(x2, backup->width);
  const int width = std::max(x2 - x1, 0), height = std::max(y2 - y1, 0);
  RegionRect = RoiStru{y1, y1 + height, x1, x1 + width};
  // An empty rectangle computes nothing; a rectangle without its work images
  // cannot. Once they are had, the apply under way takes its snapshot, of
  // the whole backup before the region is attached and the effect may
  // change it.
  bool ready = width > 0 && height > 0;
  if (ready && PanelState.RegionRgbImage) ready = AllocRoiImage(width, height);
  if (ready && PanelState.RegionFloatMaps) ready = AllocRoiMaps(width, height);
  if (ready) TakeDueSnapshot();
  // The region stays attached until EndEffectRoi, which every caller runs.
  RegionRoi = iplCreateROI(0, x1, y1, width, height);
  backup->roi = RegionRoi;
  RegionActive = true;
  if (ready && RegionEffectProc && RegionEffectAction == EngineSpec.CurrentAction)
    (this->*RegionEffectProc)(RegionRect.y1, RegionRect.y2, RegionRect.x1, RegionRect.x2);
}

void TBrevantForm::EndEffectRoi() {
  // Cleans whatever the begin left, whatever the flags say now: the pairing
  // must hold even when a prepare step ran in between.
  if (RegionRoi) {
    if (CurrentDoc.BackupIpl && CurrentDoc.BackupIpl->roi == RegionRoi) CurrentDoc.BackupIpl->roi = nullptr;
    iplDeleteROI(RegionRoi);
    RegionRoi = nullptr;
  }
  FreeRoiImage();
  FreeRoiMaps();
  RegionActive = false;
}

void TBrevantForm::RoiResultPixel() {
  if (*Stroke.StrokePix <= *Stroke.MaskPix) return;
  const IplImage* img = RegionImage;
  const int c = Stroke.CurX - RegionRect.x1, r = Stroke.CurY - RegionRect.y1;
  // The engine visits only pixels of the rectangle it handed over, which is
  // the region image's; anything else is left alone rather than read.
  if (!img || c < 0 || r < 0 || c >= img->width || r >= img->height) return;
  const uint8_t* p = img->imageData + size_t(r) * img->widthStep + size_t(c) * 3;
  WorkColor.B = p[0];
  WorkColor.G = p[1];
  WorkColor.R = p[2];
  BrushBlendColor();
}

// ---- The fast filters -------------------------------------------------------

bool TBrevantForm::ColorMedianAvailable() const { return iplVersionAtLeast(&IplVersionSpec.Record, 2, 5); }

IplStatus TBrevantForm::RunIplFilter(int filter, IplImage* src, IplImage* dst) {
  if (filter < 0 || filter >= fastfilters::kFilterCount) return iplCopy(src, dst);
  const fastfilters::Entry& e = fastfilters::kFilters[filter];
  const fastfilters::Args a = fastfilters::ClampedArgs(FilterBSpec);
  switch (e.Kind) {
    case Call::Fixed: return iplFixedFilter(src, dst, e.Fixed);
    case Call::Blur: return iplBlur(src, dst, a.Width, a.Height, a.AnchorX, a.AnchorY);
    case Call::Median: return iplMedianFilter(src, dst, a.Width, a.Height, a.AnchorX, a.AnchorY);
    case Call::Max: return iplMaxFilter(src, dst, a.Width, a.Height, a.AnchorX, a.AnchorY);
    case Call::Min: return iplMinFilter(src, dst, a.Width, a.Height, a.AnchorX, a.AnchorY);
    case Call::Erode: return iplErode(src, dst, a.Iterations);
    case Call::Dilate: return iplDilate(src, dst, a.Iterations);
    case Call::Open: return iplOpen(src, dst, a.Iterations);
    case Call::Close: return iplClose(src, dst, a.Iterations);
    case Call::ColorMedian:
      if (!ColorMedianAvailable()) return iplCopy(src, dst);
      return iplColorMedianFilter(src, dst, a.Width, a.Height, a.AnchorX, a.AnchorY);
  }
  return iplCopy(src, dst);
}

void TBrevantForm::FilterBInRoi(int, int, int, int) {
  if (RegionImage) RunIplFilter(FilterBIndex, CurrentDoc.BackupIpl, RegionImage);
}

void TBrevantForm::PrepareIplFilter() {
  PrepareAction();
  FilterBIndex = FilterBSpec.FilterIndex;
  WorkColor = FPick;
  BrushPixelProc = &TBrevantForm::RoiResultPixel;
  UseRegionEffect(&TBrevantForm::FilterBInRoi, true, false);
}

void TBrevantForm::FilterBWholeImage() {
  // "Wrap" is the whole image's alone: under the brush the source is the
  // backup, whose border stays the constant 0 of every plane.
  const ImageBorder border(CurrentDoc.ImageIpl, FilterBSpec.WrapBorder != 0);
  RunIplFilter(FilterBIndex, CurrentDoc.ImageIpl, CurrentDoc.BackupIpl);
}

void TBrevantForm::IPLApplyClick() { ApplyWorkBuffer(&TBrevantForm::PrepareIplFilter, &TBrevantForm::FilterBWholeImage); }
