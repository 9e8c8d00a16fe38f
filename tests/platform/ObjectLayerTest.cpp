// The page view's object layer: ids, geometry, z-order, selection and
// styles of the store; the rectangles a change repaints; what the view
// shows of the objects at its zoom.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "platform/Plane.h"
#include "platform/view/ObjectLayer.h"
#include "platform/view/PageView.h"

namespace {

TEST(ObjectLayer, IdsStayValidUntilRemovedAndAreNeverReused) {
  ObjectLayer layer;
  const int32_t a = layer.AddNewObject(), b = layer.AddNewObject(), c = layer.AddNewObject();
  layer.SetObjGeometry(b, 5, 6, 7, 8);
  ASSERT_TRUE(layer.RemoveObject(a));
  EXPECT_FALSE(layer.RemoveObject(a)) << "a second removal names nothing";
  // The objects that stay keep their ids and values, whatever moved inside the store.
  EXPECT_EQ(layer.GetObjLeft(b), 5);
  EXPECT_EQ(layer.GetObjHeight(b), 8);
  EXPECT_TRUE(layer.Exists(c));
  const int32_t d = layer.AddNewObject();
  EXPECT_NE(d, a);
  EXPECT_EQ(layer.ObjectCount(), 3);
  // A removed id is inert: setters do nothing, getters give the default.
  layer.SetObjLeft(a, 99);
  EXPECT_EQ(layer.GetObjLeft(a), 0);
  EXPECT_EQ(layer.ObjectCount(), 3);
}

TEST(ObjectLayer, ObjRectIsNormalisedForLinesGoingLeftOrUp) {
  struct Case {
    int left, top, width, height;
    ObjectRect want;
  };
  const Case cases[] = {
      {10, 20, 30, 40, {10, 20, 40, 60}},
      {10, 20, -30, 40, {-20, 20, 10, 60}},
      {10, 20, 30, -40, {10, -20, 40, 20}},
      {10, 20, -30, -40, {-20, -20, 10, 20}},
      {10, 20, 0, 0, {10, 20, 10, 20}},
  };
  ObjectLayer layer;
  const int32_t id = layer.AddNewObject();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.width << " x " << c.height);
    layer.SetObjGeometry(id, c.left, c.top, c.width, c.height);
    EXPECT_EQ(layer.GetObjRect(id), c.want);
  }
}

TEST(ObjectLayer, ZOrderToFrontAndBack) {
  ObjectLayer layer;
  const int32_t a = layer.AddNewObject(), b = layer.AddNewObject(), c = layer.AddNewObject();
  EXPECT_EQ(layer.ObjectIds(), (std::vector<int32_t>{a, b, c})) << "new objects go in front";
  layer.SetObjBackTo(c, -1);
  EXPECT_EQ(layer.ObjectIds(), (std::vector<int32_t>{c, a, b}));
  layer.SetObjFrontOf(c, a);
  EXPECT_EQ(layer.ObjectIds(), (std::vector<int32_t>{a, c, b}));
  layer.SetObjBackTo(b, c);
  EXPECT_EQ(layer.ObjectIds(), (std::vector<int32_t>{a, b, c}));
  layer.SetObjFrontOf(a, -1);
  EXPECT_EQ(layer.ObjectIds(), (std::vector<int32_t>{b, c, a}));
}

TEST(ObjectLayer, SelectionAndStyles) {
  ObjectLayer layer;
  const int32_t a = layer.AddNewObject(), b = layer.AddNewObject();
  layer.AddSelObject(a);
  layer.AddSelObject(a);
  layer.AddSelObject(b);
  EXPECT_EQ(layer.SelObjectCount(), 2);
  layer.RemoveObject(b);
  EXPECT_EQ(layer.SelObjectCount(), 1) << "a removed object leaves the selection";
  EXPECT_TRUE(layer.IsSelObject(a));
  layer.SetObjStyle(a, osVisible);
  EXPECT_EQ(layer.GetObjStyle(a), uint32_t(osVisible));
  layer.ClearObjectStyles();
  EXPECT_EQ(layer.GetObjStyle(a), 0u);
}

