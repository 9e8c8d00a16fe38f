// The stroke engine: mouse drags become dabs, each dab's footprint goes into
// the stroke mask and the current action is applied under it at once. Also
// the Draw action's prepare step, its per-pixel functions and its
// whole-image apply.
#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "effects/RowPass.h"
#include "platform/VectorClones.h"
#include "sequences/VAStream.h"
#include "shell/SDIMain.h"

namespace {

// The begin and end of a region effect, paired on every way out.
struct RegionScope {
  TBrevantForm& form;
  RegionScope(TBrevantForm& f, int y1, int y2, int x1, int x2) : form(f) { form.ApplyEffectInRoi(y1, y2, x1, x2); }
  ~RegionScope() { form.EndEffectRoi(); }
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;
};

constexpr int kDrawPaintModes = 21;  // "Normal" .. "Intensity"

// Per thread, grown to the widest row seen: no allocation per dab. A run
// is part of its row, so the filter's call for a run never grows what the
// row's pass holds.
struct RowScratch {
  std::vector<uint8_t> levels, colours, low, high;
  std::vector<int32_t> sums, columns, part, weights;
};
RowScratch& Scratch(int width) {
  thread_local RowScratch s;
  if (s.levels.size() < size_t(width)) {
    s.levels.resize(size_t(width));
    for (auto* v : {&s.colours, &s.low, &s.high}) v->resize(3 * size_t(width));
    for (auto* v : {&s.sums, &s.part, &s.weights}) v->resize(3 * size_t(width));
    s.columns.resize(3 * size_t(width) + 6);
  }
  return s;
}

// The pixels a stroke level raises: each gets its level in `levels` and in
// the mask, the others a 0 and their mask as it was.
VECTOR_CLONES void RaiseLevels(const uint8_t* __restrict stroke, uint8_t* __restrict mask, uint8_t* __restrict levels,
                               int n) {
  for (int k = 0; k < n; ++k) {
    const uint8_t l = stroke[k], m = mask[k];
    levels[k] = l > m ? l : 0;
    mask[k] = l > m ? l : m;
  }
}

// Colour bytes times their strengths (both non-negative, products within
// 31 bits), in place.
VECTOR_CLONES void Scale(const uint8_t* __restrict colours, int32_t* __restrict strengths, int n) {
  for (int k = 0; k < n; ++k) strengths[k] = (int32_t(colours[k]) * strengths[k]) >> TBrevantForm::Shift;
}

// d = the painted part plus the backup's share, within its channel's limits.
VECTOR_CLONES void BlendBytes(uint8_t* __restrict d, const uint8_t* __restrict b, const int32_t* __restrict part,
                              const int32_t* __restrict weights, const uint8_t* __restrict low,
                              const uint8_t* __restrict high, int n) {
  for (int k = 0; k < n; ++k) {
    const int32_t v = part[k] + ((int32_t(b[k]) * weights[k]) >> TBrevantForm::Shift);
    d[k] = uint8_t(std::min<int32_t>(std::max<int32_t>(v, low[k]), high[k]));
  }
}

// The 3x3 sums of n bytes of three rows of three-byte pixels, each row
// readable from three bytes before to three after: for a kernel of one
// outer value, column sums of the rows, then three columns of them.
VECTOR_CLONES void RingSums(const uint8_t* __restrict r0, const uint8_t* __restrict r1, const uint8_t* __restrict r2,
                            int32_t outer, int32_t excess, int32_t* __restrict cols, int32_t* __restrict sums, int n) {
  for (int k = 0; k < n + 6; ++k) cols[k] = int32_t(r0[k - 3]) + r1[k - 3] + r2[k - 3];
  for (int k = 0; k < n; ++k) sums[k] = outer * (cols[k] + cols[k + 3] + cols[k + 6]) + excess * r1[k];
}
VECTOR_CLONES void KernelSums(const uint8_t* __restrict r0, const uint8_t* __restrict r1,
                              const uint8_t* __restrict r2, const int32_t* w, int32_t* __restrict sums, int n) {
  for (int k = 0; k < n; ++k)
    sums[k] = w[0] * r0[k - 3] + w[1] * r0[k] + w[2] * r0[k + 3] + w[3] * r1[k - 3] + w[4] * r1[k] +
              w[5] * r1[k + 3] + w[6] * r2[k - 3] + w[7] * r2[k] + w[8] * r2[k + 3];
}

// The last index below n whose byte is not 0, or -1.
int LastNonZero(const uint8_t* p, int n) {
  while (n > 0 && p[n - 1] == 0) --n;
  return n - 1;
}

// The plain blend of BrushBlendColor (no restriction, jitter, chance,
// mutation or bump) over a rectangle, with the strength of each of the 256
// levels worked out once: the common brush stroke without a call per pixel.
// The colour is the Draw action's one colour (its products per level kept
// too), or one per pixel from a source (the retouch clone and soften). The
// arithmetic is BrushBlendColor's to the bit.
struct PlainBlend {
  int64_t strength[256];  // s
  int64_t weight[256];    // One - s: the backup's share
  int64_t colour[3][256];
  uint8_t lo[3], hi[3];
  bool on[3], zero[3];
  // The last pixel with a stroke level and the last one painted, in the
  // order of the per-pixel pass (row, column; -1 while none): the plain
  // pass leaves the working colour as it had it there.
  int lastLevelled[2] = {-1, -1}, lastPainted[2] = {-1, -1};

  // Strengths within 0..One and every channel painted: the bytes of a run
  // go through 32-bit vector arithmetic.
  bool bytewise = true;

