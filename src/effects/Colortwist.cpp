// Colour twisting: every pixel's three channels replaced by linear
// combinations of them through the library's integer colour twist, on the
// whole image, the selection, or a rectangle at a time under the brush.
#include "effects/Colortwist.h"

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
  ColorTwistIpl.reset(iplCreateColorTwist(data, colortwist::ScaleOf(scale).Shift));

  PrepareAction();
  WorkColor = FPick;
  BrushPixelProc = &TBrevantForm::RoiResultPixel;
  UseRegionEffect(&TBrevantForm::TwistInRoi, true, false);
}

void TBrevantForm::TwistInRoi(int, int, int, int) {
  // Without a twist (its memory could not be had) the rectangle keeps its
  // pixels rather than taking the region image's unfilled bytes.
  if (!RegionImage) return;
  if (!ColorTwistIpl || iplApplyColorTwist(CurrentDoc.BackupIpl, RegionImage, ColorTwistIpl.get(), 0) != IplStatus::Ok)
    iplCopy(CurrentDoc.BackupIpl, RegionImage);
}

void TBrevantForm::ApplyTwistWhole() {
  // The image twisted into the backup; the work-buffer frame blends it back
  // or copies it over the image.
  if (!ColorTwistIpl || iplApplyColorTwist(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl, ColorTwistIpl.get(), 0) != IplStatus::Ok)
    iplCopy(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl);
}

void TBrevantForm::TwistAppClick() { ApplyWorkBuffer(&TBrevantForm::PrepareColorTwist, &TBrevantForm::ApplyTwistWhole); }

void TBrevantForm::FreeColorTwist() { ColorTwistIpl.reset(); }
