// A page of the pixel actions' tests: opened one at a time, filled flat or
// with a pattern, its picture before the apply kept, and the settings under
// which an operation's result lands unchanged.
#pragma once

#include <cstring>
#include <string>
#include <vector>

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
  int UndoCount() const { return form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count; }

  std::vector<uint8_t> before;
};