  PlainBlend(const BrushSpecStru& brush, const PixelContext& op, const ColorStru& c) {
    const uint8_t bytes[3] = {c.B, c.G, c.R};
    for (int level = 0; level < 256; ++level) {
      const int s0 = brush.Invert ? 256 - level + brush.InvertBias : level + 1;
      strength[level] = (int64_t(s0) * brush.Capacity) >> 8;
      weight[level] = TBrevantForm::One - strength[level];
      for (int i = 0; i < 3; ++i) colour[i][level] = (int64_t(bytes[i]) * strength[level]) >> TBrevantForm::Shift;
      bytewise = bytewise && strength[level] >= 0 && strength[level] <= TBrevantForm::One;
    }
    for (int i = 0; i < 3; ++i) {
      on[i] = op.channels[i];
      lo[i] = ColorByte(op.LPick, i);
      hi[i] = ColorByte(op.HPick, i);
      zero[i] = lo[i] >= hi[i];
      bytewise = bytewise && on[i];
    }
  }

  void Put(uint8_t* d, const uint8_t* b, int i, int level, int64_t part) const {
    const int64_t v = part + ((int64_t(b[i]) * weight[level]) >> TBrevantForm::Shift);
    d[i] = zero[i] ? 0 : uint8_t(std::clamp<int64_t>(v, lo[i], hi[i]));
  }

  // The limits of each byte of a row of `width` pixels; a channel that is
  // always 0 has both limits 0.
  void Limits(RowScratch& scratch, int width) const {
    for (int k = 0; k < 3 * width; ++k) {
      const int i = k % 3;
      scratch.low[size_t(k)] = zero[i] ? 0 : lo[i];
      scratch.high[size_t(k)] = zero[i] ? 0 : hi[i];
    }
  }

  // source->Fill(a, b, bytes) gives the colours of pixels a..b-1, three
  // bytes each; without a source (nullptr) the one colour. The row goes in
  // two passes: the levels decide which pixels are painted, then the runs
  // of painted pixels get their colours in one call and are blended. Rows
  // of bytewise blends need Limits of at least their width first.
  template <class Source>
  void Row(uint8_t* img, const uint8_t* bak, uint8_t* stroke, uint8_t* mask, const uint8_t* tileRow, int tileWidth,
           int y, int x1, int x2, Source source) {
    RowScratch& scratch = Scratch(x2 - x1);
    uint8_t* levels = scratch.levels.data() - x1;
    int levelled = -1, painted = -1;
    // Short rows and runs stay inline: the wider units' call costs more
    // than it saves there.
    constexpr int kShort = 24;
    if (!tileRow && x2 - x1 >= kShort) {
      RaiseLevels(stroke + x1, mask + x1, levels + x1, x2 - x1);
      levelled = LastNonZero(stroke + x1, x2 - x1);
      painted = LastNonZero(levels + x1, x2 - x1);
      if (levelled >= 0) levelled += x1;
      if (painted >= 0) painted += x1;
    } else {
      // Kept in registers along the row: the pixel stores may alias members.
      for (int x = x1; x < x2; ++x) {
        uint8_t level = stroke[x];
        levels[x] = 0;
        if (level == 0) continue;
        levelled = x;
        if (tileRow) {
          const uint8_t t = tileRow[x % tileWidth];
          if (t < level) stroke[x] = level = t;
        }
        if (mask[x] >= level) continue;
        painted = x;
        levels[x] = level;
        mask[x] = level;
      }
    }
    if (levelled >= 0) lastLevelled[0] = y, lastLevelled[1] = levelled;
    if (painted < 0) return;
    lastPainted[0] = y, lastPainted[1] = painted;
    for (int x = x1; x <= painted;) {
      while (levels[x] == 0) ++x;
      const int a = x;
      while (x <= painted && levels[x] != 0) ++x;
      if (bytewise && x - a >= kShort) {
        int32_t* part = scratch.part.data();
        int32_t* weights = scratch.weights.data();
        for (int p = a, k = 0; p < x; ++p, k += 3) {
          const uint8_t l = levels[p];
          const int32_t w = int32_t(weight[l]);
          weights[k] = weights[k + 1] = weights[k + 2] = w;
          if constexpr (std::is_same_v<Source, std::nullptr_t>) {
            part[k] = int32_t(colour[0][l]), part[k + 1] = int32_t(colour[1][l]), part[k + 2] = int32_t(colour[2][l]);
          } else {
            part[k] = part[k + 1] = part[k + 2] = int32_t(strength[l]);
          }
        }
        const int n = 3 * (x - a);
        if constexpr (!std::is_same_v<Source, std::nullptr_t>) {
          source->Fill(a, x, scratch.colours.data());
          Scale(scratch.colours.data(), part, n);
        }
        BlendBytes(img + 3 * a, bak + 3 * a, part, weights, scratch.low.data(), scratch.high.data(), n);
      } else if constexpr (std::is_same_v<Source, std::nullptr_t>) {
        for (int p = a; p < x; ++p)
          for (int i = 0; i < 3; ++i)
            if (on[i]) Put(img + 3 * p, bak + 3 * p, i, levels[p], colour[i][levels[p]]);
      } else {
        uint8_t* c = scratch.colours.data();
        source->Fill(a, x, c);
        for (int p = a; p < x; ++p, c += 3) {
          const int64_t s = strength[levels[p]];
          for (int i = 0; i < 3; ++i)
            if (on[i]) Put(img + 3 * p, bak + 3 * p, i, levels[p], (int64_t(c[i]) * s) >> TBrevantForm::Shift);
        }
      }
    }
  }
};

// The clone source read along a row: the plain pass's CloneSourcePixel
// without a call per pixel.
struct CloneRow {
  const Plane& source;
  int64_t dx, dy;  // clone point minus stroke start, in plane columns and rows
  const uint8_t* row = nullptr;
  void Start(int y) {
    const int64_t h = source.Height(), r = (int64_t(y) + dy) % h;
    row = source.Row(int(r < 0 ? r + h : r));
  }
  void operator()(int x, uint8_t (&c)[3]) const {
    const int64_t w = source.Width(), col = (int64_t(x) + dx) % w;
    const uint8_t* p = row + 3 * (col < 0 ? col + w : col);
    c[0] = p[0], c[1] = p[1], c[2] = p[2];
  }
  // Pixels a..b-1, copied in pieces between the source's wraps.
  void Fill(int a, int b, uint8_t* out) const {
    const int64_t w = source.Width();
    int64_t col = (int64_t(a) + dx) % w;
    if (col < 0) col += w;
    for (int x = a; x < b;) {
      const int n = int(std::min<int64_t>(b - x, w - col));
      std::copy_n(row + 3 * col, 3 * n, out);
      out += 3 * n;
      x += n;
      col = 0;
    }
  }
};

// The linear 3x3 filter of the backup (Filter3x3Linear's neighbourhood,
// sum, quotient, bias and limits) along a row. The quotient and limits of
// every sum the coefficients can give come from a table made by the same
// arithmetic, kept while the kernel and the limits stay.
struct SoftenRow {
  struct Table {
    std::array<int32_t, 9> coef{};
    int32_t divisor = 0, bias = 0, low = 0;
    uint32_t lpick = 0, hpick = 0;
    // A kernel whose eight outer coefficients are one value: the sum is
    // that value times the box sum plus the centre's excess times the centre.
    bool ring = false;
    int32_t outer = 0, excess = 0;
    std::vector<uint8_t> t[3];
  };
  static Table& Cached(const FilterKernelStru& k, const PixelContext& op, bool& usable) {
    static Table table;
    std::array<int32_t, 9> coef{};
    int64_t neg = 0, pos = 0;
    for (int c = 0; c < 9; ++c) {
      coef[size_t(c)] = k.Coef[size_t(c)];
      (coef[size_t(c)] < 0 ? neg : pos) += int64_t(coef[size_t(c)]) * 255;
    }
    usable = k.Divisor != 0 && pos - neg <= (1 << 20);
    if (!usable) return table;
    if (table.coef == coef && table.divisor == k.Divisor && table.bias == k.Bias && table.lpick == op.LPick.Color &&
        table.hpick == op.HPick.Color && !table.t[0].empty())
      return table;
    table.coef = coef;
    table.divisor = k.Divisor;
    table.bias = k.Bias;
    table.lpick = op.LPick.Color;
    table.hpick = op.HPick.Color;
    table.low = int32_t(neg);
    table.ring = true;
    for (int c = 0; c < 9; ++c) table.ring = table.ring && (c == 4 || coef[size_t(c)] == coef[0]);
    table.outer = coef[0];
    table.excess = coef[4] - coef[0];
    for (int i = 0; i < 3; ++i) {
      table.t[i].resize(size_t(pos - neg + 1));
      for (int64_t sum = neg; sum <= pos; ++sum) {
        const int64_t raw = sum / k.Divisor + k.Bias;
        table.t[i][size_t(sum - neg)] =
            ClampToLimits(int(std::clamp<int64_t>(raw, -1, 256)), ColorByte(op.LPick, i), ColorByte(op.HPick, i));
      }
    }
    return table;
  }

