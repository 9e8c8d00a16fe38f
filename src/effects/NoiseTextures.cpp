// The procedural noise textures (types 5-9): per pixel under the brush and
// through a region, and over the whole image by rows in parallel.
#include "effects/NoiseTextures.h"

#include <cstring>

#include "effects/RowPass.h"
#include "shell/SDIMain.h"

namespace {

// Without a kernel image the returned kernel has no Data, and every caller checks Data before
// sampling. The periods are one less than the sides because BuildNoiseKernel makes the last column
// and row repeat the first.
noisetex::Kernel KernelOf(const NoiseKernelSpecStru& spec) {
  noisetex::Kernel k;
  const IplImage* img = spec.NoiseKernelImage.get();
  if (!img) return k;
  k.Data = img->imageData;
  k.RowBytes = img->widthStep;
  k.PeriodX = img->width - 1;
  k.PeriodY = img->height - 1;
  return k;
}

// The centre is half the image in kernel units: for example, a width of 800 at a scale of 4 gives
// a CentreX of 100. With no image both centres are 0.
noisetex::Settings SettingsOf(const TBrevantForm& f, bool invert) {
  noisetex::Settings s;
  const NoiseSpecStru& w = f.NoiseWork;
  s.Scheme = w.NoiseScheme;
  s.Octaves = w.NoiseOctaves;
  s.Normalize = w.NoiseNormalize;
  s.Invert = invert;
  const int width = f.HasImage() ? f.CurDoc->Width : 0, height = f.HasImage() ? f.CurDoc->Height : 0;
  s.CentreX = float(width) / (2.0f * f.NoiseScaleWork);
  s.CentreY = float(height) / (2.0f * f.NoiseScaleWork);
  for (int c = 0; c < 3; ++c) {
    s.F[c] = ColorByte(f.FPick, c);
    s.B[c] = ColorByte(f.BPick, c);
  }
  s.LowBlue = f.LPick.B;
  s.HighBlue = f.HPick.B;
  s.LowGreen = f.LPick.G;
  s.HighGreen = f.HPick.G;
  s.Palette = f.Palette.Entries.data();
  return s;
}

// Builds the kernel and the settings again on every pixel. It stores the sampled value in
// NoiseValue before writing the pixel, and it writes nothing when no kernel exists.
template <int Type>
void TextureAt(TBrevantForm& f, uint8_t* pixel, int channels, float x, float y, bool invert) {
  const noisetex::Kernel k = KernelOf(f.NoiseKernelSpec);
  if (!k.Data) return;
  const noisetex::Settings s = SettingsOf(f, invert);
  const float v = noisetex::Value<Type>(k, s, x, y);
  f.NoiseKernelSpec.NoiseValue = v;
  noisetex::Apply<Type>(s, v, pixel, channels);
}

// The rows of a type over a target of `channels` bytes a pixel.
using RowsFn = void (*)(const noisetex::Kernel&, const noisetex::Settings&, float scale, uint8_t* p, int channels,
                        int width, int y);
// Indexed by type minus ntLinear2D, so the order must follow the Type enum. The assertion checks
// only the count, not the order.
constexpr RowsFn kRows[] = {noisetex::Row<noise::ntLinear2D>, noisetex::Row<noise::ntTurbulence>,
                            noisetex::Row<noise::ntMarble>, noisetex::Row<noise::ntSkin>,
                            noisetex::Row<noise::ntWoodrings>};
static_assert(sizeof kRows / sizeof kRows[0] == noise::ntWoodrings - noise::ntLinear2D + 1);

}  // namespace

// Gives 0 when no kernel has been built.
float TBrevantForm::SampleNoiseKernel(float x, float y) {
  const noisetex::Kernel k = KernelOf(NoiseKernelSpec);
  return k.Data ? noisetex::Sample(k, x, y) : 0.0f;
}

// Gives 0 when no kernel has been built, whatever the octaves.
float TBrevantForm::FractalNoise(int octaves, bool normalize, float x, float y) {
  const noisetex::Kernel k = KernelOf(NoiseKernelSpec);
  return k.Data ? noisetex::Fractal(k, octaves, normalize, x, y) : 0.0f;
}

void TBrevantForm::NoiseLinear2D(uint8_t* p, int n, float x, float y, bool inv) {
  TextureAt<noise::ntLinear2D>(*this, p, n, x, y, inv);
}
void TBrevantForm::NoiseTurbulence(uint8_t* p, int n, float x, float y, bool inv) {
  TextureAt<noise::ntTurbulence>(*this, p, n, x, y, inv);
}
void TBrevantForm::NoiseMarble(uint8_t* p, int n, float x, float y, bool inv) {
  TextureAt<noise::ntMarble>(*this, p, n, x, y, inv);
}
void TBrevantForm::NoiseSkin(uint8_t* p, int n, float x, float y, bool inv) {
  TextureAt<noise::ntSkin>(*this, p, n, x, y, inv);
}
void TBrevantForm::NoiseWoodrings(uint8_t* p, int n, float x, float y, bool inv) {
  TextureAt<noise::ntWoodrings>(*this, p, n, x, y, inv);
}

