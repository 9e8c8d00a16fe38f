// The page view's object layer: ids, geometry, z-order, selection and
// styles of the store; the rectangles a change repaints; what the view
// shows of the objects at its zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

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

// A store of objects added one by one (some sent to the back or the front)
// takes a list of thousands over whole: every id still names its own
// object, the list is drawn in front in its own order, objects moved or
// removed afterwards are found where they are, and a click finds the
// frontmost object there.
TEST(ObjectLayer, AListTakenOverJoinsInFrontAndEveryIdKeepsItsObject) {
  ObjectLayer layer;
  std::vector<int32_t> before;
  for (int k = 0; k < 10; ++k) {
    LayerObject o;
    o.Kind = ObjectKind::Box;
    o.Left = 100 * k;
    o.Top = 5000;
    o.Width = o.Height = 5;
    before.push_back(layer.AddObject(o));
  }
  layer.SetObjBackTo(before[7], -1);
  layer.SetObjFrontOf(before[2], -1);
  const std::vector<int32_t> old = layer.ObjectIds();
  ASSERT_EQ(old.front(), before[7]);
  ASSERT_EQ(old.back(), before[2]);
  constexpr int kListed = 20000;
  ObjectList list;
  for (int k = 0; k < kListed; ++k) {
    LayerObject o;
    o.Left = 10 * (k % 500);
    o.Top = 10 * (k / 500);
    o.Width = 3;
    list.push_back(o);
  }
  const int32_t first = layer.AddObjects(std::move(list));
  for (int k = 0; k < 10; ++k) EXPECT_EQ(layer.GetObjLeft(before[size_t(k)]), 100 * k) << "old object " << k;
  for (int k = 0; k < kListed; k += 997) {
    EXPECT_EQ(layer.GetObjLeft(first + k), 10 * (k % 500)) << "listed object " << k;
    EXPECT_EQ(layer.GetObjTop(first + k), 10 * (k / 500)) << "listed object " << k;
  }
  std::vector<int32_t> want = old;
  for (int k = 0; k < kListed; ++k) want.push_back(first + k);
  EXPECT_EQ(layer.ObjectIds(), want) << "the old objects' order, then the list's";
  // Sent to the front after it, an old object goes in front of the list.
  layer.SetObjFrontOf(before[5], -1);
  EXPECT_EQ(layer.ObjectIds().back(), before[5]);
  // Removed ones go, the others keep their ids.
  EXPECT_TRUE(layer.RemoveObject(first + 5));
  EXPECT_TRUE(layer.RemoveObject(before[3]));
  EXPECT_FALSE(layer.Exists(first + 5));
  EXPECT_EQ(layer.GetObjLeft(first + 6), 60);
  EXPECT_EQ(layer.ObjectCount(), 10 + kListed - 2);
  // Thousands of them moved away (more than the store keeps apart from its
  // index) are found where they went and no longer where they were.
  for (int k = 0; k < 6000; ++k) layer.SetObjGeometry(first + 1000 + k, 20000 + 10 * k, 20000, 3, 0);
  EXPECT_EQ(layer.ObjectAt(QPointF(20000 + 10 * 42 + 1, 20000), 0.5), first + 1042);
  EXPECT_EQ(layer.ObjectAt(QPointF(10 * (1042 % 500) + 1, 10 * (1042 / 500)), 0.5), -1);
  EXPECT_EQ(layer.ObjectAt(QPointF(10 * (999 % 500) + 1, 10 * (999 / 500)), 0.5), first + 999);
  // On top of one another, the one in front is found: a box whose side
  // passes there.
  layer.SetObjGeometry(before[0], 20000 + 10 * 42 + 1, 19995, 10, 10);
  EXPECT_EQ(layer.ObjectAt(QPointF(20000 + 10 * 42 + 1, 20000), 0.5), first + 1042);
  layer.SetObjFrontOf(before[0], -1);
  EXPECT_EQ(layer.ObjectAt(QPointF(20000 + 10 * 42 + 1, 20000), 0.5), before[0]);
}