TEST(ObjectLayer, ChangesReportWhereTheObjectWasAndIsOnceForABatch) {
  ObjectLayer layer;
  std::vector<QRect> reports;
  layer.SetChangeHandler([&](const QRect& r) { reports.push_back(r); });
  const int32_t id = layer.AddNewObject();
  layer.SetObjGeometry(id, 10, 10, 10, 10);
  reports.clear();
  layer.SetObjGeometry(id, 100, 10, 10, 10);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].contains(QRect(10, 10, 11, 11))) << "the old place repaints";
  EXPECT_TRUE(reports[0].contains(QRect(100, 10, 11, 11))) << "the new place repaints";
  EXPECT_LT(reports[0].height(), 20) << "and nothing far from the object";
  // The free field does not show: no repaint.
  reports.clear();
  layer.SetObjID(id, 7);
  EXPECT_TRUE(reports.empty());
  // A hidden object repaints where it was, then nothing while hidden.
  layer.SetObjStyle(id, 0);
  reports.clear();
  layer.SetObjLeft(id, 300);
  EXPECT_TRUE(reports.empty());
  // Many changes in a batch: one report covering all of them.
  reports.clear();
  {
    const ObjectLayer::Batch batch(layer);
    for (int k = 0; k < 1000; ++k) {
      const int32_t o = layer.AddNewObject();
      layer.SetObjGeometry(o, k, 2 * k, 1, 1);
    }
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].contains(QRect(0, 0, 1000, 1999)));
}

// A marker box over a picture at 200 %: painted at its picture place,
// over the picture, only while visible, and the one in front on top.
TEST(ObjectLayer, TheViewPaintsVisibleObjectsAtItsZoomInZOrder) {
  auto picture = Plane::Create(40, 30, Plane::Rgb24);
  picture->Fill(0);
  PageView view;
  view.SetImage(picture.get());
  view.SetScrollBarsVisible(false);
  view.SetCentered(false);
  view.resize(200, 150);
  view.show();
  QApplication::processEvents();
  view.SetZoom(200);
  ObjectLayer& layer = view.Objects();
  auto box = [&](int x, int y, QRgb colour) {
    const int32_t id = layer.AddNewObject();
    layer.SetObjKind(id, ObjectKind::Box);
    layer.SetObjGeometry(id, x, y, 10, 10);
    layer.SetObjPenColor(id, colour);
    layer.SetObjBrushStyle(id, Qt::SolidPattern);
    layer.SetObjBrushColor(id, colour);
    return id;
  };
  const int32_t red = box(10, 5, qRgb(255, 0, 0));
  const int32_t green = box(15, 5, qRgb(0, 255, 0));
  auto at = [&](int bx, int by) {
    const QImage img = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return QColor(img.pixel(2 * bx + 1, 2 * by + 1)).rgb() & 0xFFFFFF;
  };
  EXPECT_EQ(at(12, 8), 0xFF0000u);
  EXPECT_EQ(at(17, 8), 0x00FF00u) << "the later object is in front";
  EXPECT_EQ(at(5, 8), 0x000000u) << "the picture elsewhere";
  layer.SetObjFrontOf(red, -1);
  EXPECT_EQ(at(17, 8), 0xFF0000u);
  layer.SetObjStyle(red, 0);
  EXPECT_EQ(at(12, 8), 0x000000u);
  EXPECT_EQ(at(17, 8), 0x00FF00u);
  layer.RemoveObject(green);
  EXPECT_EQ(at(17, 8), 0x000000u);
}