  const Plane& backup;
  const Table& table;
  int maxX, maxY;
  bool wrap;
  const uint8_t* rows[3] = {};
  int Edge(int v, int max) const { return v < 0 ? (wrap ? max : 0) : v > max ? (wrap ? 0 : max) : v; }
  void Start(int y) {
    rows[0] = backup.Row(Edge(y + 1, maxY));
    rows[1] = backup.Row(y);
    rows[2] = backup.Row(Edge(y - 1, maxY));
  }
  void operator()(int x, uint8_t (&c)[3]) const {
    const int cols[3] = {3 * Edge(x - 1, maxX), 3 * x, 3 * Edge(x + 1, maxX)};
    int32_t sum[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        const uint8_t* p = rows[r] + cols[k];
        const int32_t w = table.coef[size_t(3 * r + k)];
        sum[0] += p[0] * w, sum[1] += p[1] * w, sum[2] += p[2] * w;
      }
    for (int i = 0; i < 3; ++i) c[i] = table.t[i][size_t(sum[i] - table.low)];
  }
  // Pixels a..b-1: the columns at the picture's sides through the edge
  // rule, those between as whole rows of bytes.
  void Fill(int a, int b, uint8_t* out) const {
    int x = a;
    auto one = [&](int at) {
      uint8_t c[3];
      (*this)(at, c);
      out[0] = c[0], out[1] = c[1], out[2] = c[2];
      out += 3;
    };
    if (x == 0) one(x++);
    const int end = std::min(b, maxX);
    if (x < end) {
      Inner(x, end, out);
      out += 3 * (end - x);
      x = end;
    }
    if (x < b) one(x);
  }
  // Pixels a..b-1 whose neighbours all lie on the picture.
  void Inner(int a, int b, uint8_t* __restrict out) const {
    RowScratch& scratch = Scratch(b - a);
    const int n = 3 * (b - a);
    int32_t* __restrict sums = scratch.sums.data();
    const uint8_t* __restrict r0 = rows[0] + 3 * a;
    const uint8_t* __restrict r1 = rows[1] + 3 * a;
    const uint8_t* __restrict r2 = rows[2] + 3 * a;
    if (table.ring)
      RingSums(r0, r1, r2, table.outer, table.excess, scratch.columns.data(), sums, n);
    else
      KernelSums(r0, r1, r2, table.coef.data(), sums, n);
    const uint8_t* t0 = table.t[0].data() - table.low;
    const uint8_t* t1 = table.t[1].data() - table.low;
    const uint8_t* t2 = table.t[2].data() - table.low;
    for (int k = 0; k < n; k += 3) {
      out[k] = t0[sums[k]];
      out[k + 1] = t1[sums[k + 1]];
      out[k + 2] = t2[sums[k + 2]];
    }
  }
};

}  // namespace

