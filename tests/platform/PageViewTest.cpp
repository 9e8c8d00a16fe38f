// The page view: screen and picture coordinates agree with what is drawn, at
// every zoom, scroll and centring; partial repaints match full ones; mouse
// events reach the owner; the rulers follow the view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "platform/Plane.h"
#include "platform/view/PageView.h"
#include "platform/view/RulerBox.h"

namespace {

// Every picture pixel a colour of its own, so a grab tells which one is shown.
QRgb PictureColour(int x, int y) { return qRgb(10 + (x * 37) % 240, 20 + (y * 53) % 230, 100 + ((x + y) % 7) * 20); }

std::unique_ptr<Plane> MakePicture(int w, int h) {
  auto plane = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = plane->PictureRow(y);
    for (int x = 0; x < w; ++x) {
      const QRgb c = PictureColour(x, y);
      row[3 * x] = uint8_t(qBlue(c));
      row[3 * x + 1] = uint8_t(qGreen(c));
      row[3 * x + 2] = uint8_t(qRed(c));
    }
  }
  return plane;
}

struct ViewState {
  double zoom;
  QPoint origin;
  bool centered;
  QSize picture;
};

// A shown view of a fixed viewport size (no bars, so the viewport is the
// whole widget) in the given state.
class ViewFixture : public testing::Test {
protected:
  void SetUpView(const ViewState& s, QSize viewport = QSize(200, 100)) {
    // The view never shows a freed plane, not even for one paint.
    auto picture = MakePicture(s.picture.width(), s.picture.height());
    view_.SetImage(picture.get());
    picture_ = std::move(picture);
    view_.SetScrollBarsVisible(false);
    view_.resize(viewport);
    view_.show();
    QApplication::processEvents();
    view_.SetCentered(s.centered);
    view_.SetZoom(s.zoom);
    view_.SetViewOrigin(s.origin.x(), s.origin.y());
    ASSERT_EQ(view_.viewport()->size(), viewport);
    ASSERT_EQ(view_.ViewOrigin(), s.origin) << "scroll range too small for the case";
  }

  QImage Grab() { return view_.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QRgb Face() const { return view_.palette().color(QPalette::Window).rgb() | 0xFF000000u; }

  PageView view_;
  std::unique_ptr<Plane> picture_;
};

QString Describe(const ViewState& s) {
  return QString("zoom %1 origin %2,%3 %4 picture %5x%6")
      .arg(s.zoom)
      .arg(s.origin.x())
      .arg(s.origin.y())
      .arg(s.centered ? "centred" : "top-left")
      .arg(s.picture.width())
      .arg(s.picture.height());
}

// What a view should show: the picture as a view without objects shows it,
// and over it the view's objects painted in one go in the frame its image
// of them uses (content pixels from the image's corner: curves rounded in
// another frame may fall a pixel apart).
QImage PictureWithObjects(PageView& bare, const PageView& view) {
  QImage shown = bare.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect covered = view.ObjectImage().Covered();
  if (covered.isEmpty() || view.Objects().ObjectCount() == 0) return shown;
  QImage objects(covered.size(), QImage::Format_ARGB32_Premultiplied);
  objects.fill(Qt::transparent);
  {
    QPainter painter(&objects);
    view.Objects().Paint(painter, view.Zoom() / 100, QPointF(-covered.left(), -covered.top()), objects.rect());
  }
  QPainter painter(&shown);
  painter.drawImage(covered.topLeft() + view.ImageOffset() - view.ViewOrigin(), objects);
  return shown;
}

}  // namespace

