// The rasteriser: the line engine's point sequence, the row order, colour
// bytes, clipping against row padding and the buffer's end, and the exact
// coverage of ellipses and rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/mgl/mgl.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// Walk points this at its local vector only for the length of one engine call; Record appends
// through it, because the engine's callback receives nothing but x and y.
Points* g_points = nullptr;
void Record(int x, int y) { g_points->emplace_back(x, y); }

// Runs the engine on whole-pixel ends.
Points Walk(int x1, int y1, int x2, int y2) {
  // The ends are scaled by 65536 into 16.16 fixed point, so a whole pixel 3 is passed as 196608
  // and comes back as point 3.
  Points pts;
  g_points = &pts;
  _MGL_lineEngine(x1 * 65536, y1 * 65536, x2 * 65536, y2 * 65536, Record);
  g_points = nullptr;
  return pts;
}

// Joins the points into text such as "(0,0)(1,1)", so a failed EXPECT_EQ prints both sequences
// side by side.
std::string Show(const Points& pts) {
  std::string s;
  for (auto [x, y] : pts) s += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  return s;
}

// A context over a buffer with row padding and a tail after the last row, all
// holding a sentinel, so that a write outside the context shows up.
struct Canvas {
  // Padding and tail bytes keep this value, and the pixel bytes are zeroed, so a changed sentinel
  // marks a write outside the context.
  static constexpr uint8_t kSentinel = 0xA5;
  static constexpr int kTail = 16;
  // rowBytes = width * bpp / 8 and stride = rowBytes + pad; for example, 13 pixels at 24 bits with
  // pad 1 give rowBytes 39 and stride 40.
  int w, h, bpp, rowBytes, stride;
  std::vector<uint8_t> mem;
  MGLDC* dc;

  // With pad 1 at 13 by 9 by 24 bits, mem holds 9 * 40 + 16 = 376 bytes, all sentinel until the
  // rows are cleared.
  Canvas(int width, int height, int bitsPerPixel, int pad = 3, const MGLPixelFormat* pf = nullptr)
      : w(width), h(height), bpp(bitsPerPixel), rowBytes(width * bitsPerPixel / 8),
        stride(rowBytes + pad), mem(size_t(stride) * height + kTail, kSentinel) {
    // Only each row's first rowBytes bytes are zeroed, so Set reads 0 as an undrawn pixel and the
    // padding keeps the sentinel.
    for (int y = 0; y < h; ++y) std::fill_n(&mem[size_t(y) * stride], rowBytes, uint8_t(0));
    MGLPixelFormat standard{0xFF, 16, 0xFF, 8, 0xFF, 0};
    // A 24-bit canvas with no format given gets `standard`; other depths pass null. The new
    // context is made current, so the free drawing calls draw into it.
    dc = _MGL_createCustomDC(w, h, bpp, pf ? pf : (bpp == 24 ? &standard : nullptr), stride, mem.data());
    _MGL_makeCurrentDC(dc);
  }
  // ContextsTest relies on this destroy leaving no current context when the destroyed context was
  // current.
  ~Canvas() { _MGL_destroyDC(dc); }

  // Byte address y * stride + x * (bpp / 8); at 24 bits this is the first of the pixel's three
  // bytes. There is no bounds check, so callers keep x and y inside the context.
  uint8_t* Px(int x, int y) { return &mem[size_t(y) * stride + size_t(x) * (bpp / 8)]; }
  // Only the first byte is read, so tests draw with colours whose first stored byte is nonzero
  // (0xFFFFFF, 0x808080, 255).
  bool Set(int x, int y) { return *Px(x, y) != 0; }

  ::testing::AssertionResult GuardsIntact() {
    for (int y = 0; y < h; ++y)
      for (int i = rowBytes; i < stride; ++i)
        if (mem[size_t(y) * stride + i] != kSentinel)
          return ::testing::AssertionFailure() << "padding byte " << i - rowBytes << " of row " << y << " written";
    for (int i = 0; i < kTail; ++i)
      if (mem[size_t(stride) * h + i] != kSentinel)
        return ::testing::AssertionFailure() << "byte " << i << " after the buffer written";
    return ::testing::AssertionSuccess();
  }

