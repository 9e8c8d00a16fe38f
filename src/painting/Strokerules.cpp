// Stroke rules: size and capacity fades along a stroke or a line, size,
// capacity and colour jitter per dab, the jitter hand's scattered dabs, and
// the clone source that follows the brush.
#include <algorithm>
#include <cmath>

#include "platform/view/PageView.h"
#include "shell/SDIMain.h"

namespace {

constexpr int32_t kCapacityStep = TBrevantForm::One / 100;  // 41943, one percent

// v + a - rand() mod m, with a = round(v x vary) and m = round(2 v vary) in
// single precision: the dab-to-dab size and capacity jitter.
inline int32_t JitterValue(int32_t v, float vary) {
  const float fv = float(v) * vary;
  const int a = RoundToInt(fv);
  const int m = RoundToInt(fv * 2.0f);
  return v + a - RandMod(m);
}

}  // namespace

void TBrevantForm::BeginStrokeRules(bool shape) {
  StrokeRulesState& r = StrokeRules;
  BrushSpecStru& b = BrushSpec;
  r.SavedSize = b.Size;
  r.SavedCapacity = b.Capacity;
  // An end value beyond the brush's own (only from files or shrunk ornament
  // sizes) gives no steps at all instead of a fade that never ends.
  r.SizeSteps = std::max(0, b.Size - b.SFade);
  r.SizeCount = 0;
  r.CapSteps = std::max(0, RoundToInt(double(b.Capacity - b.CFade) / One * 100.0));
  r.CapCount = 0;

  r.SizeOn = b.SFadeType != 0 && !shape && r.SizeSteps > 0;
  if (r.SizeOn) {
    if (b.SFadeType == 1 || b.SFadeType == 3) {
      r.SizeDir = -1;
    } else {
      r.SizeDir = 1;
      b.Size = std::max(1, b.SFade);
    }
  }
  r.CapOn = b.CFadeType != 0 && !shape && r.CapSteps > 0;
  if (r.CapOn) {
    if (b.CFadeType == 1 || b.CFadeType == 3) {
      r.CapDir = -1;
    } else {
      r.CapDir = 1;
      b.Capacity = std::clamp(b.CFade, 0, One);
    }
  }
  r.Active = r.SizeOn || r.CapOn;
}

void TBrevantForm::StepStrokeRules() {
  StrokeRulesState& r = StrokeRules;
  BrushSpecStru& b = BrushSpec;
  if (r.SizeOn) {
    if (r.SizeCount < r.SizeSteps) {
      b.Size = std::max(1, b.Size + r.SizeDir);
      ++r.SizeCount;
    } else if (b.SFadeType == 3 || b.SFadeType == 4) {
      r.SizeCount = 0;
      r.SizeDir = -r.SizeDir;
    }
  }
  if (r.CapOn) {
    if (r.CapCount < r.CapSteps) {
      b.Capacity = std::clamp(b.Capacity + r.CapDir * kCapacityStep, 0, One);
      ++r.CapCount;
    } else if (b.CFadeType == 3 || b.CFadeType == 4) {
      r.CapCount = 0;
      r.CapDir = -r.CapDir;
    }
  }
}

void TBrevantForm::EndStrokeRules() {
  if (StrokeRules.SizeOn) BrushSpec.Size = StrokeRules.SavedSize;
  if (StrokeRules.CapOn) BrushSpec.Capacity = StrokeRules.SavedCapacity;
}

