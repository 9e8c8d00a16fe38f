// Mixing a colour into a pixel by its stroke level: the brush blends, the bump,
// the texture, clone and warp-source pickers, and the work-buffer blend of the
// whole-image effects.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "painting/SourceSampler.h"
#include "shell/SDIMain.h"

namespace {

using i64 = int64_t;
constexpr int kShift = TBrevantForm::Shift;
constexpr i64 kOne = TBrevantForm::One;
static_assert(SourceSampler::kShift == kShift && SourceSampler::kOne == kOne);

// ClampToLimits takes an int; the products below are 64-bit, and anything
// outside -1..256 is already below every low or above every high limit.
inline uint8_t Limit(i64 v, uint8_t low, uint8_t high) {
  return ClampToLimits(int(std::clamp<i64>(v, -1, 256)), low, high);
}

inline uint8_t LimitChannel(const PixelContext& op, int i, i64 v) {
  return Limit(v, ColorByte(op.LPick, i), ColorByte(op.HPick, i));
}

// The mutation costs a call and a draw only when it is switched on.
inline int Mutated(const PixelContext& op, uint8_t v) {
  return op.MutationBits > 0 ? MutateColorByte(v, op.MutationBits, *op.Rand) : v;
}

// v over base by strength s (One units). The two products are taken down to
// bytes separately before they are added: level 127 at full capacity puts 255
// over 255 at 254, not 255, and the strokes' look depends on that.
inline i64 Mix(i64 v, i64 s, i64 base) { return ((v * s) >> kShift) + ((base * (kOne - s)) >> kShift); }

// Remainder in 0..n-1 for any sign of v; n > 0.
inline i64 Wrap(i64 v, i64 n) {
  const i64 r = v % n;
  return r < 0 ? r + n : r;
}

// The strength a stroke level gives before capacity: level + 1, or with the
// brush inverted 256 - level + InvertBias (level 255 and bias 0 give 1).
inline int LevelStrength(const BrushSpecStru& brush, uint8_t level) {
  return brush.Invert ? 256 - level + brush.InvertBias : level + 1;
}

inline i64 WithCapacity(int s0, int32_t capacity) { return (i64(s0) * capacity) >> 8; }

// The bump's work values replace the strength and give the offset b that
// every painted byte gets; without the bump b is 0.
inline int BumpOffset(TBrevantForm& f, uint8_t level, int& s0) {
  if (!f.BrushSpec.Bump) return 0;
  f.BumpStep(level, s0);
  s0 = f.BumpSpec.WorkStrength;
  return f.BumpSpec.WorkLevel;
}

}  // namespace

namespace {

// The colour over the backup by the stroke level's strength, in the channels
// `on`; a failed chance test puts the backup back in them.
template <bool kMutate>
inline void BlendColour(TBrevantForm& f, const uint8_t (&colour)[3], const bool (&on)[3]) {
  StrokeStru& st = f.Stroke;
  const uint8_t level = *st.StrokePix;
  if (*st.MaskPix >= level) return;
  const PixelContext& op = f.PixelOp;
  const int j = op.Jitter();
  const bool ok = op.PassesChance();
  int s0 = LevelStrength(f.BrushSpec, level);
  const int b = BumpOffset(f, level, s0);
  const i64 s = WithCapacity(s0, f.BrushSpec.Capacity);
  uint8_t* dst = st.ImagePix;
  const uint8_t* base = st.BackupPix;
  if (ok) {
    for (int i = 0; i < 3; ++i) {
      if (!on[i]) continue;
      const i64 v = kMutate ? Mutated(op, colour[i]) : colour[i];
      dst[i] = LimitChannel(op, i, Mix(v + b + j, s, base[i]));
    }
  } else {
    for (int i = 0; i < 3; ++i)
      if (on[i]) dst[i] = base[i];
  }
  *st.MaskPix = level;
}

}  // namespace

void TBrevantForm::BrushBlendColor() {
  const uint8_t colour[3] = {WorkColor.B, WorkColor.G, WorkColor.R};
  BlendColour<true>(*this, colour, PixelOp.channels);
}

void TBrevantForm::BrushBlendOwnColor(const uint8_t (&colour)[3]) {
  static constexpr bool kAll[3] = {true, true, true};
  BlendColour<false>(*this, colour, kAll);
}