  // Every pixel set exactly where `inside` says; names the first wrong pixels.
  void ExpectCoverage(const std::function<bool(int, int)>& inside) {
    // Every mismatch is counted, but only the first five get their own failure message, so a badly
    // wrong shape does not flood the log.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Set(x, y) != inside(x, y) && ++wrong <= 5)
          ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << (Set(x, y) ? "set" : "clear");
    EXPECT_EQ(wrong, 0) << "wrong pixels in all";
  }
};

// The documented ellipse: a pixel belongs when its centre lies inside the
// ellipse with semi-axes rx + 1/2, ry + 1/2 around the centre pixel's centre.
bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
  using i128 = __int128;
  // 128-bit arithmetic because radii near 2^29 make a * a * b * b about 2^120. The test is (dx /
  // (a/2))^2 + (dy / (b/2))^2 <= 1 multiplied through: with rx = ry = 1, a = b = 3 and the corner
  // dx = dy = 1 gives 72 <= 81 (inside), while dx = 2, dy = 0 gives 144 > 81.
  const i128 dx = i128(x) - cx, dy = i128(y) - cy, a = 2 * i128(rx) + 1, b = 2 * i128(ry) + 1;
  return 4 * dx * dx * b * b + 4 * dy * dy * a * a <= a * a * b * b;
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
  Points expected;
};

TEST(MglLineEngine, PointSequences) {
  // In the "half" cases the ideal line passes exactly between two pixels: 0,0 to 2,1 is at y = 0.5
  // when x = 1, and the point taken is (1,1) in either direction.
  const LineCase cases[] = {
      {"horizontal", 0, 0, 10, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}}},
      {"steep, y rises by one", 0, 0, 3, 7, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {3, 6}, {3, 7}}},
      {"single point", 5, 5, 5, 5, {{5, 5}}},
      {"leftwards", 3, 2, 0, 2, {{3, 2}, {2, 2}, {1, 2}, {0, 2}}},
      {"diagonal down-left", 2, 2, -1, -1, {{2, 2}, {1, 1}, {0, 0}, {-1, -1}}},
      {"half: larger y wins", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
      {"half reversed: same point", 2, 1, 0, 0, {{2, 1}, {1, 1}, {0, 0}}},
      {"half falling: larger y wins", 0, 1, 2, 0, {{0, 1}, {1, 1}, {2, 0}}},
      {"half steep: larger x wins", 0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Show(Walk(c.x1, c.y1, c.x2, c.y2)), Show(c.expected));
  }
}

// Every line between points of a grid: one call per major step, ends
// included, each point within half a pixel of the ideal line, halves going to
// the larger minor coordinate, and the reversed line the same points reversed.
TEST(MglLineEngine, EveryLineOfAGrid) {
  // Every pair of ends in -4..4 squared, 6561 lines including the zero-length ones.
  for (int x1 = -4; x1 <= 4; ++x1)
    for (int y1 = -4; y1 <= 4; ++y1)
      for (int x2 = -4; x2 <= 4; ++x2)
        for (int y2 = -4; y2 <= 4; ++y2) {
          SCOPED_TRACE("(" + std::to_string(x1) + "," + std::to_string(y1) + ")->(" + std::to_string(x2) + "," +
                       std::to_string(y2) + ")");
          const Points pts = Walk(x1, y1, x2, y2);
          const int dx = x2 - x1, dy = y2 - y1;
          // On a tie (|dx| == |dy|) x counts as the major axis.
          const bool xMajor = std::abs(dx) >= std::abs(dy);
          const int a = std::max(std::abs(dx), std::abs(dy));
          // ASSERT ends this line's checks when the count is wrong, so pts[i] below stays in
          // range.
          ASSERT_EQ(int(pts.size()), a + 1);
          EXPECT_EQ(pts.front(), std::make_pair(x1, y1));
          EXPECT_EQ(pts.back(), std::make_pair(x2, y2));
          for (int i = 0; i <= a; ++i) {
            const auto [x, y] = pts[i];
            // Minor offset against the ideal, in units of 1 / (2a).
            const int major = xMajor ? x - x1 : y - y1, minor = xMajor ? y - y1 : x - x1;
            const int dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
            // A zero-length line has only its ends to check, which are already done above.
            if (a == 0) break;
            EXPECT_EQ(std::abs(major), i) << "point " << i;
            // This is 2 * dMajor times the point's minor distance from the ideal line. For 0,0 to
            // 2,1 the point (1,1) gives 2*1*2 - 2*1*1 = 2 = a, an exact half; (1,0) would give -2.
            const int err = 2 * minor * dMajor - 2 * dMinor * major;  // sign follows dMajor
            // The sign is flipped for a negative dMajor, so a positive value always means the
            // larger minor coordinate was chosen.
            const int errToward = dMajor > 0 ? err : -err;            // > 0: above the ideal
            // |errToward| <= a means the point lies within half a pixel of the ideal minor
            // position.
            EXPECT_LE(std::abs(errToward), a) << "point " << i << " off the line";
            if (std::abs(errToward) == a) {
              EXPECT_GT(errToward, 0) << "point " << i << ": half went to the smaller side";
            }
          }
          // The reversed walk, turned around, must equal the forward one, so halves are settled by
          // coordinate and not by the direction of travel.
          Points back = Walk(x2, y2, x1, y1);
          std::reverse(back.begin(), back.end());
          EXPECT_EQ(Show(back), Show(pts)) << "reversed line";
        }
}

