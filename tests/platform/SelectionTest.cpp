// The selection mask: shapes and their inclusive bounds, combining, the
// outline; the magic wand's modes, tolerance and maximum filter on small
// planes drawn as character maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include "../HeapPeak.h"
#include "platform/PixelMemory.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/PageView.h"
#include "platform/view/Selection.h"

namespace {

using Rows = std::vector<std::string>;

// Reports every pixel where the selection and the expected map ('#' selected)
// differ, with its coordinates.
void ExpectMask(const Selection& sel, const Rows& expected) {
  ASSERT_EQ(sel.Height(), int(expected.size()));
  for (int y = 0; y < sel.Height(); ++y) {
    ASSERT_EQ(sel.Width(), int(expected[size_t(y)].size())) << "row " << y;
    for (int x = 0; x < sel.Width(); ++x)
      EXPECT_EQ(sel.Contains(x, y), expected[size_t(y)][size_t(x)] == '#') << "pixel (" << x << ", " << y << ")";
  }
}

// The tight box of the '#' of a map, inclusive; null when there is none.
QRect BoxOf(const Rows& map) {
  QRect box;
  for (int y = 0; y < int(map.size()); ++y)
    for (int x = 0; x < int(map[size_t(y)].size()); ++x)
      if (map[size_t(y)][size_t(x)] == '#') box |= QRect(x, y, 1, 1);
  return box;
}

TEST(SelectionShapes, RectBoundsAreInclusivePixelBounds) {
  struct Case {
    const char* name;
    QPoint a, b;
    QRect bounds;  // QRect(left, top, width, height)
  };
  const Case cases[] = {
      {"corners in order", {2, 1}, {4, 3}, QRect(2, 1, 3, 3)},
      {"corners reversed", {4, 3}, {2, 1}, QRect(2, 1, 3, 3)},
      {"one pixel", {5, 5}, {5, 5}, QRect(5, 5, 1, 1)},
      {"past every edge", {-3, -2}, {30, 40}, QRect(0, 0, 10, 8)},
      {"touching the last column and row", {7, 6}, {9, 7}, QRect(7, 6, 3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection sel(10, 8);
    sel.SetRect(c.a, c.b);
    ASSERT_FALSE(sel.IsEmpty());
    EXPECT_EQ(sel.Bounds(), c.bounds);
    EXPECT_EQ(sel.X2() - sel.X1() + 1, c.bounds.width());
    EXPECT_EQ(sel.Y2() - sel.Y1() + 1, c.bounds.height());
    EXPECT_EQ(sel.CountSelected(), int64_t(c.bounds.width()) * c.bounds.height());
  }
}

// A new size takes a new mask, empty, and the old one's memory is given
// back (from 64 KiB on the background thread, smaller ones at once),
// whatever it held.
TEST(SelectionShapes, ANewSizeStartsEmptyAndGivesTheOldMaskBack) {
  const size_t live = pixelmem::LiveBytes();
  const struct {
    int w, h;
  } sizes[] = {{3000, 2000}, {2999, 2001}, {40, 30}, {1000, 700}, {3000, 2000}, {0, 0}};
  Selection s;
  size_t before = 0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
    const size_t now = size_t(size.w) * size_t(size.h);
    s.SelectAll();
    {
      // A large old mask is let go off this thread: still held until then.
      const pixelmem::HoldBackground hold;
      s.Reset(size.w, size.h);
      if (before >= size_t(64) << 10) {
        EXPECT_EQ(pixelmem::LiveBytes(), live + before + now);
      }
    }
    before = now;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.CountSelected(), 0);
    pixelmem::Settle();
    EXPECT_EQ(pixelmem::LiveBytes(), live + size_t(size.w) * size_t(size.h));
  }
}

TEST(SelectionShapes, RectOutsideThePictureIsEmpty) {
  Selection sel(10, 8);
  sel.SetRect({12, 1}, {20, 3});
  EXPECT_TRUE(sel.IsEmpty());
  EXPECT_TRUE(sel.Bounds().isNull());
  EXPECT_EQ(sel.CountSelected(), 0);
}

TEST(SelectionShapes, SelectAllTakesEveryPixelAndInvertGivesNone) {
  Selection sel(7, 5);
  sel.SelectAll();
  EXPECT_EQ(sel.CountSelected(), 35);
  EXPECT_EQ(sel.Bounds(), QRect(0, 0, 7, 5));
  EXPECT_EQ(sel.X2(), 6);
  EXPECT_EQ(sel.Y2(), 4);
  sel.Invert();
  EXPECT_TRUE(sel.IsEmpty());
  sel.SetRect({1, 1}, {5, 3});
  sel.Invert();
  ExpectMask(sel, {"#######",
                   "#.....#",
                   "#.....#",
                   "#.....#",
                   "#######"});
}

// A pixel belongs to the ellipse of a box when its centre lies inside or on
// the ellipse touching the box's outer edges.
bool InEllipse(QRect box, int x, int y) {
  const double cx = box.left() + box.width() / 2.0, cy = box.top() + box.height() / 2.0;
  const double a = box.width() / 2.0, b = box.height() / 2.0;
  const double u = (x + 0.5 - cx) / a, v = (y + 0.5 - cy) / b;
  return u * u + v * v <= 1.0 + 1e-12;
}

TEST(SelectionShapes, EllipseMatchesThePixelCentreRule) {
  const QRect boxes[] = {QRect(0, 0, 10, 10), QRect(1, 2, 7, 5), QRect(3, 3, 1, 1), QRect(2, 0, 2, 9),
                         QRect(-4, -3, 12, 9), QRect(0, 0, 16, 12)};
  for (const QRect& box : boxes) {
    SCOPED_TRACE(testing::Message() << "box " << box.x() << "," << box.y() << " " << box.width() << "x"
                                    << box.height());
    Selection sel(16, 12);
    sel.SetEllipse(box.bottomRight(), box.topLeft());
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(sel.Contains(x, y), InEllipse(box, x, y)) << "pixel (" << x << ", " << y << ")";
  }
}

TEST(SelectionShapes, PolygonFillsInsideAndItsEdges) {
  struct Case {
    const char* name;
    QPolygon points;
    Rows expected;
  };
  const Case cases[] = {
      {"square through pixel centres", QPolygon({QPoint(1, 1), QPoint(4, 1), QPoint(4, 3), QPoint(1, 3)}),
       {"......", ".####.", ".####.", ".####.", "......"}},
      {"triangle", QPolygon({QPoint(0, 0), QPoint(4, 4), QPoint(0, 4)}),
       {"#.....", "##....", "###...", "####..", "#####."}},
      {"one point", QPolygon({QPoint(2, 2)}), {"......", "......", "..#...", "......", "......"}},
      {"two points: a line", QPolygon({QPoint(1, 1), QPoint(5, 1)}),
       {"......", ".#####", "......", "......", "......"}},
      {"partly outside", QPolygon({QPoint(-2, -2), QPoint(2, -2), QPoint(2, 1), QPoint(-2, 1)}),
       {"###...", "###...", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection sel(6, 5);
    sel.SetPolygon(c.points);
    ExpectMask(sel, c.expected);
    EXPECT_EQ(sel.Bounds(), BoxOf(c.expected));
  }
}

TEST(SelectionShapes, CombineReplaceAddSubtract) {
  Selection sel(6, 4);
  sel.SetRect({0, 0}, {2, 1});
  sel.SetRect({3, 2}, {5, 3}, Selection::Combine::Add);
  ExpectMask(sel, {"###...", "###...", "...###", "...###"});
  EXPECT_EQ(sel.Bounds(), QRect(0, 0, 6, 4));
  sel.SetRect({1, 0}, {5, 2}, Selection::Combine::Subtract);
  ExpectMask(sel, {"#.....", "#.....", "......", "...###"});
  sel.SetRect({4, 0}, {4, 0});
  ExpectMask(sel, {"....#.", "......", "......", "......"});
  EXPECT_EQ(sel.Bounds(), QRect(4, 0, 1, 1));
}

// The polygons a selection keeps beside its mask, split at the breaks.
std::vector<std::vector<QPoint>> Polygons(const Selection& sel) {
  const std::vector<int32_t>& points = sel.PolygonPoints();
  std::vector<std::vector<QPoint>> out(points.empty() ? 0 : 1);
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    if (points[i] == Selection::kPolygonBreak && points[i + 1] == Selection::kPolygonBreak)
      out.emplace_back();
    else
      out.back().emplace_back(points[i], points[i + 1]);
  }
  EXPECT_EQ(points.size() % 2, 0u);
  return out;
}

std::string Describe(const std::vector<std::vector<QPoint>>& polygons) {
  std::string out;
  for (const auto& polygon : polygons) {
    out += "[";
    for (QPoint q : polygon) out += " (" + std::to_string(q.x()) + "," + std::to_string(q.y()) + ")";
    out += " ] ";
  }
  return out;
}

// Every change of the pixels keeps the polygons in step: shapes give their
// corners (held to the picture), what no shape describes gives the outlines
// of its pixels, and nothing selected gives no polygon.
TEST(SelectionPolygons, FollowEveryChangeOfTheMask) {
  using C = Selection::Combine;
  using P = std::vector<std::vector<QPoint>>;
  // Pixels written by a caller: a 3 x 2 block at (7, 6) and a lone pixel at (1, 8).
  auto written = [](Selection& s) {
    for (int y = 6; y <= 7; ++y) std::memset(s.Row(y) + 7, 255, 3);
    s.Row(8)[1] = 255;
    s.UpdateBounds();
  };
  struct Case {
    const char* name;
    std::function<void(Selection&)> change;  // on a 12 x 10 selection of the rectangle (2, 1)-(5, 4)
    P expected;
  };
  const P rect = {{{2, 1}, {2, 4}, {5, 4}, {5, 1}}};
  const Case cases[] = {
      {"a rectangle", [](Selection&) {}, rect},
      {"replaced, past every edge", [](Selection& s) { s.SetRect({30, 40}, {-3, -2}); },
       {{{0, 0}, {0, 9}, {11, 9}, {11, 0}}}},
      {"replaced by one outside the picture", [](Selection& s) { s.SetRect({20, 20}, {25, 25}); }, {}},
      {"one outside the picture added", [](Selection& s) { s.SetRect({20, 20}, {25, 25}, C::Add); }, rect},
      {"shapes added, in order",
       [](Selection& s) {
         s.SetPolygon(QPolygon({QPoint(7, 2), QPoint(7, 2), QPoint(10, 2), QPoint(20, 6), QPoint(7, 2)}), C::Add);
         s.SetRect({0, 8}, {1, 9}, C::Add);
       },
       {rect[0], {{7, 2}, {10, 2}, {11, 6}}, {{0, 8}, {0, 9}, {1, 9}, {1, 8}}}},
      {"a shape cut out: the outlines of what is left",
       [](Selection& s) { s.SetRect({3, 2}, {4, 3}, C::Subtract); },
       {{{2, 1}, {2, 4}, {5, 4}, {5, 1}}, {{2, 2}, {3, 1}, {4, 1}, {5, 2}, {5, 3}, {4, 4}, {3, 4}, {2, 3}}}},
      {"cut out whole", [](Selection& s) { s.SetRect({0, 0}, {11, 9}, C::Subtract); }, {}},
      {"pixels written: their outlines, in the order of their first pixels",
       [written](Selection& s) { s.Clear(), written(s); }, {{{7, 6}, {7, 7}, {9, 7}, {9, 6}}, {{1, 8}}}},
      {"a shape added after written pixels comes after their outlines",
       [written](Selection& s) { s.Clear(), written(s), s.SetRect({0, 0}, {1, 1}, C::Add); },
       {{{7, 6}, {7, 7}, {9, 7}, {9, 6}}, {{1, 8}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}}},
      {"another selection united after",
       [written](Selection& s) {
         Selection other(12, 10);
         written(other);
         EXPECT_TRUE(s.Unite(other));
         EXPECT_FALSE(s.Unite(Selection(12, 9))) << "another size";
       },
       {rect[0], {{7, 6}, {7, 7}, {9, 7}, {9, 6}}, {{1, 8}}}},
      {"inverted", [](Selection& s) { s.Invert(); },
       {{{0, 0}, {0, 9}, {11, 9}, {11, 0}}, {{1, 1}, {2, 0}, {5, 0}, {6, 1}, {6, 4}, {5, 5}, {2, 5}, {1, 4}}}},
      {"inverted twice", [](Selection& s) { s.Invert(), s.Invert(); }, rect},
      {"all selected", [](Selection& s) { s.SelectAll(); }, {{{0, 0}, {0, 9}, {11, 9}, {11, 0}}}},
      {"cleared", [](Selection& s) { s.Clear(); }, {}},
      {"a new size", [](Selection& s) { s.Reset(12, 10); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection sel(12, 10);
    sel.SetRect({5, 4}, {2, 1});
    c.change(sel);
    const P got = Polygons(sel);
    EXPECT_EQ(got, c.expected) << Describe(got);
    EXPECT_EQ(got.empty(), sel.IsEmpty());
    // Every point lies in the picture.
    for (const auto& polygon : got)
      for (QPoint q : polygon) EXPECT_TRUE(QRect(0, 0, 12, 10).contains(q)) << Describe(got);
  }
}

// What makes the tracing of outlines fail for the length of a test: a
// memory budget of `budget` bytes, or (0) every allocation of the trace.
struct FailedTraces {
  explicit FailedTraces(int64_t budget) {
    if (budget > 0)
      imagefile::SetMemoryBudgetForTesting(budget);
    else
      Selection::FailTracesForTesting(true);
  }
  ~FailedTraces() {
    imagefile::SetMemoryBudgetForTesting(0);
    Selection::FailTracesForTesting(false);
  }
};

// Outlines whose trace cannot be had, past the memory budget or for want
// of memory, are not there while it cannot, and stay due: pixels added
// meanwhile (a selection united, a shape added) join them, and once the
// memory is there the outlines are those of all the pixels.
TEST(SelectionPolygons, ATraceThatCannotBeHadStaysDue) {
  using P = std::vector<std::vector<QPoint>>;
  struct Case {
    const char* name;
    std::function<void(Selection&)> change;
    Rows expected;
  };
  const Case cases[] = {
      {"nothing more", [](Selection&) {}, {"......", ".##...", ".##...", "......", "......"}},
      {"another selection united",
       [](Selection& s) {
         Selection other(6, 5);
         other.SetRect({3, 3}, {4, 4});
         EXPECT_TRUE(s.Unite(other));
       },
       {"......", ".##...", ".##...", "...##.", "...##."}},
      {"a shape's selection united with written pixels",
       [](Selection& s) {
         s.SetRect({0, 4}, {1, 4});
         Selection other(6, 5);
         for (int y = 0; y <= 1; ++y) std::memset(other.Row(y) + 3, 255, 3);
         other.UpdateBounds();
         EXPECT_TRUE(s.Unite(other));
       },
       {"...###", "...###", "......", "......", "##...."}},
      {"a shape added",
       [](Selection& s) { s.SetRect({4, 0}, {5, 0}, Selection::Combine::Add); },
       {"....##", ".##...", ".##...", "......", "......"}},
  };
  for (int64_t budget : {int64_t(64), int64_t(0)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (budget ? ", past the budget" : ", no memory"));
      Selection sel(6, 5);
      // Written pixels, whose outlines are traced when asked for.
      for (int y = 1; y <= 2; ++y) std::memset(sel.Row(y) + 1, 255, 2);
      sel.UpdateBounds();
      {
        const FailedTraces failing(budget);
        EXPECT_FALSE(sel.TracePolygons());
        EXPECT_TRUE(sel.PolygonPoints().empty());
        c.change(sel);
        ExpectMask(sel, c.expected);
        EXPECT_EQ(sel.Bounds(), BoxOf(c.expected));
        EXPECT_FALSE(sel.TracePolygons()) << "still due";
      }
      EXPECT_TRUE(sel.TracePolygons());
      Selection same(6, 5);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) same.Row(y)[x] = c.expected[size_t(y)][size_t(x)] == '#' ? 255 : 0;
      same.UpdateBounds();
      const P got = Polygons(sel);
      EXPECT_EQ(got, Polygons(same)) << Describe(got);
      EXPECT_FALSE(got.empty());
    }
  }
}

// What the trace of outlines really holds stays within the least budget
// that lets it run, for the masks that give the tracer the most points and
// outlines; and a plain area is not refused for much more than it holds.
TEST(SelectionPolygons, ATraceHoldsNoMoreThanItsBudget) {
  struct Case {
    const char* name;
    std::function<uint8_t(int x, int y)> pixel;
    double mostOverPeak;  // the least budget over what the trace held
  };
  std::mt19937 random(7);
  std::vector<uint8_t> noise(size_t(80) * 60);
  for (uint8_t& v : noise) v = random() & 1 ? 255 : 0;
  const Case cases[] = {
      {"noise", [&](int x, int y) { return noise[size_t(y) * 80 + size_t(x)]; }, 1e9},
      {"checkerboard", [](int x, int y) { return uint8_t((x + y) % 2 ? 255 : 0); }, 1e9},
      {"lone pixels", [](int x, int y) { return uint8_t(x % 2 == 0 && y % 2 == 0 ? 255 : 0); }, 1e9},
      {"rows", [](int, int y) { return uint8_t(y % 2 ? 255 : 0); }, 1e9},
      {"an area with a hole",
       [](int x, int y) { return uint8_t(x >= 50 && x < 60 && y >= 30 && y < 40 ? 0 : 255); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection sel(80, 60);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) sel.Row(y)[x] = c.pixel(x, y);
    sel.UpdateBounds();
    // The least budget that lets the trace run: a refusal traces nothing.
    int64_t refused = 0, allowed = int64_t(1) << 23;
    while (allowed - refused > 1) {
      const int64_t middle = (refused + allowed) / 2;
      const FailedTraces budget(middle);
      (sel.TracePolygons() ? allowed : refused) = middle;
      ASSERT_EQ(sel.PolygonPoints().empty(), middle == refused);
      sel.UpdateBounds();
    }
    const FailedTraces budget(allowed);
    const HeapPeak heap;
    ASSERT_TRUE(sel.TracePolygons());
    EXPECT_LE(heap.Peak(), allowed);
    EXPECT_FALSE(sel.PolygonPoints().empty());
    EXPECT_LE(double(allowed) / double(heap.Peak()), c.mostOverPeak) << allowed;
  }
}

// The outline is a closed boundary: every segment is axis-parallel on pixel
// edges, and the total length is the perimeter of the selected pixels.
TEST(SelectionShapes, OutlineRunsAlongThePixelEdges) {
  struct Case {
    const char* name;
    Rows map;
    int perimeter;
    int segments;  // after merging runs
  };
  const Case cases[] = {
      {"one pixel", {"...", ".#.", "..."}, 4, 4},
      {"rectangle", {"....", ".##.", ".##.", "...."}, 8, 4},
      {"diagonal pair", {"#..", ".#.", "..."}, 8, 6},
      {"ring", {"###", "#.#", "###"}, 16, 8},
      {"whole picture", {"##", "##"}, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection sel(int(c.map[0].size()), int(c.map.size()));
    for (int y = 0; y < sel.Height(); ++y)
      for (int x = 0; x < sel.Width(); ++x) sel.Row(y)[x] = c.map[size_t(y)][size_t(x)] == '#' ? 255 : 0;
    sel.UpdateBounds();
    const std::vector<QLine> lines = sel.Outline();
    int length = 0;
    std::map<std::pair<int, int>, int> ends;  // every corner is met by an even number of ends
    for (const QLine& l : lines) {
      EXPECT_TRUE(l.x1() == l.x2() || l.y1() == l.y2());
      length += std::abs(l.x2() - l.x1()) + std::abs(l.y2() - l.y1());
      ++ends[{l.x1(), l.y1()}];
      ++ends[{l.x2(), l.y2()}];
    }
    EXPECT_EQ(length, c.perimeter);
    EXPECT_EQ(int(lines.size()), c.segments);
    for (const auto& [corner, n] : ends) EXPECT_EQ(n % 2, 0) << "corner " << corner.first << "," << corner.second;
  }
}

// ---- The magic wand ---------------------------------------------------------------

// A ring of A around a hole holding an island of A; a near-A pixel 'a' joined
// to an A at the right border; a lone A in the bottom-left corner.
const Rows kScene = {
    ".........",
    ".AAAAA..a",
    ".A...A..A",
    ".A.A.A...",
    ".A...A...",
    ".AAAAA...",
    ".........",
    "A........",
};

uint8_t ChannelOf(char c, int channel) {
  switch (c) {
    case 'A': return 100;
    case 'a': return channel == 2 ? 110 : 100;  // red off by 10
    default: return 200;
  }
}

std::unique_ptr<Plane> ScenePlane(const Rows& map, Plane::Kind kind) {
  auto plane = Plane::Create(int(map[0].size()), int(map.size()), kind);
  for (int y = 0; y < plane->Height(); ++y) {
    uint8_t* p = plane->PictureRow(y);
    for (int x = 0; x < plane->Width(); ++x) {
      const char c = map[size_t(y)][size_t(x)];
      if (kind == Plane::Rgb24)
        for (int ch = 0; ch < 3; ++ch) p[3 * x + ch] = ChannelOf(c, ch);
      else
        p[x] = ChannelOf(c, 2);
    }
  }
  return plane;
}

struct WandCase {
  const char* name;
  QPoint seed;
  int tolerance;
  MagicWandParams::Mode mode;
  bool maxFilter;
  Rows expected;
};

const WandCase kWandCases[] = {
    {"exclusive: the ring alone", {1, 1}, 15, MagicWandParams::Exclusive, false,
     {".........", ".#####...", ".#...#...", ".#...#...", ".#...#...", ".#####...", ".........", "........."}},
    {"inclusive: the ring with its hole and island", {1, 1}, 15, MagicWandParams::Inclusive, false,
     {".........", ".#####...", ".#####...", ".#####...", ".#####...", ".#####...", ".........", "........."}},
    {"global within 15: every A and the near A", {3, 3}, 15, MagicWandParams::Global, false,
     {".........", ".#####..#", ".#...#..#", ".#.#.#...", ".#...#...", ".#####...", ".........", "#........"}},
    {"global within 5: the near A left out", {3, 3}, 5, MagicWandParams::Global, false,
     {".........", ".#####...", ".#...#..#", ".#.#.#...", ".#...#...", ".#####...", ".........", "#........"}},
    {"exclusive within 15 joins the near A", {8, 2}, 15, MagicWandParams::Exclusive, false,
     {".........", "........#", "........#", ".........", ".........", ".........", ".........", "........."}},
    {"exclusive within 5 stops at the near A", {8, 2}, 5, MagicWandParams::Exclusive, false,
     {".........", ".........", "........#", ".........", ".........", ".........", ".........", "........."}},
    {"inclusive from the background: enclosed shapes taken in, border ones not", {0, 0}, 0,
     MagicWandParams::Inclusive, false,
     {"#########", "########.", "########.", "#########", "#########", "#########", "#########", ".########"}},
    {"exclusive from the background stops at the ring", {0, 0}, 0, MagicWandParams::Exclusive, false,
     {"#########", "#.....##.", "#.....##.", "#.....###", "#.....###", "#.....###", "#########", ".########"}},
    {"maximum filter widens the island by one", {3, 3}, 0, MagicWandParams::Exclusive, true,
     {".........", ".........", "..###....", "..###....", "..###....", ".........", ".........", "........."}},
};

TEST(MagicWand, ModesAndToleranceOnAColourPlane) {
  const auto plane = ScenePlane(kScene, Plane::Rgb24);
  for (const WandCase& c : kWandCases) {
    SCOPED_TRACE(c.name);
    MagicWandParams p;
    p.Tolerance = c.tolerance;
    p.WandMode = c.mode;
    p.MaxFilter = c.maxFilter;
    Selection sel;
    MagicWand(*plane, c.seed.x(), c.seed.y(), p, sel);
    ExpectMask(sel, c.expected);
    EXPECT_EQ(sel.Bounds(), BoxOf(c.expected));
  }
}

// On a level plane the one byte is compared; the near A differs by 10 there too.
TEST(MagicWand, ModesAndToleranceOnALevelPlane) {
  const auto plane = ScenePlane(kScene, Plane::Gray8);
  for (const WandCase& c : kWandCases) {
    SCOPED_TRACE(c.name);
    MagicWandParams p;
    p.Tolerance = c.tolerance;
    p.WandMode = c.mode;
    p.MaxFilter = c.maxFilter;
    Selection sel;
    MagicWand(*plane, c.seed.x(), c.seed.y(), p, sel);
    ExpectMask(sel, c.expected);
  }
}

TEST(MagicWand, ASeedOutsideThePlaneSelectsNothing) {
  const auto plane = ScenePlane(kScene, Plane::Rgb24);
  for (QPoint seed : {QPoint(-1, 0), QPoint(0, -1), QPoint(9, 0), QPoint(0, 8)}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed.x() << "," << seed.y());
    Selection sel;
    MagicWand(*plane, seed.x(), seed.y(), MagicWandParams{}, sel);
    EXPECT_EQ(sel.Width(), 9);
    EXPECT_EQ(sel.Height(), 8);
    EXPECT_TRUE(sel.IsEmpty());
  }
}

// A large flat area: the fill keeps its stack small and reaches every pixel.
TEST(MagicWand, FillsALargeAreaWithoutRecursion) {
  auto plane = Plane::Create(1500, 1000, Plane::Rgb24);
  plane->Fill(7);
  Selection sel;
  MagicWandParams p;
  p.WandMode = MagicWandParams::Exclusive;
  MagicWand(*plane, 700, 500, p, sel);
  EXPECT_EQ(sel.CountSelected(), int64_t(1500) * 1000);
  EXPECT_EQ(sel.Bounds(), QRect(0, 0, 1500, 1000));
}

// The wand by its definition, every pixel of the picture looked at: the
// similar pixels, the 4-connected part holding the seed, the holes of its
// box (one wider) that cannot reach that box's border, the 3x3 maximum.
Selection WandByDefinition(const Plane& image, int sx, int sy, const MagicWandParams& p) {
  const int w = image.Width(), h = image.Height(), n = image.BytesPerPixel();
  Selection out(w, h);
  if (sx < 0 || sy < 0 || sx >= w || sy >= h) return out;
  auto at = [&](int x, int y) { return image.PictureRow(y) + size_t(x) * size_t(n); };
  auto similar = [&](int x, int y) {
    for (int c = 0; c < (image.PlaneKind() == Plane::Rgb24 ? 3 : 1); ++c)
      if (std::abs(at(x, y)[c] - at(sx, sy)[c]) > p.Tolerance) return false;
    return true;
  };
  std::vector<uint8_t> in(size_t(w) * size_t(h), 0);
  auto cell = [&](int x, int y) -> uint8_t& { return in[size_t(y) * size_t(w) + size_t(x)]; };
  // Marks with `mark` what `open` lets through from the seeds, within a box.
  auto spread = [&](std::vector<QPoint> todo, auto open, uint8_t mark, QRect box) {
    while (!todo.empty()) {
      const QPoint q = todo.back();
      todo.pop_back();
      if (!box.contains(q) || cell(q.x(), q.y()) != 0 || !open(q.x(), q.y())) continue;
      cell(q.x(), q.y()) = mark;
      for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) todo.push_back(q + d);
    }
  };
  const QRect whole(0, 0, w, h);
  if (p.WandMode == MagicWandParams::Global) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) cell(x, y) = similar(x, y) ? 1 : 0;
  } else {
    spread({QPoint(sx, sy)}, similar, 1, whole);
    if (p.WandMode == MagicWandParams::Inclusive) {
      QRect box;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (cell(x, y)) box |= QRect(x, y, 1, 1);
      box = box.adjusted(-1, -1, 1, 1) & whole;
      std::vector<QPoint> border;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
          if (x == box.left() || x == box.right() || y == box.top() || y == box.bottom()) border.push_back({x, y});
      spread(border, [](int, int) { return true; }, 2, box);
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) cell(x, y) = cell(x, y) == 2 ? 0 : 1;
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool on = cell(x, y) == 1;
      for (int dy = -1; p.MaxFilter && dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          on = on || (whole.contains(x + dx, y + dy) && cell(x + dx, y + dy) == 1);
      out.Row(y)[x] = on ? 255 : 0;
    }
  out.UpdateBounds();
  return out;
}

// The wand looks only at the area it fills and clears a reused selection
// within its last bounds: on seeded pictures of blotches with noise, of
// several sizes and both kinds, from seeds at the corners, edges and inside,
// in every mode, it gives the bytes and bounds of its definition, into a
// fresh selection and into one that held every earlier case's result.
TEST(MagicWand, EqualsItsDefinitionOnNoisyPictures) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {7, 5}, {61, 43}, {160, 97}};
  std::mt19937 rng(17);
  Selection reused;
  int cases = 0;
  for (Plane::Kind kind : {Plane::Rgb24, Plane::Gray8})
    for (const Size& z : sizes) {
      auto plane = Plane::Create(z.w, z.h, kind);
      // Blotches of a few levels, 12 pixels across, with noise of 0..11.
      for (int y = 0; y < z.h; ++y)
        for (int x = 0; x < plane->Width() * plane->BytesPerPixel(); ++x) {
          const int px = x / plane->BytesPerPixel();
          const int blotch = ((px / 12) * 7 + (y / 9) * 3 + x % plane->BytesPerPixel()) % 4;
          plane->PictureRow(y)[x] = uint8_t(blotch * 40 + int(rng() % 12));
        }
      const QPoint seeds[] = {{0, 0}, {z.w - 1, 0}, {0, z.h - 1}, {z.w - 1, z.h - 1}, {z.w / 2, z.h / 3}, {z.w / 3, z.h - 1}};
      for (QPoint seed : seeds)
        for (int tolerance : {0, 11, 15, 45, 255})
          for (MagicWandParams::Mode mode : {MagicWandParams::Inclusive, MagicWandParams::Exclusive, MagicWandParams::Global})
            for (bool maxFilter : {false, true}) {
              SCOPED_TRACE(testing::Message() << (kind == Plane::Rgb24 ? "colour " : "level ") << z.w << "x" << z.h
                                              << " seed " << seed.x() << "," << seed.y() << " tolerance " << tolerance
                                              << " mode " << mode << (maxFilter ? " max filter" : ""));
              const MagicWandParams p{tolerance, mode, maxFilter};
              const Selection want = WandByDefinition(*plane, seed.x(), seed.y(), p);
              Selection fresh;
              MagicWand(*plane, seed.x(), seed.y(), p, fresh);
              MagicWand(*plane, seed.x(), seed.y(), p, reused);
              for (const Selection* got : {&fresh, &reused}) {
                ASSERT_EQ(got->Width(), z.w);
                ASSERT_EQ(got->Height(), z.h);
                EXPECT_EQ(got->Bounds(), want.Bounds());
                for (int y = 0; y < z.h; ++y)
                  ASSERT_EQ(std::memcmp(got->Row(y), want.Row(y), size_t(z.w)), 0) << "row " << y;
              }
              ++cases;
            }
    }
  EXPECT_EQ(cases, 2 * 4 * 6 * 5 * 3 * 2);
}

