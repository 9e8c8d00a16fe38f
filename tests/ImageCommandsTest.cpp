// The Image menu's commands on small pictures: what each does to the planes
// as the screen shows them, the undo snapshot each takes, and the sizes they
// refuse. Their dialogs are answered OK with the group as the test set it.
#include <QDialog>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "PixelCompare.h"
#include "platform/PixelMemory.h"
#include "ShellFixture.h"

namespace {

// A dialog that ends as OK at once: the command then reads its group as the
// test left it.
class AcceptingDialog : public QDialog {
public:
  int exec() override { return Accepted; }
};

class ImageCommandsTest : public ShellTest {
protected:
  void AcceptDialogs() {
    form->DialogFactory = [this](DialogCode code) -> std::unique_ptr<QDialog> {
      requested.push_back(code);
      return std::make_unique<AcceptingDialog>();
    };
  }
  Plane& Image() { return *form->CurrentDoc.ImageBmp; }
  Plane& Backup() { return *form->CurrentDoc.BackupBmp; }
  int UndoCount() const { return form->UndoRings[form->DocTable.CurrentSlot].Count; }
  // A new page whose every byte is a hash of its place.
  void NewStirred(int w, int h, unsigned seed = 7) {
    NewBlank(w, h);
    FillBytes(Image(), [seed](int x, int y, int c) { return PlaceHash(x, y, c, seed) & 255; });
    form->CommitImage();
  }
  // The pixel at picture point (x, y), y growing downwards, as 0xBBGGRR.
  static uint32_t At(const Plane& p, int x, int y) {
    const uint8_t* px = p.PictureRow(y) + 3 * x;
    return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
  }
  void ExpectCommitted() { EXPECT_EQ(Differences(Image(), FromPlane(Backup())), "") << "image and backup differ"; }

  std::vector<DialogCode> requested;
};

TEST_F(ImageCommandsTest, NegativeTwiceGivesThePictureBack) {
  NewStirred(7, 5);
  const Img before = FromPlane(Image());
  const int undo = UndoCount();
  form->SettingsClick(79);
  EXPECT_EQ(Image().Row(2)[4], 255 - before.At(1, 2, 1));
  form->SettingsClick(79);
  EXPECT_EQ(Differences(Image(), before), "");
  ExpectCommitted();
  EXPECT_EQ(UndoCount(), undo + 2);
}

// Bottom-up planes turned over as the screen shows them.
TEST_F(ImageCommandsTest, FlipAndMirrorTurnThePictureAsTheScreenShowsIt) {
  struct Case {
    int tag;
    bool rows, columns;
  };
  for (const Case c : {Case{73, true, false}, Case{74, false, true}}) {
    SCOPED_TRACE(c.tag);
    NewStirred(6, 4, unsigned(c.tag));
    auto old = Plane::Create(6, 4, Plane::Rgb24);
    old->CopyFrom(Image());
    form->SettingsClick(c.tag);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(At(Image(), x, y), At(*old, c.columns ? 5 - x : x, c.rows ? 3 - y : y)) << x << ", " << y;
    ExpectCommitted();
  }
}

TEST_F(ImageCommandsTest, RotatingByNinetyAboutTheMiddleLeavesBackgroundStripsOnBothSides) {
  AcceptDialogs();
  for (int interpolation : {0, 1, 2}) {
    SCOPED_TRACE(interpolation);
    NewBlank(300, 100);
    FillPlane(&Image(), 40);
    form->CommitImage();
    form->BPick.Color = 0x00C800;  // green
    TBrevantForm::SplitColor(form->BPick);
    // The middle the dialog proposes: (MaxX / 2, MaxY / 2).
    form->RotateSpec = {149, 49, interpolation, 90.0};
    const int undo = UndoCount();
    form->SettingsClick(76);
    ASSERT_EQ(Image().Width(), 300);
    ASSERT_EQ(Image().Height(), 100);
    EXPECT_EQ(UndoCount(), undo + 1);
    // The turned picture covers columns 99..198; the smoothed edge may mix
    // the columns it crosses.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 300; ++x) {
        const uint32_t got = At(Image(), x, y);
        if (x < 98 || x > 199) {
          ASSERT_EQ(got, 0x00C800u) << x << ", " << y;
        }
        if (x > 100 && x < 197) {
          ASSERT_EQ(got, 0x282828u) << x << ", " << y;
        }
      }
    ExpectCommitted();
  }
}

