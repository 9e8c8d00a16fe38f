// Colour twisting: every pixel's three channels replaced by linear
// combinations of them through the library's integer colour twist, on the
// whole image, the selection, or a rectangle at a time under the brush.
#include "effects/Colortwist.h"

#include "effects/RowPass.h"
#include "shell/SDIMain.h"

void TBrevantForm::LoadTwistPreset(int preset) {
  if (preset >= 0 && preset < colortwist::kPresetCount) {
    const colortwist::Preset& p = colortwist::kPresets[preset];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ColorTwist.Matrix[size_t(4 * r + c)] = p.Rows[r][c];
    ColorTwist.ScaleIndex = p.ScaleIndex;
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) TwistSpec.TwistMatrix[r][c] = ColorTwist.Matrix[size_t(4 * r + c)];
  TwistSpec.TwistScaleIndex = ColorTwist.ScaleIndex;
}

void TBrevantForm::PrepareColorTwist() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) ColorTwist.Matrix[size_t(4 * r + c)] = TwistSpec.TwistMatrix[r][c];
  ColorTwist.ScaleIndex = TwistSpec.TwistScaleIndex;
  // The scale index indexes the tables: one from anywhere but the tool
  // form's radio buttons (a file read elsewhere) counts as 0 here too.
  const int scale = ColorTwist.ScaleIndex;
  int data[16];
  for (int i = 0; i < 16; ++i) data[i] = colortwist::EntryToInt(ColorTwist.Matrix[size_t(i)], scale);
  ColorTwistIpl.reset();
  ColorTwistIpl.reset(MakeLibraryTwist(data, colortwist::ScaleOf(scale).Shift));

  PrepareAction();
  WorkColor = FPick;
  BrushPixelProc = &TBrevantForm::RoiResultPixel;
  // Without a twist there is nothing to apply: no region effect, and the
  // apply frame leaves the picture and the undo ring as they were.
  if (ColorTwistIpl)
    UseRegionEffect(&TBrevantForm::TwistInRoi, true, false);
  else
    WorkMemoryShort = true;
}

void TBrevantForm::TwistInto(const IplImage* src, IplImage* dst) {
  // Without a twist (its memory could not be had) the pixels are copied as
  // they are rather than leaving the target's bytes.
  if (!ColorTwistIpl || iplApplyColorTwist(src, dst, ColorTwistIpl.get(), 0) != IplStatus::Ok) iplCopy(src, dst);
}

void TBrevantForm::TwistInRoi(int, int, int, int) {
  if (RegionImage) TwistInto(CurrentDoc.BackupIpl, RegionImage);
}

// The image twisted into the backup; the work-buffer frame blends it back
// or copies it over the image.
void TBrevantForm::ApplyTwistWhole() { TwistInto(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl); }

void TBrevantForm::ApplyTwistIntoBoth() {
  rowpass::IntoBothPlanesAfterSnapshot(
      *this, kTwistBandRows, [this](const IplImage* src, IplImage* dst) { TwistInto(src, dst); },
      [](const IplImage*) {});
}

void TBrevantForm::TwistAppClick() {
  ApplyWorkBuffer(&TBrevantForm::PrepareColorTwist, &TBrevantForm::ApplyTwistWhole, &TBrevantForm::ApplyTwistIntoBoth);
}

void TBrevantForm::FreeColorTwist() { ColorTwistIpl.reset(); }