TEST_F(ViewFixture, ScreenToBitmapTable) {
  struct Case {
    ViewState state;
    QPoint screen, bitmap;
  };
  const Case cases[] = {
      {{200, {40, 0}, false, {400, 300}}, {10, 10}, {25, 5}},
      {{100, {0, 0}, true, {100, 50}}, {50, 25}, {0, 0}},     // margin (50, 25)
      {{100, {0, 0}, true, {100, 50}}, {49, 24}, {-1, -1}},   // in the margin
      {{100, {0, 0}, true, {100, 50}}, {149, 74}, {99, 49}},  // last pixel
      {{100, {0, 0}, false, {100, 50}}, {150, 80}, {150, 80}},
      {{25, {10, 20}, false, {2000, 2000}}, {3, 5}, {52, 100}},
      {{150, {0, 0}, false, {400, 300}}, {1, 0}, {0, 0}},
      {{150, {0, 0}, false, {400, 300}}, {2, 3}, {1, 2}},
      {{6.25, {0, 0}, true, {1000, 1000}}, {68, 18}, {0, 0}},  // content 63x63
      {{6.25, {0, 0}, true, {1000, 1000}}, {69, 19}, {16, 16}},
      {{6.25, {0, 0}, true, {1000, 1000}}, {67, 17}, {-16, -16}},
      {{1600, {165, 35}, false, {100, 100}}, {0, 0}, {10, 2}},
      {{1600, {165, 35}, false, {100, 100}}, {11, 12}, {11, 2}},
      // Centred on one axis only: wide picture, short content.
      {{100, {30, 0}, true, {400, 20}}, {0, 40}, {30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.state).toStdString() + " screen " + std::to_string(c.screen.x()) + "," +
                 std::to_string(c.screen.y()));
    SetUpView(c.state);
    const QPoint b = view_.ScreenToBitmap(c.screen);
    EXPECT_EQ(b, c.bitmap);
    // The inverse puts the screen point inside the pixel's on-screen square.
    const QPointF corner = view_.BitmapToScreen(QPointF(b));
    const QPointF next = view_.BitmapToScreen(QPointF(b + QPoint(1, 1)));
    EXPECT_LE(corner.x(), c.screen.x() + 1e-9);
    EXPECT_LE(corner.y(), c.screen.y() + 1e-9);
    EXPECT_GT(next.x(), c.screen.x());
    EXPECT_GT(next.y(), c.screen.y());
  }
}

TEST_F(ViewFixture, ZoomKeepsThePointUnderTheCentreAndClamps) {
  SetUpView({100, {100, 50}, false, {400, 400}});
  const QPoint centre(100, 50);
  const QPoint before = view_.ScreenToBitmap(centre);
  ASSERT_EQ(before, QPoint(200, 100));
  for (double zoom : {200.0, 333.0, 50.0, 100.0}) {
    SCOPED_TRACE(zoom);
    view_.SetZoom(zoom);
    EXPECT_LE(std::abs(view_.ScreenToBitmap(centre).x() - before.x()), 1);
    EXPECT_LE(std::abs(view_.ScreenToBitmap(centre).y() - before.y()), 1);
  }
  view_.SetZoom(0.01);
  EXPECT_EQ(view_.Zoom(), PageView::kMinZoom);
  view_.SetZoom(1e6);
  EXPECT_EQ(view_.Zoom(), PageView::kMaxZoom);
}

// What is drawn is what ScreenToBitmap says is there: the top picture row at
// the top (the plane is stored bottom-up), n x n blocks at n * 100 %, the
// margin in the window colour.
TEST_F(ViewFixture, DrawnPixelsMatchScreenToBitmap) {
  const ViewState states[] = {
      {100, {0, 0}, false, {4, 3}}, {100, {0, 0}, true, {4, 3}},   {200, {0, 0}, false, {4, 3}},
      {300, {0, 0}, true, {4, 3}},  {400, {7, 5}, false, {60, 40}}, {200, {3, 0}, true, {150, 20}},
  };
  for (const ViewState& s : states) {
    SCOPED_TRACE(Describe(s).toStdString());
    SetUpView(s);
    const QImage shot = Grab();
    int mismatches = 0;
    for (int y = 0; y < shot.height() && mismatches < 5; ++y)
      for (int x = 0; x < shot.width() && mismatches < 5; ++x) {
        const QPoint b = view_.ScreenToBitmap({x, y});
        const bool inside = b.x() >= 0 && b.y() >= 0 && b.x() < s.picture.width() && b.y() < s.picture.height();
        const QRgb want = inside ? PictureColour(b.x(), b.y()) | 0xFF000000u : Face();
        if (shot.pixel(x, y) != want) {
          ++mismatches;
          ADD_FAILURE() << "screen " << x << "," << y << " bitmap " << b.x() << "," << b.y() << " got #" << std::hex
                        << shot.pixel(x, y) << " want #" << want;
        }
      }
  }
}

