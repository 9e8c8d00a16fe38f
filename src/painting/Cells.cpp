// Cell painting: every move paints up to nine segments, one per enabled cell
// of a 3 x 3 pattern around the pointer, each with its own brush and colour,
// then distorts the picture around the stroke through displacement maps.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "sequences/VAStream.h"
#include "shell/SDIMain.h"

namespace {

// The middle cell of the row-major 3 x 3 pattern (column i % 3, row i / 3). It always paints at
// the pointer itself and is the pivot the other cells turn around.
constexpr int kCentreCell = 4;

// A header over a rectangle of an image's memory (columns x.., memory rows
// y..): the layer's calls see it as a whole image, with no region.
IplImage SubImage(const IplImage& img, int x, int y, int width, int height) {
  // The header is copied, then pointed at the rectangle's first byte. For example x 10, y 2,
  // widthStep 300 and 3 channels start 2 * 300 + 10 * 3 = 630 bytes in. The copy keeps the
  // parent's widthStep, so its rows still step through the parent's memory.
  IplImage sub = img;
  sub.imageData = img.imageData + size_t(y) * size_t(img.widthStep) + size_t(x) * size_t(img.nChannels);
  sub.imageDataOrigin = nullptr;
  // The sub-header owns nothing, so the parent's memory stays with the parent.
  sub.ownsData = false;
  sub.ownedBytes = 0;
  sub.width = width;
  sub.height = height;
  sub.roi = nullptr;
  sub.maskROI = nullptr;
  return sub;
}

// A square side x side image; one channel is grey, three are BGR. A failed header or allocation
// gives nullptr, and the caller drops all three images if any one is missing.
IplImagePtr NewCellImage(int channels, IplDepth depth, int side) {
  const bool gray = channels == 1;
  IplImagePtr img(iplCreateImageHeader(channels, depth, gray ? "GRAY" : "RGB", gray ? "GRAY" : "BGR", side, side));
  if (!img) return nullptr;
  const IplStatus s = depth == IplDepth::F32 ? iplAllocateImageFP(img.get(), false, 0) : iplAllocateImage(img.get(), false, 0);
  if (s != IplStatus::Ok) return nullptr;
  return img;
}

// The cells' brushes take the main brush's place one after another; however
// the loop is left, the main brush is back at the end.
class MainBrushKept {
public:
  // The brush is copied when the guard is made and written back when it dies, also on an early
  // leave. Copying is deleted so the brush is restored once.
  explicit MainBrushKept(BrushSpecStru& brush) : brush_(brush), saved_(brush) {}
  ~MainBrushKept() { brush_ = saved_; }
  MainBrushKept(const MainBrushKept&) = delete;
  MainBrushKept& operator=(const MainBrushKept&) = delete;

private:
  BrushSpecStru& brush_;
  BrushSpecStru saved_;
};

}  // namespace

CellEffectsStru CellEffectsStru::From(const APaintSpecStru& spec) {
  using B = CellBufferStru;
  CellEffectsStru e;
  // Each value is held to the buffer's ranges. Radius is the largest radius among the effects that
  // are on. For example, twirl off, blob 30 and explode 50 give R 50 and a 100 x 100 map. With no
  // effect on, R is 0 and Any() is false.
  auto radius = [](int32_t r) { return std::clamp(r, B::kRadiusMin, B::kRadiusMax); };
  auto strength = [](int32_t s) { return std::clamp(s, B::kStrengthMin, B::kStrengthMax); };
  e.Twirl = spec.Twirl;
  e.Blob = spec.Blob;
  e.Explode = spec.Explode;
  e.TwirlRadius = radius(spec.TwirlRadius);
  e.TwirlAngle = std::clamp(spec.TwirlAngle, 0, B::kAngleMax);
  e.BlobRadius = radius(spec.BlobRadius);
  e.BlobStrength = strength(spec.BlobStrength);
  e.ExplodeRadius = radius(spec.ExplodeRadius);
  e.ExplodeStrength = strength(spec.ExplodeStrength);
  int32_t r = 0;
  if (e.Twirl) r = e.TwirlRadius;
  if (e.Blob) r = std::max(r, e.BlobRadius);
  if (e.Explode) r = std::max(r, e.ExplodeRadius);
  e.Radius = r;
  return e;
}