bool TBrevantForm::BeginLineStrokeRules(bool shape) {
  StrokeRulesState& r = StrokeRules;
  BrushSpecStru& b = BrushSpec;
  DocumentStru& d = *CurDoc;
  SegmentStru seg;
  MakeSegment(&seg, d.LastPointX, d.LastPointY, d.CurPointX, d.CurPointY);
  const double len = seg.Length;
  r.SizeOn = r.CapOn = r.Active = false;
  if (!(len > 0)) return false;
  const int step = std::max(1, b.Step);
  const bool leftwards = d.CurPointX < d.LastPointX;

  // One fade along the line: its step per dab, its step count and its start.
  auto plan = [&](int type, double full, double end, double& lineStep, int32_t& steps, double& value) {
    lineStep = (full - end) * step / len;
    if (type == 3 || type == 4) {
      lineStep *= 2;
      steps = RoundToInt(len / (step * 2.0));
    } else {
      steps = RoundToInt(len / step);
    }
    switch (type) {
      case 1:
        if (leftwards) {
          value = end;
        } else {
          value = full;
          lineStep = -lineStep;
        }
        break;
      case 2:
        if (leftwards) {
          value = full;
          lineStep = -lineStep;
        } else {
          value = end;
        }
        break;
      case 3:
        value = full;
        lineStep = -lineStep;
        break;
      default: value = end; break;
    }
  };
  if (b.SFadeType != 0 && !shape) {
    r.SizeOn = true;
    r.SizeCount = 0;
    plan(b.SFadeType, b.Size, b.SFade, r.LineSizeStep, r.SizeSteps, r.LineSize);
  }
  if (b.CFadeType != 0 && !shape) {
    r.CapOn = true;
    r.CapCount = 0;
    plan(b.CFadeType, b.Capacity, b.CFade, r.LineCapStep, r.CapSteps, r.LineCap);
  }
  r.Active = r.SizeOn || r.CapOn;
  if (!r.Active) return false;
  const int32_t jitter = b.Jitter;
  b.Jitter = 0;
  LineDabProc = &TBrevantForm::StepLineStrokeRules;
  RunLine(d.LastPointX, d.MaxY - d.LastPointY, d.CurPointX, d.MaxY - d.CurPointY, &TBrevantForm::StepStrokeRuleDab);
  BrushSpec.Jitter = jitter;
  return true;
}

void TBrevantForm::StepLineStrokeRules(int x, int y) {
  StrokeRulesState& r = StrokeRules;
  BrushSpecStru& b = BrushSpec;
  CurDoc->LastPointX = x;
  CurDoc->LastPointY = CurDoc->MaxY - y;
  // One fade's dab: take the running value, then move it on; the
  // and-back kinds turn round at the end of their steps.
  auto advance = [](int type, int32_t& count, int32_t steps, double& value, double& lineStep) {
    if (count < steps) {
      ++count;
      value += lineStep;
    } else if (type == 3 || type == 4) {
      count = 0;
      lineStep = -lineStep;
      value += lineStep;
    } else {
      return false;
    }
    return true;
  };
  if (r.SizeOn) {
    const double now = r.LineSize;
    if (advance(b.SFadeType, r.SizeCount, r.SizeSteps, r.LineSize, r.LineSizeStep))
      b.Size = std::max(1, RoundToInt(now));
  }
  if (r.CapOn) {
    const double now = r.LineCap;
    if (advance(b.CFadeType, r.CapCount, r.CapSteps, r.LineCap, r.LineCapStep))
      b.Capacity = std::clamp(RoundToInt(now), 0, One);
  }
  PlaceDab(true);
}