TEST_F(ViewFixture, TopRowOfAFourByThreePictureIsOnTop) {
  SetUpView({100, {0, 0}, false, {4, 3}}, QSize(40, 30));
  const QImage shot = Grab();
  for (int x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(shot.pixel(x, 0), PictureColour(x, 0) | 0xFF000000u);
    EXPECT_EQ(shot.pixel(x, 2), PictureColour(x, 2) | 0xFF000000u);
  }
}

TEST_F(ViewFixture, ReducedPixelsComeFromTheirBlock) {
  SetUpView({50, {0, 0}, false, {40, 30}});
  const QImage shot = Grab();
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      const QRgb got = shot.pixel(x, y);
      bool found = false;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) found |= got == (PictureColour(2 * x + dx, 2 * y + dy) | 0xFF000000u);
      ASSERT_TRUE(found) << "screen " << x << "," << y;
    }
}

// A repaint of only the rectangle UpdateBitmapRect asks for gives the same
// pixels there as a full repaint, and the rectangle holds every screen pixel
// of the changed picture pixels.
TEST_F(ViewFixture, PartialRepaintMatchesFullRepaint) {
  struct Case {
    ViewState state;
    QRect bitmap;
  };
  const Case cases[] = {
      {{100, {30, 20}, false, {400, 300}}, {50, 40, 10, 7}},
      {{25, {10, 5}, false, {2000, 1000}}, {123, 77, 100, 100}},
      {{33.3, {0, 0}, true, {300, 200}}, {10, 11, 31, 29}},
      {{150, {17, 9}, false, {400, 300}}, {20, 13, 5, 3}},
      {{200, {0, 0}, true, {30, 20}}, {29, 19, 1, 1}},
      {{6.25, {0, 0}, true, {1000, 1000}}, {500, 500, 100, 100}},
      {{1600, {100, 50}, false, {100, 100}}, {7, 3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.state).toStdString());
    SetUpView(c.state);
    const QImage before = Grab();
    // The dab: every pixel of the rectangle changes.
    for (int y = c.bitmap.top(); y <= c.bitmap.bottom(); ++y)
      for (int x = c.bitmap.left(); x <= c.bitmap.right(); ++x)
        for (int i = 0; i < 3; ++i) picture_->PictureRow(y)[3 * x + i] ^= 0xFF;
    const QImage full = Grab();
    const QRect r = view_.ViewportRectOf(c.bitmap);
    ASSERT_FALSE(r.isEmpty());

    // Every screen pixel that changed lies in the rectangle.
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x)
        if (before.pixel(x, y) != full.pixel(x, y)) {
          ASSERT_TRUE(r.contains(x, y)) << "changed screen " << x << "," << y << " outside the repaint rectangle";
        }

    // So does every screen pixel a click would put on a changed pixel.
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x)
        if (c.bitmap.contains(view_.ScreenToBitmap({x, y}))) {
          ASSERT_TRUE(r.contains(x, y)) << "screen " << x << "," << y << " outside the repaint rectangle";
        }
    // And not much else: at most a pixel of slack each side.
    const double s = c.state.zoom / 100.0;
    EXPECT_LE(r.width(), std::ceil(c.bitmap.width() * s) + 3);
    EXPECT_LE(r.height(), std::ceil(c.bitmap.height() * s) + 3);

    QImage part(full.size(), QImage::Format_RGB32);
    part.fill(qRgb(255, 0, 255));
    view_.viewport()->render(&part, r.topLeft(), QRegion(r));
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        ASSERT_EQ(part.pixel(x, y), full.pixel(x, y)) << "screen " << x << "," << y;
  }
}

