// A page of the pixel actions' tests: opened one at a time, filled flat or
// with a pattern, its picture before the apply kept, the settings under
// which an operation's result lands unchanged, strokes along a row, and the
// comparisons of the result with what the picture was.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "PixelCompare.h"
#include "ShellFixture.h"

inline std::string Bytes(const uint8_t* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

class PixelActionTest : public ShellTest {
protected:
  // One page at a time: a table of cases would otherwise run out of slots.
  void Open(int w, int h) {
    form->CloseAllPages();
    NewBlank(w, h);
  }

  // Every pixel (B, G, R) = px, committed so that the backup holds it too.
  void OpenFilled(int w, int h, const uint8_t (&px)[3]) {
    Open(w, h);
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < h; ++r) {
      uint8_t* p = img.Row(r);
      for (int x = 0; x < w; ++x, p += 3) std::memcpy(p, px, 3);
    }
    form->CommitImage();
    Snapshot();
  }

  // Every pixel differs from its neighbours.
  void OpenPattern(int w, int h) {
    Open(w, h);
    Plane& img = *form->CurrentDoc.ImageBmp;
    for (int r = 0; r < h; ++r) {
      uint8_t* p = img.Row(r);
      for (int x = 0; x < w; ++x, p += 3) {
        p[0] = uint8_t(x * 29 + r * 71 + 5);
        p[1] = uint8_t(x * 13 + r * 5 + 40);
        p[2] = uint8_t(x * 7 + r * 31 + 3);
      }
    }
    form->CommitImage();
    Snapshot();
  }

  void Snapshot() {
    const Plane& img = *form->CurrentDoc.ImageBmp;
    before.assign(img.Bits(), img.Bits() + img.ByteSize());
  }

  // The settings under which an operation's result lands unchanged.
  virtual void PlainSettings() {
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->BrushSpec.Random = 0;
    form->LPick = MakeColorStru(0, 0, 0);
    form->HPick = MakeColorStru(255, 255, 255);
  }

  const uint8_t* Before(int x, int r) const {
    return before.data() + size_t(r) * size_t(form->CurrentDoc.ImageBmp->Stride()) + size_t(3 * x);
  }
  const uint8_t* Now(int x, int r) const { return form->CurrentDoc.ImageBmp->Row(r) + 3 * x; }
  // The first pixel of a w x h image that is not `expected`, as "column,
  // row: bytes"; empty when there is none. Every case of a table reports.
  std::string FirstDifferent(int w, int h, const uint8_t (&expected)[3]) const {
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        if (std::memcmp(Now(x, r), expected, 3) != 0)
          return std::to_string(x) + "," + std::to_string(r) + ": " + Bytes(Now(x, r));
    return "";
  }

  // The first byte of columns x0..x1 of plane rows r0..r1 that is not
  // want(x, r, channel), as "pixel x, plane row r, channel c: got g, want w";
  // empty when there is none.
  template <class Want>
  std::string FirstWrongByte(int x0, int x1, int r0, int r1, Want want) const {
    for (int r = r0; r <= r1; ++r)
      for (int x = x0; x <= x1; ++x)
        for (int c = 0; c < 3; ++c) {
          const int got = Now(x, r)[c], w = want(x, r, c);
          if (got != w)
            return "pixel " + std::to_string(x) + ", plane row " + std::to_string(r) + ", channel " +
                   std::to_string(c) + ": got " + std::to_string(got) + ", want " + std::to_string(w);
        }
    return "";
  }
  template <class Want>
  std::string FirstWrongByte(int w, int h, Want want) const {
    return FirstWrongByte(0, w - 1, 0, h - 1, want);
  }
  // The first byte of columns 0..w-1, plane rows r0..r1, that is no longer
  // what it was before.
  std::string Changed(int w, int r0, int r1) const {
    return FirstWrongByte(0, w - 1, r0, r1, [this](int x, int r, int c) { return int(Before(x, r)[c]); });
  }
  // The first pixel of a w x h image whose backup differs from what the
  // image shows: an apply that commits leaves none.
  std::string Uncommitted(int w, int h) const {
    const Plane& backup = *form->CurrentDoc.BackupBmp;
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        if (std::memcmp(Now(x, r), backup.Row(r) + 3 * x, 3) != 0)
          return "pixel " + std::to_string(x) + ", plane row " + std::to_string(r) + ": image " + Bytes(Now(x, r)) +
                 ", backup " + Bytes(backup.Row(r) + 3 * x);
    return "";
  }

  // Whether the pixel's picture before passes the "max above `level`"
  // restriction, and how many of columns x0..x1, plane rows r0..r1 do.
  bool MaxAbove(int x, int r, int level) const {
    const uint8_t* o = Before(x, r);
    return std::max({o[0], o[1], o[2]}) > level;
  }
  int CountMaxAbove(int level, int x0, int x1, int r0, int r1) const {
    int n = 0;
    for (int r = r0; r <= r1; ++r)
      for (int x = x0; x <= x1; ++x) n += MaxAbove(x, r, level);
    return n;
  }

  // A case of the channel dialog's mix: the channels of interest, the
  // transparency, and which bytes end as the operation's result.
  struct ChannelMixCase {
    const char* name;
    bool b, g, r;
    int transparency;
    bool changed[3];  // the others keep the picture
  };

  // Each case on a fresh w x h pattern under the plain settings: `apply`
  // sets the operation and runs it over the whole image as one undo step;
  // result(x, r, channel) is the operation's own byte. `commits`: the
  // backup must hold what the image shows afterwards.
  template <class Apply, class Result>
  void ExpectChannelMix(std::initializer_list<ChannelMixCase> cases, int w, int h, Apply apply, Result result,
                        bool commits) {
    for (const ChannelMixCase& c : cases) {
      SCOPED_TRACE(c.name);
      OpenPattern(w, h);
      PlainSettings();
      form->ChannelSpec = ChannelSpecStru{c.b, c.g, c.r, c.transparency, 0, 0};
      const int undo = UndoCount();
      apply();
      EXPECT_EQ(UndoCount(), undo + 1);
      EXPECT_EQ(FirstWrongByte(w, h,
                               [&](int x, int r, int i) {
                                 return c.changed[i] ? int(result(x, r, i)) : int(Before(x, r)[i]);
                               }),
                "");
      if (commits) {
        EXPECT_EQ(Uncommitted(w, h), "");
      }
    }
  }

  // One stroke of the action along picture row y, from column `from` to `to`
  // with a move every `step` columns; a `dip` lowers each move one row at
  // the columns it divides (0: a straight row). The action is prepared as a
  // press on the page would.
  void StrokeAlongRow(ActionMode action, void (TBrevantForm::*prepare)(), int from, int to, int y, int step,
                      int dip = 0) {
    form->EngineSpec.CurrentAction = action;
    form->Stroke.NewStroke = true;
    (form.get()->*prepare)();
    form->StrokeBegin(from, y);
    for (int x = from + step; x <= to; x += step) form->StrokeMove(x, y + (dip && x % dip == 0 ? 1 : 0));
    form->StrokeEnd(to, y);
  }

  int UndoCount() const { return form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count; }

  std::vector<uint8_t> before;
};