void BuildCellMaps(const CellEffectsStru& e, float* mapX, float* mapY, size_t stride, RandSource& rand) {
  const int r0 = e.Radius, side = e.Side();
  if (side <= 0) return;
  const float last = float(side - 1);
  // sb makes cos(l / sb) fall from 1 at the centre to cos(pi / 2) = 0 at l = BlobRadius. The
  // blob's pull kb * cos is therefore strongest at the centre and gone at the rim.
  const float kb = float(e.BlobStrength * (1 / std::numbers::pi) * 0.01);
  const float sb = float(e.BlobRadius * (2 / std::numbers::pi));
  const double ke = e.ExplodeStrength * 0.01;
  // The twirl turns a point by this much per pixel it lies inside TwirlRadius. For example, angle
  // 90 over radius 45 gives 2 per pixel, so a point 15 from the centre turns (45 - 15) * 2 = 60.
  const double twirlPerPixel = double(e.TwirlAngle) / e.TwirlRadius;
  const float centre = float(r0);
  for (int r = 0; r < side; ++r) {
    // Picture row r of the square is memory row side - 1 - r.
    float* mx = mapX + size_t(side - 1 - r) * stride;
    float* my = mapY + size_t(side - 1 - r) * stride;
    for (int c = 0; c < side; ++c) {
      float x = float(c), y = float(r);
      if (e.Twirl) {
        SegmentStru seg;
        MakeSegment(&seg, r0, r0, RoundToInt(x), RoundToInt(y));
        const double d = e.TwirlRadius - seg.Length;
        if (d > 0) {
          RotateSegment(&seg, -twirlPerPixel * d);
          // Only the high side is capped at the last column or row.
          x = std::min(float(seg.RX), last);
          y = std::min(float(seg.RY), last);
        }
      }
      if (e.Blob) {
        const float dx = x - centre, dy = y - centre;
        const float l = std::sqrt(dx * dx + dy * dy);
        if (l <= float(e.BlobRadius)) {
          const float k = kb * std::cos(l / sb);
          const float nx = x - dx * k, ny = y - dy * k;
          // The blob moves the point toward the centre by the fraction k. A result on or past the
          // square's edge is dropped, and the point keeps its earlier position.
          if (nx > 0 && ny > 0 && nx < last && ny < last) x = nx, y = ny;
        }
      }
      if (e.Explode) {
        // Both draws happen for every pixel, inside the radius or not. This keeps the count of
        // numbers taken from rand fixed at two per pixel.
        const double jx = (r0 - rand.Mod(2 * int64_t(r0))) * ke;
        const double jy = (r0 - rand.Mod(2 * int64_t(r0))) * ke;
        const double dx = x - centre, dy = y - centre;
        const double l = std::sqrt(dx * dx + dy * dy);
        // The move is taken only for a point off the centre and within the explode radius whose
        // jitter, divided by its distance, still keeps it inside the radius.
        if (l > 0 && l <= e.ExplodeRadius && std::hypot(dx + jx / l, dy + jy / l) <= e.ExplodeRadius) {
          const float nx = float(x + jx), ny = float(y + jy);
          if (nx > 0 && ny > 0 && nx < last && ny < last) x = nx, y = ny;
        }
      }
      mx[c] = x;
      my[c] = last - y;  // back to memory rows
    }
  }
}