// The regions a widget is asked to paint, as its paint events bring them.
class PaintRecorder : public QObject {
public:
  explicit PaintRecorder(QWidget* w) : widget_(w) { w->installEventFilter(this); }
  ~PaintRecorder() override { widget_->removeEventFilter(this); }
  // Lets the pending repaints happen (waiting a little for the first)
  // and gives what they covered.
  QRegion Painted() {
    region_ = QRegion();
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(); while (region_.isEmpty() && t.elapsed() < 150);
    QApplication::processEvents();
    return region_;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == widget_ && e->type() == QEvent::Paint) region_ += static_cast<QPaintEvent*>(e)->region();
    return false;
  }

private:
  QWidget* widget_;
  QRegion region_;
};

// An object dragged among others: the screen kept up to date by the view's
// own partial repaints shows what a full repaint shows, at every zoom (the
// moved object's figure and its grips where it was and where it is).
TEST_F(ViewFixture, ADraggedObjectRepaintsAsTheWholeViewWould) {
  for (double zoom : {100.0, 25.0, 12.5, 300.0}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    SetUpView({zoom, {0, 0}, true, {400, 300}}, QSize(300, 200));
    ObjectLayer& layer = view_.Objects();
    layer.RemoveAllObjects();
    std::mt19937 rng(7);
    auto any = [&](int n) { return int(rng() % unsigned(n)); };
    static const ObjectKind kKinds[] = {ObjectKind::Line, ObjectKind::Box, ObjectKind::Ellipse};
    static const Qt::BrushStyle kBrushes[] = {Qt::NoBrush, Qt::SolidPattern, Qt::DiagCrossPattern};
    for (int k = 0; k < 150; ++k) {
      LayerObject o;
      o.Kind = kKinds[any(3)];
      o.Left = any(400);
      o.Top = any(300);
      o.Width = any(120) - 60;
      o.Height = any(90) - 45;
      o.PenWidth = 1 + any(4);
      o.PenColor = qRgb(any(256), any(256), any(256));
      o.BrushStyle = kBrushes[any(3)];
      o.BrushColor = qRgb(any(256), any(256), any(256));
      o.EndShape = any(4) == 0 ? ObjectShape::Arrow : ObjectShape::None;
      layer.AddObject(o);
    }
    LayerObject box;
    box.Kind = ObjectKind::Box;
    box.Left = 180;
    box.Top = 130;
    box.Width = 40;
    box.Height = 30;
    box.PenWidth = 1;
    box.BrushStyle = Qt::SolidPattern;
    box.BrushColor = qRgb(200, 40, 40);
    const int32_t moved = layer.AddObject(box);
    view_.SetObjectTool(PageView::ObjectTool::Select);
    QWidget* vp = view_.viewport();
    PaintRecorder recorder(vp);
    recorder.Painted();
    QImage screen = Grab();

    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(vp, &e);
      const QRegion painted = recorder.Painted();
      if (!painted.isEmpty()) vp->render(&screen, painted.boundingRect().topLeft(), painted);
    };
    const QPoint p0 = view_.BitmapToScreen(QPointF(200.5, 145.5)).toPoint();
    send(QEvent::MouseButtonPress, p0, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(layer.IsSelObject(moved));
    const QPoint steps[] = {{3, 1}, {9, 4}, {20, -6}, {26, -10}};
    for (const QPoint& d : steps) send(QEvent::MouseMove, p0 + d, Qt::NoButton, Qt::LeftButton);
    ASSERT_NE(layer.GetObjLeft(moved), 180) << "the object moved";
    const QImage full = Grab();
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x)
        ASSERT_EQ(screen.pixel(x, y), full.pixel(x, y)) << "screen " << x << "," << y;
    send(QEvent::MouseButtonRelease, p0 + steps[3], Qt::LeftButton, Qt::NoButton);
  }
}