// The filters' tests: one page reused between cases and refilled with a
// pattern, results checked against a reference on a plain copy, and a brush
// that lays the full result.
class FilterActionTest : public PixelActionTest {
protected:
  void SetUp() override {
    PixelActionTest::SetUp();
    PlainSettings();
    form->BrushSpec = BrushSpecStru{};
    form->BrushSpec.Capacity = TBrevantForm::One;
  }

  // The open page again when it has this size, a new one otherwise.
  void ReusePage(int w, int h) {
    if (!form->HasImage() || form->CurDoc->Width != w || form->CurDoc->Height != h) NewBlank(w, h);
  }

  Plane& Image() { return *form->CurrentDoc.ImageBmp; }
  Plane& Backup() { return *form->CurrentDoc.BackupBmp; }

  // Image and backup := s.
  void Put(const Img& s) {
    CopyInto(Image(), s);
    Backup().CopyFrom(Image());
  }

  // The result mixed into the picture as the channel dialog asks: the
  // channels `on` take result (One - t) + picture t, t the transparency in
  // units of One, shifted down; the others keep the picture.
  static Img Mixed(const Img& result, const Img& picture, int64_t t, const bool (&on)[3]) {
    return Computed(picture.w, picture.h, [&](int x, int y, int c) {
      const int p = picture.At(x, y, c);
      return on[c] ? int((result.At(x, y, c) * (TBrevantForm::One - t) + p * t) >> TBrevantForm::Shift) : p;
    });
  }