void TBrevantForm::APaintStrokeBegin() {
  PrepareAction();
  PixelOp.Spec.PaintMode = 0;
  PixelOp.Spec.Complement = 0;
  PixelOp.Spec.BitShift = 0;
  PixelOpProc = PaintModeNormal;
  EngineSpec.ColorScheme = 0;
  BrushPixelProc = &TBrevantForm::DrawPixelColor;
  if (Stroke.NewStroke && HasImage() && CurDoc) {
    // An inverted work rectangle (Y1 at Height, Y2 at 0) so that the first min and max of the
    // stroke set it.
    CurDoc->WorkY1 = CurDoc->Height;
    CurDoc->WorkY2 = 0;
    CurDoc->WorkX1 = CurDoc->Width;
    CurDoc->WorkX2 = 0;
  }

  CellStrokeStru& s = CellStroke;
  const APaintSpecStru& spec = APaintSpec;
  using B = CellBufferStru;
  s.Count = 0;
  s.Angle = 0;
  for (int i = 0; i < CellStrokeStru::kCells; ++i) {
    s.Colors[size_t(i)].Color = Cells.CellColor[size_t(i)];
    SplitColor(s.Colors[size_t(i)]);
    // Enabled lists the enabled cells' indexes in cell order; Count is how many there are.
    if (Cells.CellEnabled[size_t(i)]) s.Enabled[size_t(s.Count++)] = i;
  }
  const int gap = std::clamp(spec.Gap, B::kGapMin, B::kGapMax);
  for (int i = 0; i < CellStrokeStru::kCells; ++i) {
    // For example, gap 20 puts cell 0 at (-20, -20) and cell 5 at (20, 0); cell 4 is at (0, 0).
    s.OffsetX[size_t(i)] = double((i % 3 - 1) * gap);
    s.OffsetY[size_t(i)] = double((i / 3 - 1) * gap);
  }
  s.Exchange = spec.ExchangeColors;
  s.Rotate = spec.RotateCells;
  s.RotateAngle = std::clamp(spec.RotateAngle, 0, B::kAngleMax);
  s.JitterOn = spec.JitterOn;
  s.Jitter = std::clamp(spec.Jitter, 0, B::kJitterMax);

  s.Effects = CellEffectsStru::From(spec);
  s.MapX.reset();
  s.MapY.reset();
  s.Work.reset();
  // The maps are built once per stroke. If any image fails, all three are dropped and Radius
  // becomes 0, so Any() is false and the moves skip the remap.
  if (s.Effects.Any()) {
    const int side = s.Effects.Side();
    s.MapX = NewCellImage(1, IplDepth::F32, side);
    s.MapY = NewCellImage(1, IplDepth::F32, side);
    s.Work = NewCellImage(3, IplDepth::U8, side);
    if (s.MapX && s.MapY && s.Work) {
      BuildCellMaps(s.Effects, reinterpret_cast<float*>(s.MapX->imageData),
                    reinterpret_cast<float*>(s.MapY->imageData), size_t(s.MapX->widthStep) / sizeof(float),
                    ProgramRand());
    } else {
      s.MapX.reset();
      s.MapY.reset();
      s.Work.reset();
      s.Effects.Radius = 0;
    }
  }
}

void TBrevantForm::APaintMouseDown(int x, int y, Qt::KeyboardModifiers) {
  if (!HasImage() || !CurDoc) return;
  // The main brush is kept before any cell brush replaces it; BrushSaved tells the stroke's end to
  // put it back.
  CellStroke.SavedBrush = BrushSpec;
  CellStroke.BrushSaved = true;
  DocumentStru& d = *CurDoc;
  d.LastPointX = d.StartPointX = x;
  d.LastPointY = d.StartPointY = y;
  DabProc = &TBrevantForm::StrokeDab;
  ReadyStrokeMask();
  CountStrokeForUndo();
  if (Stroke.NewStroke) ClearStrokeMasks();
  // Pressing starts the shape msLine when the line action is checked, else msCells; the stroke's
  // end acts only in these states.
  BeginShape(P14Line && P14Line->isChecked() ? msLine : msCells, x, y);
}

