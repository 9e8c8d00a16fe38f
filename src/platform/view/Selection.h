// The selection of a page: which picture pixels the next whole-image apply
// reaches, of any shape, plus the magic wand that grows one from a pixel.
// No widgets here: the page view shows and edits a selection, and the magic
// wand also runs on a plane that no view shows.
#pragma once

#include <cstdint>
#include <vector>

#include <QLine>
#include <QPoint>
#include <QPolygon>
#include <QRect>

#include "platform/PixelMemory.h"

class Plane;

// An image-sized mask, one byte a pixel (255 selected, 0 not), rows in
// picture order (row 0 is the top row, as the mouse sees it), plus the
// bounding box of the selected pixels and the polygons the selection was
// made from.
//
// Bounds are pixel bounds and INCLUSIVE: X1..X2 and Y1..Y2 are the first and
// last selected column and row, so a one-pixel selection has X1 == X2, and a
// selection of the whole picture has X2 = width - 1 and Y2 = height - 1.
class Selection {
public:
  // How a new shape meets what is selected already.
  enum class Combine { Replace, Add, Subtract };

  Selection() = default;
  Selection(int width, int height) { Reset(width, height); }

  // An empty selection over a picture of this size (negative sizes count as 0).
  void Reset(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // True when no pixel is selected.
  bool IsEmpty() const { return empty_; }
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  // The bounds as a QRect (left X1, top Y1, right X2, bottom Y2; QRect's
  // right and bottom are inclusive too). Null when empty.
  QRect Bounds() const;

  // Picture row y (0 at the top), Width() bytes.
  const uint8_t* Row(int y) const { return mask_.data() + size_t(y) * size_t(width_); }
  uint8_t* Row(int y) { return mask_.data() + size_t(y) * size_t(width_); }
  // False outside the picture.
  bool Contains(int x, int y) const;
  int64_t CountSelected() const;

  void Clear();
  void SelectAll();
  // Selected pixels become unselected and the others selected.
  void Invert();

  // The pixels of the rectangle between two corner pixels, both included,
  // in either order; parts outside the picture are dropped.
  void SetRect(QPoint corner1, QPoint corner2, Combine how = Combine::Replace);
  // The ellipse inscribed in the rectangle between two corner pixels (both
  // included): a pixel belongs when its centre lies inside or on the ellipse
  // that touches the outer edges of the rectangle.
  void SetEllipse(QPoint corner1, QPoint corner2, Combine how = Combine::Replace);
  // The pixels whose centres lie inside the closed polygon through the
  // given pixel centres (even-odd rule), together with the pixels its
  // edges pass through, so that a polygon of one or two points or a thin
  // one still selects its outline.
  void SetPolygon(const QPolygon& points, Combine how = Combine::Replace);

  // Adds every pixel of a selection of the same size, and its polygons
  // after this one's. False, and nothing changes, for another size.
  bool Unite(const Selection& other);

  // Recomputes the bounds after a caller changed the mask through Row(); the
  // polygons become the outlines of the pixels (PolygonPoints). Every call
  // that changes the mask keeps the bounds, so that nothing is selected
  // outside them (Clear relies on it).
  void UpdateBounds();
  // The same when every selected pixel is known to lie in `area`: only
  // its pixels are looked at.
  void UpdateBounds(QRect area);

  // Separates two polygons in PolygonPoints(): a point whose x and y are both
  // this, far outside any picture.
  static constexpr int32_t kPolygonBreak = 0xFFFFF;
  // The polygons of the selection as x, y pairs of picture pixels (y down),
  // polygons in the order they were made, one kPolygonBreak point between
  // two; empty exactly when nothing is selected. A shape gives its own
  // points: a rectangle its corner pixels, an ellipse points around it
  // through its outermost pixels, a polygon its corners as given. Each point
  // is held to the picture, and none repeats the one before it (nor the last
  // the first). Pixels that no shape describes (the magic wand, an
  // inversion, a subtraction, writes through Row()) give the outlines of
  // their pixels as cv::findContours traces them: through the centres of the
  // border pixels, each region's outline counter-clockwise on the screen and
  // each hole's (over the selected pixels around it) clockwise, in the order
  // of their first points, row by row. Traced when first asked for: the
  // automatic brush's wand, which nobody asks, costs no tracing. The array
  // stays as it is until the selection changes. Empty too while a trace
  // that is due cannot be had (TracePolygons).
  const std::vector<int32_t>& PolygonPoints() const;
  // Traces the outlines now when they are due. False, with no polygons and
  // the trace still due, when what the tracer would hold for the bounds
  // passes the memory budget or its memory cannot be had: a noisy
  // selection of a large picture can need gigabytes.
  bool TracePolygons() const;
  // Tests make every trace fail here as if its memory could not be had.
  static void FailTracesForTesting(bool fail);

  // The boundary between selected and unselected pixels as horizontal and
  // vertical segments along pixel edges, in picture coordinates (pixel
  // (x, y) spans x..x+1, y..y+1); runs along one edge are merged.
  std::vector<QLine> Outline() const;

private:
  // Applies one row span [xa, xb] (inclusive, unclipped) of a new shape.
  void ApplySpan(int y, int xa, int xb, Combine how);
  // Before a shape: Replace clears; Add first fixes the polygons of what is
  // selected already.
  void BeginShape(Combine how);
  // After a shape's spans: the bounds, and its corners join the polygons
  // (a shape that reached no pixel adds none; a subtraction leaves outlines
  // to trace).
  void EndShape(std::vector<QPoint> corners, Combine how);
  void FindBounds(QRect area);
  void NoPolygons();
  // The polygons become the outlines of the pixels, traced when asked for.
  void TraceLater();

  int width_ = 0, height_ = 0;
  pixelmem::Block mask_;
  bool empty_ = true;
  int x1_ = 0, y1_ = 0, x2_ = -1, y2_ = -1;
  bool shapeReached_ = false;  // the shape being applied set a pixel
  mutable std::vector<int32_t> polygons_;
  mutable bool traceDue_ = false;
};

// The magic wand's settings.
struct MagicWandParams {
  // Largest difference, per channel, from the clicked pixel's colour that
  // still counts as similar (0..255).
  int Tolerance = 15;
  enum Mode {
    Inclusive = 0,  // the connected similar area and every hole it encloses
    Exclusive = 1,  // the connected similar area only, holes left out
    Global = 2,     // every similar pixel of the picture, connected or not
  };
  Mode WandMode = Inclusive;
  // Widens the result by a 3x3 maximum, closing one-pixel holes and gaps.
  bool MaxFilter = false;
};

// The magic wand on a plane (24-bit or 8-bit, bottom-up as every plane):
// the similar area around the picture point (x, y), y down. Connected means
// 4-connected (left, right, up, down). A point outside the plane gives an
// empty selection. `result` is reset to the plane's size.
void MagicWand(const Plane& image, int x, int y, const MagicWandParams& params, Selection& result);