// The objects are drawn once into the view's image of them: a repaint, or a
// scroll that stays within the image's margin, draws no figure again; a
// change draws again only what is near it (of 3000 objects), and a new
// zoom what shows. The screen shows what painting the layer over the
// picture shows, grips of selected objects included, and the images stay
// the size of the viewport and its margin at any zoom.
TEST_F(ViewFixture, ObjectsAreDrawnOnceAndAgainOnlyWhereTheyChange) {
  const QSize port(300, 200);
  SetUpView({100, {0, 0}, false, {2000, 1500}}, port);
  // The same view without objects gives the picture under them.
  PageView bare;
  bare.SetImage(picture_.get());
  bare.SetScrollBarsVisible(false);
  bare.SetCentered(false);
  bare.resize(port);
  bare.show();
  QApplication::processEvents();
  ObjectLayer& layer = view_.Objects();
  std::mt19937 rng(3);
  auto any = [&](int n) { return int(rng() % unsigned(n)); };
  for (int k = 0; k < 3000; ++k) {
    LayerObject o;
    o.Kind = k % 3 == 0 ? ObjectKind::Box : ObjectKind::Line;
    o.Left = any(2000), o.Top = any(1500), o.Width = any(80) - 40, o.Height = any(60) - 30;
    o.PenColor = qRgb(any(256), any(256), any(256));
    o.PenWidth = 1 + any(3);
    o.BrushStyle = k % 6 == 0 ? Qt::SolidPattern : Qt::NoBrush;
    o.BrushColor = qRgb(any(256), any(256), any(256));
    layer.AddObject(o);
  }
  LayerObject mark;
  mark.Kind = ObjectKind::Box;
  mark.Left = 50, mark.Top = 40, mark.Width = 30, mark.Height = 20;
  mark.BrushStyle = Qt::SolidPattern;
  mark.BrushColor = qRgb(250, 250, 0);
  const int32_t moved = layer.AddObject(mark);
  auto expected = [&] {
    bare.SetZoom(view_.Zoom());
    bare.SetViewOrigin(view_.ViewOrigin().x(), view_.ViewOrigin().y());
    return PictureWithObjects(bare, view_);
  };
  // What a grab of the view draws.
  auto drawn = [&](QImage* shot) {
    const uint64_t before = layer.FiguresPainted();
    *shot = Grab();
    return layer.FiguresPainted() - before;
  };
  auto same = [&](const QImage& shot, const char* when) {
    const QImage want = expected();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        ASSERT_EQ(shot.pixel(x, y), want.pixel(x, y)) << when << ": screen " << x << "," << y;
  };
  // What is left beyond what shows (the margin) is drawn as events come.
  auto settle = [&] {
    for (int turn = 0; turn < 100000 && view_.ObjectImage().Pending(); ++turn) QApplication::processEvents();
    ASSERT_FALSE(view_.ObjectImage().Pending());
  };
  QImage shot;
  EXPECT_GT(drawn(&shot), 20u);
  same(shot, "first paint");
  settle();
  EXPECT_EQ(drawn(&shot), 0u) << "a repaint";
  view_.SetViewOrigin(40, 30);
  EXPECT_EQ(drawn(&shot), 0u) << "a scroll within the margin";
  same(shot, "scrolled");
  // A change: what is near it is drawn again, nothing else.
  layer.SetObjGeometry(moved, 120, 90, 30, 20);
  EXPECT_LT(drawn(&shot), 100u);
  same(shot, "moved");
  layer.AddSelObject(moved);
  EXPECT_LT(drawn(&shot), 100u);
  same(shot, "selected, with grips");
  layer.UnSelObject(moved);
  same(Grab(), "unselected");
  // A zoom a little off keeps the view within the image's margin: the
  // image is of the old zoom all the same.
  view_.SetZoom(110);
  EXPECT_GT(drawn(&shot), 0u) << "a zoom near the old";
  same(shot, "at 110 %");
  view_.SetZoom(300);
  EXPECT_GT(drawn(&shot), 0u) << "a new zoom";
  same(shot, "at 300 %");
  // However large the picture at the zoom, the image (and the one its
  // pieces are drawn on) are the viewport's and its margin's.
  view_.SetZoom(3200);
  Grab();
  EXPECT_LE(view_.ObjectImage().Bytes(), 2 * size_t(port.width() + 512) * size_t(port.height() + 512) * 4);
  same(Grab(), "at 3200 %");
  layer.RemoveAllObjects();
  same(Grab(), "without objects");
}