void TBrevantForm::APaintStrokeMove(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  DocumentStru& d = *CurDoc;
  CellStrokeStru& s = CellStroke;
  d.CurPointX = x;
  d.CurPointY = y;
  const int32_t lx = d.LastPointX, ly = d.LastPointY;

  // For example, enabled cells {0, 4, 8} holding colours a, b, c hold c, a, b after the move.
  if (s.Exchange && s.Count > 0) {
    // One step round: each enabled cell takes the colour of the one before.
    const ColorStru kept = s.Colors[size_t(s.Enabled[size_t(s.Count - 1)])];
    for (int k = s.Count - 1; k > 0; --k)
      s.Colors[size_t(s.Enabled[size_t(k)])] = s.Colors[size_t(s.Enabled[size_t(k - 1)])];
    s.Colors[size_t(s.Enabled[0])] = kept;
  }
  s.Angle += s.RotateAngle;
  // Reset to 0, not reduced by 360: 350 plus 20 gives 0, not 10.
  if (s.Angle >= 360) s.Angle = 0;

  {
    // The scope ends before the remap, so the main brush is back before ApplyDisplacementMap runs.
    const MainBrushKept mainBrush(BrushSpec);
    const ColorStru colour = WorkColor;
    const bool jitterHand = P14HandDisc && P14HandDisc->isChecked();
    for (int k = 0; k < s.Count; ++k) {
      const size_t i = size_t(s.Enabled[size_t(k)]);
      WorkColor = s.Colors[i];
      BrushSpec = Cells.CellBrush[i];
      Footprint.RoundTip = BrushSpec.Circle;
      double ox = s.OffsetX[i], oy = s.OffsetY[i];
      if (i == kCentreCell) {
        ox = oy = 0;
      } else if (s.Rotate) {
        SegmentStru seg;
        // The offset is turned around the centre cell's offset, which is (0, 0), by minus the
        // pattern's angle.
        MakeSegment(&seg, int(s.OffsetX[kCentreCell]), int(s.OffsetY[kCentreCell]), int(ox), int(oy));
        RotateSegment(&seg, -s.Angle);
        ox = seg.RX;
        oy = seg.RY;
      }
      int ex = RoundToInt(x + ox), ey = RoundToInt(y + oy);
      if (s.JitterOn) {
        // Only the segment's end point is jittered; its start is the last point plus the
        // unjittered offset.
        ex += RandMod(2 * s.Jitter) - s.Jitter;
        ey += RandMod(2 * s.Jitter) - s.Jitter;
      }
      // PlaceDab reads the segment from the document's last and current points. They are set for
      // this cell and put back after it, so every cell starts from the same pointer positions.
      d.LastPointX = RoundToInt(lx + ox);
      d.LastPointY = RoundToInt(ly + oy);
      d.CurPointX = ex;
      d.CurPointY = ey;
      PlaceDab(jitterHand);
      d.LastPointX = lx;
      d.LastPointY = ly;
      d.CurPointX = x;
      d.CurPointY = y;
    }
    WorkColor = colour;
  }
  // The remap runs while LastPointX and LastPointY still hold the previous pointer point, so its
  // square is placed around where this move began.
  if (s.Effects.Any()) ApplyDisplacementMap();
  if (TVAStream* panel = VAStream()) panel->RecordStrokeTick();
  RefreshView();
  d.LastPointX = x;
  d.LastPointY = y;
}

void TBrevantForm::ApplyDisplacementMap() {
  CellStrokeStru& s = CellStroke;
  if (!HasImage() || !CurDoc || !s.MapX || !s.MapY || !s.Work) return;
  DocumentStru& d = *CurDoc;
  const int r = s.Effects.Radius, side = s.Effects.Side();
  // The corner goes up to the image at the left and bottom, as it always
  // did; at the right and top the square is cut where the image ends.
  const int x0 = std::max(0, d.LastPointX - r);
  // Rows are counted from the bottom here (MaxY minus the view y), as the plane stores them. Both
  // corners are held at 0, and the width and height are cut where the image ends.
  const int y0 = std::max(0, d.MaxY - d.LastPointY - r);
  const int w = std::min(side, d.Width - x0), h = std::min(side, d.Height - y0);
  if (w <= 0 || h <= 0) return;
  IplImage& image = *CurrentDoc.ImageIpl;
  Plane& plane = *CurrentDoc.ImageBmp;
  IplImage source = SubImage(*s.Work, 0, 0, w, h);
  for (int row = 0; row < h; ++row)
    std::copy_n(plane.Row(y0 + row) + 3 * size_t(x0), 3 * size_t(w), source.imageData + size_t(row) * size_t(source.widthStep));
  const IplImage mapX = SubImage(*s.MapX, 0, 0, w, h), mapY = SubImage(*s.MapY, 0, 0, w, h);
  IplImage target = SubImage(image, x0, y0, w, h);
  // A map position that the cut left outside the copy keeps the pixel.
  iplRemap(&source, &mapX, &mapY, &target, 1);
  // The view repaint and the work rectangle grow to cover the remapped square.
  MarkViewDirty(y0, y0 + h, x0, x0 + w);
  d.WorkY1 = std::min(d.WorkY1, y0);
  d.WorkX1 = std::min(d.WorkX1, x0);
  d.WorkY2 = std::max(d.WorkY2, y0 + h);
  d.WorkX2 = std::max(d.WorkX2, x0 + w);
}

