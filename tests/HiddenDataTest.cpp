// Data hidden in a picture's low bits: the stream over a bottom-up plane,
// the edge cases of writing and reading, and the dialog that shows and
// hides a text or a JPEG picture.
#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "forms/HDataForm.h"
#include "image/HiddenData.h"
#include "platform/BudgetScope.h"
#include "platform/JpegFixture.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"

namespace {

// The stream as the format defines it, worked out apart from the code:
// stream byte k sits in picture row k / (3W - 2) from the top, at byte
// k % (3W - 2) of that row.
uint8_t* StreamByte(Plane& p, int64_t k) {
  const int64_t perRow = 3 * int64_t(p.Width()) - 2;
  return p.PictureRow(int(k / perRow)) + k % perRow;
}
int64_t StreamLength(const Plane& p) { return int64_t(p.Height()) * (3 * int64_t(p.Width()) - 2); }

// Every byte of every row, padding included, from a seed.
void FillNoise(Plane& p, unsigned seed) {
  std::mt19937 rng(seed);
  for (int r = 0; r < p.Height(); ++r)
    for (int i = 0; i < p.Stride(); ++i) p.Row(r)[i] = uint8_t(rng());
}

std::vector<uint8_t> Bytes(const Plane& p) { return {p.Bits(), p.Bits() + p.ByteSize()}; }

// Sets the stored length field (header bytes 4..7) through the stream.
void StoreLength(Plane& p, uint32_t n) {
  for (int bit = 0; bit < 32; ++bit) {
    uint8_t* b = StreamByte(p, 32 + bit);
    *b = uint8_t((*b & ~1) | ((n >> bit) & 1));
  }
}

std::unique_ptr<Plane> MakePlane(int w, int h) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  EXPECT_TRUE(p);
  return p;
}

TEST(HiddenDataFormat, CapacityIsTheStreamInBytesLessTheHeader) {
  struct Case {
    int w, h;
    int64_t capacity;
  } cases[] = {{100, 10, 364}, {10, 30, 97}, {4, 4, -3}, {10, 288, 1000}, {1, 1, -8}};
  for (const Case& c : cases) {
    auto p = MakePlane(c.w, c.h);
    EXPECT_EQ(HiddenDataCapacity(p->Ipl()), c.capacity) << c.w << " x " << c.h;
  }
  EXPECT_EQ(HiddenDataCapacity(nullptr), 0);
}

TEST(HiddenDataFormat, AShortTextChangesOnlyItsOwnStreamBytesByOne) {
  auto p = MakePlane(100, 10);
  FillNoise(*p, 7);
  const std::vector<uint8_t> before = Bytes(*p);
  EXPECT_EQ(WriteHiddenText(p->Ipl(), "abc"), 3);
  const std::vector<uint8_t> after = Bytes(*p);
  // Which stream byte each memory byte is, -1 for the bytes outside it.
  std::vector<int64_t> streamIndex(before.size(), -1);
  for (int64_t k = 0; k < StreamLength(*p); ++k) streamIndex[size_t(StreamByte(*p, k) - p->Bits())] = k;
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    SCOPED_TRACE(testing::Message() << "memory byte " << i);
    EXPECT_EQ(std::abs(int(after[i]) - int(before[i])), 1);
    ASSERT_GE(streamIndex[i], 0) << "a byte outside the stream (a row's last two bytes or padding) changed";
    EXPECT_LT(streamIndex[i], 88) << "a byte after the payload changed";
  }
  EXPECT_LE(changed, 88);
  EXPECT_GT(changed, 0);
  // Every payload bit is where the format puts it: bit j of byte i in stream byte 8 i + j.
  const uint8_t payload[11] = {0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  for (int k = 0; k < 88; ++k) EXPECT_EQ(*StreamByte(*p, k) & 1, (payload[k / 8] >> (k % 8)) & 1) << "bit " << k;
}

TEST(HiddenDataFormat, EachByteTakesItsBitByTheSmallestStepUpExceptAtTheTop) {
  // The first 32 stream bytes carry 0 (the header's zero bytes); the data
  // byte 0xFF puts 1 into stream bytes 64..71.
  struct Case {
    uint8_t fill;
    int64_t streamByte;
    uint8_t expected;
  } cases[] = {
      {255, 0, 254}, {254, 0, 254}, {1, 5, 2}, {0, 64, 1}, {1, 64, 1}, {200, 70, 201},
  };
  for (const Case& c : cases) {
    auto p = MakePlane(100, 10);
    p->Fill(c.fill);
    const char data = char(0xFF);
    ASSERT_EQ(WriteHiddenData(p->Ipl(), &data, 1), 1);
    EXPECT_EQ(*StreamByte(*p, c.streamByte), c.expected)
        << "fill " << int(c.fill) << ", stream byte " << c.streamByte;
  }
}