// Each case draws a vertical line from (f, f) to (f, 3.0). For example, 0x18000 (1.5) becomes 2
// and 0x17FFF becomes 1; -0x8000 (-0.5) goes up to 0 and -0x8001 down to -1; INT_MAX rounds up to
// 32768.
TEST(MglLineEngine, FractionalEndsRoundHalfUp) {
  struct Case {
    int fixed, whole;
  } cases[] = {{0x18000, 2}, {0x17FFF, 1}, {0x10000, 1}, {0x7FFF, 0}, {0x8000, 1},
               {-0x8000, 0}, {-0x8001, -1}, {-0x18000, -1}, {-0x18001, -2}, {INT_MAX, 32768}, {INT_MIN, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE("16.16 value " + std::to_string(c.fixed));
    Points pts;
    g_points = &pts;
    _MGL_lineEngine(c.fixed, c.fixed, c.fixed, 0x30000, Record);
    g_points = nullptr;
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.front(), std::make_pair(c.whole, c.whole));
    EXPECT_EQ(pts.back(), std::make_pair(c.whole, 3));
  }
}

// A stroke's step gate as the brushes count it: Step 3 on a line of ten
// points draws at the 1st, 4th, 7th and 10th.
int g_step = 3, g_stepCounter = 0;
// StepGate records each dab as (index of the point seen, 0).
Points* g_dabs = nullptr;
int g_seen = 0;
// Trace with step 3 and the counter starting at 4: point 1 fails 3 >= 4, so it draws and resets
// the counter to 2; points 2 and 3 raise it to 3 and 4; point 4 draws again, and so on, giving 1,
// 4, 7 and 10.
void StepGate(int, int) {
  ++g_seen;
  if (g_step >= g_stepCounter) {
    ++g_stepCounter;
    return;
  }
  g_dabs->emplace_back(g_seen, 0);
  g_stepCounter = 2;
}

TEST(MglLineEngine, StepGateCountsEveryPoint) {
  Points dabs;
  g_dabs = &dabs;
  g_seen = 0;
  // Starting the counter above the step makes the first point draw.
  g_stepCounter = g_step + 1;
  // 0 to 9 on x gives ten points.
  _MGL_lineEngine(0, 0, 9 << 16, 0, StepGate);
  g_dabs = nullptr;
  EXPECT_EQ(Show(dabs), "(1,0)(4,0)(7,0)(10,0)");
}

// Brushes run lines from inside a line callback (hair lines): the engine must
// keep no state between calls.
Points* g_outer = nullptr;
int g_innerCalls = 0;
void Inner(int, int) { ++g_innerCalls; }
// Starts a whole second line for every outer point, so the engine runs again before the outer call
// returns.
void Outer(int x, int y) {
  g_outer->emplace_back(x, y);
  _MGL_lineEngine(0, 0, 5 << 16, 2 << 16, Inner);
}