// More figures than a paint draws in one go: the paint shows what is drawn
// so far, the rest follows in slices as the window goes on answering, and
// the screen ends as a paint of everything.
TEST_F(ViewFixture, ManyObjectsAreDrawnInSlicesToTheEnd) {
  SetUpView({100, {0, 0}, false, {400, 300}}, QSize(300, 200));
  ObjectLayer& layer = view_.Objects();
  std::mt19937 rng(11);
  auto any = [&](int n) { return int(rng() % unsigned(n)); };
  for (int k = 0; k < 20000; ++k) {
    LayerObject o;
    o.Left = any(300), o.Top = any(200), o.Width = any(60) - 30, o.Height = any(40) - 20;
    o.PenColor = qRgb(any(256), any(256), any(256));
    layer.AddObject(o);
  }
  Grab();
  // The rest is drawn by the view's own timer as events are handled.
  for (int turn = 0; turn < 100000 && view_.ObjectImage().Pending(); ++turn) QApplication::processEvents();
  ASSERT_FALSE(view_.ObjectImage().Pending()) << "the drawing came to its end";
  const QImage shot = Grab();
  PageView bare;
  bare.SetImage(picture_.get());
  bare.SetScrollBarsVisible(false);
  bare.SetCentered(false);
  bare.resize(view_.viewport()->size());
  bare.show();
  QApplication::processEvents();
  const QImage want = PictureWithObjects(bare, view_);
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) ASSERT_EQ(shot.pixel(x, y), want.pixel(x, y)) << "screen " << x << "," << y;
}

TEST_F(ViewFixture, RepaintRectOutsideThePictureIsEmpty) {
  SetUpView({100, {0, 0}, false, {40, 30}});
  EXPECT_TRUE(view_.ViewportRectOf(QRect(50, 50, 10, 10)).isEmpty());
  EXPECT_TRUE(view_.ViewportRectOf(QRect(-20, -20, 10, 10)).isEmpty());
  view_.Blank();
  EXPECT_TRUE(view_.ViewportRectOf(QRect(0, 0, 10, 10)).isEmpty());
  const QImage shot = Grab();
  EXPECT_EQ(shot.pixel(0, 0), Face());
}

TEST_F(ViewFixture, OverlayDrawsInViewportCoordinatesOverThePicture) {
  SetUpView({200, {4, 2}, false, {200, 200}});
  view_.SetOverlayPainter([](QPainter& p, const PageView& v) {
    p.fillRect(QRectF(v.BitmapToScreen(QPointF(10, 10)), QSizeF(2, 2)), Qt::red);
  });
  const QImage shot = Grab();
  // Picture (10, 10) at 200 % scrolled by (4, 2) starts at screen (16, 18).
  EXPECT_EQ(shot.pixel(16, 18), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(18, 18), PictureColour(11, 10) | 0xFF000000u);
}