// Lines of every size from 1 to 70,000 pixels, across the edges of the
// index's cells at every level and far from the origin on either side,
// taken over with thousands more: a click anywhere along one finds it.
TEST(ObjectLayer, AnObjectIsFoundAnywhereAlongIt) {
  struct Placed {
    QPoint a, b;
  };
  std::vector<Placed> placed;
  ObjectList list;
  int row = -1000000;
  for (bool across : {true, false})
    for (int size : {1, 7, 63, 64, 65, 127, 200, 1000, 5000, 70000})
      for (int start : {-200000, -64, -1, 0, 1, 62, 63, 64, 1000000}) {
        LayerObject o;
        // Each on a row of its own, 10 pixels from the next.
        if (across) {
          o.Left = start, o.Top = row, o.Width = size;
        } else {
          o.Left = row, o.Top = start, o.Height = size;
        }
        row += 10;
        placed.push_back({QPoint(o.Left, o.Top), QPoint(o.Left + o.Width, o.Top + o.Height)});
        list.push_back(o);
      }
  // Far from them all, enough for the list to be indexed whole.
  for (int k = 0; k < 5000; ++k) {
    LayerObject o;
    o.Left = 50000000 + k;
    o.Top = 50000000;
    list.push_back(o);
  }
  ObjectLayer layer;
  const int32_t first = layer.AddObjects(std::move(list));
  for (size_t k = 0; k < placed.size(); ++k)
    for (double t : {0.0, 0.5, 1.0}) {
      const QPointF p = QPointF(placed[k].a) + QPointF(placed[k].b - placed[k].a) * t;
      ASSERT_EQ(layer.ObjectAt(p, 0.5), first + int32_t(k)) << "line " << k << " at " << t << " of its length";
    }
}

// An object painted by a layer of its own, selected or not.
struct Alone {
  LayerObject object;
  bool selected;
};

// Paints the layer over white in `clip` at 100 % and, on another image, the
// objects `each` in their order, each by a layer of its own (so that none
// is left out or joined with another): the two must be the same. Gives
// how many figures the layer drew.
uint64_t PaintAgainstEachAlone(const ObjectLayer& layer, const QRect& clip, const std::vector<Alone>& each) {
  QImage ours(clip.size(), QImage::Format_RGB32), peer(clip.size(), QImage::Format_RGB32);
  ours.fill(Qt::white);
  peer.fill(Qt::white);
  const uint64_t before = layer.FiguresPainted();
  {
    QPainter painter(&ours);
    layer.Paint(painter, 1.0, QPointF(0, 0), clip);
  }
  const uint64_t drawn = layer.FiguresPainted() - before;
  {
    QPainter painter(&peer);
    for (const Alone& a : each) {
      ObjectLayer one;
      const int32_t id = one.AddObject(a.object);
      if (a.selected) one.AddSelObject(id);
      one.Paint(painter, 1.0, QPointF(0, 0), clip);
    }
  }
  for (int y = 0; y < clip.height(); ++y)
    for (int x = 0; x < clip.width(); ++x)
      if (ours.pixel(x, y) != peer.pixel(x, y)) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " is not what painting each object alone gives";
        return drawn;
      }
  return drawn;
}

// A file may hold one figure a million times over. A paint draws each
// opaque figure once however often it is repeated, also when other
// figures lie between the copies (the last copy paints over them as every
// copy would), and the picture is what drawing every copy gives; a text,
// which blends its edges, is drawn every time. Each paint looks only at
// the objects near its clip.
TEST(ObjectLayer, CopiesOfAnOpaqueFigureAreDrawnOnce) {
  auto line = [](QRgb colour, int x, int y, int w, int h) {
    LayerObject o;
    o.Left = x, o.Top = y, o.Width = w, o.Height = h;
    o.PenColor = colour;
    o.PenWidth = 2;
    return o;
  };
  LayerObject box;
  box.Kind = ObjectKind::Box;
  box.Left = 40, box.Top = 30, box.Width = 30, box.Height = 20;
  box.BrushStyle = Qt::DiagCrossPattern;
  box.BrushColor = qRgb(0, 0, 255);
  box.PenStyle = Qt::DashLine;
  LayerObject text;
  text.Kind = ObjectKind::Text;
  text.Left = 5, text.Top = 60, text.Width = 150, text.Height = 20;
  text.Details.Edit().Text = "soft edges";
  const LayerObject red = line(qRgb(255, 0, 0), 10, 10, 90, 70), green = line(qRgb(0, 160, 0), 100, 10, -90, 70);
  std::vector<LayerObject> all;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 1500; ++k) all.push_back(red);
    all.push_back(box);
    all.push_back(green);
    all.push_back(text);
  }
  // Far away, never near the clip.
  for (int k = 0; k < 3000; ++k) all.push_back(line(qRgb(k % 256, 0, 0), 5000 + 20 * (k % 50), 5000 + 20 * (k / 50), 5, 5));
  ObjectLayer layer;
  for (const LayerObject& o : all) layer.AddObject(o);
  std::vector<Alone> each;
  for (const LayerObject& o : all) each.push_back({o, false});
  EXPECT_EQ(PaintAgainstEachAlone(layer, QRect(0, 0, 160, 100), each), 3u + 3u)
      << "the red line, the box, the green line, and each text";
}