void TBrevantForm::PrepareDraw() {
  PrepareAction();
  PixelOp.Spec.PaintMode = DrawSpec.PaintMode;
  PixelOp.Spec.Complement = DrawSpec.Complement;
  PixelOp.Spec.BitShift = DrawSpec.BitShift;
  Stroke.TileWrap = DrawSpec.TileWrap;
  const int mode = DrawSpec.PaintMode;
  PixelOpProc = mode >= 0 && mode < kDrawPaintModes ? kPaintModes[mode].Fn : PaintModeKeep;
  UseColorScheme(DrawSpec.ColorScheme);
}

void TBrevantForm::UseColorScheme(int scheme) {
  EngineSpec.ColorScheme = scheme;
  WorkColor = scheme == 1 ? BPick : FPick;
  if (Stroke.NewStroke && HasImage() && CurDoc) {
    CurDoc->WorkY1 = CurDoc->Height;
    CurDoc->WorkY2 = 0;
    CurDoc->WorkX1 = CurDoc->Width;
    CurDoc->WorkX2 = 0;
  }
  switch (scheme) {
    case 2:
    case 3:
      if (BrushSpec.Solid) {
        BrushPixelProc = &TBrevantForm::DrawPixelColor;
        if (HasImage() && CurDoc) CurDoc->SolidStroke = 1;
      } else {
        BrushPixelProc = &TBrevantForm::DrawPixelMixed;
      }
      break;
    case 4:
    case 5: BrushPixelProc = &TBrevantForm::DrawPixelPalette; break;
    case 6:
    case 7: BrushPixelProc = &TBrevantForm::DrawPixelTexture; break;
    case 8:
    case 9: BrushPixelProc = &TBrevantForm::DrawPixelImage; break;
    default: BrushPixelProc = &TBrevantForm::DrawPixelColor; break;
  }
}

int TBrevantForm::StrokeBegin(int x, int y) {
  if (!HasImage() || !CurDoc) return 0;
  CurDoc->LastPointX = CurDoc->StartPointX = x;
  CurDoc->LastPointY = CurDoc->StartPointY = y;
  DabProc = &TBrevantForm::StrokeDab;
  ReadyStrokeMask();
  const int kind = CheckedBrushKind();
  BeginStrokeRules(kind != msHand);
  CountStrokeForUndo();
  if (Stroke.NewStroke) ClearStrokeMasks();
  return BeginShape(kind, x, y);
}

void TBrevantForm::ClearStrokeMasks() {
  CurrentDoc.MaskBmp->ClearWritten();
  CurrentDoc.StrokeBmp->ClearWritten();
}

void TBrevantForm::ReadyStrokeMask() {
  Footprint.StepCounter = BrushSpec.Step + 1;
  Footprint.BrushPointCount = 0;
  _MGL_makeCurrentDC(CurrentDoc.StrokeDC);
  _MGL_setColorCI(255);
  Footprint.ColorIndex = 255;
  Footprint.RoundTip = BrushSpec.Circle;
}

void TBrevantForm::CountStrokeForUndo() {
  UndoRingStru& ring = UndoRings[DocTable.CurrentSlot];
  if (++ring.StrokeCounter > UndoSpec.MaxStrokes) {
    // The backup holds still until the commit at the button's release.
    StartUndoSnapshot();
    ring.StrokeCounter = 1;
  }
}

void TBrevantForm::StrokeMove(int x, int y) { MoveStroke(x, y, JitterHandChecked()); }

void TBrevantForm::MoveStroke(int x, int y, bool jitter) {
  if (!HasImage() || !CurDoc) return;
  CurDoc->CurPointX = x;
  CurDoc->CurPointY = y;
  PlaceDab(jitter);
  if (WrapStrokeToTile()) PlaceDab(jitter);
  if (StrokeRules.Active) StepStrokeRules();
  if (TVAStream* panel = VAStream()) panel->RecordStrokeTick();
  RefreshView();
  CurDoc->LastPointX = x;
  CurDoc->LastPointY = y;
}

int TBrevantForm::BeginShape(int kind, int x, int y) {
  // The text kind's state is set by the dialog, once a stamp is ready.
  if (kind == msText)
    OpenTextDialogAt(x, y);
  else if (CurDoc)
    CurDoc->MouseState = kind;
  BeginRubberBand(x, y);
  return kind;
}

int TBrevantForm::EndShape(int x, int y) {
  EraseRubberBand(x, y, false, BrushSpec.Size);
  const int kind = CurDoc ? CurDoc->MouseState : 0;
  if (CurDoc) CurDoc->MouseState = msIdle;
  return kind;
}

