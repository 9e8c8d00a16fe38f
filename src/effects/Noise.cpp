// The noise action: its prepare step and whole-image apply, the random
// strokes drawn into the backup, the library noises, the region effect under
// the brush, and the kernel the textures sample.
#include <algorithm>
#include <cmath>
#include <optional>

#include "effects/Noise.h"
#include "platform/mgl/mgl.h"
#include "shell/SDIMain.h"

namespace {

// Each stroke noise reaches the backup through its drawing context, in the
// drawing library's rows (downward): row r is plane row MaxY - r. The
// context clips every point to the plane.
class BackupSink {
public:
  BackupSink(const Plane& image, const Plane& backup, const PixelContext& op, int maxY)
      : image_(image), backup_(backup), op_(op), maxX_(image.Width() - 1), maxY_(maxY) {}

  void Start(int c, int planeRow) {
    const uint8_t* p = image_.Row(planeRow) + 3 * size_t(c);
    colour_[0] = p[0];
    colour_[1] = p[1];
    colour_[2] = p[2];
    SetColour(colour_);
  }
  // A stroke that starts later: its colour's pixel and the backup rows its
  // first step of a short range lands in.
  void Prefetch(int c, int planeRow) const {
    Fetch(image_.Row(planeRow) + 3 * size_t(c));
    for (int y = std::max(planeRow - 1, 0); y <= std::min(planeRow + 1, maxY_); ++y) Fetch(backup_.Row(y) + 3 * size_t(c));
  }
  void Point(int x, int r) { _MGL_pixelCoordFast(x, maxY_ - r); }
  void Line(int x1, int r1, int x2, int r2) {
    // A line that lies wholly beside the image draws nothing; one whose ends
    // the line engine's 16.16 fixed point cannot hold (only a far-drifting
    // "Tree" beside a giant image) is left out.
    if ((x1 < 0 && x2 < 0) || (x1 > maxX_ && x2 > maxX_) || (r1 < 0 && r2 < 0) || (r1 > maxY_ && r2 > maxY_)) return;
    for (int v : {x1, r1, x2, r2})
      if (v < -32767 || v > 32767) return;
    _MGL_lineEngineEx(x1 * 65536, r1 * 65536, x2 * 65536, r2 * 65536, &FlippedPoint, &maxY_);
  }
  void Cross(int x, int r, int wx, int wr) {
    // The wrap moves a point by one image side at most: a far end is still
    // outside, and then nothing is read or drawn there.
    const bool inside = wx >= 0 && wx <= maxX_ && wr >= 0 && wr <= maxY_;
    uint8_t second[3];
    if (inside) {
      const uint8_t* p = backup_.Row(maxY_ - wr) + 3 * size_t(wx);
      second[0] = p[0];
      second[1] = p[1];
      second[2] = p[2];
      op_.CrossoverColors(colour_, second);
    }
    SetColour(colour_);
    _MGL_pixelCoordFast(x, maxY_ - r);
    if (!inside) return;
    SetColour(second);
    _MGL_pixelCoordFast(wx, maxY_ - wr);
  }

private:
  // GCC leaves __builtin_prefetch out of this loop at -O3; the
  // instruction written out stays.
  static void Fetch(const uint8_t* p) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
  }
  static void SetColour(const uint8_t* bgr) { _MGL_setColorRGB(bgr[2], bgr[1], bgr[0]); }
  static void FlippedPoint(int x, int r, void* maxY) { _MGL_pixelCoordFast(x, *static_cast<int*>(maxY) - r); }

  const Plane& image_;
  const Plane& backup_;
  const PixelContext& op_;
  int maxX_, maxY_;
  uint8_t colour_[3] = {0, 0, 0};
};

// The drawing context of the backup while the strokes draw; the previous
// one comes back on every way out.
struct CurrentContext {
  MGLDC* previous;
  explicit CurrentContext(MGLDC* dc) : previous(_MGL_getCurrentDC()) {
    _MGL_makeCurrentDC(dc);
    _MGL_beginPixel();
  }
  ~CurrentContext() {
    _MGL_endPixel();
    _MGL_makeCurrentDC(previous);
  }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;
};

}  // namespace

void TBrevantForm::PrepareNoise() {
  PrepareAction();
  NoiseWork = noise::Clamped(NoiseSpec);
  NoiseScaleWork = float(NoiseWork.NoiseScale);
  UseRegionEffect(&TBrevantForm::NoiseInRoi, false, false);
  BrushPixelProc = noise::IsTextureType(NoiseWork.NoiseType) ? &TBrevantForm::NoiseKernelPixel : &TBrevantForm::NoisePixel;
  // The same seed every time: the same settings give the same pattern.
  if (NoiseWork.NoiseType == noise::ntUniform)
    iplNoiseUniformInit(&NoiseParam, 23, NoiseWork.UniformLow, NoiseWork.UniformHigh);
  else if (NoiseWork.NoiseType == noise::ntGaussian)
    iplNoiseGaussianInit(&NoiseParam, 23, NoiseWork.GaussMean, NoiseWork.GaussStDev);
}