// A list of one figure 4,500 times over, taken whole: it paints as one
// figure, and stays right as some of the copies change, go, move, are
// selected (their grips show) or all change alike.
TEST(ObjectLayer, CopiesOfOneFigureStayRightAsSomeOfThemChange) {
  LayerObject red;
  red.Left = 10, red.Top = 10, red.Width = 80, red.Height = 50;
  red.PenColor = qRgb(220, 0, 0);
  red.PenWidth = 2;
  ObjectLayer layer;
  constexpr int kCopies = 4500;
  const int32_t first = layer.AddObjects(ObjectList(kCopies, red));
  const QRect clip(0, 0, 120, 90);
  auto check = [&](const char* when, uint64_t most) {
    SCOPED_TRACE(when);
    std::vector<Alone> each;
    for (int32_t id : layer.ObjectIds()) each.push_back({*layer.Object(id), layer.IsSelObject(id)});
    EXPECT_LE(PaintAgainstEachAlone(layer, clip, each), most);
  };
  check("all alike", 1);
  layer.SetObjPenColor(first + kCopies - 1, qRgb(0, 0, 230));
  layer.SetObjGeometry(first + 2000, 30, 70, 60, -40);
  check("the last one blue, one moved", 3);
  layer.RemoveObject(first + kCopies - 1);
  layer.AddSelObject(first + 3000);
  check("the blue one gone, one selected", 3);
  layer.UnSelAllObjects();
  layer.ModifyObjects([](const LayerObject&) { return true; }, [](LayerObject& o) { o.PenWidth = 4; });
  check("all widened alike", 4);
  layer.SetObjFrontOf(first + 10, -1);
  layer.SetObjPenColor(first + 10, qRgb(0, 150, 0));
  check("one brought to the front, green", 5);
  layer.ClearObjectStyles();
  check("all hidden", 0);
  EXPECT_EQ(layer.ObjectCount(), kCopies - 1);
}

// A paint engine that keeps count of what it is asked to draw: the
// characters of text and the figures.
class CountingEngine : public QPaintEngine {
public:
  CountingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override { characters += item.text().size(); }
  void drawPath(const QPainterPath&) override { ++figures; }
  void drawPolygon(const QPointF*, int n, PolygonDrawMode) override {
    ++figures;
    points += n;
  }
  Type type() const override { return QPaintEngine::User; }
  qsizetype characters = 0;
  int figures = 0;
  int64_t points = 0;
};

class CountingDevice : public QPaintDevice {
public:
  explicit CountingDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable CountingEngine engine;

protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 1;
    }
  }

private:
  QSize size_;
};