void TBrevantForm::StrokeEnd(int x, int y) {
  if (!HasImage() || !CurDoc) return;
  EraseRubberBand(x, y, !Stroke.NewStroke, BrushSpec.Size);
  CurDoc->CurPointX = x;
  CurDoc->CurPointY = y;
  const BrushSpecStru saved = BrushSpec;
  if (CurDoc->MouseState != msHand) {
    const int kind = EndShape(x, y);
    if (Stroke.NewStroke) RestoreImage();
    const int lx = CurDoc->LastPointX, ly = CurDoc->LastPointY;
    const int dx = std::abs(x - lx), dy = std::abs(y - ly);
    // A filled shape first gets its outline in the background colour when
    // the stroke is solid.
    auto solidBorder = [&](int outlineKind) {
      if (!CurDoc->SolidStroke) return;
      WorkColor = BPick;
      Stroke.SegmentKind = outlineKind;
      StrokeDab();
      WorkColor = FPick;
      _MGL_setColorCI(255);
      Footprint.ColorIndex = 255;
    };
    auto circleBox = [&](int r) {
      Stroke.DabRadius = r;
      CurDoc->CurPointX = lx + r + 2;
      CurDoc->CurPointY = ly + r + 2;
      CurDoc->LastPointX = lx - r - 2;
      CurDoc->LastPointY = ly - r - 2;
    };
    switch (kind) {
      case msLine:
        Stroke.SegmentKind = 1;
        if (!BeginLineStrokeRules(false)) StrokeDab();
        break;
      case msRectF1:
      case msEllipF1:
        BrushSpec.Size = 1;
        [[fallthrough]];
      case msRectF:
      case msEllipF: {
        Stroke.DabRadius = std::min(dx, dy) / 2;
        if (Stroke.DabRadius == 0) break;
        const bool rect = kind == msRectF || kind == msRectF1;
        solidBorder(rect ? 7 : 8);
        Stroke.SegmentKind = rect ? 3 : 4;
        StrokeDab();
        break;
      }
      case msCircleF1:
        BrushSpec.Size = 1;
        [[fallthrough]];
      case msCircleF:
        if (std::max(dx, dy) == 0) break;
        circleBox(std::max(dx, dy));
        solidBorder(2);
        Stroke.SegmentKind = 0;
        StrokeDab();
        break;
      case msRectO: Stroke.SegmentKind = 7; StrokeDab(); break;
      case msEllipO: Stroke.SegmentKind = 8; StrokeDab(); break;
      case msCircleO:
        if (std::max(dx, dy) == 0) break;
        circleBox(std::max(dx, dy));
        Stroke.SegmentKind = 2;
        StrokeDab();
        break;
      case msGradL: {
        if (x == lx && y == ly) break;
        const int scheme = EngineSpec.ColorScheme;
        if (scheme == 2 || scheme == 3) BrushPixelProc = &TBrevantForm::DrawPixelMixed;
        SegmentStru seg;
        MakeSegment(&seg, lx, ly, x, y);
        DrawAngledGradientMask(seg);
        CurDoc->WorkY1 = 0, CurDoc->WorkY2 = CurDoc->Height;
        CurDoc->WorkX1 = 0, CurDoc->WorkX2 = CurDoc->Width;
        ApplyInRoi(0, CurDoc->Height, 0, CurDoc->Width);
        break;
      }
      case msText:
        if (!TextBmp) break;
        // The stamp goes down where the button came up, and its box is the
        // dab's rectangle.
        RubberBand.Anchor = QPoint(x, y);
        CurDoc->LastPointX = x - TextSpec.HalfWidth;
        CurDoc->LastPointY = y - TextSpec.HalfHeight;
        CurDoc->CurPointX = CurDoc->LastPointX + TextBmp->Width();
        CurDoc->CurPointY = CurDoc->LastPointY + TextBmp->Height();
        Stroke.SegmentKind = 6;
        StrokeDab();
        FreeTextBitmap();  // used once, also when it fell wholly off the picture
        break;
      default: break;
    }
  }
  CurDoc->MouseState = msIdle;
  if (EngineSpec.CurrentAction != amControl) {
    DrawShadow(CurrentDoc.ImageIpl);
    CommitImage();
  } else {
    FinishUndoSnapshot();  // the press's snapshot is whole once the button is up
  }
  BrushSpec = saved;
  EndStrokeRules();
  RefreshView();
}

void TBrevantForm::CancelShapeDrag() {
  if (!HasImage() || !CurDoc || CurDoc->PreviewState == 0) return;
  CurDoc->MouseState = msIdle;
  RubberBand.Drawn = false;
  CurDoc->PreviewState = 0;
}

void TBrevantForm::CancelPreview() {
  if (!HasImage() || !CurDoc) return;
  CancelMoverDrag();
  // State 1, the automatic brush's seed grid, and state 2, the masquerade's
  // marking, are drawn over the page by the view; restoring the image from
  // the backup drops what was painted uncommitted meanwhile.
  if (CurDoc->PreviewState == 1) {
    HideAutoBrushGrid();
    return;
  }
  if (CurDoc->PreviewState == 2) RestoreImage();
  CurDoc->PreviewState = 0;
  RefreshView();
}

void TBrevantForm::StrokeDab() {
  if (!ComputeDabRoi()) return;
  const BrushSpecStru& b = BrushSpec;
  const int lx = CurDoc->LastPointX, ly = CurDoc->LastPointY;
  const int cx = CurDoc->CurPointX, cy = CurDoc->CurPointY;
  const int r = Stroke.DabRadius;
  switch (Stroke.SegmentKind) {
    case 0: StampCircleTip(b.Style, lx + r + 2, ly + r + 2, r, b.Size, b.FallFraction, false); break;
    case 1: DrawStrokeSegment(b.Style, lx, ly, cx, cy, b.Size, b.FallFraction); break;
    case 2: StampCircleTip(b.Style, lx + r + 2, ly + r + 2, r, b.Size, b.FallFraction, true); break;
    case 3: StampRectTip(b.Style, lx, ly, cx, cy, r, b.Size, b.FallFraction, false); break;
    case 4: StampEllipseTip(b.Style, lx, ly, cx, cy, r, b.Size, b.FallFraction, false); break;
    case 7: StampRectTip(b.Style, lx, ly, cx, cy, r, b.Size, b.FallFraction, true); break;
    case 8: StampEllipseTip(b.Style, lx, ly, cx, cy, r, b.Size, b.FallFraction, true); break;
    case 6: StampTextBitmap(); break;
    default: break;  // 5 draws nothing
  }
  ApplyInRoi(Stroke.Roi.y1, Stroke.Roi.y2, Stroke.Roi.x1, Stroke.Roi.x2);
}

