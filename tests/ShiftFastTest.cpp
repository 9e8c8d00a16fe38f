// Pixel shifting's whole-image pass by rows in parallel against the pass on
// one thread: the same bytes and the same state left behind, for every paint
// mode the shift offers, the fixed shift and both neighbour searches.
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "effects/ExactCorrelate.h"
#include "painting/Pixellib.h"

namespace {

// What one pass leaves: the picture and every member it writes.
struct Outcome {
  std::vector<uint8_t> image;
  int curX = 0, curY = 0;
  ColorStru work;
  std::array<int32_t, 9> offsets{};
  uint64_t rand = 0;
};

// Restores the engine's choice even when an assertion leaves the case early.
struct GeneralOnly {
  explicit GeneralOnly(bool on) { exactcorr::Disabled = on; }
  ~GeneralOnly() { exactcorr::Disabled = false; }
};

struct Offset {
  const char* name;
  int dx, dy;
  bool lowest;  // with a zero shift: the least similar neighbour
};

// Settings besides the paint mode and the shift.
struct Settings {
  const char* name;
  bool b, g, r;
  ColorStru low, high;
  bool complement;
  int bitShift;
  float bump;
  int vary, mutation, restrict;
};

class ShiftFastTest : public ShellTest {
protected:
  // A picture of noise, or of three levels so that the neighbour search
  // meets equal distances and keeps the first.
  void OpenPicture(int w, int h, bool fewLevels) {
    form->CloseAllPages();
    NewBlank(w, h);
    std::mt19937 rng(uint32_t(w * 131 + h * 7 + fewLevels));
    const uint8_t levels[3] = {0, 17, 255};
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < h; ++r) {
      uint8_t* p = img.Row(r);
      for (int i = 0; i < 3 * w; ++i) p[i] = fewLevels ? levels[rng() % 3] : uint8_t(rng());
    }
    form->CommitImage();
    pristine.assign(img.Bits(), img.Bits() + img.ByteSize());
  }

  Outcome Run(bool general) {
    Plane& img = *form->CurrentDoc.ImageBmp;
    std::memcpy(img.Bits(), pristine.data(), pristine.size());
    form->Stroke.CurX = form->Stroke.CurY = -7;
    form->NeighbourOffsets.fill(-1);
    SeedRand(7);
    {
      GeneralOnly seam(general);
      form->ShiftWholeImage();
    }
    Outcome o;
    o.image.assign(img.Bits(), img.Bits() + img.ByteSize());
    o.curX = form->Stroke.CurX;
    o.curY = form->Stroke.CurY;
    o.work = form->WorkColor;
    o.offsets = form->NeighbourOffsets;
    o.rand = ProgramRand().State;
    return o;
  }

  // "" when both passes agree, else the first thing that differs.
  std::string Difference(const Outcome& want, const Outcome& got) const {
    const int stride = form->CurrentDoc.ImageBmp->Stride();
    for (size_t i = 0; i < want.image.size(); ++i)
      if (want.image[i] != got.image[i]) {
        const int r = int(i / size_t(stride)), x = int(i % size_t(stride)) / 3;
        return "plane row " + std::to_string(r) + ", pixel " + std::to_string(x) + ", channel " +
               std::to_string(i % size_t(stride) % 3) + ": general " + std::to_string(want.image[i]) + ", rows " +
               std::to_string(got.image[i]);
      }
    if (want.curX != got.curX || want.curY != got.curY)
      return "last pixel: general " + std::to_string(want.curX) + "," + std::to_string(want.curY) + ", rows " +
             std::to_string(got.curX) + "," + std::to_string(got.curY);
    if (want.work.Color != got.work.Color || want.work.B != got.work.B || want.work.G != got.work.G ||
        want.work.R != got.work.R)
      return "WorkColor";
    if (want.offsets != got.offsets) return "NeighbourOffsets";
    if (want.rand != got.rand) return "random source";
    return "";
  }

  std::vector<uint8_t> pristine;
};

TEST_F(ShiftFastTest, RowsInParallelLeaveWhatThePassOnOneThreadLeaves) {
  struct Size {
    int w, h;
  } const sizes[] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {17, 290}};
  const Settings settings[] = {
      {"plain", true, true, true, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255), false, 0, 1.0f, 0, 0, 0},
      {"green not of interest, limits, complement, bits left", true, false, true, MakeColorStru(10, 20, 30),
       MakeColorStru(200, 230, 250), true, 1, 3.0f, 0, 0, 0},
      {"blue alone, bits right, no bump scale", true, false, false, MakeColorStru(0, 0, 0),
       MakeColorStru(255, 255, 255), false, -2, 0.0f, 0, 0, 0},
      {"upper limits only", true, true, true, MakeColorStru(0, 0, 0), MakeColorStru(100, 255, 180), false, 0, 2.0f,
       0, 0, 0},
      // These draw random numbers or skip pixels: one thread, same draws.
      {"jitter", true, true, true, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255), false, 0, 1.0f, 5, 0, 0},
      {"mutation", true, true, true, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255), false, 0, 1.0f, 0, 25,
       0},
      {"restricted to max above 100", true, true, true, MakeColorStru(0, 0, 0), MakeColorStru(255, 255, 255), false,
       0, 1.0f, 0, 0, 1},
  };
  const Offset offsets[] = {
      {"(1, 0)", 1, 0, false},        {"(-1, -1)", -1, -1, false}, {"(2, 2)", 2, 2, false},
      {"(-1017, 2503)", -1017, 2503, false}, {"most similar neighbour", 0, 0, false},
      {"least similar neighbour", 0, 0, true},
  };
  // Every mode of the list, and one outside it.
  std::vector<int> kinds;
  for (int k = 0; k < kPaintModeCount; ++k) kinds.push_back(k);
  kinds.push_back(kPaintModeCount + 3);

  for (const Size& z : sizes)
    for (bool fewLevels : {false, true}) {
      OpenPicture(z.w, z.h, fewLevels);
      // Beyond the picture's size both ways.
      const Offset beyond{"beyond the size", 3 * z.w + 2, -(2 * z.h + 1), false};
      for (const Settings& s : settings)
        for (int kind : kinds)
          for (const Offset* o : {&offsets[0], &offsets[1], &offsets[2], &offsets[3], &offsets[4], &offsets[5],
                                  &beyond}) {
            SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << (fewLevels ? " three levels" : " noise") << ", "
                                            << s.name << ", mode " << kind << ", shift " << o->name);
            form->ChannelSpec = ChannelSpecStru{s.b, s.g, s.r, 0, s.mutation, s.vary};
            form->RestrictSpec = RestrictSpecStru{};
            form->RestrictSpec.RestrictionMode = s.restrict;
            form->RestrictSpec.Epsilon = 100;
            form->BrushSpec.Random = 0;
            form->LPick = s.low;
            form->HPick = s.high;
            form->FPick = MakeColorStru(90, 160, 230);
            form->BPick = MakeColorStru(40, 128, 200);
            form->DPick = MakeColorStru(7, 128, 255);
            form->ShiftSpec = ShiftSpecStru{kind, s.complement, s.bitShift, s.bump, o->lowest, o->dx, o->dy};
            form->PrepareShift();
            const Outcome general = Run(true);
            const Outcome rows = Run(false);
            ASSERT_EQ(Difference(general, rows), "");
          }
    }
}

}  // namespace
