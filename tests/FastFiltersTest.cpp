// The fast filters on the whole image, through the selection and under the
// brush, checked against direct reference computations; the region
// machinery's pairing and frames; the tool form writing its group.
#include <QCheckBox>
#include <QListWidget>
#include <QSpinBox>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "PixelActionFixture.h"
#include "effects/FastFilters.h"
#include "forms/IplFilterForm.h"
#include "platform/view/PageView.h"

namespace {

// ---- The reference filters over a plain copy of the picture ----------------

// A picture with edges, flat patches and noise, so that every filter has
// something to do; the row padding is left as the plane made it.
void FillPattern(Plane& p, unsigned seed) {
  FillBytes(p, [seed](int x, int y, int c) {
    const unsigned k = PlaceHash(x, y, c, seed);
    const int flat = (x / 3 + y / 2 + c) % 3 == 0 ? 200 : 40;
    return (x + y) % 4 == 0 ? int(k & 255) : flat + int(k % 23);
  });
}

// The source beyond the image: wrapped, or the constant 0.
int Read(const Img& s, int x, int y, int c, bool wrap) {
  if (wrap) {
    x = ((x % s.w) + s.w) % s.w;
    y = ((y % s.h) + s.h) % s.h;
  } else if (x < 0 || y < 0 || x >= s.w || y >= s.h) {
    return 0;
  }
  return s.At(x, y, c);
}

// The neighbourhood of (x, memory row y) as the picture shows it: kernel row
// j lies j rows down the picture from its top row, which sits ay rows above
// the pixel, that is ay memory rows higher.
template <class Fn>
void Window(int x, int y, int kw, int kh, int ax, int ay, Fn fn) {
  for (int j = 0; j < kh; ++j)
    for (int i = 0; i < kw; ++i) fn(i, j, x - ax + i, y + ay - j);
}

struct FixedKernel {
  int size, shift;
  std::vector<int> k;  // top row first
};

FixedKernel CentreKernel(int size, int centre, int shift) {
  std::vector<int> k(size_t(size) * size, -1);
  k[k.size() / 2] = centre;
  return {size, shift, k};
}

FixedKernel Fixed(int filter) {
  switch (filter) {
    case 0: return {3, 0, {-1, 0, 1, -1, 0, 1, -1, 0, 1}};
    case 1: return {3, 0, {1, 1, 1, 0, 0, 0, -1, -1, -1}};
    case 2: return {3, 0, {-1, 0, 1, -2, 0, 2, -1, 0, 1}};
    case 3: return {3, 0, {1, 2, 1, 0, 0, 0, -1, -2, -1}};
    case 4: return CentreKernel(3, 8, 0);
    case 5: return CentreKernel(5, 24, 0);
    case 6: return {3, 4, {1, 2, 1, 2, 4, 2, 1, 2, 1}};
    case 7: {
      const int b[5] = {1, 4, 6, 4, 1};
      std::vector<int> k(25);
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) k[size_t(j) * 5 + i] = b[j] * b[i];
      return {5, 8, k};
    }
    case 8: return CentreKernel(3, 9, 0);
    case 9: return CentreKernel(5, 25, 0);
    default: return CentreKernel(3, 16, 3);
  }
}

// Repeated 3x3 minimum or maximum over the source extended by its border,
// so that a later pass sees what an earlier one made beyond the image.
Img Morph(const Img& s, bool wrap, const std::vector<bool>& maxPasses) {
  const int m = int(maxPasses.size()) + 1;
  Img e{s.w + 2 * m, s.h + 2 * m, {}};
  e.v.resize(size_t(e.w) * e.h * 3);
  for (int y = 0; y < e.h; ++y)
    for (int x = 0; x < e.w; ++x)
      for (int c = 0; c < 3; ++c) e.At(x, y, c) = Read(s, x - m, y - m, c, wrap);
  for (bool isMax : maxPasses) {
    Img n = e;
    for (int y = 0; y < e.h; ++y)
      for (int x = 0; x < e.w; ++x)
        for (int c = 0; c < 3; ++c) {
          int r = e.At(x, y, c);
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int v = e.At(std::clamp(x + dx, 0, e.w - 1), std::clamp(y + dy, 0, e.h - 1), c);
              r = isMax ? std::max(r, v) : std::min(r, v);
            }
          n.At(x, y, c) = r;
        }
    e = n;
  }
  Img out{s.w, s.h, std::vector<int>(s.v.size())};
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      for (int c = 0; c < 3; ++c) out.At(x, y, c) = e.At(x + m, y + m, c);
  return out;
}

