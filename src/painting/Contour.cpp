// Contour masks: the edge planes built from the picture by seven filter
// chains, which stop the brush at strong edges and carry the apply inside the
// contour; their life in the document and the status text.
#include "painting/Contour.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "effects/FastFilters.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// The rows of the fast-filter list the chains run.
constexpr int kSobelV = 2, kSobelH = 3, kLaplace3 = 4, kLaplace5 = 5, kGauss3 = 6, kGauss5 = 7, kHighpass5 = 9;
constexpr bool Named(int row, std::string_view caption) { return fastfilters::kFilters[row].Caption == caption; }
static_assert(Named(kSobelV, "Sobel 3x3V") && Named(kSobelH, "Sobel 3x3H") && Named(kLaplace3, "Laplace 3x3") &&
              Named(kLaplace5, "Laplace 5x5") && Named(kGauss3, "Gauss 3x3") && Named(kGauss5, "Gauss 5x5") &&
              Named(kHighpass5, "Highpass 5x5"));

// A preset of a table by its caption; null when the table has none.
template <class Preset, size_t N>
const Preset* PresetNamed(const Preset (&table)[N], std::string_view caption) {
  for (const Preset& p : table)
    if (p.Caption == caption) return &p;
  return nullptr;
}

// The 7x7 preset of the caption through the image layer, its divisor taken
// as the right shift floor(log2 divisor): the blur's 147 divides by 128. The
// shift only scales the edges against their own maximum.
IplStatus ConvolvePreset(const IplImage* src, IplImage* dst, std::string_view caption) {
  const TBrevantForm::Conv7x7Preset* p = PresetNamed(TBrevantForm::kConv7x7Presets, caption);
  if (!p) return IplStatus::BadArg;
  int shift = 0;
  while ((int64_t(2) << shift) <= p->Divisor) ++shift;
  IplConvKernel* kernel = iplCreateConvKernel(7, 7, 3, 3, p->Coef, shift);
  if (!kernel) return IplStatus::NoMemory;
  const IplStatus s = iplConvolve2D(src, dst, &kernel, 1, IPL_SUM);
  iplDeleteConvKernel(kernel);
  return s;
}

// The 3x3 difference filter of every image pixel, the neighbourhoods read
// from `source` (a plane of the image's size) where the filter reads the
// backup. The filter record, the 3x3 working values, the pixel context, the
// pass's cursor and colour and the backup's place in the mirror are the
// caller's again on every way out; the backup itself is never written.
void DifferencePass(TBrevantForm& f, Plane& source) {
  struct Keep {
    TBrevantForm& f;
    FilterKernelStru kernel;
    TBrevantForm::Filter3x3WorkStru work;
    PixelContext op;
    PaintModeFn proc;
    ColorStru colour;
    int curX, curY;
    Plane* backup;
    IplImage* backupIpl;
    uint8_t* backupBits;
    explicit Keep(TBrevantForm& form)
        : f(form), kernel(form.FilterKernel), work(TBrevantForm::Filter3x3Work), op(form.PixelOp),
          proc(form.PixelOpProc), colour(form.WorkColor), curX(form.Stroke.CurX), curY(form.Stroke.CurY),
          backup(form.CurrentDoc.BackupBmp), backupIpl(form.CurrentDoc.BackupIpl),
          backupBits(form.CurrentDoc.BackupBits) {}
    ~Keep() {
      f.CurrentDoc.BackupBmp = backup;
      f.CurrentDoc.BackupIpl = backupIpl;
      f.CurrentDoc.BackupBits = backupBits;
      f.FilterKernel = kernel;
      TBrevantForm::Filter3x3Work = work;
      f.PixelOp = op;
      f.PixelOpProc = proc;
      f.WorkColor = colour;
      f.Stroke.CurX = curX;
      f.Stroke.CurY = curY;
    }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;
  } keep(f);

  const TBrevantForm::Filter3x3Preset* p = PresetNamed(TBrevantForm::kFilter3x3Presets, "Contour difference");
  if (!p) return;
  FilterKernelStru& k = f.FilterKernel;
  std::copy(p->Coef, p->Coef + 9, k.Coef.begin());
  k.Count = FilterKernelStru::kCount3x3;
  k.Divisor = 1;
  k.Bias = 0;
  k.Kind = p->Kind;
  k.WrapBorder = 0;
  // All three channels, nothing skipped or varied, the window's channel limits.
  PixelContext& op = f.PixelOp;
  op.channels[0] = op.channels[1] = op.channels[2] = true;
  op.Spec.RestrictMode = 0;
  op.PixelVary = 0;
  op.MutationBits = 0;
  op.LPick = f.LPick;
  op.HPick = f.HPick;
  f.PixelOpProc = &TBrevantForm::Filter3x3Difference;
  f.CurrentDoc.BackupBmp = &source;
  f.CurrentDoc.BackupIpl = source.Ipl();
  f.CurrentDoc.BackupBits = source.Bits();
  f.Filter3x3WholeImage();
}

}  // namespace