// Non-texture types give nullptr. NoiseKernelPixel checks for it, and KernelNoiseImage calls this
// only after IsTextureType has passed.
TBrevantForm::NoiseTextureFn TBrevantForm::NoiseTextureOf(int type) {
  switch (type) {
    case noise::ntLinear2D: return &TBrevantForm::NoiseLinear2D;
    case noise::ntTurbulence: return &TBrevantForm::NoiseTurbulence;
    case noise::ntMarble: return &TBrevantForm::NoiseMarble;
    case noise::ntSkin: return &TBrevantForm::NoiseSkin;
    case noise::ntWoodrings: return &TBrevantForm::NoiseWoodrings;
    default: return nullptr;
  }
}

// Nothing happens without an image, a texture type and a kernel. For "Save as mask" the mask is
// cleared to 0 and the stroke plane set to 255 before the rows overwrite the stroke plane with the
// texture.
void TBrevantForm::KernelNoiseImage() {
  const int type = NoiseWork.NoiseType;
  const noisetex::Kernel k = KernelOf(NoiseKernelSpec);
  if (!HasImage() || !noise::IsTextureType(type) || !k.Data) return;
  const int width = CurDoc->Width, height = CurDoc->Height;
  const bool asMask = NoiseWork.NoiseScheme == noise::nsSaveAsMask;
  if (asMask) {
    CurrentDoc.MaskBmp->Fill(0);
    CurrentDoc.StrokeBmp->Fill(255);
  }
  Plane& target = asMask ? *CurrentDoc.StrokeBmp : *CurrentDoc.BackupBmp;
  const int channels = target.BytesPerPixel();
  const noisetex::Settings s = SettingsOf(*this, NoiseWork.NoiseInvert);
  const RowsFn rows = kRows[type - noise::ntLinear2D];
  const float scale = NoiseScaleWork;
  // No random numbers: rows in parallel give the bytes of one thread.
  const int last = rowpass::ParallelBlocks(*this, height, rowpass::kBlockRows, rowpass::kPieceRows, [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) rows(k, s, scale, target.Row(y), channels, width, y);
  });
  // Only a non-negative last row is replayed. The final pixel goes through the per-pixel routine
  // into a scratch pixel, so CurX, CurY and NoiseValue end as a pixel-by-pixel pass would leave
  // them.
  if (last >= 0) {
    // What the one-thread pass leaves: the last pixel's value and place.
    Stroke.CurY = last;
    Stroke.CurX = width - 1;
    uint8_t scratch[3] = {0, 0, 0};
    (this->*NoiseTextureOf(type))(scratch, channels, float(width - 1) / scale, float(last) / scale, s.Invert);
  }
  // Stopping before the bottom row, or any scheme other than the mask, leaves the result where the
  // rows wrote it.
  if (last < height - 1 || !asMask) return;  // Esc ends the routine

  // The noise, now in the stroke mask, mixes the picture into the backup by
  // its levels and stays there for a later apply through the mask: the
  // stroke's image side is the backup, its backup side the picture.
  Stroke.Roi = {0, height, 0, width};
  // The work rectangle covers the whole image, matching the stroke region set just above.
  CurDoc->WorkY1 = 0, CurDoc->WorkY2 = height, CurDoc->WorkX1 = 0, CurDoc->WorkX2 = width;
  WholePicturePixelPass(*CurrentDoc.BackupBmp, *CurrentDoc.ImageBmp, &TBrevantForm::BrushBlendSource);
}

// Pixels whose stroke level does not exceed the mask, or that fail an active restriction, are left
// alone. Otherwise the texture is written into the backup pixel at the brush position divided by
// the scale, then blended.
void TBrevantForm::NoiseKernelPixel() {
  if (*Stroke.StrokePix <= *Stroke.MaskPix) return;
  if (PixelOp.Spec.RestrictMode > 0 && !PixelOp.PassesRestriction(Stroke.BackupPix)) return;
  const NoiseTextureFn fn = NoiseTextureOf(NoiseWork.NoiseType);
  if (!fn) return;
  (this->*fn)(Stroke.BackupPix, 3, float(Stroke.CurX) / NoiseScaleWork, float(Stroke.CurY) / NoiseScaleWork,
              NoiseWork.NoiseInvert);
  BrushBlendSource();
}