// The writer takes eight stream bytes at a time where a payload byte lies
// within a row: over odd widths, payload bytes split by row ends, tiny
// pictures, payloads cut where the stream ends and carriers crowded with
// 0, 1, 254 and 255, every byte of the plane (padding included) is what
// the rule gives applied one stream byte after the other.
TEST(HiddenDataFormat, TheWrittenPlaneIsTheRuleAppliedByteByByte) {
  struct Case {
    int w, h;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {7, 9}, {33, 17}, {100, 10}, {301, 4}};
  std::mt19937 rng(29);
  for (const Case& c : cases) {
    auto p = MakePlane(c.w, c.h);
    const int64_t capacity = HiddenDataCapacity(p->Ipl());
    for (int64_t size : {int64_t(0), int64_t(1), int64_t(5), capacity, capacity + 9}) {
      if (size < 0) continue;
      SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << size << " bytes");
      constexpr uint8_t kEdges[4] = {0, 1, 254, 255};
      for (int r = 0; r < p->Height(); ++r)
        for (int i = 0; i < p->Stride(); ++i) p->Row(r)[i] = rng() % 2 ? kEdges[rng() % 4] : uint8_t(rng());
      std::vector<char> data(static_cast<size_t>(size));
      for (char& b : data) b = char(rng());
      auto want = MakePlane(c.w, c.h);
      std::memcpy(want->Bits(), p->Bits(), p->ByteSize());
      std::vector<uint8_t> payload = {0, 0, 0, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), 0};
      payload.insert(payload.end(), data.begin(), data.end());
      for (int64_t k = 0; k < std::min(int64_t(payload.size()) * 8, StreamLength(*want)); ++k) {
        uint8_t& b = *StreamByte(*want, k);
        if ((payload[size_t(k / 8)] >> (k % 8)) & 1) {
          if (!(b & 1)) ++b;
        } else if (b & 1) {
          b = b == 255 ? 254 : uint8_t(b + 1);
        }
      }
      ASSERT_EQ(WriteHiddenData(p->Ipl(), data.data(), int(size)), int(size));
      ASSERT_EQ(Bytes(*p), Bytes(*want));
    }
  }
}

TEST(HiddenDataFormat, ARoundTripGivesTheSameBytesAndASmallBufferOnlyItsSize) {
  auto p = MakePlane(100, 10);
  FillNoise(*p, 3);
  std::vector<char> data(364);
  std::mt19937 rng(11);
  for (char& c : data) c = char(rng());
  ASSERT_EQ(WriteHiddenData(p->Ipl(), data.data(), int(data.size())), 364);
  std::vector<char> back(364, 0);
  EXPECT_EQ(ReadHiddenData(p->Ipl(), back.data(), int(back.size())), 364);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadHiddenData(p->Ipl(), nullptr, 0), 364);
  std::vector<char> small(20, 'x');
  EXPECT_EQ(ReadHiddenData(p->Ipl(), small.data(), 10), 364);
  EXPECT_TRUE(std::equal(small.begin(), small.begin() + 10, data.begin()));
  EXPECT_EQ(std::string(small.begin() + 10, small.end()), std::string(10, 'x'));
  EXPECT_EQ(ReadHiddenText(p->Ipl()), std::string(data.begin(), data.end()));
}

TEST(HiddenDataFormat, TheStoredLengthIsReadAcrossRowsAndHeldToTheCapacity) {
  struct Case {
    int w, h;
    uint32_t stored;
    int expected;
  } cases[] = {
      // 28 stream bytes a row: the length field runs over rows 2 and 3.
      {10, 30, 77, 77},
      {10, 288, 0x7FFFFFFF, 1000},
      {10, 288, 0x80000000, 0},  // negative
      {10, 288, 1000, 1000},
      {4, 4, 0, 0},  // the header does not fit
  };
  for (const Case& c : cases) {
    auto p = MakePlane(c.w, c.h);
    if (StreamLength(*p) >= 64) StoreLength(*p, c.stored);
    EXPECT_EQ(ReadHiddenData(p->Ipl(), nullptr, 0), c.expected) << c.w << " x " << c.h << ", " << c.stored;
  }
}

