// Operations with a second image: another page's picture, scaled to the
// current one, stands in the backup as the second operand of pixel shifting
// or Draw until the closing commit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "forms/PasteForms.h"
#include "image/Paste.h"
#include "platform/Plane.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

int TBrevantForm::SecondImageAlpha(int transparency) {
  const double alpha = std::trunc(255.0 - transparency * 255.0 * 0.01);
  return int(std::clamp(alpha, 0.0, 255.0));
}

bool TBrevantForm::SecondImageIntoBackup(int slot, int interpolation) {
  if (!HasImage() || !CurDoc || slot < 0 || slot >= int(Documents.size())) return false;
  const DocumentStru& second = Documents[size_t(slot)];
  if (second.Free || !second.BackupBmp || &second == CurDoc) return false;
  const Plane& source = *second.BackupBmp;
  const int w = CurDoc->Width, h = CurDoc->Height;
  // Another size is scaled aside first: when that cannot be done the
  // backup stays the picture and no snapshot is taken.
  std::unique_ptr<Plane> scaled;
  if (source.Width() != w || source.Height() != h) {
    scaled = paste::Scaled(source, w, h, interpolation);
    if (!scaled) {
      ShowNotEnoughMemory(w, h);
      return false;
    }
  }
  SaveUndo();
  iplCopy((scaled ? *scaled : source).Ipl(), CurrentDoc.BackupIpl);
  return true;
}

void TBrevantForm::ApplyWithSecondImage(int command) {
  if (!HasImage() || !CurDoc) return;
  Stroke.NewStroke = false;
  PrepareAction();
  const int alpha = SecondImageAlpha(App2Spec.App2Transparency);
  // The unchanged picture, for the mix by transparency.
  IplImage* unchanged = nullptr;
  if (alpha < 255) {
    unchanged = iplCloneImage(CurrentDoc.ImageIpl);
    if (!unchanged) {
      // Without it nothing is combined: the commit puts back the picture the
      // backup held before the second image came in.
      CommitImage();
      RefreshView();
      ShowNotEnoughMemory(CurDoc->Width, CurDoc->Height);
      return;
    }
  }
  const int action = EngineSpec.CurrentAction;
  if (action == amShift || action == amDraw) {
    WaitCursor wait;
    if (action == amShift) {
      PrepareShift();
    } else {
      PrepareDraw();
      // The second image is read where each pixel is.
      ShiftNeighbourMode = 0;
      Stroke.ShiftDX = Stroke.ShiftDY = 0;
    }
    BrushPixelProc = &TBrevantForm::SecondImagePixel;
    switch (command) {
      case 53: ShiftWholeImage(); break;
      case 54: ApplyThroughRegion(true); break;
      case 55: ApplyThroughRegion(false); break;
      default: break;
    }
  }
  if (unchanged) {
    iplAlphaCompositeC(CurrentDoc.ImageIpl, unchanged, CurrentDoc.ImageIpl, EngineSpec.CompositeType, alpha,
                       255 - alpha, false, false);
    iplDeallocate(unchanged, IPL_IMAGE_ALL);
  }
  CommitImage();
  RefreshView();
}

void TBrevantForm::SecondImagePixel() {
  if (*Stroke.MaskPix >= *Stroke.StrokePix) return;
  const uint8_t* s = ShiftSourceAddress(int64_t(Stroke.CurX) - Stroke.ShiftDX, int64_t(Stroke.CurY) - Stroke.ShiftDY,
                                        ShiftNeighbourMode, true, false, CurrentDoc.BackupBits);
  if (!s) return;
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  WorkColor.B = s[0];
  WorkColor.G = s[1];
  WorkColor.R = s[2];
  if (PixelOp.Spec.PaintMode > 0) PixelOpProc(PixelOp, Stroke.ImagePix, &WorkColor, false);
  // The blend mixes with the picture's pixel, not with the second image
  // that the backup holds.
  uint8_t* const backupPix = std::exchange(Stroke.BackupPix, Stroke.ImagePix);
  BrushBlendColor();
  Stroke.BackupPix = backupPix;
}

bool TBrevantForm::ShowPasteDialog(Plane* target, bool resized, int destination) {
  // Both targets are 24-bit planes; anything else is not written over.
  if (!target || target->PlaneKind() != Plane::Rgb24) return false;
  std::unique_ptr<TPasteForm> dialog;
  if (resized)
    dialog = std::make_unique<TPasteResized>(this);
  else
    dialog = std::make_unique<TPastePositioned>(this);
  dialog->TargetBmp = target;
  dialog->Destination = destination;
  if (dialog->ClipWidth == 0) return false;
  return dialog->exec() == QDialog::Accepted;
}