void TBrevantForm::BrushBlendMixed(bool solid, ColorStru second) {
  const uint8_t level = *Stroke.StrokePix;
  if (*Stroke.MaskPix >= level) return;
  const PixelContext& op = PixelOp;
  const int j = op.Jitter();
  const bool ok = op.PassesChance();
  int s0 = LevelStrength(BrushSpec, level);
  // The two colours mix by the stroke strength as it is; the bump changes
  // only how strongly the mix covers the backup.
  const i64 s = WithCapacity(s0, BrushSpec.Capacity);
  const int b = BumpOffset(*this, level, s0);
  const i64 sb = WithCapacity(s0, BrushSpec.Capacity);
  uint8_t* dst = Stroke.ImagePix;
  const uint8_t* base = Stroke.BackupPix;
  if (ok) {
    const uint8_t first[3] = {WorkColor.B, WorkColor.G, WorkColor.R};
    const uint8_t other[3] = {second.B, second.G, second.R};
    for (int i = 0; i < 3; ++i) {
      if (!op.channels[i]) continue;
      const i64 a = i64(Mutated(op, first[i])) + b + j;
      const i64 c = i64(Mutated(op, other[i])) + b + j;
      i64 m = Mix(a, s, c);
      if (!solid) m = Mix(m, sb, base[i]);
      dst[i] = LimitChannel(op, i, m);
    }
  } else {
    for (int i = 0; i < 3; ++i)
      if (op.channels[i]) dst[i] = base[i];
  }
  *Stroke.MaskPix = level;
}

void TBrevantForm::BrushBlendPalette(bool solid) {
  const uint8_t level = *Stroke.StrokePix;
  if (*Stroke.MaskPix >= level) return;
  const PixelContext& op = PixelOp;
  const int j = op.Jitter();
  const bool ok = op.PassesChance();
  int s0 = LevelStrength(BrushSpec, level);
  // Without Invert the level picks the entry of its own number. A negative
  // InvertBias (only a damaged settings or cell file holds one) would index
  // before the table, so the index is held to 0..255.
  Palette.Pick = Palette.Entries[std::clamp(s0 - 1, 0, 255)];
  if (op.Spec.PaintMode > 0) PixelOpProc(op, Stroke.BackupPix, &Palette.Pick, false);
  const int b = BumpOffset(*this, level, s0);
  const i64 s = WithCapacity(s0, BrushSpec.Capacity);
  uint8_t* dst = Stroke.ImagePix;
  const uint8_t* base = Stroke.BackupPix;
  if (ok) {
    const uint8_t colour[3] = {Palette.Pick.B, Palette.Pick.G, Palette.Pick.R};
    for (int i = 0; i < 3; ++i) {
      if (!op.channels[i]) continue;
      const i64 v = i64(Mutated(op, colour[i])) + b + j;
      dst[i] = LimitChannel(op, i, solid ? v : Mix(v, s, base[i]));
    }
  } else {
    for (int i = 0; i < 3; ++i)
      if (op.channels[i]) dst[i] = base[i];
  }
  *Stroke.MaskPix = level;
}

void TBrevantForm::BrushBlendSource() {
  const uint8_t level = *Stroke.StrokePix;
  if (*Stroke.MaskPix >= level) return;
  const PixelContext& op = PixelOp;
  const int j = op.Jitter();
  const bool ok = op.PassesChance();
  int s0 = LevelStrength(BrushSpec, level);
  const int b = BumpOffset(*this, level, s0);
  const i64 s = WithCapacity(s0, BrushSpec.Capacity);
  if (ok) {
    uint8_t* dst = Stroke.ImagePix;
    const uint8_t* src = Stroke.BackupPix;
    for (int i = 0; i < 3; ++i)
      if (op.channels[i]) dst[i] = LimitChannel(op, i, Mix(i64(Mutated(op, src[i])) + b + j, s, dst[i]));
  }
  *Stroke.MaskPix = level;
}