void TBrevantForm::CreateContour(int code, double grayFactor) {
  if (!HasImage() || !CurDoc || !CurrentDoc.BackupBmp) return;
  WaitCursor wait;
  IplImage* image = CurrentDoc.ImageIpl;
  IplImage* backup = CurrentDoc.BackupIpl;
  const int width = CurDoc->Width, height = CurDoc->Height;
  // The chains of two steps go through a work plane of the image's size.
  std::unique_ptr<Plane> work;
  if (code >= 3 && code <= 6) {
    work = Plane::Create(width, height, Plane::Rgb24);
    if (!work) {
      ShowNotEnoughMemory(width, height);
      return;
    }
  }
  auto contour = Plane::Create(width, height, Plane::Gray8);
  if (!contour) {
    ShowNotEnoughMemory(width, height);
    return;
  }
  // Esc between the stages puts the picture back and keeps the old contour.
  const InputLock lock(*this);
  constexpr int kStages = 4;
  auto stopped = [this](int stage) {
    if (!ProgressStep(stage, kStages)) return false;
    RestoreImage();
    return true;
  };
  if (stopped(0)) return;
  IplImage* w = work ? work->Ipl() : nullptr;
  switch (code) {
    case 1: RunIplFilter(kSobelH, backup, image); break;
    case 2: RunIplFilter(kSobelV, backup, image); break;
    case 3: RunIplFilter(kGauss3, backup, w); break;
    case 4: ConvolvePreset(backup, w, "Blur 7x7"); break;
    case 5: iplMedianFilter(backup, w, 9, 9, 4, 4); break;
    case 6: RunIplFilter(kGauss5, backup, w); break;
    case 7: ConvolvePreset(backup, image, "Contour 7x7"); break;
    default: break;
  }
  if (stopped(1)) return;
  switch (code) {
    case 3: RunIplFilter(kLaplace3, w, image); break;
    case 4: RunIplFilter(kHighpass5, w, image); break;
    case 5: RunIplFilter(kLaplace5, w, image); break;
    case 6: DifferencePass(*this, *work); break;
    default: break;
  }
  if (stopped(2)) return;
  GrayByChannelSum(grayFactor);
  if (stopped(3)) return;
  // The first channel (blue) of the grey picture is the contour.
  IplROI blue{1, 0, 0, width, height};
  IplROI* const savedRoi = image->roi;
  image->roi = &blue;
  iplCopy(image, contour->Ipl());
  image->roi = savedRoi;
  uint8_t maximum = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = contour->Row(y);
    maximum = std::max(maximum, *std::max_element(row, row + width));
  }
  CurDoc->ContourBmp = std::move(contour);
  CurDoc->ContourMax = maximum;
  CurrentDoc.ContourBmp = CurDoc->ContourBmp.get();
  CurrentDoc.ContourIpl = CurrentDoc.ContourBmp->Ipl();
  CurrentDoc.ContourHandle = CurrentDoc.ContourBmp;
  ProgressStep(100, 100);
  RestoreImage();
}

void TBrevantForm::ResetContourState() {
  if (!CurDoc) return;
  CurDoc->ContourHit = 0;
  CurDoc->ContourThreshold = 255;
  CurDoc->ContourMax = 255;
  CurDoc->GridSpacing = 1;
  CurDoc->PreviewState = 0;
}

void TBrevantForm::FreeContour() {
  if (!CurDoc || !CurDoc->ContourBmp) return;
  CurrentDoc.ContourBmp = nullptr;
  CurrentDoc.ContourIpl = nullptr;
  CurrentDoc.ContourHandle = nullptr;
  CurDoc->ContourBmp.reset();
}

void TBrevantForm::UpdateContourStatus() {
  const bool contour = HasImage() && CurrentDoc.ContourBmp;
  SetStatusText(3, !contour ? "Contour: OFF" : ContourSpec.UseAsClip ? "Contour: CLIP" : "Contour: ON");
}
