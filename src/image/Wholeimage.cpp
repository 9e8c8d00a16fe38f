// The commands of the Image menu, which change the whole picture at once, and
// the grey conversions through the colour twist that others share (the
// contour builder, the auto mask).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "effects/RowPass.h"
#include "platform/PixelMemory.h"
#include "platform/color/Quantizer.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// Copies `src` into `dst` with its top-left corner at picture point (x, y)
// (y growing downwards), cut to `dst`. Both planes are 24-bit.
void DrawPlaneAt(const Plane& src, Plane& dst, int64_t x, int64_t y) {
  const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(dst.Width(), x + src.Width());
  const int64_t y0 = std::max<int64_t>(0, y), y1 = std::min<int64_t>(dst.Height(), y + src.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const size_t bytes = size_t(x1 - x0) * 3;
  for (int64_t py = y0; py < y1; ++py)
    std::memcpy(dst.PictureRow(int(py)) + x0 * 3, src.PictureRow(int(py - y)) + (x0 - x) * 3, bytes);
}

// The twist's 31-bit fixed point of a weight given as a factor; a factor of
// 1 or more saturates to the largest weight rather than wrapping.
int TwistWeight(double factor) {
  double c = std::trunc(factor * 2147483648.0 * 0.999999999);
  if (!std::isfinite(c)) c = 0;
  return int(std::clamp(c, double(INT32_MIN), double(INT32_MAX)));
}

using TwistPtr = std::unique_ptr<IplColorTwist, void (*)(IplColorTwist*)>;

// The twist that makes every channel cB x blue + cG x green + cR x red in
// 31-bit fixed point, saturated; null when its memory could not be had.
TwistPtr GreyTwist(int cB, int cG, int cR) {
  const int matrix[16] = {cB, cG, cR, 0, cB, cG, cR, 0, cB, cG, cR, 0, 0, 0, 0, 1};
  return TwistPtr(iplCreateColorTwist(matrix, 31), iplDeleteColorTwist);
}

// The grey of the grey-scale group's percentages; the two factors just below
// 1 keep a weight of 100 percent below 2^31.
TwistPtr WeightedGreyTwist(const GrayScaleSpecStru& spec) {
  auto weight = [](int percent) { return TwistWeight(percent * 0.99999999 * 0.01 * 0.999999999); };
  return GreyTwist(weight(spec.WeightBlue), weight(spec.WeightGreen), weight(spec.WeightRed));
}

void GreyInPlace(IplImage* image, const TwistPtr& twist) {
  if (twist) iplApplyColorTwist(image, image, twist.get(), 0);
}

// A pass of pixels that read only themselves, from the picture into the
// backup band by band, each band copied back while in cache: the picture
// changed and committed in one sweep over memory.
constexpr int kBandRows = 16;  // a band of a wide picture stays in the core's cache

template <class Pass>
void IntoBothPlanes(TBrevantForm& f, Pass&& pass) {
  rowpass::IntoBothPlanes(f.CurrentDoc.ImageIpl, f.CurrentDoc.BackupIpl, kBandRows, pass);
}

// The backup turned upside down into the picture and committed in one sweep:
// rows a and h - 1 - a trade places, and each pair goes back into the backup
// from the picture while in cache.
void FlipIntoBoth(Plane& backup, Plane& image) {
  const int h = image.Height();
  const size_t rowBytes = size_t(image.Width()) * 3;
  cv::parallel_for_(cv::Range(0, (h + 1) / 2), [&](const cv::Range& r) {
    for (int a = r.start; a < r.end; ++a) {
      const int b = h - 1 - a;
      std::memcpy(image.Row(a), backup.Row(b), rowBytes);
      std::memcpy(image.Row(b), backup.Row(a), rowBytes);
      std::memcpy(backup.Row(a), image.Row(a), rowBytes);
      std::memcpy(backup.Row(b), image.Row(b), rowBytes);
    }
  });
}

}  // namespace

void TBrevantForm::GrayByChannelSum(double factor) {
  if (!HasImage() || !CurrentDoc.ImageIpl) return;
  const int c = TwistWeight(factor);
  GreyInPlace(CurrentDoc.ImageIpl, GreyTwist(c, c, c));
}

void TBrevantForm::GrayScaleByWeights() {
  if (!HasImage() || !CurrentDoc.ImageIpl) return;
  GreyInPlace(CurrentDoc.ImageIpl, WeightedGreyTwist(GrayScaleSpec));
}

