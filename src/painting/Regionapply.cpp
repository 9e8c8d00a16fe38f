// Applying the current action in one go: to the whole image, inside the
// contour or through the mask. The regions become stroke levels and the
// brush machinery mixes every pixel with its backup by them.
#include <cstring>

#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

void TBrevantForm::CopyContourToStroke() {
  if (!HasImage() || !CurrentDoc.ContourBmp || !CurrentDoc.StrokeBmp) return;
  const Plane& contour = *CurrentDoc.ContourBmp;
  Plane& stroke = *CurrentDoc.StrokeBmp;
  if (contour.Width() != stroke.Width() || contour.Height() != stroke.Height()) return;
  for (int y = 0; y < stroke.Height(); ++y) std::memcpy(stroke.Row(y), contour.Row(y), size_t(stroke.Width()));
  stroke.MarkAllWritten();
}

void TBrevantForm::WholePicturePixelPass(Plane& imageSide, Plane& backupSide, void (TBrevantForm::*proc)()) {
  const int width = CurDoc->Width, height = CurDoc->Height;
  Plane& stroke = *CurrentDoc.StrokeBmp;
  Plane& mask = *CurrentDoc.MaskBmp;
  const InputLock lock(*this);
  mask.MarkAllWritten();
  for (int y = 0; y < height; ++y) {
    if (ProgressStep(y, height)) break;
    Stroke.CurY = y;
    uint8_t* img = imageSide.Row(y);
    uint8_t* bak = backupSide.Row(y);
    uint8_t* s = stroke.Row(y);
    uint8_t* m = mask.Row(y);
    for (int x = 0; x < width; ++x) {
      Stroke.CurX = x;
      Stroke.ImagePix = img + 3 * x;
      Stroke.BackupPix = bak + 3 * x;
      Stroke.StrokePix = s + x;
      Stroke.MaskPix = m + x;
      (this->*proc)();
    }
  }
  ProgressStep(100, 100);
}

void TBrevantForm::ApplyThroughRegion(bool throughContour) {
  if (!HasImage() || !CurDoc || !BrushPixelProc) return;
  const RoiStru savedRoi = Stroke.Roi;
  Plane& mask = *CurrentDoc.MaskBmp;
  WaitCursor wait;
  if (throughContour) {
    if (!CurrentDoc.ContourBmp) return;
    // The mask is put aside for the pass and comes back on every way out,
    // Esc included.
    struct MaskKeeper {
      Plane& mask;
      std::vector<uint8_t> copy;
      Plane::Area written;
      explicit MaskKeeper(Plane& m) : mask(m), copy(m.Bits(), m.Bits() + m.ByteSize()), written(m.Written()) {}
      ~MaskKeeper() {
        std::memcpy(mask.Bits(), copy.data(), copy.size());
        mask.SetWritten(written);
      }
    } keeper(mask);
    mask.Fill(0);
    CopyContourToStroke();
    const int width = CurDoc->Width, height = CurDoc->Height;
    Stroke.Roi = {0, height, 0, width};
    ApplyEffectInRoi(0, height, 0, width);
    struct RegionEnd {
      TBrevantForm& form;
      ~RegionEnd() { form.EndEffectRoi(); }
    } end{*this};
    WholePicturePixelPass(*CurrentDoc.ImageBmp, *CurrentDoc.BackupBmp, BrushPixelProc);
  } else {
    Plane& stroke = *CurrentDoc.StrokeBmp;
    for (int y = 0; y < stroke.Height(); ++y) std::memcpy(stroke.Row(y), mask.Row(y), size_t(stroke.Width()));
    stroke.SetWritten(mask.Written());
    mask.Fill(0);
    Stroke.Roi = {CurDoc->WorkY1, CurDoc->WorkY2, CurDoc->WorkX1, CurDoc->WorkX2};
    ApplyInRoi(Stroke.Roi.y1, Stroke.Roi.y2, Stroke.Roi.x1, Stroke.Roi.x2);
  }
  Stroke.Roi = savedRoi;
}

namespace {

// The pixel actions that paint under the brush and apply in one go: their
// prepare step and their whole-image apply, in one table for the mouse, the
// apply buttons and the contour and mask applies.
struct ActionRoutines {
  int Mode;
  TBrevantForm::EngineProc Prepare;
  TBrevantForm::EngineProc WholeImage;
};

constexpr ActionRoutines kRoutines[] = {
    {amDraw, &TBrevantForm::PrepareDraw, &TBrevantForm::ImgDrawClick},
    {amAdjust, &TBrevantForm::PrepareAdjustColors, &TBrevantForm::ImgAppClick},
    {amColors, &TBrevantForm::PrepareColorManipulation, &TBrevantForm::ExchAppClick},
    {amShift, &TBrevantForm::PrepareShift, &TBrevantForm::ImgShiftClick},
    {amFilterA, &TBrevantForm::PrepareFilter3x3, &TBrevantForm::ImgFlt3Click},
    {amConv, &TBrevantForm::PrepareConvolution7x7, &TBrevantForm::ImgFlt7Click},
    {amFilterB, &TBrevantForm::PrepareIplFilter, &TBrevantForm::IPLApplyClick},
    {amTwist, &TBrevantForm::PrepareColorTwist, &TBrevantForm::TwistAppClick},
    {amHisto, &TBrevantForm::PrepareHistogram, &TBrevantForm::HistoApplyClick},
    {amNoise, &TBrevantForm::PrepareNoise, &TBrevantForm::NoiseAppClick},
};

const ActionRoutines* RoutinesOf(int mode) {
  for (const ActionRoutines& r : kRoutines)
    if (r.Mode == mode) return &r;
  return nullptr;
}

}  // namespace

TBrevantForm::EngineProc TBrevantForm::PrepareOf(int mode) {
  const ActionRoutines* r = RoutinesOf(mode);
  return r ? r->Prepare : nullptr;
}

void TBrevantForm::AppImageClick() {
  if (!HasImage() || !PanelState.ApplyAllowed) return;
  if (const ActionRoutines* r = RoutinesOf(EngineSpec.CurrentAction)) (this->*r->WholeImage)();
}

void TBrevantForm::AppContureClick(int tag) {
  if (!HasImage() || !PanelState.ApplyAllowed) return;
  // An action whose routines are not there yet changes nothing, and takes
  // no undo slot either.
  const EngineProc prepare = PrepareOf(EngineSpec.CurrentAction);
  if (!prepare) return;
  bool done;
  {
    ApplySnapshot snapshot(*this);
    Stroke.NewStroke = false;
    (this->*prepare)();
    // A prepare step that could not have what its effect needs leaves the
    // picture, the masks and the undo ring as they were.
    if (!WorkMemoryShort) {
      ApplyThroughRegion(tag == 16);
      DrawShadow(CurrentDoc.ImageIpl);
    }
    done = snapshot.Commit();
    RefreshView();
  }
  if (!done) ReportWorkMemoryShort();
}