TEST(MglLineEngine, NestedLinesAndUserPointer) {
  Points outer;
  g_outer = &outer;
  g_innerCalls = 0;
  _MGL_lineEngine(0, 0, 4 << 16, 1 << 16, Outer);
  g_outer = nullptr;
  // The outer points match a plain walk, so the nested lines did not disturb the outer one.
  EXPECT_EQ(Show(outer), Show(Walk(0, 0, 4, 1)));
  EXPECT_EQ(g_innerCalls, 5 * 6);

  Points viaUser;
  // The Ex form hands the pointer through to each call, so no global is needed; a lambda without
  // captures converts to the plain function pointer.
  _MGL_lineEngineEx(0, 0, 3 << 16, 7 << 16,
                    [](int x, int y, void* user) { static_cast<Points*>(user)->emplace_back(x, y); }, &viaUser);
  EXPECT_EQ(Show(viaUser), Show(Walk(0, 0, 3, 7)));
}

// The context's row r is memory row r; the planes are bottom-up, so the top
// picture row MaxY - 0 is the last row in memory.
TEST(MglPixels, RowsRunDownThroughMemory) {
  Canvas c(4, 3, 8);
  const int maxY = c.h - 1;
  _MGL_setColorCI(200);
  // Context row maxY is memory row maxY, the last one, so the byte lands at maxY * stride.
  _MGL_pixelCoord(0, maxY - 0);
  EXPECT_EQ(c.mem[size_t(maxY) * c.stride], 200);
  EXPECT_EQ(c.mem[0], 0) << "memory row 0 is the bottom of the picture";
  // The fast form, bracketed by begin and end, puts (3,0) at byte 3 of memory row 0.
  _MGL_beginPixel();
  _MGL_pixelCoordFast(3, 0);
  _MGL_endPixel();
  EXPECT_EQ(c.mem[3], 200);
}