void TBrevantForm::APaintStrokeEnd(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  // The main brush and the maps go back however this is left.
  struct StrokeRelease {
    TBrevantForm& form;
    void Release() {
      CellStrokeStru& s = form.CellStroke;
      if (s.BrushSaved) form.BrushSpec = s.SavedBrush;
      s.BrushSaved = false;
      s.MapX.reset();
      s.MapY.reset();
      s.Work.reset();
    }
    ~StrokeRelease() { Release(); }
  } release{*this};
  DocumentStru& d = *CurDoc;
  if (d.MouseState != msCells && d.MouseState != msLine) return;  // no stroke began here
  d.CurPointX = x;
  d.CurPointY = y;
  const bool line = d.MouseState == msLine;
  EraseRubberBand(x, y, false, 1);
  // A line stroke is painted here, as the single move to the release point.
  if (line) APaintStrokeMove(x, y);
  d.MouseState = msIdle;
  DrawShadow(CurrentDoc.ImageIpl);
  CommitImage();
  // Released before EndStrokeRules so they see the main brush. The destructor's second call finds
  // BrushSaved false and the maps already empty.
  release.Release();
  EndStrokeRules();
  RefreshView();
}

// ---- The cell settings of a .CEL file ---------------------------------------------

void TBrevantForm::CellSettingsToBuffer() {
  // A plain copy of every field; the ranges are applied when a stroke begins.
  const APaintSpecStru& a = APaintSpec;
  CellBufferStru& b = Cells.CellBuffer;
  b.Gap = a.Gap;
  b.Jitter = a.Jitter;
  b.TwirlRadius = a.TwirlRadius;
  b.TwirlAngle = a.TwirlAngle;
  b.BlobRadius = a.BlobRadius;
  b.BlobStrength = a.BlobStrength;
  b.RotateAngle = a.RotateAngle;
  b.ExplodeRadius = a.ExplodeRadius;
  b.ExplodeStrength = a.ExplodeStrength;
  b.ExchangeColors = a.ExchangeColors;
  b.Twirl = a.Twirl;
  b.Blob = a.Blob;
  b.RotateCells = a.RotateCells;
  b.JitterOn = a.JitterOn;
  b.Explode = a.Explode;
}

void TBrevantForm::CellSettingsFromBuffer() {
  APaintSpecStru& a = APaintSpec;
  const CellBufferStru& b = Cells.CellBuffer;
  a.Gap = b.Gap;
  a.Jitter = b.Jitter;
  // Radii are raised to at least 1: the twirl divides its angle by TwirlRadius.
  a.TwirlRadius = std::max(1, b.TwirlRadius);
  a.TwirlAngle = b.TwirlAngle;
  a.BlobRadius = std::max(1, b.BlobRadius);
  a.BlobStrength = b.BlobStrength;
  a.RotateAngle = b.RotateAngle;
  a.ExplodeRadius = std::max(1, b.ExplodeRadius);
  a.ExplodeStrength = b.ExplodeStrength;
  a.ExchangeColors = b.ExchangeColors;
  a.Twirl = b.Twirl;
  a.Blob = b.Blob;
  a.RotateCells = b.RotateCells;
  a.JitterOn = b.JitterOn;
  a.Explode = b.Explode;
}

UserLoadStatus TBrevantForm::LoadCellSet(const QString& path) {
  // The status starts as Missing, so a load that never sets it reports a missing file. The
  // settings are taken over only when the load reports Loaded.
  UserLoadStatus status = UserLoadStatus::Missing;
  LoadUserFile(path, ".CEL", true, Blocks(), &status);
  if (status == UserLoadStatus::Loaded) CellSettingsFromBuffer();
  return status;
}