struct FilterCase {
  const char* name;
  int filter, kw, kh, ax, ay, iterations;
  bool wrap;
};

// The whole image as the filter of the case turns it, read straight from
// the filter's definition.
Img Reference(const Img& s, const FilterCase& fc) {
  const fastfilters::Args a = fastfilters::ClampedArgs({fc.filter, fc.kw, fc.kh, fc.ax, fc.ay, fc.iterations, 0});
  const bool wrap = fc.wrap;
  if (fc.filter >= 15 && fc.filter <= 18) {
    const int n = a.Iterations;
    std::vector<bool> passes;
    const bool firstMax = fc.filter == 16 || fc.filter == 18;
    for (int i = 0; i < n; ++i) passes.push_back(firstMax);
    if (fc.filter >= 17)
      for (int i = 0; i < n; ++i) passes.push_back(!firstMax);
    return Morph(s, wrap, passes);
  }
  Img out{s.w, s.h, std::vector<int>(s.v.size())};
  std::vector<int> vals;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      if (fc.filter == 19) {
        // The window's pixel with the least summed city-block distance to
        // all others; the first of equals, column by column from the left,
        // each column from its lowest memory row.
        struct P {
          int col, row, c[3];
        };
        std::vector<P> win;
        Window(x, y, a.Width, a.Height, a.AnchorX, a.AnchorY, [&](int, int, int sx, int sy) {
          win.push_back({sx, sy, {Read(s, sx, sy, 0, wrap), Read(s, sx, sy, 1, wrap), Read(s, sx, sy, 2, wrap)}});
        });
        std::stable_sort(win.begin(), win.end(),
                         [](const P& p, const P& q) { return p.col != q.col ? p.col < q.col : p.row < q.row; });
        long best = -1;
        const P* pick = nullptr;
        for (const P& p : win) {
          long sum = 0;
          for (const P& q : win)
            sum += std::abs(p.c[0] - q.c[0]) + std::abs(p.c[1] - q.c[1]) + std::abs(p.c[2] - q.c[2]);
          if (best < 0 || sum < best) best = sum, pick = &p;
        }
        for (int c = 0; c < 3; ++c) out.At(x, y, c) = pick->c[c];
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        int r = 0;
        if (fc.filter <= 10) {
          const FixedKernel k = Fixed(fc.filter);
          long sum = 0;
          Window(x, y, k.size, k.size, k.size / 2, k.size / 2,
                 [&](int i, int j, int sx, int sy) { sum += k.k[size_t(j) * k.size + i] * Read(s, sx, sy, c, wrap); });
          r = int(std::clamp<long>(sum >> k.shift, 0, 255));  // the shift floors
        } else {
          vals.clear();
          Window(x, y, a.Width, a.Height, a.AnchorX, a.AnchorY,
                 [&](int, int, int sx, int sy) { vals.push_back(Read(s, sx, sy, c, wrap)); });
          std::sort(vals.begin(), vals.end());
          const int n = int(vals.size());
          switch (fc.filter) {
            case 11: r = (2 * std::accumulate(vals.begin(), vals.end(), 0) + n) / (2 * n); break;
            case 12: r = vals[size_t(n - 1) / 2]; break;  // the lower middle of an even count
            case 13: r = vals.back(); break;
            default: r = vals.front(); break;
          }
        }
        out.At(x, y, c) = r;
      }
    }
  return out;
}

class FastFiltersTest : public FilterActionTest {
protected:
  void SetUp() override {
    FilterActionTest::SetUp();
    form->EngineSpec.CurrentAction = amFilterB;
  }

  // A picture of an odd width, so that every row carries padding; the page
  // of the same size is used again, with its selection taken away.
  void NewPicture(int w, int h, unsigned seed = 7) {
    ReusePage(w, h);
    form->CurDoc->View->SelectNone();
    FillPattern(Image(), seed);
    form->CommitImage();
  }

  void Use(const FilterCase& c) {
    form->FilterBSpec = FilterBSpecStru{c.filter, c.kw, c.kh, c.ax, c.ay, c.iterations, c.wrap ? 1 : 0};
  }
};