TEST(MglPixels, TwentyFourBitColourIsStoredBlueGreenRed) {
  const MGLPixelFormat zero{};
  struct Case {
    const char* name;
    const MGLPixelFormat* pf;
    bool threeArgs;
  } cases[] = {{"planes' format, packed", nullptr, false},
               {"planes' format, components", nullptr, true},
               {"no format given", &zero, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Pad 2 on a 6 by 4 canvas; a null pf gets Canvas's `standard` format.
    Canvas c(6, 4, 24, 2, k.pf);
    if (k.threeArgs)
      _MGL_setColorRGB(0x11, 0x22, 0x33);
    else
      _MGL_setColorRGB(0x112233u);
    _MGL_pixelCoord(1, 1);
    // Right edge 6 equals the width, so row 2 is filled from x 2 to x 5, the last pixel of the
    // row.
    _MGL_fillRectCoord(2, 2, 6, 3);
    // Radius 0 fills the single pixel (1,3).
    _MGL_fillEllipseCoord(1, 3, 0, 0);
    for (auto [x, y] : Points{{1, 1}, {2, 2}, {5, 2}, {1, 3}}) {
      SCOPED_TRACE("pixel (" + std::to_string(x) + "," + std::to_string(y) + ")");
      const uint8_t* p = c.Px(x, y);
      // 0x112233 and the components 0x11, 0x22, 0x33 are both expected as bytes 33 22 11 in memory
      // order.
      EXPECT_EQ(p[0], 0x33);
      EXPECT_EQ(p[1], 0x22);
      EXPECT_EQ(p[2], 0x11);
    }
    EXPECT_EQ(*c.Px(0, 0), 0);
    EXPECT_TRUE(c.GuardsIntact());
  }
}

TEST(MglContexts, ColourBelongsToTheContextAndCallsNeedOne) {
  // Each colour is set while its own context is current; drawing in a afterwards uses 7, not the 9
  // set on b.
  Canvas a(4, 4, 8), b(4, 4, 8);
  _MGL_makeCurrentDC(a.dc);
  _MGL_setColorCI(7);
  _MGL_makeCurrentDC(b.dc);
  _MGL_setColorCI(9);
  _MGL_makeCurrentDC(a.dc);
  _MGL_pixelCoord(0, 0);
  EXPECT_EQ(*a.Px(0, 0), 7);
  EXPECT_EQ(*b.Px(0, 0), 0);

  {
    // Its constructor makes it current and its destructor destroys it; the checks below expect no
    // current context afterwards.
    Canvas gone(4, 4, 8);  // current while it lives, then destroyed
  }
  EXPECT_EQ(_MGL_getCurrentDC(), nullptr);
  // With no current context, these calls must change neither remaining canvas.
  _MGL_setColorCI(1);
  _MGL_fillRectCoord(0, 0, 4, 4);
  _MGL_fillEllipseCoord(1, 1, 1, 1);
  _MGL_pixelCoord(2, 2);
  EXPECT_EQ(*a.Px(2, 2), 0);
  EXPECT_EQ(*b.Px(2, 2), 0);
}

TEST(MglContexts, CreationRejectsWhatItCannotDrawInto) {
  uint8_t buf[64] = {};
  // Stride 8 is exactly 4 pixels of 2 bytes, so only the 16-bit depth itself is refused.
  EXPECT_EQ(_MGL_createCustomDC(4, 4, 16, nullptr, 8, buf), nullptr);
  // Four 24-bit pixels need 12 bytes per row.
  EXPECT_EQ(_MGL_createCustomDC(4, 4, 24, nullptr, 11, buf), nullptr) << "row shorter than its pixels";
  EXPECT_EQ(_MGL_createCustomDC(0, 4, 8, nullptr, 4, buf), nullptr);
  EXPECT_EQ(_MGL_createCustomDC(4, 4, 8, nullptr, 4, nullptr), nullptr);
  MGLDC* dc = _MGL_createCustomDC(4, 4, 8, nullptr, 4, buf);
  ASSERT_NE(dc, nullptr);
  _MGL_destroyDC(dc);
}

// Shapes partly or wholly outside the context: exactly the inside part drawn,
// padding and the bytes after the buffer untouched.
TEST(MglFills, ClipToTheContext) {
  struct Case {
    const char* name;
    std::function<void(int w, int h)> draw;
    std::function<bool(int x, int y, int w, int h)> inside;
  } cases[] = {
      {"ellipse centred at (-5,-5), radius 10", [](int, int) { _MGL_fillEllipseCoord(-5, -5, 10, 10); },
       [](int x, int y, int, int) { return InEllipse(x, y, -5, -5, 10, 10); }},
      {"ellipse over the right and bottom edges", [](int w, int h) { _MGL_fillEllipseCoord(w, h - 2, 6, 4); },
       [](int x, int y, int w, int h) { return InEllipse(x, y, w, h - 2, 6, 4); }},
      {"ellipse over the top edge", [](int, int) { _MGL_fillEllipseCoord(4, 2, 3, 6); },
       [](int x, int y, int, int) { return InEllipse(x, y, 4, 2, 3, 6); }},
      {"ellipse larger than the context", [](int w, int h) { _MGL_fillEllipseCoord(w / 2, h / 2, 400, 300); },
       [](int, int, int, int) { return true; }},
      {"edge of a huge ellipse", [](int, int) { _MGL_fillEllipseCoord(-1000000 + 6, 4, 1000000, 3000000); },
       [](int x, int y, int, int) { return InEllipse(x, y, -1000000 + 6, 4, 1000000, 3000000); }},
      {"edge of the largest ellipse", [](int, int) { _MGL_fillEllipseCoord(5, -(1 << 29) + 3, (1 << 29) - 1, (1 << 29) - 1); },
       [](int x, int y, int, int) { return InEllipse(x, y, 5, -(1 << 29) + 3, (1 << 29) - 1, (1 << 29) - 1); }},
      {"top rows of a huge ellipse", [](int, int h) { _MGL_fillEllipseCoord(6, h - 3 + 1000000, 900000, 1000000); },
       [](int x, int y, int, int h) { return InEllipse(x, y, 6, h - 3 + 1000000, 900000, 1000000); }},
      {"ellipse far away", [](int, int) { _MGL_fillEllipseCoord(INT_MAX, INT_MIN, 50, 50); },
       [](int, int, int, int) { return false; }},
      {"rect partly outside", [](int, int) { _MGL_fillRectCoord(-3, -2, 4, 3); },
       [](int x, int y, int, int) { return x < 4 && y < 3; }},
      {"rect over the far corner", [](int w, int h) { _MGL_fillRectCoord(w - 2, h - 3, w + 5, h + 5); },
       [](int x, int y, int w, int h) { return x >= w - 2 && y >= h - 3; }},
      {"rect of extreme coordinates", [](int, int) { _MGL_fillRectCoord(INT_MIN, INT_MIN, INT_MAX, INT_MAX); },
       [](int, int, int, int) { return true; }},
      {"pixels just outside",
       [](int w, int h) {
         // One pixel past each edge; (w, h-1) addresses the first padding byte of the last row.
         // The checked and fast forms are both tried.
         for (auto [x, y] : Points{{-1, 0}, {w, 0}, {0, -1}, {0, h}, {w, h - 1}}) {
           _MGL_pixelCoord(x, y);
           _MGL_pixelCoordFast(x, y);
         }
       },
       [](int, int, int, int) { return false; }},
  };
  for (int bpp : {8, 24})
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (bpp == 8 ? ", 8-bit" : ", 24-bit"));
      // 13 by 9, with pad 3 at 8 bits and pad 1 at 24, so both depths have padding to guard.
      Canvas c(13, 9, bpp, bpp == 8 ? 3 : 1);
      // 0xFFFFFF gives a nonzero first byte at either depth, as Set requires.
      _MGL_setColorRGB(0xFFFFFFu);
      k.draw(c.w, c.h);
      c.ExpectCoverage([&](int x, int y) { return k.inside(x, y, c.w, c.h); });
      EXPECT_TRUE(c.GuardsIntact());
    }
}