bool TBrevantForm::ComputeDabRoi() {
  DocumentStru& d = *CurDoc;
  const int half = BrushSpec.Size >> 1;
  const int tol = BrushSpec.ROItol;
  const int ly = d.MaxY - d.LastPointY, lx = d.LastPointX;
  const int cy = d.MaxY - d.CurPointY, cx = d.CurPointX;
  RoiStru& r = Stroke.Roi;
  r.y1 = std::clamp(std::min(ly, cy) - (half + 2) - tol, 0, d.Height);
  r.y2 = std::clamp(std::max(ly, cy) + half + tol + 2, 0, d.Height);
  r.x1 = std::clamp(std::min(lx, cx) - (half + 2) - tol, 0, d.Width);
  r.x2 = std::clamp(std::max(lx, cx) + half + tol + 2, 0, d.Width);
  if (r.y1 == r.y2 || r.x1 == r.x2) return false;
  d.WorkY1 = std::min(d.WorkY1, r.y1);
  d.WorkX1 = std::min(d.WorkX1, r.x1);
  d.WorkY2 = std::max(d.WorkY2, r.y2);
  d.WorkX2 = std::max(d.WorkX2, r.x2);
  return true;
}

void TBrevantForm::ApplyInRoi(int y1, int y2, int x1, int x2) {
  if (!HasImage() || !BrushPixelProc) return;
  const int width = CurDoc->Width, height = CurDoc->Height;
  y1 = std::max(y1, 0);
  x1 = std::max(x1, 0);
  y2 = std::min(y2, height);
  x2 = std::min(x2, width);
  if (y1 >= y2 || x1 >= x2) return;
  RegionScope region(*this, y1, y2, x1, x2);
  MarkViewDirty(y1, y2, x1, x2);
  // The per-pixel functions set the mask level of what they paint; the
  // stroke levels they only lower.
  CurrentDoc.MaskBmp->MarkWritten(y1, y2, x1, x2);
  if (!PlainRows(y1, y2, x1, x2)) ApplyPixelByPixel(y1, y2, x1, x2);
}

void TBrevantForm::ApplyPixelByPixel(int y1, int y2, int x1, int x2) {
  Plane& image = *CurrentDoc.ImageBmp;
  Plane& backup = *CurrentDoc.BackupBmp;
  Plane& stroke = *CurrentDoc.StrokeBmp;
  Plane& mask = *CurrentDoc.MaskBmp;
  const Plane* tile = TileBmp && TileBmp->Width() > 0 && TileBmp->Height() > 0 ? TileBmp.get() : nullptr;
  const EngineProc proc = BrushPixelProc;
  for (int y = y1; y < y2; ++y) {
    uint8_t* s = stroke.Row(y);
    const uint8_t* tileRow = tile ? tile->Row(y % tile->Height()) : nullptr;
    uint8_t* img = image.Row(y);
    uint8_t* bak = backup.Row(y);
    uint8_t* msk = mask.Row(y);
    Stroke.CurY = y;
    for (int x = x1; x < x2; ++x) {
      if (s[x] == 0) continue;
      if (tileRow) {
        const uint8_t t = tileRow[x % tile->Width()];
        if (t < s[x]) s[x] = t;
      }
      Stroke.CurX = x;
      Stroke.ImagePix = img + 3 * x;
      Stroke.BackupPix = bak + 3 * x;
      Stroke.StrokePix = s + x;
      Stroke.MaskPix = msk + x;
      (this->*proc)();
    }
  }
}