const FilterCase kFilterCases[] = {
    {"Prewitt V", 0, 3, 3, 1, 1, 1, false},
    {"Prewitt V wrapped", 0, 3, 3, 1, 1, 1, true},
    {"Prewitt H", 1, 3, 3, 1, 1, 1, false},
    {"Sobel V", 2, 3, 3, 1, 1, 1, false},
    {"Sobel H wrapped", 3, 3, 3, 1, 1, 1, true},
    {"Laplace 3x3", 4, 3, 3, 1, 1, 1, false},
    {"Laplace 5x5", 5, 3, 3, 1, 1, 1, false},
    {"Laplace 5x5 wrapped", 5, 3, 3, 1, 1, 1, true},
    {"Gauss 3x3", 6, 3, 3, 1, 1, 1, false},
    {"Gauss 5x5", 7, 3, 3, 1, 1, 1, false},
    {"Gauss 5x5 wrapped", 7, 3, 3, 1, 1, 1, true},
    {"Highpass 3x3", 8, 3, 3, 1, 1, 1, false},
    {"Highpass 5x5", 9, 3, 3, 1, 1, 1, false},
    {"Sharpen 3x3", 10, 3, 3, 1, 1, 1, false},
    {"Sharpen 3x3 wrapped", 10, 3, 3, 1, 1, 1, true},
    {"Blur 3x3", 11, 3, 3, 1, 1, 1, false},
    {"Blur 5x3 anchored bottom left", 11, 5, 3, 0, 2, 1, false},
    {"Blur 3x5 wrapped", 11, 3, 5, 2, 0, 1, true},
    {"Median 3x3", 12, 3, 3, 1, 1, 1, false},
    {"Median 4x3, even count, anchored top right", 12, 4, 3, 3, 0, 1, false},
    {"Median 5x5 wrapped", 12, 5, 5, 2, 2, 1, true},
    {"Median of height 0 runs as one row", 12, 5, 0, 2, 0, 1, false},
    {"Maximum 3x5 anchored bottom right", 13, 3, 5, 2, 4, 1, false},
    {"Maximum 4x4 wrapped", 13, 4, 4, 1, 2, 1, true},
    {"Minimum 5x3", 14, 5, 3, 2, 1, 1, false},
    {"Minimum with anchors beyond the kernel", 14, 3, 3, 9, -4, 1, false},
    {"Erode once", 15, 3, 3, 1, 1, 1, false},
    {"Erode twice wrapped", 15, 3, 3, 1, 1, 2, true},
    {"Erode 0 times copies", 15, 3, 3, 1, 1, 0, false},
    {"Dilate twice", 16, 3, 3, 1, 1, 2, false},
    {"Open once", 17, 3, 3, 1, 1, 1, false},
    {"Open twice wrapped", 17, 3, 3, 1, 1, 2, true},
    {"Close twice", 18, 3, 3, 1, 1, 2, false},
    {"Close once wrapped", 18, 3, 3, 1, 1, 1, true},
    {"Color median 3x3", 19, 3, 3, 1, 1, 1, false},
    {"Color median 3x2 anchored", 19, 3, 2, 0, 1, 1, false},
    {"Color median 3x3 wrapped", 19, 3, 3, 1, 1, 1, true},
};

// The whole-image apply with no blending asked for leaves the filter's
// result in both the image and the backup, borders included.
TEST_F(FastFiltersTest, EachFilterOnTheWholeImageMatchesItsDefinition) {
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.name);
    NewPicture(9, 7);
    const Img source = FromPlane(Image());
    Use(c);
    form->IPLApplyClick();
    const Img want = Reference(source, c);
    EXPECT_EQ(Differences(Image(), want), "");
    EXPECT_EQ(Differences(Backup(), want), "");
    // The wrap was the apply's alone.
    EXPECT_EQ(form->CurrentDoc.ImageIpl->borderMode[0], IplBorder::Constant);
  }
}

TEST_F(FastFiltersTest, ColorMedianOfAnOlderLibraryCopiesTheImage) {
  NewPicture(9, 7);
  const Img source = FromPlane(Image());
  form->IplVersionSpec.Record.major = 2;
  form->IplVersionSpec.Record.minor = 4;
  Use({"", 19, 3, 3, 1, 1, 1, false});
  form->IPLApplyClick();
  EXPECT_EQ(Differences(Image(), source), "");
}