void TBrevantForm::PlaceDab(bool jitterHand) {
  if (!CurDoc || !DabProc) return;
  DocumentStru& d = *CurDoc;
  BrushSpecStru& b = BrushSpec;
  const int32_t lx = d.LastPointX, ly = d.LastPointY, cx = d.CurPointX, cy = d.CurPointY;
  const ColorStru colour = WorkColor;
  const int32_t size = b.Size, step = b.Step, capacity = b.Capacity;

  if (!jitterHand) {
    WorkColor = JitterColor(colour);
    Stroke.SegmentKind = 1;
    if (b.Sizevary > 0) b.Size = std::max(1, JitterValue(b.Size, b.Sizevary));
    if (b.Capvary > 0) b.Capacity = std::clamp(JitterValue(b.Capacity, b.Capvary), 0, One);
    (this->*DabProc)();
  } else {
    if (!b.Connect)
      ClearLastDabArea(Stroke.Roi.x1, d.MaxY - Stroke.Roi.y1, Stroke.Roi.x2, d.MaxY - Stroke.Roi.y2, b.Size, 0);
    b.Step = 1;
    Stroke.SegmentKind = b.Circle ? 0 : 3;
    int32_t radius = b.Size <= 1 ? 1 : b.Size >> 1;
    if (b.Sizevary > 0) radius = std::max(1, JitterValue(radius, b.Sizevary));
    if (b.Capvary > 0) b.Capacity = std::clamp(JitterValue(b.Capacity, b.Capvary), 0, One);
    Stroke.DabRadius = radius;
    d.CurPointX = lx + radius + 2;
    d.CurPointY = ly + radius + 2;
    d.LastPointX = lx - radius - 2;
    d.LastPointY = ly - radius - 2;
    b.Size = 1;
    if (b.Jitter > 0) {
      const int j = b.Jitter;
      for (int i = 0; i <= b.Loop; ++i) {
        const int dx = j - RandMod(2 * j);
        const int dy = j - RandMod(2 * j);
        d.CurPointX += dx;
        d.CurPointY += dy;
        d.LastPointX += dx;
        d.LastPointY += dy;
        if (Stroke.PickUnderDab) {
          // The box's corner is a bitmap point; the backup is read in plane rows.
          PickImagePixel(CurrentDoc.BackupIpl, d.LastPointX, d.MaxY - d.LastPointY);
          WorkColor = JitterColor(WorkColor);
        } else {
          WorkColor = JitterColor(colour);
        }
        (this->*DabProc)();
      }
    } else {
      (this->*DabProc)();
    }
  }
  b.Size = size;
  b.Step = step;
  b.Capacity = capacity;
  WorkColor = colour;
  d.LastPointX = lx;
  d.LastPointY = ly;
  d.CurPointX = cx;
  d.CurPointY = cy;
}

bool TBrevantForm::TrackCloneSource(int x, int y) {
  // The scheme the prepare step chose: Draw's own, or a retouch clone tool's.
  const int scheme = EngineSpec.ColorScheme;
  if (scheme != 8 && scheme != 9) return true;
  if (CloneSource.X < 0 || CloneSource.Y < 0) {
    ShowMessageBox(msgNoCloneSource);
    return false;
  }
  if (scheme == 8 && CloneSource.Set && CurDoc) {
    CloneSource.X += x - CurDoc->StartPointX;
    CloneSource.Y += y - CurDoc->StartPointY;
    if (CloneSource.Source) {
      if (CloneSource.X < 0) CloneSource.X += CloneSource.Source->Width();
      if (CloneSource.Y < 0) CloneSource.Y += CloneSource.Source->Height();
    }
  }
  CloneSource.Set = true;
  return true;
}

bool TBrevantForm::CloneMarkerShown() const {
  // The scheme of the stroke under way (copied at its mouse down), so that
  // the mouse up hides exactly what the moves drew.
  const int scheme = EngineSpec.ColorScheme;
  return (scheme == 8 || scheme == 9) && CurDoc && CloneSource.Set && CloneSource.Source &&
         CloneSource.Source == CurrentDoc.BackupBmp;
}

void TBrevantForm::DrawCloneMarker(int x, int y) {
  PageView* view = DocTable.CurrentView;
  if (!view || !CloneMarkerShown()) return;
  const int r = std::max(1, RoundToInt(((BrushSpec.Size >> 1) + 1) * view->Zoom() * 0.01));
  // The source point that lies under the brush now, marked r screen pixels
  // around it.
  const QPointF centre =
      view->BitmapToScreen(QPointF(CloneSource.X + x - CurDoc->StartPointX, CloneSource.Y + y - CurDoc->StartPointY));
  const QPoint c = centre.toPoint();
  view->SetMarker(view->ScreenToBitmap(c - QPoint(r, r)), view->ScreenToBitmap(c + QPoint(r, r)));
}

void TBrevantForm::HideCloneMarker() {
  if (DocTable.CurrentView && CloneMarkerShown()) DocTable.CurrentView->ClearMarker();
}

void TBrevantForm::SaturateMaskRect(int y1, int y2, int x1, int x2) {
  if (!HasImage()) return;
  Plane& mask = *CurrentDoc.MaskBmp;
  y1 = std::max(y1, 0);
  x1 = std::max(x1, 0);
  y2 = std::min(y2, mask.Height());
  x2 = std::min(x2, mask.Width());
  for (int y = y1; y < y2; ++y) {
    uint8_t* m = mask.Row(y);
    for (int x = x1; x < x2; ++x)
      if (m[x]) m[x] = 255;
  }
}

