// The frame every pixel action runs on: the common prepare step, the
// whole-image per-pixel pass and the two shapes of a whole-image apply.
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

int32_t TBrevantForm::PercentToOne(int percent) {
  // Exact for every whole percentage: p x One / 100 truncated toward zero is
  // what trunc(p x 0.01 x One) gives in extended precision.
  return int32_t(int64_t(percent) * One / 100);
}

void TBrevantForm::PrepareAction() {
  Stroke.Transparency = PercentToOne(ChannelSpec.Transparency);
  Stroke.ChannelB = ChannelSpec.CBlue;
  Stroke.ChannelG = ChannelSpec.CGreen;
  Stroke.ChannelR = ChannelSpec.CRed;
  Stroke.PixelVary = ChannelSpec.PixelVary;
  Stroke.MutationBits = int32_t(int64_t(ChannelSpec.Mutation) * 8 / 100);
  PixelOp.Spec.RestrictMode = RestrictSpec.RestrictionMode;
  PixelOp.Spec.Epsilon = RestrictSpec.Epsilon;
  Stroke.PickUnderDab = false;
  if (HasImage() && CurDoc) CurDoc->SolidStroke = 0;
  PanelState.RegionEffect = false;

  // The per-pixel library reads its own copies: one load per pixel instead
  // of a walk through the window's groups.
  PixelOp.channels[0] = Stroke.ChannelB;
  PixelOp.channels[1] = Stroke.ChannelG;
  PixelOp.channels[2] = Stroke.ChannelR;
  PixelOp.PixelVary = Stroke.PixelVary;
  PixelOp.MutationBits = Stroke.MutationBits;
  PixelOp.Random = BrushSpec.Random;
  PixelOp.FPick = FPick;
  PixelOp.BPick = BPick;
  PixelOp.DPick = DPick;
  PixelOp.LPick = LPick;
  PixelOp.HPick = HPick;
  PixelOp.ColorLow = ColorLow;
  PixelOp.ColorHigh = ColorHigh;
  PixelOp.ShiftBumpScale = ShiftBumpScale;
}

void TBrevantForm::ApplyKernelToImage() {
  WholeImagePass([this](uint8_t* p) { PixelOpProc(PixelOp, p, &WorkColor, true); });
}

int TBrevantForm::SafeToInt(const QString& text, int def) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, 10);
  return ok ? v : def;
}

double TBrevantForm::SafeToFloat(const QString& text, double def) {
  // The grids take a point as the separator whatever the locale, and also
  // the user's own separator.
  bool ok = false;
  const QString t = text.trimmed();
  double v = t.toDouble(&ok);
  if (!ok) v = QLocale().toDouble(t, &ok);
  return ok && std::isfinite(v) ? v : def;
}

void TBrevantForm::BlendByTransparency() {
  const int a = 255 - int((int64_t(Stroke.Transparency) * 255) >> Shift);
  if (a < 255)
    iplAlphaCompositeC(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl, CurrentDoc.ImageIpl,
                       EngineSpec.CompositeType, a, 255 - a, false, false);
}

TBrevantForm::ApplySnapshot::ApplySnapshot(TBrevantForm& form) : form_(form) {
  form_.WorkMemoryShort = false;
  form_.SnapshotDue = true;
}

TBrevantForm::ApplySnapshot::~ApplySnapshot() { form_.SnapshotDue = false; }

bool TBrevantForm::ApplySnapshot::Commit() {
  if (form_.WorkMemoryShort) {
    form_.SnapshotDue = false;
    form_.RestoreImage();
    return false;
  }
  form_.TakeDueSnapshot();
  form_.CommitImage();
  return true;
}

void TBrevantForm::ReportWorkMemoryShort() {
  // The work images are of the picture's size, or of a part of it.
  if (CurDoc) ShowNotEnoughMemory(CurDoc->Width, CurDoc->Height);
}

void TBrevantForm::TakeDueSnapshot() {
  if (!SnapshotDue) return;
  SnapshotDue = false;
  SaveUndo();
}

void TBrevantForm::ApplyDirect(EngineProc prepare, EngineProc pass) {
  if (!HasImage()) return;
  bool done;
  {
    WaitCursor wait;
    (this->*prepare)();
    // The pass writes the image and reads the backup: the snapshot waits
    // until the work has its memory.
    ApplySnapshot snapshot(*this);
    if (!SelectionToMask(false, true, DocTable.CurrentView)) {
      (this->*pass)();
      BlendByTransparency();
    }
    done = snapshot.Commit();
    RefreshView();
  }
  if (!done) ReportWorkMemoryShort();
}

bool TBrevantForm::ApplyWorkBuffer(EngineProc prepare, EngineProc effect, EngineProc effectIntoBoth) {
  if (!HasImage()) return false;
  bool done = true, whole = false;
  {
    WaitCursor wait;
    ApplySnapshot snapshot(*this);
    (this->*prepare)();
    // A prepare step that could not have what its effect needs leaves the
    // picture and the undo ring as they were.
    if (WorkMemoryShort || SelectionToMask(false, true, DocTable.CurrentView)) {
      done = snapshot.Commit();
    } else {
      whole = true;
      const bool blend = Stroke.Transparency > 0 || !(Stroke.ChannelB && Stroke.ChannelG && Stroke.ChannelR) ||
                         Stroke.PixelVary > 0 || Stroke.MutationBits > 0 || PixelOp.Spec.RestrictMode > 0;
      if (!blend && effectIntoBoth) {
        // Both planes as the effect and the copy below leave them, in one
        // sweep that takes the snapshot of the backup on its way.
        (this->*effectIntoBoth)();
      } else {
        TakeDueSnapshot();  // the effect computes into the backup
        (this->*effect)();  // image -> backup
        if (blend) {
          BlendWorkIntoImage(CurrentDoc.ImageBits, CurrentDoc.BackupBits, Stroke.Transparency);
          CommitImage();
        } else {
          RestoreImage();
        }
      }
    }
    RefreshView();
  }
  if (!done) ReportWorkMemoryShort();
  return whole;
}