// Transparency, the channels of interest and the restriction switch the
// apply from copying the result to blending it into the picture.
TEST_F(FastFiltersTest, BlendSettingsMixTheResultIntoThePicture) {
  struct Case {
    const char* name;
    int transparency;
    bool b, g, r;
    int restriction;
  } const cases[] = {
      {"transparency 0: the result", 0, true, true, true, 0},
      {"transparency 100: the picture as it was", 100, true, true, true, 0},
      {"transparency 50: halfway", 50, true, true, true, 0},
      {"blue alone", 0, true, false, false, 0},
      {"red alone at 50", 50, false, false, true, 0},
  };
  const FilterCase filter{"Gauss 5x5", 7, 3, 3, 1, 1, 1, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture(9, 7);
    const Img source = FromPlane(Image());
    const Img result = Reference(source, filter);
    Use(filter);
    form->ChannelSpec = ChannelSpecStru{c.b, c.g, c.r, c.transparency, 0, 0};
    form->IPLApplyClick();
    const int64_t t = int64_t(c.transparency) * TBrevantForm::One / 100;
    const bool on[3] = {c.b, c.g, c.r};
    const Img want = Mixed(result, source, t, on);
    EXPECT_EQ(Differences(Image(), want), "");
    EXPECT_EQ(Differences(Backup(), want), "") << "the apply commits what it shows";
  }
}

// A selection confines the apply, and inside it the filter reads the real
// neighbours around the selection: the inside equals the whole-image result.
// Under the selection the source is the backup, whose border stays the
// constant 0, so "Wrap" changes nothing there.
TEST_F(FastFiltersTest, ASelectionTakesTheWholeImageResultInsideAndNothingOutside) {
  struct Case {
    const char* name;
    FilterCase filter;
    QPoint from, to;  // the selection, bitmap coordinates (y down)
  } const cases[] = {
      {"median inside", {"", 12, 5, 5, 2, 2, 1, false}, {4, 3}, {12, 9}},
      {"close inside", {"", 18, 3, 3, 1, 1, 2, false}, {2, 2}, {9, 8}},
      {"Sobel over the whole picture, wrap asked for", {"", 2, 3, 3, 1, 1, 1, true}, {0, 0}, {14, 10}},
      {"colour median at the right edge", {"", 19, 3, 3, 1, 1, 1, false}, {10, 0}, {14, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture(15, 11);
    const Img source = FromPlane(Image());
    FilterCase unwrapped = c.filter;
    unwrapped.wrap = false;
    const Img filtered = Reference(source, unwrapped);
    Use(c.filter);
    form->CurDoc->View->SetSelectionRect(c.from, c.to);
    ASSERT_TRUE(form->CurDoc->View->HasSelection());
    form->IPLApplyClick();
    Img want = source;
    for (int by = c.from.y(); by <= c.to.y(); ++by)
      for (int x = c.from.x(); x <= c.to.x(); ++x) {
        const int row = 10 - by;
        for (int ch = 0; ch < 3; ++ch) want.At(x, row, ch) = filtered.At(x, row, ch);
      }
    EXPECT_EQ(Differences(Image(), want), "");
    EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, nullptr) << "the region is detached after the apply";
  }
}

// Under the brush every dab filters its own rectangle of the backup, reading
// the neighbours around it: where the stroke covered a pixel fully it holds
// the whole-image result, so overlapping dabs leave no seams.
TEST_F(FastFiltersTest, AStrokeUnderTheBrushEqualsTheWholeImageResultWhereItCovers) {
  NewPicture(41, 30);
  const Img source = FromPlane(Image());
  const FilterCase filter{"median 5x5", 12, 5, 5, 2, 2, 1, false};
  const Img filtered = Reference(source, filter);
  Use(filter);
  ExpectStrokeLeaves(amFilterB, &TBrevantForm::PrepareIplFilter, filtered, source);
  EXPECT_FALSE(form->RegionActive);
  EXPECT_EQ(form->RegionImage, nullptr);
  EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, nullptr);
}