// Every interpolation, to larger sizes and to smaller ones (half, odd), from
// pictures small enough for the C library's blocks and large enough for
// mapped ones, whose memory the smaller planes are made over. The masks held
// a selection and a stroke and come out empty; undo takes the picture back.
TEST_F(ImageCommandsTest, ResizeGivesWhatCvResizeGivesForEveryInterpolation) {
  AcceptDialogs();
  static constexpr int kCv[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA};
  struct Case {
    int fromW, fromH, w, h;
  };
  // The largest makes masks big enough to be faulted in on the background
  // thread while the command goes on; double and half size go into the
  // picture and the backup in bands.
  const Case cases[] = {{40, 30, 25, 17},     {40, 30, 61, 47},    {40, 30, 2100, 2000}, {40, 30, 80, 60},
                        {40, 30, 20, 15},     {400, 300, 200, 150}, {400, 301, 133, 77}, {2100, 2000, 1050, 1000},
                        {1401, 1001, 701, 499}};
  for (const Case& c : cases)
    for (int interpolation = 0; interpolation < 4; ++interpolation) {
      SCOPED_TRACE(testing::Message() << c.fromW << " x " << c.fromH << " to " << c.w << " x " << c.h
                                      << " interpolation " << interpolation);
      NewStirred(c.fromW, c.fromH, unsigned(interpolation));
      const Img before = FromPlane(Image());
      // A selection and a stroke, written as the tools write them.
      Plane& selection = *form->CurrentDoc.MaskBmp;
      Plane& stroke = *form->CurrentDoc.StrokeBmp;
      for (int y = c.fromH / 4; y < c.fromH / 2; ++y) std::memset(selection.Row(y) + 3, 255, size_t(c.fromW / 2));
      selection.MarkWritten(c.fromH / 4, c.fromH / 2, 3, 3 + c.fromW / 2);
      for (int y = c.fromH - 5; y < c.fromH; ++y) std::memset(stroke.Row(y), 77, size_t(c.fromW));
      stroke.MarkWritten(c.fromH - 5, c.fromH, 0, c.fromW);
      const cv::Mat source(c.fromH, c.fromW, CV_8UC3, Backup().Bits(), size_t(Backup().Stride()));
      cv::Mat want;
      cv::resize(source, want, cv::Size(c.w, c.h), 0, 0, kCv[interpolation]);
      form->ResizeSpec = {c.w, c.h, interpolation, true};
      form->SettingsClick(75);
      ASSERT_EQ(Image().Width(), c.w);
      ASSERT_EQ(Image().Height(), c.h);
      ASSERT_EQ(form->CurDoc->Width, c.w);
      const Img got = FromPlane(Image());
      int differing = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w * 3; ++x) differing += got.v[size_t(y) * c.w * 3 + x] != want.ptr<uint8_t>(y)[x];
      EXPECT_EQ(differing, 0);
      ExpectCommitted();
      Image().Row(0)[0] ^= 0xFF;
      EXPECT_NE(Image().Row(0)[0], Backup().Row(0)[0]) << "the picture and the backup share memory";
      form->RestoreImage();
      for (const Plane* m : {form->CurrentDoc.MaskBmp, form->CurrentDoc.StrokeBmp})
        EXPECT_EQ(std::count(m->Bits(), m->Bits() + m->ByteSize(), uint8_t(0)), std::ptrdiff_t(m->ByteSize()));
      form->Undo();
      ASSERT_EQ(Image().Width(), c.fromW);
      EXPECT_EQ(Differences(Image(), before), "");
      ExpectCommitted();
      form->CloseImagePage();  // more cases than a session holds pages
    }
}

TEST_F(ImageCommandsTest, TileLaysCopiesSideBySideAndOneByOneDoesNothing) {
  AcceptDialogs();
  NewStirred(100, 50);
  auto old = Plane::Create(100, 50, Plane::Rgb24);
  old->CopyFrom(Image());
  const int undo = UndoCount();
  form->TileSpec = {1, 1};
  form->SettingsClick(78);
  EXPECT_EQ(UndoCount(), undo);
  EXPECT_EQ(Image().Width(), 100);

  form->TileSpec = {3, 2};
  form->SettingsClick(78);
  ASSERT_EQ(Image().Width(), 300);
  ASSERT_EQ(Image().Height(), 100);
  EXPECT_EQ(UndoCount(), undo + 1);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(At(Image(), x, y), At(*old, x % 100, y % 50)) << x << ", " << y;
  ExpectCommitted();
  // Undo brings the old size back.
  form->Undo();
  EXPECT_EQ(Image().Width(), 100);
  EXPECT_EQ(Differences(Image(), FromPlane(*old)), "");
}