void TBrevantForm::BumpStep(uint8_t level, int strength) {
  BumpSpec.WorkStrength = strength;
  BumpSpec.WorkLevel = 0;
  if (BumpSpec.Scale == 0.0f) return;
  Plane* strokePlane = CurrentDoc.StrokeBmp;
  if (!strokePlane || strokePlane->Width() <= 0 || strokePlane->Height() <= 0) return;

  // The light comes from the offset: compare with the stroke level that far
  // back along it (y grows upwards, as the plane rows do).
  const i64 sx = i64(Stroke.CurX) - BumpSpec.X_offset;
  const i64 sy = i64(Stroke.CurY) - BumpSpec.Y_offset;
  const int qx = int(std::clamp<i64>(sx, 0, strokePlane->Width() - 1));
  const int qy = int(std::clamp<i64>(sy, 0, strokePlane->Height() - 1));
  uint8_t* qp = strokePlane->Row(qy) + qx;
  uint8_t q = *qp;
  if (const Plane* tile = TileBmp.get(); tile && tile->Width() > 0 && tile->Height() > 0) {
    const i64 tr = Wrap(sy, tile->Height()), tc = Wrap(sx, tile->Width());
    const uint8_t t = tile->Row(int(tr))[tc * tile->BytesPerPixel()];
    if (t < q) *qp = q = t;
  }

  float d, n;
  if (BrushSpec.Invert) {
    d = float(q) - float(level);
    n = float(255 - q);
  } else {
    d = float(level) - float(q);
    n = float(q);
  }
  if (BumpSpec.X_offset == 0 && BumpSpec.Y_offset == 0) d = (float(level) - 128.0f) * 0.25f;
  d *= BumpSpec.Scale;
  if (BumpSpec.Rough > 0) d += float(BumpSpec.Rough - PixelOp.Rand->Mod(2 * i64(BumpSpec.Rough)));
  d = std::clamp(d, -255.0f, 255.0f);
  BumpSpec.WorkLevel = RoundToInt(d);
  if (uint8_t(n) > uint8_t(BumpSpec.Level)) BumpSpec.WorkStrength = 256;
}

ColorStru TBrevantForm::JitterColor(ColorStru colour) {
  const int32_t vary = BrushSpec.Colorvary;
  if (vary <= 0) return colour;
  const int d = int(vary - PixelOp.Rand->Mod(2 * i64(vary)));
  colour.B = ClampToLimits(colour.B + d, 0, 255);
  colour.G = ClampToLimits(colour.G + d, 0, 255);
  colour.R = ClampToLimits(colour.R + d, 0, 255);
  JoinColor(colour);
  return colour;
}

void TBrevantForm::WeightMaskLevels(uint8_t* bits) {
  if (!bits || !CurDoc) return;
  const DocumentStru& doc = *CurDoc;
  const int y1 = std::max(doc.WorkY1, 0), y2 = std::min(doc.WorkY2, doc.Height);
  const int x1 = std::max(doc.WorkX1, 0), x2 = std::min(doc.WorkX2, doc.Width);
  const i64 capacity = BrushSpec.Capacity;
  const bool invert = BrushSpec.Invert;
  const int bias = BrushSpec.InvertBias;
  const PixelContext& op = PixelOp;
  for (int y = y1; y < y2; ++y) {
    uint8_t* p = bits + size_t(y) * size_t(doc.Stride8) + x1;
    for (int x = x1; x < x2; ++x, ++p) {
      const i64 v = *p;
      // v (v + 1) / 256 at full capacity: the low levels fade faster than
      // the high ones, and 255 stays 255.
      int w = int(std::min<i64>((v * (((v + 1) * capacity) >> 8)) >> kShift, 255));
      // Modulo 256 also for a negative bias.
      if (invert && w > 0) w = (255 - w + bias) & 255;
      if (!op.PassesChance()) w = 0;
      *p = uint8_t(w);
    }
  }
}

void TBrevantForm::TexturePixel(bool aligned) {
  const Plane* tex = TextureBmp.get();
  // Without a texture there is nothing to pick; the caller's colour stays.
  if (!tex || tex->Width() <= 0 || tex->Height() <= 0 || !CurDoc) return;
  const i64 h = tex->Height(), w = tex->Width();
  i64 row = Stroke.CurY, col = Stroke.CurX;
  if (aligned) {
    // The texture's centre under the last mouse point (a view point, y down).
    row += h / 2 - (i64(CurDoc->MaxY) - CurDoc->LastPointY);
    col += w / 2 - i64(CurDoc->LastPointX);
  }
  const uint8_t* p = tex->Row(int(Wrap(row, h))) + Wrap(col, w) * tex->BytesPerPixel();
  if (tex->PlaneKind() == Plane::Rgb24) {
    WorkColor.B = p[0];
    WorkColor.G = p[1];
    WorkColor.R = p[2];
  } else {
    WorkColor.B = WorkColor.G = WorkColor.R = p[0];
  }
  JoinColor(WorkColor);
}