// ---- Selecting in the page view ------------------------------------------------------

// One step of a gesture on the view, at the centre of a picture pixel.
struct Step {
  enum Kind { Press, Move, Release, DoubleClick } kind;
  QPoint pixel;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  Qt::MouseButton button = Qt::LeftButton;
};

class SelectionViewTest : public testing::Test {
protected:
  void SetUp() override {
    plane_ = ScenePlane(kScene, Plane::Rgb24);
    view_.SetImage(plane_.get());
    view_.SetScrollBarsVisible(false);
    view_.resize(200, 120);
    view_.show();
    QApplication::processEvents();
    view_.SetZoom(400);  // several screen pixels per picture pixel
    view_.SetViewOrigin(0, 0);
  }

  void Send(const Step& s) {
    const QPointF c = view_.BitmapToScreen(QPointF(s.pixel) + QPointF(0.5, 0.5));
    const QPointF local(std::floor(c.x()), std::floor(c.y()));
    const QPointF global = view_.viewport()->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = s.button;
    Qt::MouseButtons held = s.button;
    switch (s.kind) {
      case Step::Press: type = QEvent::MouseButtonPress; break;
      case Step::DoubleClick: type = QEvent::MouseButtonDblClick; break;
      case Step::Release:
        type = QEvent::MouseButtonRelease;
        held = Qt::NoButton;
        break;
      case Step::Move: button = Qt::NoButton; break;
    }
    QMouseEvent event(type, local, global, button, held, s.modifiers);
    QApplication::sendEvent(view_.viewport(), &event);
  }
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) Send(s);
  }
  // A button-up move (hovering) at a pixel.
  void Hover(QPoint pixel) {
    const QPointF c = view_.BitmapToScreen(QPointF(pixel) + QPointF(0.5, 0.5));
    const QPointF local(std::floor(c.x()), std::floor(c.y()));
    QMouseEvent event(QEvent::MouseMove, local, view_.viewport()->mapToGlobal(local), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &event);
  }

  void ExpectSelection(const Selection& expected) {
    const Selection& got = view_.CurrentSelection();
    ASSERT_EQ(got.Width(), expected.Width());
    ASSERT_EQ(got.Height(), expected.Height());
    EXPECT_EQ(got.Bounds(), expected.Bounds());
    for (int y = 0; y < got.Height(); ++y)
      for (int x = 0; x < got.Width(); ++x)
        EXPECT_EQ(got.Contains(x, y), expected.Contains(x, y)) << "pixel (" << x << ", " << y << ")";
  }

  std::unique_ptr<Plane> plane_;
  PageView view_;
};