// A header is four zero bytes and the length: where a picture's own low
// bits leave any of the four set, nothing was hidden, whatever the length
// and the bytes after it spell.
TEST(HiddenDataFormat, AHeaderWhoseFixedBytesAreNotZeroHoldsNothing) {
  for (int64_t bit : {0, 9, 18, 31}) {
    auto p = MakePlane(100, 10);
    FillNoise(*p, 13);
    ASSERT_EQ(WriteHiddenText(p->Ipl(), "abc"), 3);
    ASSERT_EQ(ReadHiddenText(p->Ipl()), "abc");
    *StreamByte(*p, bit) |= 1;
    EXPECT_EQ(ReadHiddenData(p->Ipl(), nullptr, 0), 0) << "header bit " << bit;
    EXPECT_EQ(ReadHiddenText(p->Ipl()), "") << "header bit " << bit;
  }
}

TEST(HiddenDataFormat, ATinyImageTakesWhatItsStreamHoldsAndReadsAsEmpty) {
  auto p = MakePlane(4, 4);
  p->Fill(0x55);
  const std::vector<uint8_t> before = Bytes(*p);
  EXPECT_EQ(WriteHiddenText(p->Ipl(), "abc"), 3);
  // The 40 stream bytes take the header's first five bytes (0, 0, 0, 0, 3);
  // nothing else moves.
  std::vector<uint8_t> expected = before;
  for (int k = 0; k < 40; ++k) {
    const int bit = k < 32 ? 0 : (3 >> (k - 32)) & 1;
    expected[size_t(StreamByte(*p, k) - p->Bits())] = bit ? 0x55 : 0x56;
  }
  EXPECT_EQ(Bytes(*p), expected);
  EXPECT_EQ(ReadHiddenData(p->Ipl(), nullptr, 0), 0);
  EXPECT_EQ(ReadHiddenText(p->Ipl()), "");
}

TEST(HiddenDataFormat, OtherCarriersGiveNothingAndStayAsTheyWere) {
  for (int channels : {1, 4}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    IplImage* img = iplCreateImageHeader(channels, IplDepth::U8, channels == 1 ? "GRAY" : "RGBA",
                                         channels == 1 ? "GRAY" : "BGRA", 40, 20);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(iplAllocateImage(img, true, 0x33), IplStatus::Ok);
    const std::vector<uint8_t> before(img->imageData, img->imageData + size_t(img->widthStep) * 20);
    EXPECT_EQ(WriteHiddenText(img, "abc"), 0);
    EXPECT_EQ(ReadHiddenData(img, nullptr, 0), 0);
    EXPECT_EQ(HiddenDataCapacity(img), 0);
    EXPECT_EQ(std::vector<uint8_t>(img->imageData, img->imageData + before.size()), before);
    iplDeallocate(img, IPL_IMAGE_ALL);
  }
}

// ---- The dialog ---------------------------------------------------------------

