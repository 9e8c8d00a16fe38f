// A clipboard of the tests' own: what the program copies stays here, and
// what a test puts here is what the program pastes.
#pragma once

#include <memory>

#include "image/Clipboard.h"
#include "platform/Plane.h"

class FakeClipboard : public ImageClipboard {
public:
  std::unique_ptr<Plane> Image() override {
    if (!picture) return nullptr;
    auto copy = Plane::Create(picture->Width(), picture->Height(), Plane::Rgb24);
    if (copy) copy->CopyFrom(*picture);
    return copy;
  }
  bool SetImage(const Plane& plane) override {
    ++sets;
    if (refuse) return false;
    picture = Plane::Create(plane.Width(), plane.Height(), Plane::Rgb24);
    if (picture) picture->CopyFrom(plane);
    return picture != nullptr;
  }
  void Clear() override { picture.reset(); }

  // A w x h picture whose pixel (x, row) is pixel(x, row, bytes).
  template <class Pixel>
  void Put(int w, int h, Pixel pixel) {
    picture = Plane::Create(w, h, Plane::Rgb24);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) pixel(x, r, picture->Row(r) + 3 * x);
  }

  std::unique_ptr<Plane> picture;
  int sets = 0;
  bool refuse = false;  // every picture put here is refused
};

// Installs a fake clipboard in a window; the window owns it.
inline FakeClipboard* InstallFakeClipboard(std::unique_ptr<ImageClipboard>& slot) {
  auto fake = std::make_unique<FakeClipboard>();
  FakeClipboard* raw = fake.get();
  slot = std::move(fake);
  return raw;
}