bool TBrevantForm::RemakeDocument(int64_t width, int64_t height,
                                  const std::function<void(const Plane& old, Plane& image)>& draw,
                                  bool drawCommits) {
  if (!HasImage() || !CurDoc || !CurrentDoc.BackupBmp) return false;
  if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX ||
      !Plane::SizeAllowed(int(width), int(height))) {
    ShowError(QString("Image too large: %1 x %2").arg(width).arg(height));
    return false;
  }
  // The old planes' memory is given back once the command is done:
  // meanwhile the drawing and the commit have the cores to themselves.
  const pixelmem::HoldBackground hold;
  // The new planes are made before anything else, the old backup (the
  // picture, drawn from where it is) lending them none of its memory: when
  // they cannot be had, the document and its undo ring stay as they were.
  DocumentPlanes planes = MakeDocumentPlanes(int(width), int(height), false);
  if (!planes.Complete()) {
    ShowNotEnoughMemory(width, height);
    return false;
  }
  WaitCursor wait;
  SaveUndo();
  DocumentStru& doc = *CurDoc;
  std::unique_ptr<Plane> old = std::move(doc.BackupBmp);
  if (CloneSource.Source && CloneSource.Source == old.get()) ClearCloneSource();
  InstallDocumentPlanes(std::move(planes));
  draw(*old, *CurrentDoc.ImageBmp);
  Plane::FreeLater(std::move(old));
  if (!drawCommits) CommitImage();
  RefreshView();
  return true;
}

void TBrevantForm::DecreaseColors() {
  if (!HasImage() || !ShowDialog(dlgDecrColors)) return;
  WaitCursor wait;
  PrepareAction();
  SaveUndo();
  Plane& backup = *CurrentDoc.BackupBmp;
  // Fewer than two colours make no picture: two is the least.
  const int count = std::clamp(DecrColorsSpec.Count, color::kMinPaletteColors, color::kMaxPaletteColors);
  bool mapped = false;
  if (count >= 3 && DecrColorsSpec.UsePalette) {
    std::vector<color::Rgb> palette(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) palette[size_t(i)] = {Palette.Entries[size_t(i)].R, Palette.Entries[size_t(i)].G,
                                                          Palette.Entries[size_t(i)].B};
    const int w = backup.Width(), h = backup.Height();
    std::vector<uint8_t> index;
    try {
      index.resize(size_t(w) * size_t(h));
      mapped = color::MapToPalette(backup, palette, false, index.data(), size_t(w));
    } catch (const std::bad_alloc&) {
      mapped = false;
    }
    if (mapped)
      for (int y = 0; y < h; ++y) {
        uint8_t* p = backup.PictureRow(y);
        const uint8_t* k = index.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x, p += 3) {
          const color::Rgb& c = palette[k[x]];
          p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
      }
  } else {
    mapped = color::ReduceColors(backup, count, false);
  }
  if (!mapped) SetStatusText(0, "Decrease colors: not enough memory; the picture is kept.");
  RestoreImage();
  RefreshView();
}

void TBrevantForm::ReduceColorBits() {
  if (!HasImage() || !iplVersionAtLeast(&IplVersionSpec.Record, 2, 5) || !ShowDialog(dlgReduceBits)) return;
  WaitCursor wait;
  PrepareAction();
  SaveUndo();
  static constexpr int kDitherCodes[] = {IPL_DITHER_FS, IPL_DITHER_JJH, IPL_DITHER_STUCKEY};
  const int d = ReduceBitsSpec.Dither;
  const int code = d >= 0 && d < 3 ? kDitherCodes[d] : IPL_DITHER_BAYER;
  iplReduceBits(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl, std::clamp(ReduceBitsSpec.Noise, 0, 100), code,
                std::clamp(ReduceBitsSpec.Levels, 2, 255), NextRand);
  RestoreImage();
  RefreshView();
}

void TBrevantForm::MirrorImage(int axis) {
  if (!HasImage()) return;
  WaitCursor wait;
  SaveUndo();
  if (axis == 0)
    FlipIntoBoth(*CurrentDoc.BackupBmp, *CurrentDoc.ImageBmp);
  else  // each row turned on itself: band by band, from the backup
    rowpass::IntoBothPlanes(CurrentDoc.BackupIpl, CurrentDoc.ImageIpl, kBandRows,
                            [axis](const IplImage* src, IplImage* dst) { iplMirror(src, dst, axis); });
  RefreshView();
}

void TBrevantForm::InvertImage() {
  if (!HasImage()) return;
  WaitCursor wait;
  SaveUndo();
  IntoBothPlanes(*this, [](const IplImage* src, IplImage* dst) { iplXorS(src, dst, 255); });
  RefreshView();
}