class HiddenDataDialogTest : public ShellTest {
protected:
  // The JPEG bytes of a w x h picture, by the file layer.
  static std::vector<uint8_t> Jpeg(int w, int h) {
    auto p = Plane::Create(w, h, Plane::Rgb24);
    FillNoise(*p, 5);
    imagefile::FormatParams params;
    params.format = imagefile::Format::Jpeg;
    std::vector<uint8_t> out;
    EXPECT_TRUE(imagefile::EncodeImageMemory(*p, params, out, nullptr));
    return out;
  }
  void Hide(const std::vector<uint8_t>& bytes) {
    ASSERT_LE(int64_t(bytes.size()), HiddenDataCapacity(form->CurrentDoc.BackupIpl));
    WriteHiddenData(form->CurrentDoc.BackupIpl, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    form->RestoreImage();
  }
  std::unique_ptr<THDataForm> Shown() {
    auto d = std::make_unique<THDataForm>(form.get());
    d->show();
    return d;
  }
  static void ExpectBlankPreview(const THDataForm& d) {
    EXPECT_EQ(d.HDimage_width->text(), "0");
    EXPECT_EQ(d.HDimage_height->text(), "0");
    EXPECT_EQ(d.HDimage_type->text(), "NONE");
    EXPECT_TRUE(d.PictureSize().isEmpty());
  }
  // Neither a picture nor a text, and the field says so.
  static void ExpectNothingHidden(const THDataForm& d) {
    ExpectBlankPreview(d);
    EXPECT_TRUE(d.HDtext_rbt->isChecked());
    EXPECT_EQ(d.HDtext_ed->toPlainText(), "");
    EXPECT_EQ(d.HDtext_ed->placeholderText(), "Nothing is hidden in this image.");
  }
  std::vector<uint8_t> Backup() const { return Bytes(*form->CurrentDoc.BackupBmp); }
  std::vector<uint8_t> Image() const { return Bytes(*form->CurrentDoc.ImageBmp); }
};

// A JPEG of w x h whose every row is the same, its left half red and its
// right half blue, arithmetic-coded: a flat picture of any size in a few
// hundred bytes, the shape of a small file that states a huge picture.
std::vector<uint8_t> HalvesJpeg(int w, int h) {
  std::vector<uint8_t> row(size_t(w) * 3, 0);
  for (int x = 0; x < w; ++x) row[size_t(x) * 3 + (x < w / 2 ? 2 : 0)] = 255;
  return EncodeJpegRows(w, h, false, [&row](int) { return row.data(); }, {false, 0, true});
}

TEST_F(HiddenDataDialogTest, AnImageWithoutDataShowsNothing) {
  // The bytes after a header whose fixed part is not zero spell a text.
  auto notAHeader = [](Plane& p) {
    FillNoise(p, 17);
    WriteHiddenText(p.Ipl(), "not hidden");
    *StreamByte(p, 2) |= 1;
  };
  const std::pair<const char*, std::function<void(Plane&)>> pictures[] = {
      {"all 0", [](Plane& p) { FillPlane(&p, 0); }},
      {"all 255", [](Plane& p) { FillPlane(&p, 255); }},
      {"noise after no header", notAHeader},
  };
  for (const auto& [name, make] : pictures) {
    SCOPED_TRACE(name);
    form->CloseAllPages();
    NewBlank(60, 40);
    make(*form->CurrentDoc.BackupBmp);
    ExpectNothingHidden(*Shown());
  }
}

// A hidden text keeps one byte per character: a character without a
// Latin-1 byte is refused with a message naming it, nothing is hidden and
// the dialog stays open; Latin-1 beyond ASCII goes and comes back whole. So
// is a control character other than tab and line breaks, which would read
// back as nothing hidden.
TEST_F(HiddenDataDialogTest, ATextOutsideLatin1OrWithAControlCharacterIsRefused) {
  NewBlank(60, 40);
  FillPlane(form->CurrentDoc.BackupBmp, 100);
  form->RestoreImage();
  const QString control = "The text cannot be hidden: it holds the control character %1, and a hidden text keeps "
                          "none but tabs and line breaks.";
  struct Case {
    QString text, named;
  } refused[] = {
      {QString::fromUtf8("5 \u20ac"), "\"" + QString::fromUtf8("\u20ac") + "\""},
      {QString::fromUtf8("snow \u2603 and sun"), "\"" + QString::fromUtf8("\u2603") + "\""},
      {QString::fromUtf8("caf\u00e9 \U0001F600"), "\"" + QString::fromUtf8("\U0001F600") + "\""},
      {QString("ab") + QChar(0x01) + "cd", control.arg("U+0001")},
      {QString("ab") + QChar(0x1B) + "cd", control.arg("U+001B")},
      {QString("ab") + QChar(0x7F) + "cd", control.arg("U+007F")},
      {QString("ab") + QChar(0x85) + "cd", control.arg("U+0085")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text.toStdString());
    shown.clear();
    const std::vector<uint8_t> backup = Backup(), image = Image();
    auto d = Shown();
    d->HDtext_ed->setPlainText(c.text);
    ASSERT_EQ(d->HDtext_ed->toPlainText(), c.text);
    QTest::mouseClick(d->OK_btn, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(shown[0].text.contains(c.named)) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains("Nothing was hidden.")) << shown[0].text.toStdString();
    EXPECT_EQ(Backup(), backup);
    EXPECT_EQ(Image(), image);
  }
  const QString latin1 = QString::fromUtf8("caf\u00e9 \u00fcber \u00bd");
  auto d = Shown();
  d->HDtext_ed->setPlainText(latin1);
  shown.clear();
  QTest::mouseClick(d->OK_btn, Qt::LeftButton);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(ReadHiddenText(form->CurrentDoc.ImageIpl), latin1.toLatin1().toStdString());
  EXPECT_EQ(Shown()->HDtext_ed->toPlainText(), latin1);
}

// A hidden JPEG stating a picture far beyond the budget, in a few hundred
// bytes, is decoded reduced as it is read: for the preview no larger than
// the preview needs, for the full view no larger than the screen. What
// showing it copies counts against the budget with it, and a picture that
// does not fit says so.
TEST_F(HiddenDataDialogTest, AHugeHiddenPictureIsShownReducedWithinTheBudget) {
  NewBlank(200, 150);
  const std::vector<uint8_t> jpeg = HalvesJpeg(4096, 2048);  // a 25 MB plane
  Hide(jpeg);
  struct Case {
    const char* name;
    int64_t budget;
    bool preview, full;
  } cases[] = {
      {"the budget holds the view on the screen", 16 << 20, true, true},
      {"the budget holds the preview only", 2 << 20, true, false},
      {"the budget holds not even the preview", 1 << 20, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    BudgetScope budget(c.budget);
    auto d = Shown();
    EXPECT_TRUE(d->HDimage_rbt->isChecked());
    EXPECT_EQ(d->HDtext_ed->toPlainText(), "");
    EXPECT_EQ(d->HDimage_width->text(), "4096");
    EXPECT_EQ(d->HDimage_height->text(), "2048");
    EXPECT_EQ(d->HDimage_type->text(), "JPEG");
    EXPECT_EQ(d->PictureJpeg(), jpeg);
    const QImage preview = d->HDimage_view->pixmap().toImage();
    if (c.preview) {
      ASSERT_EQ(preview.size(), QSize(100, 50));
      for (auto [x, want] : {std::pair{20, QColor(Qt::red)}, std::pair{80, QColor(Qt::blue)}}) {
        const QColor got = preview.pixelColor(x, 25);
        EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                      std::abs(got.blue() - want.blue()),
                  60)
            << "preview pixel (" << x << ", 25) is " << got.name().toStdString();
      }
    } else {
      EXPECT_TRUE(preview.isNull());
      EXPECT_EQ(d->HDimage_view->text(), "Too large to show");
    }
    QSize seen;
    if (c.full)
      WhenShown<THDFullForm>([&seen](THDFullForm& full) {
        seen = full.HDfull_view->widget()->size();
        full.close();
      });
    QTest::mouseDClick(d->HDimage_view, Qt::LeftButton);
    if (c.full) {
      EXPECT_EQ(seen, QSize(4096, 2048).scaled(d->screen()->size(), Qt::KeepAspectRatio));
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, "Not enough memory to show the hidden image of 4096 x 2048.");
    }
    d.reset();
    EXPECT_LE(budget.Peak(), c.budget);
  }
}