TEST_F(SelectionViewTest, GesturesOfEachToolGiveTheModelsShape) {
  using T = PageView::SelectionTool;
  struct Case {
    const char* name;
    T tool;
    std::vector<Step> steps;
    std::function<void(Selection&, const Plane&)> expected;  // applied to the selection before the gesture
  };
  const auto shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  const Case cases[] = {
      {"rectangle drag", T::Rectangle, {{Step::Press, {1, 2}}, {Step::Move, {4, 4}}, {Step::Move, {6, 5}}, {Step::Release, {6, 5}}},
       [](Selection& s, const Plane&) { s.SetRect({1, 2}, {6, 5}); }},
      {"rectangle drag up and left, released without a last move", T::Rectangle,
       {{Step::Press, {7, 6}}, {Step::Move, {5, 5}}, {Step::Release, {2, 1}}},
       [](Selection& s, const Plane&) { s.SetRect({7, 6}, {2, 1}); }},
      {"rectangle with Ctrl adds", T::Rectangle, {{Step::Press, {0, 7}, ctrl}, {Step::Release, {1, 7}, ctrl}},
       [](Selection& s, const Plane&) { s.SetRect({0, 7}, {1, 7}, Selection::Combine::Add); }},
      {"a click without a drag selects nothing", T::Rectangle, {{Step::Press, {3, 3}}, {Step::Release, {3, 3}}},
       [](Selection& s, const Plane&) { s.Clear(); }},
      {"ellipse with Shift is a circle", T::Ellipse, {{Step::Press, {1, 1}, shift}, {Step::Move, {8, 4}, shift}, {Step::Release, {8, 4}, shift}},
       [](Selection& s, const Plane&) { s.SetEllipse({1, 1}, {8, 8}); }},
      {"magic wand click", T::MagicWand, {{Step::Press, {2, 1}}, {Step::Release, {2, 1}}},
       [](Selection& s, const Plane& p) { MagicWand(p, 2, 1, MagicWandParams{}, s); }},
      {"magic wand with Ctrl adds the area", T::MagicWand, {{Step::Press, {0, 7}, ctrl}, {Step::Release, {0, 7}, ctrl}},
       [](Selection& s, const Plane&) { s.SetRect({0, 7}, {0, 7}, Selection::Combine::Add); }},
      {"polygon by clicks, closed by a double click", T::Polygon,
       {{Step::Press, {1, 1}}, {Step::Release, {1, 1}}, {Step::Press, {7, 1}}, {Step::Release, {7, 1}},
        {Step::Press, {7, 6}}, {Step::Release, {7, 6}}, {Step::DoubleClick, {7, 6}}, {Step::Release, {7, 6}}},
       [](Selection& s, const Plane&) { s.SetPolygon(QPolygon({QPoint(1, 1), QPoint(7, 1), QPoint(7, 6)})); }},
      {"polygon closed by a click on its first corner", T::Polygon,
       {{Step::Press, {0, 0}}, {Step::Release, {0, 0}}, {Step::Press, {5, 0}}, {Step::Release, {5, 0}},
        {Step::Press, {5, 5}}, {Step::Release, {5, 5}}, {Step::Press, {0, 0}}, {Step::Release, {0, 0}}},
       [](Selection& s, const Plane&) { s.SetPolygon(QPolygon({QPoint(0, 0), QPoint(5, 0), QPoint(5, 5)})); }},
      {"free-hand drag closes at release", T::Polygon,
       {{Step::Press, {1, 1}}, {Step::Move, {6, 1}}, {Step::Move, {6, 6}}, {Step::Release, {1, 6}}},
       [](Selection& s, const Plane&) { s.SetPolygon(QPolygon({QPoint(1, 1), QPoint(6, 1), QPoint(6, 6), QPoint(1, 6)})); }},
      {"no tool: the selection stays", T::None, {{Step::Press, {1, 1}}, {Step::Move, {5, 5}}, {Step::Release, {5, 5}}},
       [](Selection&, const Plane&) {}},
      {"the right button leaves the selection alone", T::Rectangle,
       {{Step::Press, {1, 1}, Qt::NoModifier, Qt::RightButton}, {Step::Release, {5, 5}, Qt::NoModifier, Qt::RightButton}},
       [](Selection&, const Plane&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.SetSelectionTool(c.tool);
    view_.SetSelectionRect({4, 6}, {5, 7});  // something selected before
    Selection expected = view_.CurrentSelection();
    c.expected(expected, *plane_);
    QSignalSpy downs(&view_, &PageView::mouseDown);
    QSignalSpy ups(&view_, &PageView::mouseUp);
    Run(c.steps);
    ExpectSelection(expected);
    // The owner still hears every press and release.
    int presses = 0, releases = 0;
    for (const Step& s : c.steps) {
      presses += s.kind == Step::Press || s.kind == Step::DoubleClick;
      releases += s.kind == Step::Release;
    }
    EXPECT_EQ(downs.count(), presses);
    EXPECT_EQ(ups.count(), releases);
  }
}

TEST_F(SelectionViewTest, TheOpenPolygonFollowsThePointerUntilClosed) {
  view_.SetSelectionTool(PageView::SelectionTool::Polygon);
  QSignalSpy changed(&view_, &PageView::selectionChanged);
  Run({{Step::Press, {1, 1}}, {Step::Release, {1, 1}}});
  Hover({6, 3});
  EXPECT_EQ(changed.count(), 0) << "nothing is selected before the polygon closes";
  EXPECT_FALSE(view_.HasSelection());
  // Changing the tool drops the open polygon.
  view_.SetSelectionTool(PageView::SelectionTool::Polygon);
  Run({{Step::Press, {2, 2}}, {Step::Release, {2, 2}}, {Step::DoubleClick, {2, 2}}, {Step::Release, {2, 2}}});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(view_.CurrentSelection().CountSelected(), 1);
  EXPECT_TRUE(view_.CurrentSelection().Contains(2, 2));
}

TEST_F(SelectionViewTest, CallsAndTheSizeOfThePicture) {
  QSignalSpy changed(&view_, &PageView::selectionChanged);
  view_.SelectAll();
  EXPECT_EQ(view_.CurrentSelection().CountSelected(), 72);
  EXPECT_EQ(view_.CurrentSelection().Bounds(), QRect(0, 0, 9, 8));
  view_.InvertSelection();
  EXPECT_FALSE(view_.HasSelection());
  view_.SetSelectionRect({2, 2}, {3, 3});
  EXPECT_EQ(changed.count(), 3);

  Selection other(5, 5);
  other.SelectAll();
  EXPECT_FALSE(view_.SetSelection(other)) << "a selection of another size is refused";
  EXPECT_EQ(view_.CurrentSelection().CountSelected(), 4);

  // Another plane of the same size keeps the selection; another size empties it.
  auto same = ScenePlane(kScene, Plane::Rgb24);
  view_.SetImage(same.get());
  EXPECT_EQ(view_.CurrentSelection().CountSelected(), 4);
  auto bigger = Plane::Create(12, 10, Plane::Rgb24);
  view_.SetImage(bigger.get());
  EXPECT_FALSE(view_.HasSelection());
  EXPECT_EQ(view_.CurrentSelection().Width(), 12);
  EXPECT_EQ(changed.count(), 4);
  view_.SetImage(plane_.get());
}

// The outline is drawn over the picture: pixels on the selection's edge
// change, those well inside and outside do not.
TEST_F(SelectionViewTest, TheOutlineIsDrawnOnTheSelectionsEdgeOnly) {
  const QImage before = view_.viewport()->grab().toImage();
  view_.SetSelectionRect({1, 1}, {6, 5});
  const QImage after = view_.viewport()->grab().toImage();
  auto screen = [this](double x, double y) {
    const QPointF p = view_.BitmapToScreen(QPointF(x, y));
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
  };
  int edgeChanged = 0;
  for (int x = 2; x < 6; ++x) edgeChanged += before.pixel(screen(x + 0.5, 1)) != after.pixel(screen(x + 0.5, 1));
  EXPECT_GT(edgeChanged, 0) << "the top edge shows";
  for (QPointF inner : {QPointF(3.5, 3.5), QPointF(8.5, 7.5), QPointF(0.5, 7.5)}) {
    const QPoint s = screen(inner.x(), inner.y());
    EXPECT_EQ(before.pixel(s), after.pixel(s)) << "picture point (" << inner.x() << ", " << inner.y() << ")";
  }
  view_.SelectNone();
  const QImage cleared = view_.viewport()->grab().toImage();
  EXPECT_EQ(cleared, before);
}

// The marker shows a place like a selection's outline, but selects nothing;
// it goes with ClearMarker or a picture of another size.
TEST_F(SelectionViewTest, TheMarkerIsOutlinedAndSelectsNothing) {
  view_.SetSelectionTool(PageView::SelectionTool::None);
  const QImage before = view_.viewport()->grab().toImage();
  QSignalSpy changed(&view_, &PageView::selectionChanged);
  view_.SetMarker({6, 5}, {1, 1});
  EXPECT_EQ(view_.Marker(), QRect(QPoint(1, 1), QPoint(6, 5)));
  EXPECT_FALSE(view_.HasSelection());
  EXPECT_EQ(changed.count(), 0);
  const QImage marked = view_.viewport()->grab().toImage();
  const QPointF edge = view_.BitmapToScreen(QPointF(3.5, 1));
  EXPECT_NE(before.pixel(int(std::floor(edge.x())), int(std::floor(edge.y()))),
            marked.pixel(int(std::floor(edge.x())), int(std::floor(edge.y()))));
  const QPointF inner = view_.BitmapToScreen(QPointF(3.5, 3.5));
  EXPECT_EQ(before.pixel(inner.toPoint()), marked.pixel(inner.toPoint()));

  view_.SetMarker({-3, 7}, {2, 20});  // clipped to the picture
  EXPECT_EQ(view_.Marker(), QRect(QPoint(0, 7), QPoint(2, 7)));
  view_.ClearMarker();
  EXPECT_TRUE(view_.Marker().isNull());
  EXPECT_EQ(view_.viewport()->grab().toImage(), before);

  view_.SetMarker({1, 1}, {2, 2});
  auto bigger = Plane::Create(12, 10, Plane::Rgb24);
  view_.SetImage(bigger.get());
  EXPECT_TRUE(view_.Marker().isNull());
  view_.SetImage(plane_.get());
}

}  // namespace