void TBrevantForm::NoiseAppClick() { ApplyWorkBuffer(&TBrevantForm::PrepareNoise, &TBrevantForm::NoiseWholeImage); }

void TBrevantForm::NoiseWholeImage() {
  if (!HasImage()) return;
  const int type = NoiseWork.NoiseType;
  if (noise::IsStrokeType(type))
    StrokeNoise(0, CurDoc->Height, 0, CurDoc->Width, true);
  else if (noise::IsLibraryType(type))
    LibraryNoiseImage();
  else
    KernelNoiseImage();
}

void TBrevantForm::StrokeNoise(int y0, int y1, int x0, int x1, bool progress) {
  if (!HasImage() || !CurrentDoc.BackupDC) return;
  const Plane& image = *CurrentDoc.ImageBmp;
  y0 = std::max(y0, 0);
  x0 = std::max(x0, 0);
  y1 = std::min(y1, image.Height());
  x1 = std::min(x1, image.Width());
  if (y0 >= y1 || x0 >= x1) return;
  noise::WalkSpec spec;
  spec.Type = NoiseWork.NoiseType;
  spec.Walk = NoiseWork.NoiseWalk;
  spec.LeavesOnly = NoiseWork.LeavesOnly;
  spec.RangeDecrease = NoiseWork.RangeDecrease;
  spec.Iterations = NoiseWork.NoiseIterations;
  spec.Range = NoiseWork.NoiseRange;
  spec.MaxX = CurDoc->MaxX;
  spec.MaxY = CurDoc->MaxY;
  BackupSink sink(image, *CurrentDoc.BackupBmp, PixelOp, spec.MaxY);
  std::optional<InputLock> lock;
  if (progress) lock.emplace(*this);
  {
    const CurrentContext context(CurrentDoc.BackupDC);
    noise::StrokeGrid(ProgramRand(), spec, NoiseWork.NoiseStep, y0, y1, x0, x1, sink,
                      [&](int done, int total) { return progress && ProgressStep(done, total); });
  }
  if (progress) ProgressStep(100, 100);
}

void TBrevantForm::LibraryNoiseImage() {
  if (HasImage()) iplNoiseImage(CurrentDoc.BackupIpl, &NoiseParam);
}

void TBrevantForm::NoiseInRoi(int y1, int y2, int x1, int x2) {
  const int type = NoiseWork.NoiseType;
  if (noise::IsStrokeType(type))
    StrokeNoise(y1, y2, x1, x2, false);
  else if (noise::IsLibraryType(type))
    iplNoiseImage(CurrentDoc.BackupIpl, &NoiseParam);  // through the region attached to the backup
}

void TBrevantForm::NoisePixel() {
  if (*Stroke.StrokePix <= *Stroke.MaskPix) return;
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  BrushBlendSource();
}

// ---- The kernel of the textures ---------------------------------------------------

bool TBrevantForm::BuildNoiseKernel() {
  NoiseKernelSpecStru& k = NoiseKernelSpec;
  const int w = std::clamp(k.NoiseKernelWidth, int(NoiseKernelSpecStru::kMinSide), int(NoiseKernelSpecStru::kMaxSide));
  const int h = std::clamp(k.NoiseKernelHeight, int(NoiseKernelSpecStru::kMinSide), int(NoiseKernelSpecStru::kMaxSide));
  IplImagePtr img(iplCreateImageHeader(1, IplDepth::F32, "GRAY", "GRAY", w, h));
  if (!img || size_t(img->widthStep) * size_t(h) > WorkImageLimit ||
      iplAllocateImageFP(img.get(), true, 0.0f) != IplStatus::Ok) {
    // The old kernel stays, and with it the sizes it has: they are what the
    // next dialog shows.
    if (const IplImage* old = k.NoiseKernelImage.get()) {
      k.NoiseKernelWidth = old->width;
      k.NoiseKernelHeight = old->height;
    }
    return false;
  }
  auto row = [&](int y) { return reinterpret_cast<float*>(img->imageData + size_t(y) * size_t(img->widthStep)); };
  // r / 2^31 for r < 2^31 - 1: below 1, but the nearest float of the largest
  // quotients is 1 itself, which would break the kernel's range.
  const float below1 = std::nextafter(1.0f, 0.0f);
  for (int y = 0; y < h - 1; ++y)
    for (int x = 0; x < w - 1; ++x) {
      const int32_t r = NextRand() % 2147483647;
      row(y)[x] = std::min(float(double(r) / 2147483648.0), below1);
    }
  for (int y = 0; y < h - 1; ++y) row(y)[w - 1] = row(y)[0];
  std::copy(row(0), row(0) + w, row(h - 1));
  k.NoiseKernelImage = std::move(img);
  k.NoiseKernelWidth = w;
  k.NoiseKernelHeight = h;
  k.NoiseKernelPeriodX = w - 1;
  k.NoiseKernelPeriodY = h - 1;
  return true;
}

void TBrevantForm::FreeNoiseKernel() { NoiseKernelSpec.NoiseKernelImage.reset(); }