// An effect whose work memory cannot be had says so (not enough memory for
// the picture's size), takes no undo snapshot and commits nothing: the
// picture stays as it was. With the memory, the same apply changes the
// picture as one undo step, which undo takes back.
TEST_F(FastFiltersTest, WorkMemoryThatCannotBeHadIsReportedWithoutASnapshot) {
  enum class Road { WholeImage, Selection, Contour, Mask };
  auto dislocate = [](TBrevantForm& f) {
    f.EngineSpec.CurrentAction = amFilterA;
    f.LoadFilter3x3Preset(27);
    f.ImgFlt3Click();
  };
  struct Case {
    const char* name;
    Road road;
    std::function<void(TBrevantForm&)> apply;
  } const cases[] = {
      {"Dislocate on the whole image: its maps", Road::WholeImage, dislocate},
      {"Dislocate through a selection: its region image and maps", Road::Selection, dislocate},
      {"a fast filter through a selection: its region image", Road::Selection, [](TBrevantForm& f) { f.IPLApplyClick(); }},
      {"the 7x7 convolution through a selection", Road::Selection,
       [](TBrevantForm& f) {
         f.EngineSpec.CurrentAction = amConv;
         f.LoadConvolution7x7Preset(1);
         f.ImgFlt7Click();
       }},
      {"a fast filter inside the contour", Road::Contour, [](TBrevantForm& f) { f.AppContureClick(16); }},
      {"a fast filter through the mask", Road::Mask, [](TBrevantForm& f) { f.AppContureClick(17); }},
  };
  for (const Case& c : cases)
    for (const bool memory : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (memory ? ", with the memory" : ", memory short"));
      NewPicture(15, 11);
      form->ClearUndo(form->DocTable.CurrentSlot);
      const Img source = FromPlane(Image());
      form->EngineSpec.CurrentAction = amFilterB;
      form->PanelState.ApplyAllowed = true;
      Use({"median 3x3", 12, 3, 3, 1, 1, 1, false});
      DocumentStru& d = *form->CurDoc;
      switch (c.road) {
        case Road::WholeImage: break;
        case Road::Selection: d.View->SetSelectionRect({3, 2}, {11, 8}); break;
        case Road::Contour:
          d.ContourBmp = Plane::Create(d.Width, d.Height, Plane::Gray8);
          d.ContourBmp->Fill(255);
          form->CurrentDoc.ContourBmp = d.ContourBmp.get();
          form->CurrentDoc.ContourIpl = d.ContourBmp->Ipl();
          break;
        case Road::Mask:
          form->CurrentDoc.MaskBmp->Fill(255);
          d.WorkY1 = 0, d.WorkY2 = d.Height, d.WorkX1 = 0, d.WorkX2 = d.Width;
          break;
      }
      form->WorkImageLimit = memory ? SIZE_MAX : 0;
      const int undo = UndoCount();
      shown.clear();
      c.apply(*form);
      form->WorkImageLimit = SIZE_MAX;
      if (memory) {
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(UndoCount(), undo + 1);
        EXPECT_NE(Differences(Image(), source), "");
        form->Undo();
        EXPECT_EQ(Differences(Image(), source), "") << "the snapshot holds the picture from before";
      } else {
        // Said as what it is, not as a missing folder.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(15, 11).toStdString());
        EXPECT_EQ(UndoCount(), undo);
        EXPECT_EQ(Differences(Image(), source), "");
        EXPECT_EQ(Differences(Backup(), source), "");
      }
    }
}

// The contour and mask applies of an action whose routines are not there
// yet change nothing, and so take no undo slot either.
TEST_F(FastFiltersTest, AnApplyWithoutRoutinesTakesNoSnapshot) {
  NewPicture(15, 11);
  const Img source = FromPlane(Image());
  form->PanelState.ApplyAllowed = true;
  for (const ActionMode mode : {amOrna})
    for (const int tag : {16, 17}) {
      SCOPED_TRACE(testing::Message() << "action " << int(mode) << ", tag " << tag);
      form->EngineSpec.CurrentAction = mode;
      const int undo = UndoCount();
      form->AppContureClick(tag);
      EXPECT_EQ(UndoCount(), undo);
      EXPECT_EQ(Differences(Image(), source), "");
    }
}

// ---- The region machinery -----------------------------------------------------