bool TBrevantForm::PlainRows(int y1, int y2, int x1, int x2) {
  const PixelContext& op = PixelOp;
  if (op.Spec.RestrictMode > 0 || op.PixelVary != 0 || op.MutationBits != 0 || op.Random != 0 || BrushSpec.Bump)
    return false;
  const EngineProc proc = BrushPixelProc;
  const Plane* clone = CloneSource.Source;
  // The Draw colour; SPREAD blends the working colour the same way whatever
  // the paint mode.
  const bool draw =
      (proc == &TBrevantForm::DrawPixelColor && op.Spec.PaintMode == 0) || proc == &TBrevantForm::BrushBlendColor;
  const bool cloning = proc == &TBrevantForm::DrawPixelImage && op.Spec.PaintMode <= 0 && CloneSource.X >= 0 &&
                       CloneSource.Y >= 0 && clone && clone->Width() > 0 && clone->Height() > 0 &&
                       clone->PlaneKind() == Plane::Rgb24;
  bool soften = proc == &TBrevantForm::Filter3x3BrushPixel && PixelOpProc == &TBrevantForm::Filter3x3Linear &&
                Filter3x3Work.Ctx == &PixelOp && Filter3x3Work.Owner == this && CurrentDoc.BackupBits;
  const SoftenRow::Table* table = soften ? &SoftenRow::Cached(FilterKernel, op, soften) : nullptr;
  if (!draw && !cloning && !soften) return false;

  Plane& image = *CurrentDoc.ImageBmp;
  Plane& backup = *CurrentDoc.BackupBmp;
  Plane& stroke = *CurrentDoc.StrokeBmp;
  Plane& mask = *CurrentDoc.MaskBmp;
  const Plane* tile = TileBmp && TileBmp->Width() > 0 && TileBmp->Height() > 0 ? TileBmp.get() : nullptr;
  PlainBlend blend(BrushSpec, op, WorkColor);
  if (blend.bytewise) blend.Limits(Scratch(x2 - x1), x2 - x1);
  auto rows = [&](auto source) {
    for (int y = y1; y < y2; ++y) {
      if constexpr (!std::is_same_v<decltype(source), std::nullptr_t>) source->Start(y);
      blend.Row(image.Row(y), backup.Row(y), stroke.Row(y), mask.Row(y),
                tile ? tile->Row(y % tile->Height()) : nullptr, tile ? tile->Width() : 1, y, x1, x2, source);
    }
  };
  // The working colour as the plain pass leaves it: the clone's last pixel
  // read (every levelled one), joined; the filter's last one painted, its
  // bytes only.
  auto leave = [&](auto& source, const int (&at)[2], bool join) {
    if (at[0] < 0) return;
    uint8_t c[3];
    source.Start(at[0]);
    source(at[1], c);
    WorkColor.B = c[0], WorkColor.G = c[1], WorkColor.R = c[2];
    if (join) JoinColor(WorkColor);
  };
  if (draw) {
    rows(nullptr);
  } else if (cloning) {
    const DocumentStru& d = *CurDoc;
    CloneRow source{*clone, int64_t(CloneSource.X) - d.StartPointX,
                    (int64_t(clone->Height()) - 1 - CloneSource.Y) - (int64_t(d.MaxY) - d.StartPointY)};
    rows(&source);
    leave(source, blend.lastLevelled, true);
  } else {
    SoftenRow source{backup, *table, CurDoc->MaxX, CurDoc->MaxY, FilterKernel.WrapBorder != 0};
    rows(&source);
    leave(source, blend.lastPainted, false);
  }
  return true;
}

bool TBrevantForm::WrapStrokeToTile() {
  if (!Stroke.TileWrap || !CurDoc) return false;
  DocumentStru& d = *CurDoc;
  bool wrapped = false;
  auto wrap = [&](int32_t& a, int32_t& b, int max) {
    if (a < 0 || b < 0) {
      a += max;
      b += max;
      wrapped = true;
    } else if (a > max || b > max) {
      a -= max;
      b -= max;
      wrapped = true;
    }
  };
  wrap(d.LastPointX, d.CurPointX, d.MaxX);
  wrap(d.LastPointY, d.CurPointY, d.MaxY);
  return wrapped;
}

// ---- The Draw action's per-pixel functions ----------------------------------

namespace {
inline bool FailsRestriction(const PixelContext& op, const uint8_t* backup) {
  return op.Spec.RestrictMode > 0 && !op.PassesRestriction(backup);
}
}  // namespace

void TBrevantForm::DrawPixelColor() {
  if (FailsRestriction(PixelOp, Stroke.BackupPix)) return;
  if (PixelOp.Spec.PaintMode == 0) {
    BrushBlendColor();
    return;
  }
  const ColorStru saved = WorkColor;
  PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
  WorkColor = saved;
}

void TBrevantForm::DrawPixelMixed() {
  if (FailsRestriction(PixelOp, Stroke.BackupPix)) return;
  const bool solid = EngineSpec.ColorScheme == 3;
  if (PixelOp.Spec.PaintMode <= 0) {
    BrushBlendMixed(solid, BPick);
    return;
  }
  const ColorStru saved = WorkColor;
  ColorStru second = BPick;
  PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  PixelOpProc(PixelOp, Stroke.BackupPix, &second, false);
  BrushBlendMixed(solid, second);
  WorkColor = saved;
}

void TBrevantForm::DrawPixelPalette() {
  if (FailsRestriction(PixelOp, Stroke.BackupPix)) return;
  BrushBlendPalette(EngineSpec.ColorScheme == 5);
}

void TBrevantForm::DrawPixelTexture() {
  if (FailsRestriction(PixelOp, Stroke.BackupPix)) return;
  if (!TextureBmp) {
    WorkColor = FPick;
    if (PixelOp.Spec.PaintMode == 0) {
      BrushBlendColor();
    } else {
      const ColorStru saved = WorkColor;
      PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
      BrushBlendColor();
      WorkColor = saved;
    }
    return;
  }
  TexturePixel(EngineSpec.ColorScheme == 6);
  if (PixelOp.Spec.PaintMode > 0) PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
}

void TBrevantForm::DrawPixelImage() {
  if (FailsRestriction(PixelOp, Stroke.BackupPix)) return;
  if (CloneSource.X < 0 || CloneSource.Y < 0 || !CloneSource.Source) return;
  CloneSourcePixel();
  if (PixelOp.Spec.PaintMode > 0) PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
}

// ---- Draw on the whole image -------------------------------------------------