// One text line per memory row, row 0 first, with '#' for a set pixel.
std::string Picture(Canvas& c) {
  std::string s;
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) s += c.Set(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

// Radius 1 is a 3 by 3 square because the corner passes InEllipse (72 <= 81); at radius 2 the
// corner (2,2) gives 800 > 625 and stays clear, while (2,1) gives 500 and is set.
TEST(MglFills, SmallDiscs) {
  struct Case {
    int r;
    const char* picture;
  } cases[] = {
      {0, ".......\n.......\n.......\n...#...\n.......\n.......\n.......\n"},
      {1, ".......\n.......\n..###..\n..###..\n..###..\n.......\n.......\n"},
      {2, ".......\n..###..\n.#####.\n.#####.\n.#####.\n..###..\n.......\n"},
      {3, "..###..\n.#####.\n#######\n#######\n#######\n.#####.\n..###..\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("radius " + std::to_string(k.r));
    Canvas c(7, 7, 8);
    _MGL_setColorCI(255);
    _MGL_fillEllipseCoord(3, 3, k.r, k.r);
    EXPECT_EQ(Picture(c), k.picture);
  }
}

// Radius r covers 2r + 1 pixels across and down, mirror-symmetric, matching
// the documented test pixel for pixel; the box form draws the same ellipse.
TEST(MglFills, EllipseCoverageAndSymmetry) {
  // The list includes zero axes: {6,0} is a single row 13 pixels long.
  const std::pair<int, int> radii[] = {{0, 0}, {1, 1}, {4, 4},  {5, 5},  {16, 16}, {17, 17}, {7, 3},
                                       {3, 8}, {6, 0}, {0, 5}, {20, 1}, {30, 29}, {64, 64}};
  for (const auto& r : radii) {
    // Plain names: a lambda may not capture a structured binding.
    const int rx = r.first, ry = r.second;
    SCOPED_TRACE("radii " + std::to_string(rx) + ", " + std::to_string(ry));
    // Centre 66 on a 133-pixel canvas keeps the largest radius, 64, inside: 2 to 130.
    const int cx = 66, cy = 66;
    Canvas c(133, 133, 8);
    _MGL_setColorCI(255);
    _MGL_fillEllipseCoord(cx, cy, rx, ry);
    c.ExpectCoverage([&](int x, int y) { return InEllipse(x, y, cx, cy, rx, ry); });
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // The pixel mirrored about the centre pixel on each axis.
        const int mx = 2 * cx - x, my = 2 * cy - y;
        if (mx < 0 || mx >= c.w || my < 0 || my >= c.h) continue;
        if (c.Set(x, y) != c.Set(mx, y) || c.Set(x, y) != c.Set(x, my))
          ADD_FAILURE() << "pixel (" << x << "," << y << ") has no mirror";
      }
    int across = 0, down = 0;
    // The centre row must hold 2rx + 1 set pixels; rx = 7 covers x 59 to 73.
    for (int x = 0; x < c.w; ++x) across += c.Set(x, cy);
    for (int y = 0; y < c.h; ++y) down += c.Set(cx, y);
    EXPECT_EQ(across, 2 * rx + 1);
    EXPECT_EQ(down, 2 * ry + 1);

    Canvas box(133, 133, 8);
    _MGL_setColorCI(255);
    // Right and bottom are exclusive, so this box is 2rx + 1 by 2ry + 1 around the centre pixel;
    // the whole memory, padding included, must match.
    _MGL_fillEllipse(_MGL_defRect(cx - rx, cy - ry, cx + rx + 1, cy + ry + 1));
    EXPECT_EQ(box.mem, c.mem) << "box form differs";
  }
}

// An even-sided box has its centre between pixels: the ellipse still fills
// to every edge of the box, never past, and mirrors about that centre.
TEST(MglFills, EllipseInEvenBoxesTouchesEveryEdge) {
  // Widths 4, 10, 1, 12 and 6 and heights 4, 4, 10, 1 and 7 mix even and odd sides.
  const rect_t boxes[] = {{2, 3, 6, 7}, {1, 1, 11, 5}, {4, 0, 5, 10}, {0, 2, 12, 3}, {3, 3, 9, 10}};
  for (const auto& r : boxes) {
    SCOPED_TRACE("box " + std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) +
                 "," + std::to_string(r.bottom));
    Canvas c(14, 12, 8);
    _MGL_setColorCI(255);
    _MGL_fillEllipse(r);
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        if (!c.Set(x, y)) continue;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        // The mirror about the box centre: in box 2..6, x 2 pairs with 5 and 3 with 4.
        const int mx = r.left + r.right - 1 - x, my = r.top + r.bottom - 1 - y;
        if (!c.Set(mx, y) || !c.Set(x, my)) ADD_FAILURE() << "pixel (" << x << "," << y << ") has no mirror";
      }
    // The set pixels must reach exactly from left and top to right - 1 and bottom - 1.
    EXPECT_EQ(minX, r.left);
    EXPECT_EQ(maxX, r.right - 1);
    EXPECT_EQ(minY, r.top);
    EXPECT_EQ(maxY, r.bottom - 1);
  }
}