TEST_F(ViewFixture, MouseEventsArriveAsSignals) {
  SetUpView({100, {0, 0}, false, {40, 30}});
  struct Seen {
    char kind;
    int buttons;
    Qt::KeyboardModifiers mods;
    QPoint pos;
  };
  std::vector<Seen> seen;
  QObject::connect(&view_, &PageView::mouseDown, [&](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
    seen.push_back({'D', int(b), m, p});
  });
  QObject::connect(&view_, &PageView::mouseMove, [&](Qt::MouseButtons b, Qt::KeyboardModifiers m, QPoint p) {
    seen.push_back({'M', int(b.toInt()), m, p});
  });
  QObject::connect(&view_, &PageView::mouseUp, [&](Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
    seen.push_back({'U', int(b), m, p});
  });

  QWidget* vp = view_.viewport();
  auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers mods) {
    QMouseEvent e(type, pos, vp->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(vp, &e);
  };
  send(QEvent::MouseMove, {3, 4}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  send(QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  send(QEvent::MouseMove, {7.6, 8.2}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
  send(QEvent::MouseButtonRelease, {9, 10}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  send(QEvent::MouseButtonPress, {11, 12}, Qt::RightButton, Qt::RightButton, Qt::AltModifier);
  send(QEvent::MouseButtonRelease, {11, 12}, Qt::RightButton, Qt::NoButton, Qt::AltModifier);
  send(QEvent::MouseButtonDblClick, {13, 14}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);

  const std::vector<Seen> want = {
      {'M', 0, Qt::NoModifier, {3, 4}},
      {'D', int(Qt::LeftButton), Qt::ShiftModifier, {5, 6}},
      {'M', int(Qt::LeftButton), Qt::ShiftModifier | Qt::ControlModifier, {7, 8}},
      {'U', int(Qt::LeftButton), Qt::NoModifier, {9, 10}},
      {'D', int(Qt::RightButton), Qt::AltModifier, {11, 12}},
      {'U', int(Qt::RightButton), Qt::AltModifier, {11, 12}},
      {'D', int(Qt::LeftButton), Qt::NoModifier, {13, 14}},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].kind, want[i].kind);
    EXPECT_EQ(seen[i].buttons, want[i].buttons);
    EXPECT_EQ(seen[i].mods, want[i].mods);
    EXPECT_EQ(seen[i].pos, want[i].pos);
  }
}

TEST(PageView, HiddenScrollBarsStillPan) {
  auto picture = MakePicture(800, 600);
  PageView view;
  view.resize(200, 100);
  view.show();
  view.SetImage(picture.get());
  QApplication::processEvents();
  EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
  EXPECT_TRUE(view.verticalScrollBar()->isVisible());

  int changes = 0;
  QObject::connect(&view, &PageView::viewChanged, [&] { ++changes; });
  view.SetScrollBarsVisible(false);
  QApplication::processEvents();
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
  EXPECT_FALSE(view.verticalScrollBar()->isVisible());
  EXPECT_EQ(view.viewport()->size(), QSize(200, 100));

  changes = 0;
  view.SetViewOrigin(120, 70);
  EXPECT_EQ(view.ViewOrigin(), QPoint(120, 70));
  EXPECT_EQ(view.ScreenToBitmap({0, 0}), QPoint(120, 70));
  EXPECT_GT(changes, 0);
  // Clamped to the scroll range.
  view.SetViewOrigin(100000, -5);
  EXPECT_EQ(view.ViewOrigin(), QPoint(600, 0));
}

TEST(RulerBox, FollowsZoomAndScrollOfTheView) {
  auto picture = MakePicture(500, 400);
  PageFrame frame;
  frame.resize(300, 200);
  frame.show();
  PageView* view = frame.View();
  view->SetImage(picture.get());
  QApplication::processEvents();

  struct Case {
    double zoom;
    QPoint origin;
    bool centered;
  };
  for (const Case& c : {Case{100, {0, 0}, true}, Case{200, {150, 90}, false}, Case{25, {0, 0}, true},
                        Case{150, {33, 17}, true}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " origin " << c.origin.x() << "," << c.origin.y());
    view->SetCentered(c.centered);
    view->SetZoom(c.zoom);
    view->SetViewOrigin(c.origin.x(), c.origin.y());
    QApplication::processEvents();
    const double s = c.zoom / 100.0;
    for (RulerBox* ruler : {frame.HRuler(), frame.VRuler()}) {
      const bool h = ruler->Orientation() == Qt::Horizontal;
      EXPECT_EQ(ruler->ViewMaximum(), h ? 500 : 400);
      EXPECT_DOUBLE_EQ(ruler->Scale(), s);
      for (int px : {0, 17, 50}) {
        // The ruler pixel and the viewport pixel beside it name the same
        // picture coordinate.
        const QPoint inFrame = ruler->mapTo(&frame, h ? QPoint(px, 0) : QPoint(0, px));
        const QPoint inView = view->viewport()->mapFrom(&frame, inFrame);
        const int v = h ? inView.x() : inView.y();
        const QPoint probe = h ? QPoint(v, 0) : QPoint(0, v);
        const int bitmap = h ? view->ScreenToBitmap(probe).x() : view->ScreenToBitmap(probe).y();
        EXPECT_EQ(int(std::floor(ruler->PixelToUnit(px) + 1e-9)), bitmap) << (h ? "horizontal" : "vertical") << " px " << px;
      }
    }
  }
}

TEST(RulerBox, TicksAndLabelsKeepTheirRoomAtEveryZoom) {
  RulerBox h(Qt::Horizontal), v(Qt::Vertical);
  EXPECT_EQ(h.height(), RulerBox::kHorizontalHeight);
  EXPECT_EQ(v.width(), RulerBox::kVerticalWidth);
  for (double zoom : {1.0, 6.25, 12.5, 33.3, 50.0, 100.0, 150.0, 200.0, 400.0, 1600.0, 3200.0}) {
    for (RulerBox* r : {&h, &v}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << (r == &h ? " horizontal" : " vertical"));
      r->SetScale(zoom / 100.0);
      const double k = r->TickFactor();
      const double tickPx = r->Frequency() * k * zoom / 100.0;
      const double labelPx = r->LabelFrequency() * k * zoom / 100.0;
      EXPECT_GE(tickPx, 4.0);
      EXPECT_GE(labelPx, 30.0);
      EXPECT_LE(labelPx, 160.0);
      EXPECT_GE(r->Frequency() * k, 1.0) << "ticks finer than a pixel";
      if (zoom == 100.0) {
        EXPECT_EQ(k, 1.0) << "nominal frequencies at 100 %";
      }
    }
  }
}

TEST(RulerBox, PaintsThePictureExtentInTheRulerColour) {
  auto picture = MakePicture(100, 80);
  PageFrame frame;
  frame.resize(300, 200);
  frame.show();
  frame.View()->SetImage(picture.get());
  QApplication::processEvents();
  RulerBox* ruler = frame.HRuler();
  const QColor green(0xC0, 0xDC, 0xC0);
  EXPECT_EQ(ruler->RulerColor(), green);
  const QImage shot = ruler->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Between ticks, below the labels: unit 25 lies on the picture, unit -20
  // in the margin left of the centred picture.
  const int y = RulerBox::kHorizontalHeight - 8;
  EXPECT_EQ(shot.pixel(int(std::lround(ruler->UnitToPixel(25.5))), y), green.rgb());
  EXPECT_EQ(shot.pixel(int(std::lround(ruler->UnitToPixel(-15.5))), y), ruler->BackgroundColor().rgb());

  frame.SetHRulerVisible(false);
  frame.SetVRulerVisible(false);
  QApplication::processEvents();
  EXPECT_EQ(frame.View()->size(), frame.size());
}