TEST_F(HiddenDataDialogTest, TwoBlanksHideNothingButTheBackupStillReachesTheImage) {
  NewBlank(60, 40);
  FillPlane(form->CurrentDoc.BackupBmp, 100);
  FillPlane(form->CurrentDoc.ImageBmp, 7);
  const std::vector<uint8_t> backup = Bytes(*form->CurrentDoc.BackupBmp);
  auto d = Shown();
  d->HDtext_ed->setPlainText("  ");
  QTest::mouseClick(d->OK_btn, Qt::LeftButton);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(Bytes(*form->CurrentDoc.BackupBmp), backup);
  EXPECT_EQ(Bytes(*form->CurrentDoc.ImageBmp), backup);
}

TEST_F(HiddenDataDialogTest, AHiddenTextIsTrimmed) {
  NewBlank(60, 40);
  auto d = Shown();
  d->HDtext_ed->setPlainText(" \t hidden words\n ");
  QTest::mouseClick(d->OK_btn, Qt::LeftButton);
  EXPECT_EQ(ReadHiddenText(form->CurrentDoc.BackupIpl), "hidden words");
  EXPECT_EQ(ReadHiddenText(form->CurrentDoc.ImageIpl), "hidden words");
}

// A 1 x 1 JPEG is no picture the dialog shows or hides, and its bytes are
// no text it could have hidden: nothing is hidden.
TEST_F(HiddenDataDialogTest, AHiddenPictureReopensAsAPictureAndATinyOneIsNone) {
  NewBlank(200, 150);
  {
    auto d = Shown();
    ASSERT_TRUE(d->LoadPicture(WritePng("p.png", 40, 30)));
    EXPECT_EQ(d->HDimage_type->text(), "JPEG");
    ClickBox(d->HDimage_rbt);
    QTest::mouseClick(d->OK_btn, Qt::LeftButton);
  }
  {
    auto d = Shown();
    EXPECT_TRUE(d->HDimage_rbt->isChecked());
    EXPECT_EQ(d->HDimage_width->text(), "40");
    EXPECT_EQ(d->HDimage_height->text(), "30");
    EXPECT_EQ(d->HDimage_type->text(), "JPEG");
    EXPECT_EQ(d->HDtext_ed->toPlainText(), "");
  }
  Hide(Jpeg(1, 1));
  ExpectNothingHidden(*Shown());
}