// Text objects of long texts in their boxes, a part of each on the screen:
// what shows is what drawText of the whole text into the box shows there,
// but only the characters that can show are drawn (a paint engine counts
// the characters it is handed): not the lines above or below the part
// shown, not the far parts of a word wider than the box.
TEST(ObjectLayer, ALongTextDrawsOnlyWhatShows) {
  QString lines, words, word;
  for (int k = 0; k < 3000; ++k) lines += QString("Line %1 of many\n").arg(k);
  for (int k = 0; k < 9000; ++k) words += QString("word%1 ").arg(k % 10);
  word.fill(QChar('m'), 40000);
  struct Case {
    const char* name;
    const QString* text;
    TextAlignment align;
    QRect box;     // picture pixels
    QRect clip;    // what shows, viewport pixels
    qsizetype most;  // characters that may be drawn
  };
  const Case cases[] = {
      {"many lines, a part of the middle", &lines, TextAlignment::Left, {0, 0, 300, 30000}, {0, 12000, 300, 60}, 150},
      {"many lines, the top", &lines, TextAlignment::Centre, {0, 0, 300, 30000}, {0, 0, 300, 60}, 150},
      {"a word wider than its box", &word, TextAlignment::Left, {0, 0, 400, 40}, {0, 0, 400, 40}, 400},
      {"a word wider than its box, right", &word, TextAlignment::Right, {0, 0, 400, 40}, {0, 0, 400, 40}, 400},
      {"a word wider than its box, a piece", &word, TextAlignment::Left, {0, 0, 400, 40}, {200, 0, 100, 40}, 400},
      {"words, wrapped", &words, TextAlignment::Right, {0, 0, 400, 300}, {50, 100, 200, 80}, 400},
  };
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerObject o;
    o.Kind = ObjectKind::Text;
    o.Left = c.box.left(), o.Top = c.box.top(), o.Width = c.box.width(), o.Height = c.box.height();
    o.Align = c.align;
    o.PenColor = qRgb(0, 0, 0);
    ObjectDetails& d = o.Details.Edit();
    d.Text = *c.text;
    d.HasFont = true;
    d.Font = font;
    ObjectLayer layer;
    layer.AddObject(o);
    const QPointF offset(-c.clip.left(), -c.clip.top());
    const QRect clip(QPoint(0, 0), c.clip.size());
    CountingDevice counter(clip.size());
    {
      QPainter painter(&counter);
      layer.Paint(painter, 1.0, offset, clip, false);
    }
    EXPECT_GT(counter.engine.characters, 0);
    EXPECT_LE(counter.engine.characters, c.most);
    QImage ours(clip.size(), QImage::Format_RGB32), peer(clip.size(), QImage::Format_RGB32);
    ours.fill(Qt::white);
    peer.fill(Qt::white);
    {
      QPainter painter(&ours);
      layer.Paint(painter, 1.0, offset, clip, false);
    }
    {
      // The box as the layer places it: through the pixel centres.
      QPainter painter(&peer);
      painter.setClipRect(clip);
      const QRectF box = QRectF(QPointF(c.box.left() + 0.5, c.box.top() + 0.5) + offset,
                                QPointF(c.box.right() + 1.5, c.box.bottom() + 1.5) + offset);
      painter.translate(box.center());
      const QRectF local(-box.width() / 2, -box.height() / 2, box.width(), box.height());
      painter.setClipRect(local, Qt::IntersectClip);
      painter.setFont(font);
      painter.setPen(Qt::black);
      const int align = c.align == TextAlignment::Right ? Qt::AlignRight : c.align == TextAlignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
      painter.drawText(local, align | Qt::AlignTop | Qt::TextWordWrap, *c.text);
    }
    int differ = 0;
    for (int y = 0; y < clip.height(); ++y)
      for (int x = 0; x < clip.width(); ++x) differ += ours.pixel(x, y) != peer.pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels that differ from drawText's";
  }
}