  // A stroke of a solid round brush of 5 across a 41 x 30 picture (picture
  // row 12, columns 6 to 34, dipping a row at every sixth column, so that
  // dabs overlap in both directions): where it covered a pixel fully the
  // pixel holds `whole`, where it did not touch it `source`, and it covered
  // enough pixels to tell.
  void ExpectStrokeLeaves(ActionMode action, void (TBrevantForm::*prepare)(), const Img& whole, const Img& source) {
    form->BrushSpec = RoundBrush(5);
    StrokeAlongRow(action, prepare, 6, 34, 12, 2, 6);
    const StrokeCheck stroke = CheckStroke(Image(), *form->CurrentDoc.MaskBmp, whole, source);
    EXPECT_EQ(stroke.differences, "");
    EXPECT_GT(stroke.covered, 100);
  }

  // The action's effect cannot run: every road of the apply buttons (the
  // whole image straight and blended, a selection, through the mask)
  // leaves the picture and the backup, takes no undo slot and says why.
  void ExpectEveryApplyRefused(ActionMode action, void (TBrevantForm::*wholeImage)()) {
    const struct {
      const char* name;
      int transparency;
      bool selection, mask;
    } roads[] = {{"whole image", 0, false, false},
                 {"whole image, blended", 40, false, false},
                 {"selection", 0, true, false},
                 {"through the mask", 0, false, true}};
    for (const auto& road : roads) {
      SCOPED_TRACE(road.name);
      NewBlank(23, 11);
      PlainSettings();
      form->EngineSpec.CurrentAction = action;
      form->PanelState.ApplyAllowed = true;
      form->ChannelSpec.Transparency = road.transparency;
      FillBytes(Image(), [](int x, int y, int c) { return int(PlaceHash(x, y, c, 9) & 255); });
      Backup().CopyFrom(Image());
      const Img source = FromPlane(Image());
      const int undo = UndoCount();
      const size_t messages = shown.size();
      if (road.selection) form->CurDoc->View->SetSelectionRect({3, 2}, {15, 8});
      if (road.mask) {
        form->CurrentDoc.MaskBmp->Fill(255);
        DocumentStru& doc = *form->CurDoc;
        doc.WorkY1 = 0, doc.WorkY2 = doc.Height, doc.WorkX1 = 0, doc.WorkX2 = doc.Width;
        form->AppContureClick(17);
      } else {
        (form.get()->*wholeImage)();
      }
      EXPECT_EQ(Differences(Image(), source), "");
      EXPECT_EQ(Differences(Backup(), source), "");
      EXPECT_EQ(UndoCount(), undo);
      EXPECT_EQ(shown.size(), messages + 1);
      if (road.mask) {
        int kept = 0;
        for (int y = 0; y < 11; ++y)
          for (int x = 0; x < 23; ++x) kept += form->CurrentDoc.MaskBmp->Row(y)[x] == 255;
        EXPECT_EQ(kept, 23 * 11) << "the mask is the user's still";
      }
    }
  }
};