TEST_F(HiddenDataDialogTest, PayloadsThatAreNoPictureLeaveThePreviewBlank) {
  NewBlank(400, 300);
  const std::vector<uint8_t> good = Jpeg(64, 48);
  std::vector<uint8_t> noise(3000);
  std::mt19937 rng(9);
  for (uint8_t& b : noise) b = uint8_t(rng());
  // Noise that starts as a JPEG does.
  std::vector<uint8_t> jpegNoise = noise;
  jpegNoise[0] = 0xFF, jpegNoise[1] = 0xD8, jpegNoise[2] = 0xFF;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  struct Case {
    const char* name;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"noise", noise}, {"noise with a JPEG start", jpegNoise}, {"truncated", truncated}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hide(c.bytes);
    ExpectNothingHidden(*Shown());
  }
}

// A hidden JPEG is known by its markers whatever size its frame header
// states. One the preview cannot decode (no plane may have that size, the
// library reads no side above 65500, or its bytes are too few for it) is
// still the hidden picture: its stated size, "JPEG", "Too large to show",
// never the text its first bytes spell ("ÿØÿà"). OK, the default button,
// with nothing changed leaves the picture and what it hides as they were.
TEST_F(HiddenDataDialogTest, AHiddenJpegOfASizeNoPreviewTakesIsShownAsTooLargeAndKept) {
  const std::vector<uint8_t> arithmetic = HalvesJpeg(64, 64);
  const std::vector<uint8_t> huffman = Jpeg(64, 48);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int w, h;
  } cases[] = {
      {"arithmetic, 65000 x 65000", WithStatedSize(arithmetic, 65000, 65000), 65000, 65000},
      {"arithmetic, 30000 x 30000", WithStatedSize(arithmetic, 30000, 30000), 30000, 30000},
      {"arithmetic, 65535 x 65535", WithStatedSize(arithmetic, 65535, 65535), 65535, 65535},
      {"Huffman, 60000 x 60000", WithStatedSize(huffman, 60000, 60000), 60000, 60000},
      {"Huffman, 20000 x 20000", WithStatedSize(huffman, 20000, 20000), 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", " << c.bytes.size() << " bytes");
    form->CloseAllPages();
    NewBlank(200, 150);
    FillNoise(*form->CurrentDoc.BackupBmp, 3);
    Hide(c.bytes);
    const std::vector<uint8_t> backup = Backup(), image = Image();
    auto d = Shown();
    EXPECT_TRUE(d->HDimage_rbt->isChecked());
    EXPECT_EQ(d->HDtext_ed->toPlainText(), "");
    EXPECT_EQ(d->HDimage_width->text(), QString::number(c.w));
    EXPECT_EQ(d->HDimage_height->text(), QString::number(c.h));
    EXPECT_EQ(d->HDimage_type->text(), "JPEG");
    EXPECT_EQ(d->HDimage_view->text(), "Too large to show");
    EXPECT_EQ(d->PictureJpeg(), c.bytes);
    EXPECT_TRUE(d->OK_btn->isDefault());
    ASSERT_TRUE(d->OK_btn->isEnabled());
    QTest::mouseClick(d->OK_btn, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(Backup() == backup) << "the backup changed";
    EXPECT_TRUE(Image() == image) << "the image changed";
  }
}