// Polylines of 30,000 points, a few of them on the screen: what shows
// is what drawing the whole polyline gives, but only a few corners reach
// the paint engine (which counts them): not the far parts, not a corner
// that repeats the one before, not a thin segment drawn again.
TEST(ObjectLayer, APolylineDrawsOnlyWhatShows) {
  const int n = 30000;
  struct Case {
    const char* name;
    std::function<QPoint(int)> point;
    int pen;
    Qt::PenStyle style;
    int64_t most;  // corners that may be handed on
  };
  auto across = [](int k) { return QPoint(k - 500, 60 + (k % 7) * 5); };  // left to right, 30,000 pixels long
  auto spiral = [](int k) {
    const double t = k * 0.001, r = 5 + k * 0.05;
    return QPoint(int(std::lround(100 + r * std::cos(t))), int(std::lround(80 + r * std::sin(t))));
  };
  const Case cases[] = {
      {"a line 30,000 pixels long", across, 1, Qt::SolidLine, 1200},
      {"the same, wide", across, 7, Qt::SolidLine, 1200},
      {"the same, dashed", across, 3, Qt::DashDotLine, 1200},
      {"a spiral growing far out of the screen", spiral, 2, Qt::SolidLine, 20000},
      {"every point at one place", [](int) { return QPoint(40, 30); }, 1, Qt::SolidLine, 2},
      {"to and fro between two points", [](int k) { return k % 2 ? QPoint(10, 10) : QPoint(150, 120); }, 1, Qt::SolidLine, 6},
  };
  const QRect clip(0, 0, 200, 160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerObject o;
    o.Kind = ObjectKind::Polyline;
    o.PenColor = qRgb(20, 40, 200);
    o.PenWidth = c.pen;
    o.PenStyle = c.style;
    std::vector<QPoint>& points = o.Details.Edit().Points;
    points.reserve(n);
    int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int k = 0; k < n; ++k) {
      const QPoint p = c.point(k);
      points.push_back(p);
      minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x()), minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
    }
    // The points drawn as they are: the object spans the base rectangle.
    o.Details.Edit().PolyBase = {minX, minY, maxX, maxY};
    o.Left = minX, o.Top = minY, o.Width = maxX - minX, o.Height = maxY - minY;
    ObjectLayer layer;
    layer.AddObject(o);
    CountingDevice counter(clip.size());
    {
      QPainter painter(&counter);
      layer.Paint(painter, 1.0, QPointF(0, 0), clip, false);
    }
    EXPECT_GT(counter.engine.points, 0);
    EXPECT_LE(counter.engine.points, c.most) << "corners handed to the paint engine";
    QImage ours(clip.size(), QImage::Format_RGB32), peer(clip.size(), QImage::Format_RGB32);
    ours.fill(Qt::white);
    peer.fill(Qt::white);
    {
      QPainter painter(&ours);
      layer.Paint(painter, 1.0, QPointF(0, 0), clip, false);
    }
    {
      // The whole polyline through the pixel centres, as the layer maps it.
      QPainter painter(&peer);
      painter.setClipRect(clip);
      QPen pen(QColor::fromRgb(o.PenColor));
      pen.setStyle(c.style);
      pen.setWidthF(c.pen);
      painter.setPen(pen);
      QPolygonF all;
      all.reserve(n);
      for (const QPoint& p : points) all << QPointF(p.x() + 0.5, p.y() + 0.5);
      painter.drawPolyline(all);
    }
    int differ = 0;
    for (int y = 0; y < clip.height(); ++y)
      for (int x = 0; x < clip.width(); ++x) differ += ours.pixel(x, y) != peer.pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels that differ from drawing the whole polyline";
  }
}

// A paint in slices draws a few thousand plain figures before it looks at
// its deadline, but looks after every text, which may take long to lay
// out: with the deadline already passed, a slice draws every line of a
// small layer and one text of many.
TEST(ObjectLayer, ASliceEndsAfterATextOnceItsTimeIsUp) {
  for (const ObjectKind kind : {ObjectKind::Line, ObjectKind::Text}) {
    SCOPED_TRACE(kind == ObjectKind::Text ? "texts" : "lines");
    ObjectLayer layer;
    for (int k = 0; k < 100; ++k) {
      LayerObject o;
      o.Kind = kind;
      o.Left = k, o.Top = 2 * k, o.Width = 60, o.Height = 30;
      if (kind == ObjectKind::Text) o.Details.Edit().Text = QString("text %1").arg(k);
      layer.AddObject(o);
    }
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    ObjectLayer::PaintJob job(layer, 1.0, QPointF(0, 0), image.rect());
    const uint64_t before = layer.FiguresPainted();
    const bool done = job.Run(painter, QDeadlineTimer(0));
    const uint64_t drawn = layer.FiguresPainted() - before;
    EXPECT_EQ(drawn, kind == ObjectKind::Text ? 1u : 100u);
    EXPECT_EQ(done, kind == ObjectKind::Line);
    while (!job.Run(painter, QDeadlineTimer(0))) {
    }
    EXPECT_EQ(layer.FiguresPainted() - before, 100u) << "every figure, over the slices";
  }
}

}  // namespace