TEST_F(ImageCommandsTest, CuttingMarginsKeepsTheInnerPictureAndRefusesMarginsThatLeaveNothing) {
  AcceptDialogs();
  NewStirred(100, 100);
  auto old = Plane::Create(100, 100, Plane::Rgb24);
  old->CopyFrom(Image());
  EnlargeSpecStru& e = form->EnlargeSpec;
  e.Enlarge = false;
  e.MarginLeft = 5, e.MarginRight = 5, e.MarginTop = 0, e.MarginBottom = 10;
  form->SettingsClick(77);
  ASSERT_EQ(Image().Width(), 90);
  ASSERT_EQ(Image().Height(), 90);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(At(Image(), x, y), At(*old, x + 5, y)) << x << ", " << y;
  ExpectCommitted();

  struct Case {
    int w, h, left, right, top, bottom;
  };
  for (const Case c : {Case{2, 2, 1, 1, 0, 0}, Case{2, 2, 0, 0, 10, 10}, Case{3, 20, 10, 10, 10, 10}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    NewStirred(c.w, c.h);
    const Img before = FromPlane(Image());
    const int undo = UndoCount();
    e.MarginLeft = c.left, e.MarginRight = c.right, e.MarginTop = c.top, e.MarginBottom = c.bottom;
    form->SettingsClick(77);
    EXPECT_EQ(Image().Width(), c.w);
    EXPECT_EQ(Image().Height(), c.h);
    EXPECT_EQ(Differences(Image(), before), "");
    EXPECT_EQ(UndoCount(), undo);
  }
}

TEST_F(ImageCommandsTest, GreyByWeightsMixesTheChannelsAndSaturates) {
  AcceptDialogs();
  struct Case {
    uint8_t b, g, r;
    int wr, wg, wb;
    int want;
  };
  const Case cases[] = {
      {0, 0, 255, 30, 59, 11, 76},      // pure red: 30 % of 255
      {255, 255, 255, 100, 100, 100, 255},  // white stays white
      {255, 0, 0, 30, 59, 11, 28},      // pure blue: 11 %
      {10, 20, 30, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "/" << int(c.g) << "/" << int(c.b) << " weights " << c.wr);
    NewBlank(3, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        uint8_t* p = Image().Row(y) + 3 * x;
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      }
    form->CommitImage();
    form->GrayScaleSpec.WeightRed = c.wr, form->GrayScaleSpec.WeightGreen = c.wg, form->GrayScaleSpec.WeightBlue = c.wb;
    form->SettingsClick(701);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Image().Row(1)[3 + ch], c.want) << "channel " << ch;
    ExpectCommitted();
  }
}

// Grey, negative, flip and mirror write both planes in one sweep: the bytes the
// plain pass over the picture leaves, on sizes within one band and across
// several, odd widths and heights, grey weights of every kind.
TEST_F(ImageCommandsTest, BandedCommandsLeaveThePlainPassInBothPlanes) {
  AcceptDialogs();
  struct Case {
    int tag, w, h, wr = 0, wg = 0, wb = 0;
  };
  for (const Case c : {Case{701, 1, 1, 30, 59, 11}, Case{701, 7, 5, 30, 59, 11}, Case{701, 33, 40, 100, 100, 100},
                       Case{701, 129, 67, 45, 0, 80}, Case{701, 301, 17, 0, 0, 0}, Case{79, 1, 1},
                       Case{79, 7, 5}, Case{79, 129, 67}, Case{79, 301, 17}, Case{73, 1, 1}, Case{73, 7, 5},
                       Case{73, 33, 40}, Case{73, 301, 17}, Case{74, 1, 1}, Case{74, 7, 5}, Case{74, 301, 17}}) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << " " << c.w << "x" << c.h << " weights " << c.wr << "/"
                                    << c.wg << "/" << c.wb);
    NewStirred(c.w, c.h, unsigned(c.w));
    form->GrayScaleSpec.WeightRed = c.wr, form->GrayScaleSpec.WeightGreen = c.wg, form->GrayScaleSpec.WeightBlue = c.wb;
    if (c.tag == 701)
      form->GrayScaleByWeights();
    else if (c.tag == 79)
      iplXorS(Image().Ipl(), Image().Ipl(), 255);
    else
      iplMirror(Backup().Ipl(), Image().Ipl(), c.tag == 73 ? 0 : 1);
    const Img want = FromPlane(Image());
    form->RestoreImage();
    const int undo = UndoCount();
    form->SettingsClick(c.tag);
    EXPECT_EQ(Differences(Image(), want), "");
    ExpectCommitted();
    EXPECT_EQ(UndoCount(), undo + 1);
  }
}