struct RegionForm : TBrevantForm {
  std::vector<RoiStru> effects;
  bool sawRoi = false, sawImage = false, sawMaps = false;
  void Record(int y1, int y2, int x1, int x2) {
    effects.push_back({y1, y2, x1, x2});
    const IplROI* roi = CurrentDoc.BackupIpl->roi;
    sawRoi = roi && roi->x == x1 && roi->y == y1 && roi->width == x2 - x1 && roi->height == y2 - y1;
    sawImage = RegionImage && RegionImage->width == x2 - x1 && RegionImage->height == y2 - y1;
    sawMaps = RegionMapX && RegionMapY && RegionMapX->width == x2 - x1 && RegionMapY->height == y2 - y1;
  }
};
const TBrevantForm::RegionProc kRecordRegion = static_cast<TBrevantForm::RegionProc>(&RegionForm::Record);

class RegionMachineryTest : public FastFiltersTest {
protected:
  std::unique_ptr<TBrevantForm> MakeForm() override { return std::make_unique<RegionForm>(); }
  RegionForm& rf() { return static_cast<RegionForm&>(*form); }
};

TEST_F(RegionMachineryTest, EachRectangleGetsItsWorkImagesAndIsReleased) {
  struct Case {
    const char* name;
    bool effect, rgb, maps;
    ActionMode current;  // the action current when the rectangle is worked on
    RoiStru rect, clipped;
    bool runs;
  } const cases[] = {
      {"colour result", true, true, false, amFilterB, {3, 9, 2, 7}, {3, 9, 2, 7}, true},
      {"colour result and maps", true, true, true, amFilterB, {0, 4, 0, 20}, {0, 4, 0, 20}, true},
      {"no work images", true, false, false, amFilterB, {1, 2, 1, 2}, {1, 2, 1, 2}, true},
      {"clipped to the image", true, true, true, amFilterB, {-4, 3, 15, 40}, {0, 3, 15, 20}, true},
      {"wholly outside: empty", true, true, true, amFilterB, {20, 25, 0, 5}, {20, 20, 0, 5}, false},
      {"empty by its own bounds", true, true, false, amFilterB, {5, 5, 2, 8}, {5, 5, 2, 8}, false},
      {"another action is current", true, true, false, amConv, {3, 9, 2, 7}, {3, 9, 2, 7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPicture(20, 15);
    rf().effects.clear();
    form->EngineSpec.CurrentAction = amFilterB;
    form->PrepareAction();
    form->UseRegionEffect(kRecordRegion, c.rgb, c.maps);
    form->EngineSpec.CurrentAction = c.current;
    form->ApplyEffectInRoi(c.rect.y1, c.rect.y2, c.rect.x1, c.rect.x2);
    const bool empty = c.clipped.y1 >= c.clipped.y2 || c.clipped.x1 >= c.clipped.x2;
    ASSERT_NE(form->RegionRoi, nullptr);
    EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, form->RegionRoi) << "attached even when empty";
    EXPECT_EQ(form->RegionImage != nullptr, c.rgb && !empty);
    EXPECT_EQ(form->RegionMapX != nullptr, c.maps && !empty);
    ASSERT_EQ(rf().effects.size(), c.runs ? 1u : 0u);
    if (c.runs) {
      const RoiStru r = rf().effects[0];
      EXPECT_EQ(std::tie(r.y1, r.y2, r.x1, r.x2), std::tie(c.clipped.y1, c.clipped.y2, c.clipped.x1, c.clipped.x2));
      EXPECT_TRUE(rf().sawRoi);
      EXPECT_EQ(rf().sawImage, c.rgb);
      EXPECT_EQ(rf().sawMaps, c.maps);
    }
    form->EndEffectRoi();
    EXPECT_EQ(form->RegionRoi, nullptr);
    EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, nullptr);
    EXPECT_EQ(form->RegionImage, nullptr);
    EXPECT_EQ(form->RegionMapX, nullptr);
    EXPECT_EQ(form->RegionMapY, nullptr);
    EXPECT_FALSE(form->RegionActive);
  }
}

TEST_F(RegionMachineryTest, WithoutARegionEffectNothingIsAttachedOrRun) {
  NewPicture(20, 15);
  form->UseRegionEffect(kRecordRegion, true, true);
  form->PrepareAction();  // every prepare turns the machinery off first
  form->ApplyEffectInRoi(0, 10, 0, 10);
  EXPECT_EQ(form->RegionRoi, nullptr);
  EXPECT_EQ(form->RegionImage, nullptr);
  EXPECT_TRUE(rf().effects.empty());
  form->EndEffectRoi();
}