TEST(MglFills, RectanglesExcludeRightAndBottom) {
  struct Case {
    const char* name;
    int l, t, r, b;
  } cases[] = {{"square of side 3", 2, 1, 5, 4}, {"one pixel", 4, 4, 5, 5}, {"empty: right = left", 3, 1, 3, 5},
               {"empty: bottom = top", 1, 2, 6, 2}, {"inverted draws nothing", 5, 5, 2, 2}};
  for (int bpp : {8, 24})
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (bpp == 8 ? ", 8-bit" : ", 24-bit"));
      Canvas c(8, 7, bpp);
      _MGL_setColorRGB(0x808080u);
      _MGL_fillRectCoord(k.l, k.t, k.r, k.b);
      c.ExpectCoverage([&](int x, int y) { return x >= k.l && x < k.r && y >= k.t && y < k.b; });
      EXPECT_TRUE(c.GuardsIntact());
    }
}

TEST(MglFills, NegativeRadiiAndEmptyBoxesDrawNothing) {
  Canvas c(8, 8, 8);
  _MGL_setColorCI(255);
  // A negative radius on either axis, a box of zero width and an inverted box must all leave every
  // pixel clear.
  _MGL_fillEllipseCoord(4, 4, -1, 2);
  _MGL_fillEllipseCoord(4, 4, 2, -1);
  _MGL_fillEllipse(_MGL_defRect(3, 3, 3, 6));
  _MGL_fillEllipse(_MGL_defRect(6, 6, 2, 2));
  c.ExpectCoverage([](int, int) { return false; });
}

}  // namespace