namespace {

// Tables that add or take a fixed amount per channel, held to 0..255 (ADD
// and SUB at full limits among them): whole vectors of saturating byte
// arithmetic give their bytes, where a table costs a load per byte. The
// amounts for the bytes of 32 pixels, whole vectors of every width.
struct ChannelShifts {
  uint8_t up[96], down[96];
};

bool AsChannelShifts(const rowpass::Tables& lut, ChannelShifts& s) {
  for (int i = 0; i < 3; ++i) {
    const uint8_t* t = lut[i];
    // Only an amount up moves 0, only one down moves 255.
    const int d = t[0] > 0 ? t[0] : t[255] < 255 ? t[255] - 255 : 0;
    for (int k = 0; k < 256; ++k)
      if (t[k] != std::clamp(k + d, 0, 255)) return false;
    for (int j = i; j < 96; j += 3) {
      s.up[j] = uint8_t(std::max(d, 0));
      s.down[j] = uint8_t(std::max(-d, 0));
    }
  }
  return true;
}

// min(v + up, 255) as 255 - max(255 - v - up, 0), then max(that - down, 0):
// two saturating subtractions, which the vectoriser knows.
inline uint8_t Shifted(uint8_t v, uint8_t up, uint8_t down) {
  const uint8_t room = uint8_t(255 - v);
  const uint8_t raised = uint8_t(255 - (room > up ? room - up : 0));
  return raised > down ? uint8_t(raised - down) : uint8_t(0);
}

VECTOR_CLONES void ShiftRow(const ChannelShifts& s, uint8_t* __restrict p, int width) {
  uint8_t up[96], down[96];
  std::copy(s.up, s.up + 96, up);
  std::copy(s.down, s.down + 96, down);
  const size_t n = size_t(width) * 3;
  size_t e = 0;
  for (; e + 96 <= n; e += 96)
    for (int j = 0; j < 96; ++j) p[e + size_t(j)] = Shifted(p[e + size_t(j)], up[j], down[j]);
  for (size_t j = 0; e + j < n; ++j) p[e + j] = Shifted(p[e + j], up[j], down[j]);
}

}  // namespace

void TBrevantForm::ImgDrawClick() { ApplyDirect(&TBrevantForm::PrepareDraw, &TBrevantForm::DrawWholeImage); }

void TBrevantForm::DrawWholeImage() {
  const int scheme = EngineSpec.ColorScheme;
  const bool texture = (scheme == 6 || scheme == 7) && TextureBmp;
  const bool clone = (scheme == 8 || scheme == 9) && CloneSource.X >= 0 && CloneSource.Y >= 0 && CloneSource.Source;
  // One colour for every pixel, no random numbers and no restriction: each
  // pixel's bytes come from its own alone, so rows in parallel give the same
  // bytes. The pass leaves the place of its last pixel, as the one below;
  // Esc stops it between blocks of rows. Small pictures keep the one-thread
  // pass, which stops at any row.
  const PixelContext& op = PixelOp;
  constexpr int64_t kParallelPixels = int64_t(1) << 18;
  if (!texture && !clone && !exactcorr::Disabled && op.Spec.RestrictMode == 0 && op.PixelVary == 0 &&
      op.MutationBits == 0 && PixelOpProc != &PaintModeRandom && HasImage() &&
      int64_t(CurrentDoc.ImageBmp->Width()) * CurrentDoc.ImageBmp->Height() >= kParallelPixels) {
    Plane& image = *CurrentDoc.ImageBmp;
    const int width = image.Width(), height = image.Height();
    const PaintModeFn fn = PixelOpProc;
    const ColorStru colour = WorkColor;
    // The modes whose channel i is a function of the pixel's channel i alone
    // (and the colour): a table of each channel's 256 results, made by the
    // mode itself on grey pixels, is then the whole mode.
    constexpr PaintModeFn kByChannel[] = {
        PaintModeNormal, PaintModeXor,    PaintModeAnd,  PaintModeOr,       PaintModeAdd,    PaintModeSub,
        PaintModeCAdd,   PaintModeCSub,   PaintModeHigher, PaintModeLower,  PaintModeMean,   PaintModeSAdd,
        PaintModeSSub,   PaintModeMultiply, PaintModeModulo, PaintModeKeep};
    const bool byChannel = std::find(std::begin(kByChannel), std::end(kByChannel), fn) != std::end(kByChannel);
    rowpass::Tables lut;
    for (int k = 0; k < 256 && byChannel; ++k) {
      uint8_t px[3] = {uint8_t(k), uint8_t(k), uint8_t(k)};
      ColorStru c = colour;
      fn(op, px, &c, true);
      for (int i = 0; i < 3; ++i) lut[i][k] = px[i];
    }
    ChannelShifts shifts;
    const bool shift = byChannel && AsChannelShifts(lut, shifts);
    const int last = rowpass::ParallelBlocks(*this, height, 128, 8, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* p = image.Row(y);
        if (shift) {
          ShiftRow(shifts, p, width);
          continue;
        }
        if (byChannel) {
          rowpass::TableRow(op, lut, p, width);
          continue;
        }
        for (int x = 0; x < width; ++x, p += 3) {
          ColorStru c = colour;
          fn(op, p, &c, true);
        }
      }
    });
    if (last >= 0 && width > 0) {
      Stroke.CurY = last;
      Stroke.CurX = width - 1;
    }
    return;
  }
  WholeImagePass([&](uint8_t* p) {
    if (texture) TexturePixel(true);
    else if (clone) CloneSourcePixel();
    ColorStru c = WorkColor;
    PixelOpProc(PixelOp, p, &c, true);
  });
}

void TBrevantForm::PickImagePixel(const IplImage* image, int x, int y) {
  if (!image || !CurDoc || x < 0 || y < 0 || x > CurDoc->MaxX || y > CurDoc->MaxY) return;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(image->imageData) + size_t(y) * image->widthStep + 3 * x;
  WorkColor.B = p[0];
  WorkColor.G = p[1];
  WorkColor.R = p[2];
  JoinColor(WorkColor);
}

void TBrevantForm::MarkViewDirty(int y1, int y2, int x1, int x2) {
  RoiStru& d = ViewDirty;
  if (d.y1 >= d.y2 || d.x1 >= d.x2) {
    d = {y1, y2, x1, x2};
    return;
  }
  d.y1 = std::min(d.y1, y1);
  d.y2 = std::max(d.y2, y2);
  d.x1 = std::min(d.x1, x1);
  d.x2 = std::max(d.x2, x2);
}