// A second begin without its end (no caller does this) releases the first
// rectangle's images rather than leaking them.
TEST_F(RegionMachineryTest, ASecondBeginReleasesTheFirstRectangle) {
  NewPicture(20, 15);
  form->PrepareAction();
  form->UseRegionEffect(kRecordRegion, true, true);
  form->ApplyEffectInRoi(0, 5, 0, 5);
  form->ApplyEffectInRoi(2, 10, 3, 12);
  ASSERT_NE(form->RegionImage, nullptr);
  EXPECT_EQ(form->RegionImage->width, 9);
  EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, form->RegionRoi);
  form->EndEffectRoi();
  EXPECT_EQ(form->RegionImage, nullptr);
}

// The result image is read in memory rows from the rectangle's corner: the
// pixel at plane row y1 + r, column x1 + c takes the image's row r, column c.
TEST_F(RegionMachineryTest, TheResultPixelComesFromTheSamePlaceInTheRegionImage) {
  NewPicture(20, 15);
  form->PrepareIplFilter();
  form->CurrentDoc.StrokeBmp->Fill(255);
  form->CurrentDoc.MaskBmp->Fill(0);
  form->PanelState.RegionRgbImage = true;
  form->RegionEffectProc = nullptr;  // the test writes the result image itself
  const int y1 = 4, y2 = 9, x1 = 6, x2 = 13;
  form->ApplyEffectInRoi(y1, y2, x1, x2);
  ASSERT_NE(form->RegionImage, nullptr);
  IplImage* img = form->RegionImage;
  for (int r = 0; r < img->height; ++r)
    for (int c = 0; c < img->width; ++c) {
      uint8_t* p = img->imageData + r * img->widthStep + 3 * c;
      p[0] = uint8_t(10 * r);
      p[1] = uint8_t(c);
      p[2] = uint8_t(200 + c + r);
    }
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) {
      form->Stroke.CurY = y;
      form->Stroke.CurX = x;
      form->Stroke.ImagePix = Image().Row(y) + 3 * x;
      form->Stroke.BackupPix = Backup().Row(y) + 3 * x;
      form->Stroke.StrokePix = form->CurrentDoc.StrokeBmp->Row(y) + x;
      form->Stroke.MaskPix = form->CurrentDoc.MaskBmp->Row(y) + x;
      form->RoiResultPixel();
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", row " << y);
      const uint8_t* p = Image().Row(y) + 3 * x;
      EXPECT_EQ(p[0], 10 * (y - y1));
      EXPECT_EQ(p[1], x - x1);
      EXPECT_EQ(p[2], 200 + (x - x1) + (y - y1));
      EXPECT_EQ(form->CurrentDoc.MaskBmp->Row(y)[x], 255);
    }
  form->EndEffectRoi();
}

TEST(FastFilterArgs, KernelsAndAnchorsAreClampedBeforeTheyReachTheLayer) {
  struct Case {
    FilterBSpecStru spec;
    fastfilters::Args want;
  } const cases[] = {
      {{0, 3, 3, 1, 1, 1, 0}, {3, 3, 1, 1, 1}},
      {{0, 7, 0, 3, 0, 0, 0}, {7, 1, 3, 0, 0}},        // height 0 runs as one row
      {{0, 4, 5, 9, -2, 16, 0}, {4, 5, 3, 0, 15}},     // anchors into the kernel
      {{0, -3, 99, 0, 50, -1, 0}, {1, 15, 0, 14, 0}},  // a damaged settings file
  };
  for (const Case& c : cases) {
    const fastfilters::Args a = fastfilters::ClampedArgs(c.spec);
    SCOPED_TRACE(testing::Message() << "kernel " << c.spec.KernelWidth << "x" << c.spec.KernelHeight << " anchor "
                                    << c.spec.AnchorX << "," << c.spec.AnchorY);
    EXPECT_EQ(std::tie(a.Width, a.Height, a.AnchorX, a.AnchorY, a.Iterations),
              std::tie(c.want.Width, c.want.Height, c.want.AnchorX, c.want.AnchorY, c.want.Iterations));
  }
}

// ---- The tool form --------------------------------------------------------------

class IplFilterFormTest : public ToolFormTest<TMenuFilterB> {
protected:
  static std::tuple<int, int, int, int, int, int, int> Fields(const FilterBSpecStru& s) {
    return {s.FilterIndex, s.KernelWidth, s.KernelHeight, s.AnchorX, s.AnchorY, s.Iterations, s.WrapBorder};
  }
};

