// The background tile and the texture: the pictures the pickers choose, held
// by the main window as planes of its own.
#include <algorithm>

#include "shell/SDIMain.h"

namespace {

// The grey table's entry i is (i, i, i), so the entry nearest a colour in RGB
// distance is the mean of its channels, rounded: a third of a sum is never a
// half, and (sum + 1) / 3 rounds it.
void NearestGreyRow(const uint8_t* bgr, uint8_t* grey, int width) {
  for (int x = 0; x < width; ++x, bgr += 3) grey[x] = uint8_t((bgr[0] + bgr[1] + bgr[2] + 1) / 3);
}

}  // namespace

bool TBrevantForm::ChooseTile(const Plane* image) {
  TileBmp.reset();
  if (!image) return true;
  std::unique_ptr<Plane> tile = Plane::Create(image->Width(), image->Height(), Plane::Gray8);
  if (!tile) return false;
  for (int r = 0; r < image->Height(); ++r) {
    if (image->PlaneKind() == Plane::Gray8)
      std::copy_n(image->Row(r), image->Width(), tile->Row(r));
    else
      NearestGreyRow(image->Row(r), tile->Row(r), image->Width());
  }
  TileBmp = std::move(tile);
  return true;
}

bool TBrevantForm::ChooseTexture(const Plane* image) {
  TextureBmp.reset();
  if (!image) return true;
  std::unique_ptr<Plane> texture = Plane::Create(image->Width(), image->Height(), Plane::Rgb24);
  if (!texture) return false;
  for (int r = 0; r < image->Height(); ++r) {
    uint8_t* out = texture->Row(r);
    const uint8_t* in = image->Row(r);
    if (image->PlaneKind() == Plane::Rgb24)
      std::copy_n(in, 3 * image->Width(), out);
    else
      for (int x = 0; x < image->Width(); ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
  }
  TextureBmp = std::move(texture);
  return true;
}