void TBrevantForm::CloneSourcePixel() {
  Plane* src = CloneSource.Source;
  if (!src || src->Width() <= 0 || src->Height() <= 0 || src->PlaneKind() != Plane::Rgb24 || !CurDoc) return;
  const i64 h = src->Height(), w = src->Width();
  // The offset of this pixel from the stroke's start point, applied at the
  // clone point. The clone point's plane row is taken in the source's own
  // height, so that a source of another height lines up as well.
  const i64 row = i64(Stroke.CurY) - (i64(CurDoc->MaxY) - CurDoc->StartPointY) + (h - 1 - CloneSource.Y);
  const i64 col = i64(Stroke.CurX) - CurDoc->StartPointX + CloneSource.X;
  const uint8_t* p = src->Row(int(Wrap(row, h))) + 3 * Wrap(col, w);
  WorkColor.B = p[0];
  WorkColor.G = p[1];
  WorkColor.R = p[2];
  JoinColor(WorkColor);
}

SourceSampler TBrevantForm::MakeSourceSampler(const uint8_t* source) const {
  SourceSampler s;
  if (!CurDoc) return s;
  s.Base = source;
  s.Stride = CurDoc->Stride24;
  s.MaxX = CurDoc->MaxX;
  s.MaxY = CurDoc->MaxY;
  s.Transparency = Stroke.Transparency;
  const PixelContext& op = PixelOp;
  bool plain = s.Transparency == 0;
  for (int i = 0; i < 3; ++i) {
    s.Channels[i] = op.channels[i];
    s.Low[i] = ColorByte(op.LPick, i);
    s.High[i] = ColorByte(op.HPick, i);
    plain = plain && s.Channels[i] && s.Low[i] == 0 && s.High[i] == 255;
  }
  s.Plain = plain;
  return s;
}

void TBrevantForm::SampleSourcePixel(const uint8_t* source, uint8_t* destination, double x, double y,
                                     bool interpolate) {
  if (!source || !destination || !CurDoc) return;
  MakeSourceSampler(source).Sample<false>(destination, x, y, interpolate);
}

void TBrevantForm::BlendWorkIntoImage(uint8_t* image, const uint8_t* work, int transparency) {
  if (!image || !work || !CurDoc) return;
  const int width = CurDoc->Width, height = CurDoc->Height;
  const size_t stride = size_t(CurDoc->Stride24);
  const i64 t = transparency;
  const PixelContext& op = PixelOp;
  const bool restrict = op.Spec.RestrictMode > 0;
  const InputLock lock(*this);
  for (int y = 0; y < height; ++y) {
    if (ProgressStep(y, height)) return;
    uint8_t* ip = image + size_t(y) * stride;
    const uint8_t* wp = work + size_t(y) * stride;
    for (int x = 0; x < width; ++x, ip += 3, wp += 3) {
      if (restrict && !op.PassesRestriction(ip)) continue;
      const int j = op.Jitter();
      // One shift of the sum here, unlike the brush blends.
      for (int i = 0; i < 3; ++i)
        if (op.channels[i])
          ip[i] = LimitChannel(op, i, ((i64(Mutated(op, wp[i])) + j) * (kOne - t) + i64(ip[i]) * t) >> kShift);
    }
  }
  ProgressStep(100, 100);
}

void TBrevantForm::ColorsBrushPixel() {
  if (*Stroke.MaskPix >= *Stroke.StrokePix) return;
  PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
}

void TBrevantForm::AdjustBrushPixel() {
  if (*Stroke.MaskPix >= *Stroke.StrokePix) return;
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
}

void TBrevantForm::Filter3x3BrushPixel() {
  if (*Stroke.MaskPix >= *Stroke.StrokePix) return;
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
}

void TBrevantForm::ShiftBrushPixel() {
  if (*Stroke.MaskPix >= *Stroke.StrokePix) return;
  if (!CurDoc || !CurrentDoc.BackupBits) return;
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  const uint8_t* s = ShiftSourceAddress(i64(Stroke.CurX) - Stroke.ShiftDX, i64(Stroke.CurY) - Stroke.ShiftDY,
                                        ShiftNeighbourMode, true, false, CurrentDoc.BackupBits);
  if (!s) return;
  WorkColor.B = s[0];
  WorkColor.G = s[1];
  WorkColor.R = s[2];
  if (PixelOp.Spec.PaintMode > 0) PixelOpProc(PixelOp, Stroke.BackupPix, &WorkColor, false);
  BrushBlendColor();
}
