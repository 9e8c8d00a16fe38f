// A page for the warp tests: the warp action current, pictures whose
// pixels tell where they came from, drags through the warp's own mouse
// handlers, and the warp record and object layer at hand.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PixelActionFixture.h"
#include "platform/view/ObjectLayer.h"
#include "platform/view/PageView.h"
#include "warps/WarpObjects.h"

class WarpTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    form->EngineSpec.CurrentAction = amWarp;
    form->SetToolDefaults(4, true);
  }

  // A page of w x h under the plain settings, the warp kind chosen as the
  // tool form chooses it.
  void Page(int w, int h, int kind) {
    Open(w, h);
    PlainSettings();
    form->PrepareAction();
    Kind(kind);
  }
  void Kind(int kind) {
    form->WarpSpec.WarpKind = kind;
    form->WarpLineClick();
  }

  // Every pixel says where it is: blue 4 x column, green 4 x memory row
  // (a linear ramp, which bilinear sampling reads back exactly), red 7.
  void Gradient() {
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < img.Height(); ++r) {
      uint8_t* p = img.Row(r);
      for (int x = 0; x < img.Width(); ++x, p += 3) {
        p[0] = uint8_t(4 * x);
        p[1] = uint8_t(4 * r);
        p[2] = 7;
      }
    }
    form->CommitImage();
    Snapshot();
  }
  // A checkerboard of 4 x 4 squares.
  void Checker() {
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < img.Height(); ++r) {
      uint8_t* p = img.Row(r);
      for (int x = 0; x < img.Width(); ++x, p += 3) std::memset(p, ((x / 4 + r / 4) & 1) ? 200 : 40, 3);
    }
    form->CommitImage();
    Snapshot();
  }
  // Black, with a white dot of 3 x 3 centred on picture point (x, y).
  void Dot(int x, int y) {
    Plane& img = *form->CurrentDoc.ImageBmp;
    img.Fill(0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) std::memset(img.PictureRow(y + dy) + 3 * (x + dx), 255, 3);
    form->CommitImage();
    Snapshot();
  }
  // The centre of the bright pixels (blue above 127), picture coordinates.
  QPointF DotCentre() const {
    const Plane& img = *form->CurrentDoc.ImageBmp;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < img.Height(); ++y) {
      const uint8_t* p = img.PictureRow(y);
      for (int x = 0; x < img.Width(); ++x)
        if (p[3 * x] > 127) {
          sx += x;
          sy += y;
          ++n;
        }
    }
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
  }

  // A drag through the warp's mouse handlers, picture coordinates.
  void Drag(QPoint from, QPoint to) {
    form->WarpMouseDown(from.x(), from.y());
    form->WarpMouseMove(to.x(), to.y());
    form->WarpMouseUp(to.x(), to.y());
  }
  void Click(int x, int y) { Drag({x, y}, {x, y}); }
  // A quadrangle from the drag of a rectangle.
  void Rectangle(QPoint from, QPoint to) {
    Kind(13);
    form->WarpMouseDown(from.x(), from.y());
    form->WarpMouseMove((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    form->WarpMouseMove(to.x(), to.y());
    form->WarpMouseUp(to.x(), to.y());
  }
  // The hovered corner dragged to (x, y).
  void DragCorner(QPoint corner, QPoint to) {
    ASSERT_TRUE(form->HitWarpCorner(corner.x(), corner.y()));
    Drag(corner, to);
  }
  // The position the pixel at picture (x, y) was sampled from, as the
  // gradient shows it: column and picture row.
  QPointF Sampled(int x, int y) const {
    const uint8_t* p = At(x, y);
    return {p[0] / 4.0, Image().Height() - 1 - p[1] / 4.0};
  }

  // The picture's pixel bytes (no row padding) folded into one number
  // (FNV-1a): results recorded from a known-good run pin every byte.
  uint64_t PictureHash() const {
    uint64_t h = 1469598103934665603ull;
    for (int r = 0; r < Image().Height(); ++r) {
      const uint8_t* p = Image().Row(r);
      for (int i = 0; i < 3 * Image().Width(); ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
  }

  WarpObjStru& Warp() { return *form->CurDoc->Warp; }
  ObjectLayer& Layer() { return form->CurDoc->View->Objects(); }
  const Plane& Image() const { return *form->CurrentDoc.ImageBmp; }
  // Picture pixel (x, y), column and row from the top.
  const uint8_t* At(int x, int y) const { return Image().PictureRow(y) + 3 * x; }
  const uint8_t* BeforeAt(int x, int y) const { return Before(x, Image().Height() - 1 - y); }

  // The first picture pixel whose bytes differ from what it was, or "".
  std::string FirstChanged() const {
    for (int y = 0; y < Image().Height(); ++y)
      for (int x = 0; x < Image().Width(); ++x)
        if (std::memcmp(At(x, y), BeforeAt(x, y), 3) != 0)
          return std::to_string(x) + "," + std::to_string(y) + ": " + Bytes(At(x, y)) + " was " + Bytes(BeforeAt(x, y));
    return "";
  }
};
