// The noise action: the random strokes watched step by step through their
// drawing, the library noises against the layer's seeded generator, the
// blend-or-copy choice of the whole-image apply, the far ends of
// "Crossing over", and the noise under the brush.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "NoiseFixture.h"
#include "effects/Noise.h"

namespace {

// The program's generator with every draw it gave kept: the tests read the
// start points and the direction signs from it.
struct RecordingRand {
  RandSource source;
  std::vector<int64_t> draws;
  int64_t Mod(int64_t n) {
    draws.push_back(source.Mod(n));
    return draws.back();
  }
};

// Every draw at its largest: each step goes the whole range.
struct LargestRand {
  int64_t Mod(int64_t n) { return n > 0 ? n - 1 : 0; }
};

// What the strokes asked to draw, in the drawing rows they use.
struct Recorder {
  struct Event {
    char kind;  // 'S' start (column, plane row), 'P' point, 'L' line end, 'C' crossing (x, r, wx, wr)
    int a, b, c, d;
  };
  std::vector<Event> events;
  void Start(int c, int row) { events.push_back({'S', c, row, 0, 0}); }
  void Point(int x, int r) { events.push_back({'P', x, r, 0, 0}); }
  void Line(int x1, int r1, int x2, int r2) { events.push_back({'L', x1, r1, x2, r2}); }
  void Cross(int x, int r, int wx, int wr) { events.push_back({'C', x, r, wx, wr}); }
  int Count(char kind) const {
    return int(std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; }));
  }
};

const auto kNoProgress = [](int, int) { return false; };

noise::WalkSpec Walk(int type, int walk, int iterations, int range, bool leaves, bool decrease, int w, int h) {
  noise::WalkSpec s;
  s.Type = type;
  s.Walk = walk;
  s.Iterations = iterations;
  s.Range = range;
  s.LeavesOnly = leaves;
  s.RangeDecrease = decrease;
  s.MaxX = w - 1;
  s.MaxY = h - 1;
  return s;
}

// "Pixels", "Repeat", one iteration, range 1, step 1 on a whole 8 x 8 image:
// one stroke per pixel, each a single point at most one pixel from its start
// in each axis, the way the stroke's two signs point.
TEST(NoiseStrokes, PixelsOnAWholeImagePlaceOnePointNextToEachStart) {
  for (const uint32_t seed : {1u, 77u, 4096u}) {
    SCOPED_TRACE(seed);
    RecordingRand rand;
    rand.source.Seed(seed);
    Recorder rec;
    const noise::WalkSpec s = Walk(noise::ntPixels, noise::nwRepeat, 1, 1, false, false, 8, 8);
    noise::StrokeGrid(rand, s, 1, 0, 8, 0, 8, rec, kNoProgress);
    ASSERT_EQ(rec.Count('S'), 64);
    ASSERT_EQ(rec.Count('P'), 64);
    ASSERT_EQ(rand.draws.size(), 64u * 6);  // row, column, two signs, two steps
    for (int k = 0; k < 64; ++k) {
      const Recorder::Event start = rec.events[size_t(2 * k)], point = rec.events[size_t(2 * k + 1)];
      const int64_t* d = &rand.draws[size_t(6 * k)];
      const int a = int(d[2]) - 1, b = int(d[3]) - 1;  // the signs
      const int dr = point.b - (7 - start.b), dc = point.a - start.a;  // drawing rows run down
      SCOPED_TRACE(testing::Message() << "stroke " << k << " from " << start.a << "," << start.b << " signs " << a
                                      << "," << b << " step " << dc << "," << dr);
      EXPECT_LE(std::abs(dr), 1);
      EXPECT_LE(std::abs(dc), 1);
      EXPECT_TRUE(a < 0 ? dr <= 0 : dr >= 0);
      EXPECT_TRUE(b < 0 ? dc <= 0 : dc >= 0);
    }
  }
}

