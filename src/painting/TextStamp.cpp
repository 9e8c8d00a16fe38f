// The text stamp: a text rendered once into an 8-bit plane, previewed over
// the page while it follows the mouse, and put down by one click as the
// footprint through which the current action paints.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/Plane.h"
#include "shell/SDIMain.h"

namespace {

// Text is measured and drawn on an image of the default resolution, so that
// a point size means the same pixels whatever screen the program runs on.
const QImage& TextCanvas() {
  static const QImage canvas(1, 1, QImage::Format_RGB32);
  return canvas;
}

QFont Aliased(QFont font) {
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QSize TextExtent(const QString& t, const QFont& font) {
  const QFontMetrics m(Aliased(font), &TextCanvas());
  return QSize(m.horizontalAdvance(t), m.height());
}

// t in white on black at the top left of a 32-bit image of the plane's size;
// one channel of it becomes the plane's levels, picture row y in memory row
// height - 1 - y. The glyphs are drawn aliased: antialiasing, when asked
// for, comes from drawing large and averaging down.
void DrawTextInto(Plane& out, const QString& t, const QFont& font) {
  QImage img(out.Width(), out.Height(), QImage::Format_RGB32);
  img.fill(Qt::black);
  {
    const QFont aliased = Aliased(font);
    QPainter p(&img);
    p.setFont(aliased);
    p.setPen(Qt::white);
    p.drawText(0, QFontMetrics(aliased, &img).ascent(), t);
  }
  for (int y = 0; y < out.Height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* row = out.PictureRow(y);
    for (int x = 0; x < out.Width(); ++x) row[x] = uint8_t(qBlue(in[x]));
  }
}

}  // namespace

int TBrevantForm::TextRotationSide(int w, int h) {
  return int(2 * 1.1 * std::sqrt(double(w) * w + double(h) * h) / 2);
}

QFont TBrevantForm::SuperSampleFont(const QFont& font, int factor) {
  QFont big(font);
  if (font.pointSizeF() > 0)
    big.setPointSizeF(font.pointSizeF() * factor);
  else
    big.setPixelSize(font.pixelSize() * factor);
  return big;
}

void TBrevantForm::FreeTextBitmap() {
  TextBmp.reset();
  // One rule for every way the stamp goes (used, re-rendered, refused):
  // nothing placed, no preview, so no later click or release can reach it.
  TextSpec.Placed = false;
  if (CurDoc && CurDoc->MouseState == msText) CurDoc->MouseState = msIdle;
}

bool TBrevantForm::TextStampReady() const {
  // The stamp waits for its click only while it is still the page's drag: a
  // stroke of another kind, or another action's drag, leaves it behind.
  return TextSpec.Placed && TextBmp && CurDoc && CurDoc->MouseState == msText;
}

bool TBrevantForm::RenderTextStamp(const QString& typed, bool superSample, int factor, bool rotate, int angle,
                                   QString* refusal) {
  FreeTextBitmap();
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty()) return false;
  const QString t = ' ' + trimmed + ' ';
  const QFont& font = FontDialogFont;
  const QSize extent = TextExtent(t, font);
  const int w = extent.width(), h = extent.height();
  if (w <= 0 || h <= 0) return false;
  // Every plane the stamp is made through, the drawn text larger than the
  // stamp and the turning square included, or why it cannot be had.
  auto plane = [refusal](int width, int height) {
    std::unique_ptr<Plane> p = Plane::Create(width, height, Plane::Gray8);
    if (!p && refusal && width > 0 && height > 0)
      *refusal = Plane::SizeAllowed(width, height)
                     ? QString("Not enough memory for a text stamp of %1 x %2 pixels.").arg(width).arg(height)
                     : QString("The text is too large for a stamp: %1 x %2 pixels, where a side holds at most %3.")
                           .arg(width)
                           .arg(height)
                           .arg(Plane::kMaxSide);
    return p;
  };
  std::unique_ptr<Plane> stamp = plane(w, h);
  if (!stamp) return false;
  if (superSample) {
    const QFont big = SuperSampleFont(font, std::clamp(factor, TextSpecStru::kFactorMin, TextSpecStru::kFactorMax));
    const QSize large = TextExtent(t, big);
    std::unique_ptr<Plane> drawn = plane(large.width(), large.height());
    if (!drawn) return false;
    DrawTextInto(*drawn, t, big);
    if (iplResize(drawn->Ipl(), stamp->Ipl(), w, drawn->Width(), h, drawn->Height(), IPL_INTER_SUPER) !=
        IplStatus::Ok) {
      if (refusal) *refusal = "The supersampled text could not be scaled to the stamp.";
      return false;
    }
  } else {
    DrawTextInto(*stamp, t, font);
  }
  if (rotate && angle != 0) {
    // The text turns about the middle of a square its diagonal fits in.
    const int n = TextRotationSide(w, h);
    std::unique_ptr<Plane> square = plane(n, n);
    if (!square) return false;
    double xShift = 0, yShift = 0;
    iplGetRotateShift(w / 2.0, h / 2.0, -angle, &xShift, &yShift);
    xShift += (n - w) / 2.0;
    yShift += (n - h) / 2.0;
    if (iplRotate(stamp->Ipl(), square->Ipl(), -angle, xShift, yShift, IPL_INTER_CUBIC) != IplStatus::Ok)
      SetStatusText(0, "Rotation error ...");
    stamp = std::move(square);
  }
  TextSpec.Text = t;
  TextSpec.Width = stamp->Width();
  TextSpec.Height = stamp->Height();
  TextSpec.HalfWidth = TextSpec.Width / 2;
  TextSpec.HalfHeight = TextSpec.Height / 2;
  TextBmp = std::move(stamp);
  TextSpec.Placed = true;
  if (CurDoc) CurDoc->MouseState = msText;
  BeginStampPreview(TextSpec.ClickX, TextSpec.ClickY);
  return true;
}

void TBrevantForm::StampTextBitmap() {
  Plane* stroke = CurrentDoc.StrokeBmp;
  if (!TextBmp || !stroke) return;
  const Plane& stamp = *TextBmp;
  const int ax = RubberBand.Anchor.x(), ay = RubberBand.Anchor.y();
  const int hw = TextSpec.HalfWidth, hh = TextSpec.HalfHeight;
  const int left = ax - hw, top = ay - hh;
  // Only the part over the picture: a stamp may hang over any edge.
  const int x0 = std::max(0, -left), x1 = std::min(stamp.Width(), stroke->Width() - left);
  const int y0 = std::max(0, -top), y1 = std::min(stamp.Height(), stroke->Height() - top);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* in = stamp.PictureRow(y);
    uint8_t* out = stroke->PictureRow(top + y) + left;
    for (int x = x0; x < x1; ++x) out[x] |= in[x];
  }
  stroke->MarkWritten(stroke->Height() - top - y1, stroke->Height() - top - y0, left + x0, left + x1);
  if (BrushSpec.Scratch > 0) DrawScratches(BrushSpec.Scratch, left, ay + hh, ax + hw, ay - hh);
  if (BrushSpec.Blur) BlurStrokeMask();
  FreeTextBitmap();
}