void TBrevantForm::GrayScaleImage() {
  if (!HasImage() || !ShowDialog(dlgGrayScale)) return;
  WaitCursor wait;
  SaveUndo();
  const TwistPtr twist = WeightedGreyTwist(GrayScaleSpec);
  if (twist)
    IntoBothPlanes(*this, [&twist](const IplImage* src, IplImage* dst) {
      iplApplyColorTwist(src, dst, twist.get(), 0);
    });
  else
    CommitImage();
  RefreshView();
}

void TBrevantForm::ResizeImage() {
  if (!HasImage() || !ShowDialog(dlgResize)) return;
  RefreshView();
  const int interp = std::clamp(ResizeSpec.Interpolation, 0, 3);
  // The new picture goes into the backup band by band as it is made, in
  // place of the commit's copy of the whole plane long out of the caches.
  RemakeDocument(
      ResizeSpec.Width, ResizeSpec.Height,
      [this, interp](const Plane& old, Plane& image) {
        iplResizeAndCopy(old.Ipl(), image.Ipl(), CurrentDoc.BackupIpl, image.Width(), old.Width(), image.Height(),
                         old.Height(), interp);
      },
      true);
}

void TBrevantForm::RotateImage() {
  if (!HasImage() || !ShowDialog(dlgRotate)) return;
  RefreshView();
  WaitCursor wait;
  SaveUndo();
  // Nearest neighbour has no edge to smooth; the others smooth theirs.
  const int code = RotateSpec.Interpolation == 1   ? IPL_INTER_LINEAR + IPL_SMOOTH_EDGE
                   : RotateSpec.Interpolation == 2 ? IPL_INTER_CUBIC + IPL_SMOOTH_EDGE
                                                   : IPL_INTER_NN;
  FillBitmap(BPick.Color);
  // The centre counts plane rows (from the bottom), as the layer does.
  double xShift = 0, yShift = 0;
  iplGetRotateShift(RotateSpec.CentreX, RotateSpec.CentreY, -RotateSpec.Angle, &xShift, &yShift);
  iplRotate(CurrentDoc.BackupIpl, CurrentDoc.ImageIpl, -RotateSpec.Angle, xShift, yShift, code);
  CommitImage();
  RefreshView();
}

void TBrevantForm::TileImage() {
  if (!HasImage() || !ShowDialog(dlgTile)) return;
  const int64_t nx = std::max(1, TileSpec.FactorX), ny = std::max(1, TileSpec.FactorY);
  if (nx == 1 && ny == 1) return;
  RefreshView();
  RemakeDocument(CurDoc->Width * nx, CurDoc->Height * ny, [nx, ny](const Plane& old, Plane& image) {
    for (int64_t row = 0; row < ny; ++row)
      for (int64_t col = 0; col < nx; ++col) DrawPlaneAt(old, image, col * old.Width(), row * old.Height());
  });
}

void TBrevantForm::EnlargeOrCropCanvas() {
  if (!HasImage() || !ShowDialog(dlgEnlarge)) return;
  const EnlargeSpecStru& e = EnlargeSpec;
  if (e.Enlarge) {
    RefreshView();
    const TColor background = BPick.Color;
    RemakeDocument(e.CanvasWidth, e.CanvasHeight, [this, &e, background](const Plane& old, Plane& image) {
      FillBitmap(background);
      DrawPlaneAt(old, image, e.PosX, e.PosY);
    });
    return;
  }
  const int64_t width = int64_t(CurDoc->Width) - e.MarginLeft - e.MarginRight;
  const int64_t height = int64_t(CurDoc->Height) - e.MarginTop - e.MarginBottom;
  // Margins that leave no pixel are refused: no snapshot, no change.
  if (width < 1 || height < 1) return;
  RefreshView();
  RemakeDocument(width, height, [&e](const Plane& old, Plane& image) {
    DrawPlaneAt(old, image, -int64_t(e.MarginLeft), -int64_t(e.MarginTop));
  });
}

void TBrevantForm::AutoMaskFromGrey(Plane& mask) {
  // The grey picture's first channel (blue) becomes the mask; the picture
  // itself goes back to the backup.
  GrayScaleByWeights();
  const Plane& image = *CurrentDoc.ImageBmp;
  for (int y = 0; y < image.Height() && y < mask.Height(); ++y) {
    const uint8_t* s = image.Row(y);
    uint8_t* m = mask.Row(y);
    for (int x = 0; x < image.Width() && x < mask.Width(); ++x) m[x] = s[3 * x];
  }
  RestoreImage();
}