// What each walk draws, by settings: "Leaves only" draws a stroke's last
// step alone, so with "Repeat" (one step) and two iterations nothing; an
// empty band makes no stroke.
TEST(NoiseStrokes, WhatTheWalksDraw) {
  struct Case {
    const char* name;
    noise::WalkSpec spec;
    int y0, y1, x0, x1;
    int starts, points, lines, crossings;
  } const cases[] = {
      {"leaves only, repeat, 2 iterations: nothing", Walk(noise::ntPixels, noise::nwRepeat, 2, 3, true, false, 6, 5),
       0, 5, 0, 6, 30, 0, 0, 0},
      {"leaves only, tree, 4 iterations: the last step", Walk(noise::ntPixels, noise::nwTree, 4, 3, true, false, 6, 5),
       0, 5, 0, 6, 30, 30, 0, 0},
      {"propagate, 4 iterations: every step", Walk(noise::ntLines, noise::nwPropagate, 4, 2, false, false, 6, 5), 0,
       5, 0, 6, 30, 0, 120, 0},
      {"crossing over, repeat", Walk(noise::ntCrossing, noise::nwRepeat, 3, 2, false, false, 6, 5), 0, 5, 0, 6, 30, 0, 0,
       30},
      {"a band of no height", Walk(noise::ntPixels, noise::nwRepeat, 1, 1, false, false, 6, 5), 3, 3, 0, 6, 0, 0, 0, 0},
      {"a band of no width", Walk(noise::ntPixels, noise::nwRepeat, 1, 1, false, false, 6, 5), 0, 5, 4, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandSource rand;
    rand.Seed(5);
    Recorder rec;
    noise::StrokeGrid(rand, c.spec, 1, c.y0, c.y1, c.x0, c.x1, rec, kNoProgress);
    EXPECT_EQ(rec.Count('S'), c.starts);
    EXPECT_EQ(rec.Count('P'), c.points);
    EXPECT_EQ(rec.Count('L'), c.lines);
    EXPECT_EQ(rec.Count('C'), c.crossings);
  }
}

// A sink that can fetch ahead gets the same strokes from the same draws as
// one that cannot, and each place it is told to fetch is the start of the
// stroke kLookAhead later (or a place inside the band past the last).
TEST(NoiseStrokes, FetchingAheadKeepsTheDrawsAndNamesTheStartsToCome) {
  struct Ahead : Recorder {
    std::vector<std::pair<int, int>> fetched;
    void Prefetch(int c, int row) { fetched.emplace_back(c, row); }
  };
  struct Case {
    const char* name;
    noise::WalkSpec spec;
    int step, y0, y1, x0, x1;
  } const cases[] = {
      {"pixels, repeat", Walk(noise::ntPixels, noise::nwRepeat, 5, 1, false, false, 37, 23), 1, 0, 23, 0, 37},
      {"lines, tree, 4 iterations", Walk(noise::ntLines, noise::nwTree, 4, 3, false, true, 9, 11), 1, 0, 11, 0, 9},
      {"crossing, propagate, 3 iterations, step 2", Walk(noise::ntCrossing, noise::nwPropagate, 3, 2, true, false, 20, 7),
       2, 0, 7, 0, 20},
      {"pixels, propagate, no iterations, a band", Walk(noise::ntPixels, noise::nwPropagate, 0, 4, false, false, 30, 30),
       1, 5, 12, 3, 17},
      {"one pixel", Walk(noise::ntPixels, noise::nwRepeat, 1, 1, false, false, 1, 1), 1, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandSource plainRand, aheadRand;
    plainRand.Seed(99);
    aheadRand.Seed(99);
    Recorder plain;
    Ahead ahead;
    noise::StrokeGrid(plainRand, c.spec, c.step, c.y0, c.y1, c.x0, c.x1, plain, kNoProgress);
    noise::StrokeGrid(aheadRand, c.spec, c.step, c.y0, c.y1, c.x0, c.x1, ahead, kNoProgress);
    EXPECT_EQ(aheadRand.State, plainRand.State);
    ASSERT_EQ(ahead.events.size(), plain.events.size());
    for (size_t i = 0; i < plain.events.size(); ++i) {
      const Recorder::Event &p = plain.events[i], &a = ahead.events[i];
      EXPECT_TRUE(p.kind == a.kind && p.a == a.a && p.b == a.b && p.c == a.c && p.d == a.d) << "event " << i;
    }
    std::vector<std::pair<int, int>> starts;
    for (const Recorder::Event& e : plain.events)
      if (e.kind == 'S') starts.emplace_back(e.a, e.b);
    ASSERT_EQ(ahead.fetched.size(), starts.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      const auto [col, row] = ahead.fetched[k];
      if (k + noise::kLookAhead < starts.size()) {
        EXPECT_EQ(ahead.fetched[k], starts[k + noise::kLookAhead]) << "stroke " << k;
      } else {
        EXPECT_TRUE(col >= c.x0 && col < c.x1 && row >= c.y0 && row < c.y1) << "stroke " << k;
      }
    }
  }
}

// "Range decr.": each step's range is one less than the last's, never below
// 1. With every draw at its largest, a fan of steps from one point shows
// the ranges as the steps' lengths.
TEST(NoiseStrokes, RangeDecreaseFallsToOneAndStays) {
  LargestRand rand;
  Recorder rec;
  const noise::WalkSpec s = Walk(noise::ntPixels, noise::nwPropagate, 10, 5, false, true, 100, 100);
  noise::StrokeWalk(rand, s, 50, 50, 1, 1, rec);
  std::vector<int> steps;
  for (const Recorder::Event& e : rec.events) {
    EXPECT_EQ(e.a - 50, e.b - 50) << "both axes go the whole range";
    steps.push_back(e.a - 50);
  }
  EXPECT_EQ(steps, (std::vector<int>{5, 4, 3, 2, 1, 1, 1, 1, 1, 1}));
  // Without it the range stays.
  rec.events.clear();
  noise::StrokeWalk(rand, Walk(noise::ntPixels, noise::nwPropagate, 4, 5, false, false, 100, 100), 50, 50, 1, 1, rec);
  for (const Recorder::Event& e : rec.events) EXPECT_EQ(e.a - 50, 5);
}

// "Crossing over" wraps its end by one image side: a far end stays outside
// and is handed on as such, for the drawing to leave alone.
TEST(NoiseStrokes, CrossingOverWrapsEachEndOnce) {
  LargestRand rand;
  Recorder rec;
  // From (5, 5) on a 7 x 7 image, steps of 3 towards the far corner end at
  // (8, 8), wrapped by 6 to (2, 2); steps of 20 end at (25, -15), wrapped to
  // (19, -9): still outside.
  noise::StrokeWalk(rand, Walk(noise::ntCrossing, noise::nwRepeat, 1, 3, false, false, 7, 7), 5, 5, 1, 1, rec);
  noise::StrokeWalk(rand, Walk(noise::ntCrossing, noise::nwRepeat, 1, 20, false, false, 7, 7), 5, 5, -1, 1, rec);
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(std::vector<int>({rec.events[0].c, rec.events[0].d}), std::vector<int>({2, 2}));
  EXPECT_EQ(std::vector<int>({rec.events[1].c, rec.events[1].d}), std::vector<int>({19, -9}));
}

class NoiseTest : public NoiseActionTest {
protected:
  void NewPicture(int w, int h, unsigned seed = 3) {
    Picture(w, h, [seed](int x, int y, int c) { return int(PlaceHash(x, y, c, seed) % 200) + 28; });
  }

  // The picture with the library noise of the current settings added, from
  // the seed every prepare takes unless another is given.
  Img LibraryNoise(const Img& source, unsigned seed = 23) const {
    const NoiseSpecStru& s = form->NoiseSpec;
    IplNoiseParam p;
    if (s.NoiseType == noise::ntUniform)
      iplNoiseUniformInit(&p, seed, s.UniformLow, s.UniformHigh);
    else
      iplNoiseGaussianInit(&p, seed, s.GaussMean, s.GaussStDev);
    auto plane = Plane::Create(source.w, source.h, Plane::Rgb24);
    CopyInto(*plane, source);
    iplNoiseImage(plane->Ipl(), &p);
    return FromPlane(*plane);
  }
};

// Uniform and gaussian noise on the whole image: every apply gives the same
// pattern (the seed is fixed) and not the pattern of another seed; every
// change keeps to the asked range, and the changes have the asked mean and
// spread. The picture is mid-grey, so that no change is cut at 0 or 255.
TEST_F(NoiseTest, LibraryNoiseRepeatsItsPatternFromSeed23) {
  const struct {
    const char* name;
    int type, low, high, mean, stdev;
    double wantMean, wantStDev;
    int lowest, highest;
  } cases[] = {
      {"uniform -20..30", noise::ntUniform, -20, 30, 0, 1, 5.0, 14.4, -20, 30},
      {"gaussian mean 10, deviation 8", noise::ntGaussian, 0, 0, 10, 8, 10.0, 8.0, 10 - 6 * 8, 10 + 6 * 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture(64, 48, [](int x, int y, int ch) { return 120 + int(PlaceHash(x, y, ch, 5) % 16); });
    const Img source = FromPlane(Image());
    form->NoiseSpec.NoiseType = c.type;
    form->NoiseSpec.UniformLow = c.low, form->NoiseSpec.UniformHigh = c.high;
    form->NoiseSpec.GaussMean = c.mean, form->NoiseSpec.GaussStDev = c.stdev;
    form->NoiseAppClick();
    const Img first = FromPlane(Image());
    EXPECT_EQ(Differences(Backup(), first), "") << "committed";
    form->Undo();
    EXPECT_EQ(Differences(Image(), source), "");
    form->NoiseAppClick();
    EXPECT_EQ(Differences(Image(), first), "") << "the second apply gives the same pattern";

    double sum = 0, squares = 0;
    int lowest = 255, highest = -255, sameAsOtherSeed = 0;
    const Img other = LibraryNoise(source, 24);
    for (size_t i = 0; i < source.v.size(); ++i) {
      const int d = first.v[i] - source.v[i];
      sum += d, squares += double(d) * d;
      lowest = std::min(lowest, d), highest = std::max(highest, d);
      sameAsOtherSeed += first.v[i] == other.v[i];
    }
    const double n = double(source.v.size()), mean = sum / n, spread = std::sqrt(squares / n - mean * mean);
    EXPECT_GE(lowest, c.lowest);
    EXPECT_LE(highest, c.highest);
    EXPECT_NEAR(mean, c.wantMean, 1.0);
    EXPECT_NEAR(spread, c.wantStDev, 1.0);
    EXPECT_LT(sameAsOtherSeed, int(n / 4)) << "seed 24 gives another pattern";
  }
}

// The apply copies the noisy work image into the picture unless the
// channel dialog or the restriction asks for a blend.
TEST_F(NoiseTest, TheApplyCopiesOrBlendsByTheChannelSettings) {
  enum Want { Noise, Mix, NotNoise, Picture };
  struct Case {
    const char* name;
    int transparency;
    bool b, g, r;
    int vary, mutation, restriction, epsilon;
    Want want;
  } const cases[] = {
      {"nothing asked: the noise", 0, true, true, true, 0, 0, 0, 0, Noise},
      {"transparency 40: the mix", 40, true, true, true, 0, 0, 0, 0, Mix},
      {"green alone: the mix", 0, false, true, false, 0, 0, 0, 0, Mix},
      {"variation: not the noise as made", 0, true, true, true, 9, 0, 0, 0, NotNoise},
      {"mutation: not the noise as made", 0, true, true, true, 0, 50, 0, 0, NotNoise},
      {"a restriction that no pixel passes: the picture", 0, true, true, true, 0, 0, rmMaxAbove, 255, Picture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture(11, 8);
    const Img source = FromPlane(Image());
    form->NoiseSpec.NoiseType = noise::ntUniform;
    form->NoiseSpec.UniformLow = -60;
    form->NoiseSpec.UniformHigh = 60;
    const Img noisy = LibraryNoise(source);
    form->ChannelSpec = ChannelSpecStru{c.b, c.g, c.r, c.transparency, c.mutation, c.vary};
    form->RestrictSpec.RestrictionMode = c.restriction;
    form->RestrictSpec.Epsilon = c.epsilon;
    form->NoiseAppClick();
    const bool on[3] = {c.b, c.g, c.r};
    switch (c.want) {
      case Noise: EXPECT_EQ(Differences(Image(), noisy), ""); break;
      case Mix:
        EXPECT_EQ(Differences(Image(), Mixed(noisy, source, int64_t(c.transparency) * TBrevantForm::One / 100, on)),
                  "");
        break;
      case NotNoise: EXPECT_NE(Differences(Image(), noisy), ""); break;
      case Picture: EXPECT_EQ(Differences(Image(), source), ""); break;
    }
    EXPECT_EQ(Uncommitted(11, 8), "") << "the apply commits what it shows";
  }
}

// A range far beyond the picture sends most ends of "Crossing over" several
// sides away: nothing is read or drawn there (AddressSanitizer watches the
// reads). On a picture of one colour every crossing keeps that colour.
TEST_F(NoiseTest, CrossingOverFarBeyondThePictureReadsNothingOutside) {
  for (const int walk : {noise::nwRepeat, noise::nwPropagate, noise::nwTree}) {
    SCOPED_TRACE(walk);
    const uint8_t grey[3] = {90, 140, 200};
    OpenFilled(10, 10, grey);
    PlainSettings();
    form->EngineSpec.CurrentAction = amNoise;
    form->NoiseSpec.NoiseType = noise::ntCrossing;
    form->NoiseSpec.NoiseRange = 9999;
    form->NoiseSpec.NoiseIterations = 40;
    form->NoiseSpec.NoiseWalk = walk;
    SeedRand(11);
    form->NoiseAppClick();
    EXPECT_EQ(FirstDifferent(10, 10, grey), "");
  }
}

// The stroke noises on the whole image copy pixels of the picture: on a
// picture of two colours, only those two remain, and both do.
TEST_F(NoiseTest, StrokeNoisesMoveThePicturesOwnColours) {
  for (const int type : {noise::ntPixels, noise::ntLines}) {
    SCOPED_TRACE(type);
    NewPicture(20, 16);
    FillBytes(Image(), [](int x, int, int c) { return x < 10 ? 10 + c : 200 + c; });
    form->CommitImage();
    form->NoiseSpec.NoiseType = type;
    form->NoiseSpec.NoiseRange = 4;
    form->NoiseSpec.NoiseWalk = noise::nwTree;
    form->NoiseSpec.NoiseIterations = 3;
    SeedRand(9);
    form->NoiseAppClick();
    int left = 0, right = 0, moved = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        const uint8_t* p = Image().Row(y) + 3 * x;
        const bool dark = p[0] == 10 && p[1] == 11 && p[2] == 12, light = p[0] == 200 && p[1] == 201 && p[2] == 202;
        ASSERT_TRUE(dark || light) << x << "," << y;
        left += dark;
        right += light;
        moved += dark != (x < 10);
      }
    EXPECT_GT(moved, 0);
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
  }
}

// Under the brush each dab adds the noise in its own rectangle of the
// backup, and the stroke lays it where it covers: the uniform noise of the
// stroke differs from the picture there, and nothing changes outside.
TEST_F(NoiseTest, AStrokeAddsNoiseOnlyWhereItCovers) {
  for (const int type : {noise::ntUniform, noise::ntPixels, noise::ntLinear2D}) {
    SCOPED_TRACE(type);
    NewPicture(41, 30);
    const Img source = FromPlane(Image());
    form->NoiseSpec.NoiseType = type;
    form->NoiseSpec.NoiseRange = 3;
    form->NoiseSpec.NoiseScheme = noise::nsIntensity;
    form->BrushSpec = RoundBrush(5);
    StrokeAlongRow(amNoise, &TBrevantForm::PrepareNoise, 6, 34, 12, 2, 6);
    const Plane& mask = *form->CurrentDoc.MaskBmp;
    int covered = 0, changed = 0;
    std::string outside;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 41; ++x) {
        const bool same = std::equal(Image().Row(y) + 3 * x, Image().Row(y) + 3 * x + 3, &source.v[(size_t(y) * 41 + x) * 3],
                                     [](uint8_t a, int b) { return a == b; });
        if (mask.Row(y)[x] == 0 && !same && outside.empty()) outside = std::to_string(x) + "," + std::to_string(y);
        covered += mask.Row(y)[x] == 255;
        changed += mask.Row(y)[x] == 255 && !same;
      }
    EXPECT_EQ(outside, "");
    EXPECT_GT(covered, 100);
    EXPECT_GT(changed, covered / 2);
    EXPECT_EQ(Uncommitted(41, 30), "");
    EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, nullptr);
  }
}

}  // namespace