TEST_F(ImageCommandsTest, FewerColoursLeavesAtMostThatManyOrThePalettesOwn) {
  AcceptDialogs();
  auto colours = [](const Plane& p) {
    std::set<uint32_t> s;
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width(); ++x) s.insert(At(p, x, y));
    return s;
  };
  for (int count : {0, 1, 2}) {
    SCOPED_TRACE(count);
    NewStirred(32, 24, unsigned(count));
    form->DecrColorsSpec = {count, false};
    form->SettingsClick(71);
    EXPECT_LE(colours(Image()).size(), 2u);
    EXPECT_GE(colours(Image()).size(), 1u);
    ExpectCommitted();
  }
  // The palette's first three entries only.
  NewStirred(32, 24);
  const uint32_t entries[] = {0x102030, 0xF0E0D0, 0x00FF00, 0x123456};
  for (int i = 0; i < 4; ++i) {
    ColorStru& e = form->Palette.Entries[size_t(i)];
    e.B = uint8_t(entries[i] >> 16), e.G = uint8_t(entries[i] >> 8), e.R = uint8_t(entries[i]);
  }
  form->DecrColorsSpec = {3, true};
  form->SettingsClick(71);
  for (uint32_t c : colours(Image()))
    EXPECT_TRUE(c == entries[0] || c == entries[1] || c == entries[2]) << std::hex << c;
  ExpectCommitted();
}

TEST_F(ImageCommandsTest, ReducingBitsToTwoLevelsLeavesOnlyNoneAndFullInEveryDither) {
  AcceptDialogs();
  for (int dither = 0; dither < 4; ++dither) {
    SCOPED_TRACE(dither);
    NewBlank(40, 30);
    FillBytes(Image(), [](int x, int y, int c) { return (x * 6 + y + c * 20) & 255; });
    form->CommitImage();
    form->ReduceBitsSpec = {dither, 20, 2};
    const int undo = UndoCount();
    form->SettingsClick(72);
    EXPECT_EQ(UndoCount(), undo + 1);
    int full = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 120; ++x) {
        const int v = Image().Row(y)[x];
        ASSERT_TRUE(v == 0 || v == 255) << v;
        full += v == 255;
      }
    EXPECT_GT(full, 0);
    ExpectCommitted();
  }
}

// A size beyond the plane limit is refused in an error box, which a mouse
// move cannot overwrite as it did the status panel.
TEST_F(ImageCommandsTest, ASizeBeyondTheLimitKeepsTheDocumentAndTheUndoRing) {
  AcceptDialogs();
  NewStirred(20, 10);
  form->SettingsClick(79);  // one snapshot in the ring already
  const Img before = FromPlane(Image());
  const int undo = UndoCount();
  const int position = form->UndoRings[form->DocTable.CurrentSlot].Position;
  struct Case {
    int tag;
    std::function<void(TBrevantForm&)> set;
    const char* status;
  };
  const Case cases[] = {
      {75, [](TBrevantForm& f) { f.ResizeSpec = {40000, 10, 0, false}; }, "Image too large: 40000 x 10"},
      {78, [](TBrevantForm& f) { f.TileSpec = {500, 500}; }, "Image too large: 10000 x 5000"},
      {77,
       [](TBrevantForm& f) {
         f.EnlargeSpec.Enlarge = true;
         f.EnlargeSpec.CanvasWidth = 33000;
         f.EnlargeSpec.CanvasHeight = 20;
       },
       "Image too large: 33000 x 20"},
  };
  // 10000 x 5000 is a fine size; the limit of this test is lowered under it.
  const Plane::PixelLimit limit(1'000'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    c.set(*form);
    shown.clear();
    form->SettingsClick(c.tag);
    EXPECT_EQ(Image().Width(), 20);
    EXPECT_EQ(Differences(Image(), before), "");
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Position, position);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(), c.status);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
  }
}