// Bitmap objects paint their picture blended through its mask exactly as
// QImage's own alpha channel blend makes it (the layer blends in one pass
// of its own, when an object first paints the bitmap): every colour and
// mask level pair, odd and tiny sizes, a mask of another size and a picture
// of another format, at several zooms over a noisy background; a bitmap
// list replaced after painting paints the new pictures.
TEST(ObjectLayer, BitmapObjectsPaintAsQtBlendsThePictureWithItsMask) {
  std::mt19937 rng(5);
  auto noise = [&](QImage img) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.bytesPerLine(); ++x) img.scanLine(y)[x] = uint8_t(rng());
    return img;
  };
  auto bitmap = [&](int w, int h, QImage::Format format, QSize mask) {
    LayerBitmap b{noise(QImage(w, h, format)), noise(QImage(mask, QImage::Format_Grayscale8))};
    return b;
  };
  // Every colour byte against every mask level.
  LayerBitmap every{QImage(256, 256, QImage::Format_RGB888), QImage(256, 256, QImage::Format_Grayscale8)};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = every.Picture.scanLine(y) + 3 * x;
      p[0] = uint8_t(x), p[1] = uint8_t(255 - x), p[2] = uint8_t(x * 7);
      every.Alpha.scanLine(y)[x] = uint8_t(y);
    }
  const std::vector<LayerBitmap> bitmaps = {
      every,
      bitmap(1, 1, QImage::Format_RGB888, {1, 1}),
      bitmap(7, 3, QImage::Format_RGB888, {7, 3}),
      bitmap(33, 17, QImage::Format_RGB888, {33, 17}),
      bitmap(9, 5, QImage::Format_RGB888, {4, 4}),   // a mask of another size: opaque
      bitmap(9, 5, QImage::Format_RGB32, {9, 5}),    // another picture format
      {},                                            // an empty entry paints nothing
  };
  auto qtShown = [](const LayerBitmap& b) {
    if (b.Picture.isNull()) return QImage();
    QImage shown = b.Picture.convertToFormat(QImage::Format_ARGB32);
    if (b.Alpha.size() == b.Picture.size()) shown.setAlphaChannel(b.Alpha);
    return shown;
  };
  const QImage background = noise(QImage(300, 280, QImage::Format_RGB32));
  struct View {
    double scale;
    QPointF offset;
  };
  for (const View v : {View{1.0, {0, 0}}, View{0.5, {3, 1}}, View{2.5, {-7, 4}}}) {
    for (size_t k = 0; k < bitmaps.size(); ++k) {
      ObjectLayer layer;
      layer.AddBitmap(LayerBitmap{QImage(5, 5, QImage::Format_RGB888), QImage(5, 5, QImage::Format_Grayscale8)});
      const QSize size = bitmaps[k].Picture.isNull() ? QSize(20, 20) : bitmaps[k].Picture.size();
      LayerObject o;
      o.Kind = ObjectKind::Bitmap;
      o.Left = 2, o.Top = 3, o.Width = size.width(), o.Height = size.height();
      o.BitmapIndex = 0;
      layer.AddObject(o);
      QImage ours = background, peer = background;
      {
        QPainter first(&ours);
        layer.Paint(first, v.scale, v.offset, ours.rect(), false);
      }
      layer.SetBitmaps({bitmaps[k]});  // made for the old picture, painted with the new one
      ours = background;
      {
        QPainter painter(&ours);
        layer.Paint(painter, v.scale, v.offset, ours.rect(), false);
      }
      {
        QPainter painter(&peer);
        painter.setClipRect(peer.rect());
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QPointF a((2 + 0.5) * v.scale + v.offset.x(), (3 + 0.5) * v.scale + v.offset.y());
        const QPointF b((2 + size.width() + 0.5) * v.scale + v.offset.x(), (3 + size.height() + 0.5) * v.scale + v.offset.y());
        const QImage shown = qtShown(bitmaps[k]);
        if (!shown.isNull()) painter.drawImage(QRectF(a, b).normalized(), shown);
      }
      EXPECT_EQ(ours, peer) << "bitmap " << k << " at scale " << v.scale;
    }
  }
}

}  // namespace