TEST_F(IplFilterFormTest, TheListHoldsTheTwentyFilters) {
  ExpectListItems(Make()->FilterB_LB1, 20,
                  {{0, "Prewitt 3x3V"}, {10, "Sharpen 3x3"}, {11, "Blur"}, {19, "Color Median"}});
}

TEST_F(IplFilterFormTest, AMadeFormShowsTheGroupAndWritesNothingBack) {
  const FilterBSpecStru cases[] = {
      {0, 3, 3, 1, 1, 1, 0},
      {12, 7, 5, 6, 0, 4, 1},
      {19, 15, 0, 2, 0, 15, 0},
  };
  for (const FilterBSpecStru& spec : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << spec.FilterIndex << " kernel " << spec.KernelWidth << "x"
                                    << spec.KernelHeight);
    form->FilterBSpec = spec;
    auto f = Make();
    EXPECT_EQ(Fields(form->FilterBSpec), Fields(spec));
    EXPECT_EQ(f->FilterB_LB1->currentRow(), spec.FilterIndex);
    EXPECT_EQ(f->FilterB_ed1->value(), spec.KernelWidth);
    EXPECT_EQ(f->FilterB_ed2->value(), spec.KernelHeight);
    EXPECT_EQ(f->FilterB_ed3->value(), spec.AnchorX);
    EXPECT_EQ(f->FilterB_ed4->value(), spec.AnchorY);
    EXPECT_EQ(f->FilterB_ed5->value(), spec.Iterations);
    EXPECT_EQ(f->FilterB_chk1->isChecked(), spec.WrapBorder != 0);
  }
}

// A new kernel side limits its anchor to the side and moves it to the
// middle (the integer half of side - 1), and the group follows.
TEST_F(IplFilterFormTest, ASideSetsItsAnchorsLimitAndMiddle) {
  struct Case {
    bool height;
    int side, limit, anchor;
  } const cases[] = {
      {false, 7, 6, 3}, {false, 4, 3, 1}, {false, 15, 14, 7}, {true, 5, 4, 2}, {true, 2, 1, 0}, {true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.height ? "height " : "width ") << c.side);
    form->FilterBSpec = FilterBSpecStru{0, 3, 3, 1, 1, 1, 0};
    auto f = Make();
    (c.height ? f->FilterB_ed2 : f->FilterB_ed1)->setValue(c.side);
    QSpinBox* anchor = c.height ? f->FilterB_ed4 : f->FilterB_ed3;
    EXPECT_EQ(anchor->maximum(), c.limit);
    EXPECT_EQ(anchor->value(), c.anchor);
    const FilterBSpecStru& s = form->FilterBSpec;
    EXPECT_EQ(c.height ? s.KernelHeight : s.KernelWidth, c.side);
    EXPECT_EQ(c.height ? s.AnchorY : s.AnchorX, c.anchor);
  }
}

TEST_F(IplFilterFormTest, EachControlWritesItsField) {
  form->FilterBSpec = FilterBSpecStru{0, 9, 9, 4, 4, 1, 0};
  auto f = Make();
  f->FilterB_LB1->setCurrentRow(13);
  f->FilterB_ed3->setValue(8);
  f->FilterB_ed4->setValue(2);
  f->FilterB_ed5->setValue(6);
  f->FilterB_chk1->setChecked(true);
  EXPECT_EQ(Fields(form->FilterBSpec), Fields(FilterBSpecStru{13, 9, 9, 8, 2, 6, 1}));
  f->FilterB_chk1->setChecked(false);
  EXPECT_EQ(form->FilterBSpec.WrapBorder, 0);
  EXPECT_EQ(CountShown(msgIplVersion), 0);
}

// With a library older than the colour median, every click in the list
// says so, whatever item it chose, and the choice is stored all the same.
TEST_F(IplFilterFormTest, AnOlderLibraryIsReportedAtEveryListClick) {
  form->IplVersionSpec.Record.major = 2;
  form->IplVersionSpec.Record.minor = 4;
  auto f = Make();
  f->FilterB_LB1->setCurrentRow(4);
  f->FilterB_LB1->setCurrentRow(19);
  EXPECT_EQ(CountShown(msgIplVersion), 2);
  EXPECT_EQ(form->FilterBSpec.FilterIndex, 19);
}

}  // namespace