// Planes that cannot be had for the new size leave the document and its
// undo ring exactly as they were, the ring full (with one buffer or
// several, raw or PNG) or with room left, and say so: undo then steps back
// through the same pictures as before the command.
TEST_F(ImageCommandsTest, NewPlanesThatCannotBeHadLeaveThePictureAndTheUndoRing) {
  AcceptDialogs();
  struct Ring {
    int maxBuff, saves, bufferType;
  };
  struct Command {
    const char* name;
    int tag;
    std::function<void(TBrevantForm&)> set;
    int w, h;
  };
  const Ring rings[] = {{1, 1, 0}, {3, 5, 0}, {3, 4, 1}, {5, 2, 0}};
  const Command commands[] = {
      {"resize", 75, [](TBrevantForm& f) { f.ResizeSpec = {40, 20, 1, false}; }, 40, 20},
      {"tile", 78, [](TBrevantForm& f) { f.TileSpec = {2, 3}; }, 40, 30},
      {"enlarge", 77,
       [](TBrevantForm& f) {
         f.EnlargeSpec.Enlarge = true;
         f.EnlargeSpec.CanvasWidth = 30;
         f.EnlargeSpec.CanvasHeight = 15;
         f.EnlargeSpec.PosX = f.EnlargeSpec.PosY = 0;
       },
       30, 15},
  };
  for (const Ring& r : rings)
    for (const Command& c : commands) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << r.saves << " snapshots in a ring of " << r.maxBuff
                                      << ", buffer type " << r.bufferType);
      form->UndoSpec.MaxBuff = r.maxBuff;
      form->UndoSpec.BufferType = r.bufferType;
      NewBlank(20, 10);
      for (int k = 1; k <= r.saves; ++k) {
        FillPlane(&Image(), uint8_t(k));
        form->CommitImage();
        form->SaveUndo();
      }
      FillBytes(Image(), [](int x, int y, int ch) { return PlaceHash(x, y, ch, 3) & 255; });
      form->CommitImage();
      const Img before = FromPlane(Image());
      const UndoRingStru& ring = form->UndoRings[form->DocTable.CurrentSlot];
      const int position = ring.Position, count = ring.Count;
      c.set(*form);
      shown.clear();
      {
        // A 20 x 10 picture's blocks (600 bytes) can be had, the new size's not.
        const pixelmem::Shortage shortage(1000);
        form->SettingsClick(c.tag);
      }
      ASSERT_EQ(Image().Width(), 20);
      ASSERT_EQ(Image().Height(), 10);
      EXPECT_EQ(Differences(Image(), before), "");
      ExpectCommitted();
      EXPECT_EQ(ring.Position, position);
      EXPECT_EQ(ring.Count, count);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text.toStdString(), NotEnoughMemoryText(c.w, c.h).toStdString());
      for (int k = r.saves; k > r.saves - std::min(r.saves, r.maxBuff); --k) {
        form->Undo();
        ASSERT_EQ(At(Image(), 7, 3), 0x010101u * uint32_t(k)) << "undo to snapshot " << k;
      }
      EXPECT_FALSE(form->UndoItem->isEnabled());
      form->CloseImagePage();
    }
}

// The auto mask: the grey picture's blue channel becomes the mask the
// current action is applied through; the picture itself is not left grey.
TEST_F(ImageCommandsTest, AutoMaskAsksTheGreyDialogWithItsCaptionAndLeavesTheMaskAsItWas) {
  AcceptDialogs();
  NewStirred(12, 8);
  form->PanelState.ApplyAllowed = true;
  form->CurrentDoc.MaskBmp->Fill(9);
  form->SettingsClick(102);
  EXPECT_EQ(requested, std::vector<DialogCode>{dlgGrayScale});
  EXPECT_TRUE(form->GrayScaleSpec.AutoMask);  // only the real dialog clears it
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(form->CurrentDoc.MaskBmp->Row(y)[x], 9);
}

}  // namespace
