// The clipboard's pictures as 24-bit planes: upright, B G R, and refused
// above the size a picture file may have.
#include <gtest/gtest.h>

#include <QImage>

#include "image/Clipboard.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

TEST(ClipboardPlanes, APictureBecomesAnUprightPlaneAndBack) {
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(QColor(10, 20, 30));
  picture.setPixelColor(2, 0, QColor(200, 100, 50, 128));  // top right; alpha dropped
  const std::unique_ptr<Plane> plane = clipboard::PlaneFromImage(picture);
  ASSERT_NE(plane, nullptr);
  ASSERT_EQ(plane->Width(), 3);
  ASSERT_EQ(plane->Height(), 2);
  // Three bytes a pixel, so x = 2 starts at byte 6 of the top picture row; byte 2 there is red
  // (200) and byte 0 blue (50).
  const uint8_t* topRight = plane->PictureRow(0) + 6;
  EXPECT_EQ(topRight[2], 200);
  EXPECT_EQ(topRight[0], 50);
  // The first byte of the bottom row is the fill colour's blue, 30, which shows both the B, G, R
  // order and the bottom-up memory rows.
  EXPECT_EQ(plane->Row(0)[0], 30) << "memory row 0 is the bottom";
  const QImage back = clipboard::ImageFromPlane(*plane);
  EXPECT_EQ(back.pixelColor(2, 0).red(), 200);
  // Picture row 1 is the bottom row, which kept the fill colour, so converting back restores the
  // top-down order.
  EXPECT_EQ(back.pixelColor(0, 1), QColor(10, 20, 30));
}

TEST(ClipboardPlanes, EmptyAndOversizedPicturesAreRefused) {
  EXPECT_EQ(clipboard::PlaneFromImage(QImage()), nullptr);
  // A side one pixel past Plane::kMaxSide is refused even though the picture is otherwise valid.
  EXPECT_EQ(clipboard::PlaneFromImage(QImage(Plane::kMaxSide + 1, 1, QImage::Format_RGB32)), nullptr);
  // The same 100 by 100 picture is refused under this budget and accepted once the budget is set
  // to 0, so the budget alone decides.
  imagefile::SetMemoryBudgetForTesting(10000);
  EXPECT_EQ(clipboard::PlaneFromImage(QImage(100, 100, QImage::Format_RGB32)), nullptr);
  imagefile::SetMemoryBudgetForTesting(0);
  EXPECT_NE(clipboard::PlaneFromImage(QImage(100, 100, QImage::Format_RGB32)), nullptr);
}

}  // namespace