// Four zero bytes open a header, and a dark corner's low bits are zero
// too. A payload is a hidden text only where the dialog could have hidden
// it: not empty, no control character but tab and line breaks. Anything
// else is nothing hidden: an empty text that says so, a blank preview.
TEST_F(HiddenDataDialogTest, WhatTheDialogCouldNotHaveHiddenIsNothingHidden) {
  auto hideText = [this](std::string text) {
    return [this, text] { Hide(std::vector<uint8_t>(text.begin(), text.end())); };
  };
  const std::pair<const char*, std::function<void()>> pictures[] = {
      {"a photo whose top-left 12 x 40 pixels are black",
       [this] {
         Plane& p = *form->CurrentDoc.BackupBmp;
         FillNoise(p, 23);
         for (int y = 0; y < 40; ++y) std::memset(p.PictureRow(y), 0, 12 * 3);
         form->RestoreImage();
       }},
      {"a PBM whose top row starts with 15 black pixels",
       [this] {
         // 16 x 8: the top row black but its last pixel, the others black on the left, white on the right.
         QString pbm = "P1\n16 8\n1111111111111110\n";
         for (int y = 1; y < 8; ++y) pbm += "1111111100000000\n";
         QFile file(Path("corner.pbm"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(pbm.toLatin1());
         file.close();
         form->CloseAllPages();
         fileNames = {Path("corner.pbm")};
         form->SettingsClick(2);
         ASSERT_TRUE(form->HasImage());
         ASSERT_GT(ReadHiddenData(form->CurrentDoc.BackupIpl, nullptr, 0), 0) << "the header's zero bytes pass";
       }},
      {"a zero byte", hideText(std::string("ab\0cd", 5))},
      {"a control character", hideText("ab\x01" "cd")},
      {"a vertical tab", hideText("ab\vcd")},
      {"an escape", hideText("ab\x1b" "cd")},
      {"a delete", hideText("ab\x7f" "cd")},
      {"a control character beyond ASCII", hideText("ab\x85" "cd")},
      {"a length of 0", hideText("")},
  };
  for (const auto& [name, make] : pictures) {
    SCOPED_TRACE(name);
    form->CloseAllPages();
    NewBlank(60, 40);
    make();
    ASSERT_TRUE(form->HasImage());
    ExpectNothingHidden(*Shown());
  }
}

// Every text the dialog can hide comes back as it was typed: hidden
// through OK it reads back byte for byte and reopens in the text field,
// Latin-1 letters, tabs, line breaks and as long as the picture holds; one
// with carriage returns (hidden elsewhere) shows its lines.
TEST_F(HiddenDataDialogTest, EveryTextTheDialogCanHideIsShownAgain) {
  const int capacity = 882;  // 60 x 40
  QString longest;
  for (int i = 0; i < capacity; ++i) longest += QChar(i % 7 ? 0x20 + i % 95 : 0xC0 + i % 64);
  struct Case {
    const char* name;
    QString typed, shown;
  } typed[] = {
      {"one letter", "x", "x"},
      {"words", "hidden words", "hidden words"},
      {"Latin-1 letters", QString::fromUtf8("caf\u00e9 \u00fcber \u00bd \u00ff\u00d8\u00ff\u00e0"),
       QString::fromUtf8("caf\u00e9 \u00fcber \u00bd \u00ff\u00d8\u00ff\u00e0")},
      {"tabs", "a\tb\t\tc", "a\tb\t\tc"},
      {"line breaks", "line one\nline two\n\nfour", "line one\nline two\n\nfour"},
      {"as long as the picture holds", longest, longest},
  };
  for (const Case& c : typed) {
    SCOPED_TRACE(c.name);
    form->CloseAllPages();
    NewBlank(60, 40);
    ASSERT_EQ(HiddenDataCapacity(form->CurrentDoc.BackupIpl), capacity);
    shown.clear();
    {
      auto d = Shown();
      d->HDtext_ed->setPlainText(c.typed);
      QTest::mouseClick(d->OK_btn, Qt::LeftButton);
      EXPECT_EQ(d->result(), QDialog::Accepted);
      EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(ReadHiddenText(form->CurrentDoc.ImageIpl), c.typed.toLatin1().toStdString());
    auto d = Shown();
    EXPECT_TRUE(d->HDtext_rbt->isChecked());
    EXPECT_EQ(d->HDtext_ed->toPlainText(), c.shown);
  }
  const std::string windows = "line one\r\nline two\rthree";
  form->CloseAllPages();
  NewBlank(60, 40);
  Hide(std::vector<uint8_t>(windows.begin(), windows.end()));
  EXPECT_EQ(ReadHiddenText(form->CurrentDoc.ImageIpl), windows);
  EXPECT_EQ(Shown()->HDtext_ed->toPlainText(), "line one\nline two\nthree");
}

// OK with nothing entered or chosen changes nothing: what is hidden stays
// byte for byte (a text with carriage returns, which the field shows as
// line breaks, and a text longer than the field shows among it), and the
// backup is not copied over an image that differs from it. Choosing
// another kind and back is no change either.
TEST_F(HiddenDataDialogTest, OkWithNothingChangedChangesNothing) {
  std::string longText(THDataForm::kTextShown + 100, 'x');
  for (size_t i = 49; i < longText.size(); i += 50) longText[i] = '\n';
  const std::string windows = "one\r\ntwo";
  const std::vector<uint8_t> picture = Jpeg(40, 30);
  struct Case {
    const char* name;
    std::vector<uint8_t> hidden;
    bool toggle;
  } cases[] = {
      {"nothing hidden", {}, false},
      {"a text with carriage returns", {windows.begin(), windows.end()}, false},
      {"a text longer than the field shows", {longText.begin(), longText.end()}, false},
      {"a picture", picture, false},
      {"a text, its kind chosen away and back", {windows.begin(), windows.end()}, true},
      {"a picture, its kind chosen away and back", picture, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->CloseAllPages();
    NewBlank(600, 400);
    FillNoise(*form->CurrentDoc.BackupBmp, 7);
    if (!c.hidden.empty()) Hide(c.hidden);
    FillPlane(form->CurrentDoc.ImageBmp, 9);
    const std::vector<uint8_t> backup = Backup(), image = Image();
    auto d = Shown();
    if (c.toggle) {
      QRadioButton* other = d->HDtext_rbt->isChecked() ? d->HDimage_rbt : d->HDtext_rbt;
      QRadioButton* back = other == d->HDimage_rbt ? d->HDtext_rbt : d->HDimage_rbt;
      ClickBox(other);
      ASSERT_TRUE(other->isChecked());
      ClickBox(back);
    }
    QTest::mouseClick(d->OK_btn, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(Backup() == backup) << "the backup changed";
    EXPECT_TRUE(Image() == image) << "the image changed";
  }
}

TEST_F(HiddenDataDialogTest, APayloadLongerThanThePictureHoldsDisablesOk) {
  NewBlank(10, 10);  // 27 bytes
  auto d = Shown();
  d->HDtext_ed->setPlainText(QString(28, 'x'));
  EXPECT_FALSE(d->OK_btn->isEnabled());
  EXPECT_TRUE(d->HDfit_lab->isVisible());
  EXPECT_EQ(d->HDfit_lab->text(), "27 of 28 bytes fit");
  d->HDtext_ed->setPlainText(QString(27, 'x'));
  EXPECT_TRUE(d->OK_btn->isEnabled());
  EXPECT_FALSE(d->HDfit_lab->isVisible());
  // A picture's JPEG does not fit in 27 bytes.
  ASSERT_TRUE(d->LoadPicture(WritePng("p.png", 8, 8)));
  ClickBox(d->HDimage_rbt);
  EXPECT_FALSE(d->OK_btn->isEnabled());
  EXPECT_EQ(d->HDfit_lab->text(), QString("27 of %1 bytes fit").arg(d->PictureJpeg().size()));
}

TEST_F(HiddenDataDialogTest, TheFullViewOfALargePictureIsCappedAt500By400) {
  NewBlank(60, 40);
  auto d = Shown();
  // Larger than the window, within the screen: shown at its own size.
  ASSERT_TRUE(d->LoadPicture(WritePng("big.png", 640, 480)));
  EXPECT_EQ(d->HDimage_width->text(), "640");
  ASSERT_GE(d->screen()->size().width(), 640);
  ASSERT_GE(d->screen()->size().height(), 480);
  QSize seen;
  WhenShown<THDFullForm>([&seen](THDFullForm& full) {
    seen = full.size();
    EXPECT_EQ(full.windowTitle(), "Hidden image view");
    EXPECT_EQ(full.HDfull_view->widget()->size(), QSize(640, 480));
    full.close();
  });
  QTest::mouseDClick(d->HDimage_view, Qt::LeftButton);
  EXPECT_EQ(seen, QSize(500, 400));
}

TEST_F(HiddenDataDialogTest, CtrlHHidesATextThatASavedPngBringsBack) {
  form->resize(800, 600);
  form->show();
  NewBlank(80, 60);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  WhenShown<THDataForm>([](THDataForm& d) {
    EXPECT_EQ(d.windowTitle(), "Image hidden data...");
    QTest::keyClicks(d.HDtext_ed, "kept in the low bits");
    QTest::mouseClick(d.OK_btn, Qt::LeftButton);
  });
  QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(ReadHiddenText(form->CurrentDoc.ImageIpl), "kept in the low bits");
  const QString png = Path("hidden.png");
  fileNames = {png};
  form->SettingsClick(4);
  form->CloseAllPages();
  fileNames = {png};
  form->SettingsClick(2);
  ASSERT_TRUE(form->HasImage());
  ASSERT_TRUE(form->HDataItem->isEnabled());
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QString read;
  WhenShown<THDataForm>([&read](THDataForm& d) {
    read = d.HDtext_ed->toPlainText();
    d.reject();
  });
  QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(read, "kept in the low bits");
}

}  // namespace
