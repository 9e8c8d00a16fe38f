// Scanning through SANE, with the test backend of sane-backends standing in
// for a scanner, and the scanner chooser dialog.
#include "platform/scan/Scanner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "forms/ScanSourceForm.h"
#include "platform/AddressSanitizer.h"

#if BREVANT_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Extra = std::vector<std::pair<std::string, std::string>>;

// 127 dpi is 5 pixels per millimetre, so the test backend's 80 x 100 mm
// area comes as exactly 400 x 500 pixels.
constexpr int kDpi = 127;
constexpr int kWidth = 80 * 5, kHeight = 100 * 5;

// The test backend keeps its settings from one opening to the next, so every
// scan first puts back those that other tests change.
ScanOptions TestOptions(const std::string& mode, const std::string& picture, const Extra& extra = {}) {
  ScanOptions o;
  o.mode = mode;
  o.resolution = kDpi;
  o.extra = {{"hand-scanner", "no"}, {"read-limit", "no"}, {"ppl-loss", "0"}, {"read-return-value", "Default"}};
  // Line art is grey at one bit on this device; the mode has set the depth.
  if (mode != "Lineart") o.extra.emplace_back("depth", "8");
  if (mode == "Color") o.extra.emplace_back("three-pass", "no");
  o.extra.insert(o.extra.end(), {{"test-picture", picture}, {"tl-x", "0"}, {"tl-y", "0"}, {"br-x", "80"}, {"br-y", "100"}});
  o.extra.insert(o.extra.end(), extra.begin(), extra.end());
  return o;
}
ScanOptions ColorPattern(const Extra& extra = {}) { return TestOptions("Color", "Color pattern", extra); }

// The test backend writes the picture from a thread of its own, which is
// killed when a scan ends early; killed mid-write it can die holding a lock
// of the C library and hang the process. A picture that fits in the pipe
// between the two (64 KB) has been written before any scan can end early.
ScanOptions Small(ScanOptions o) {
  o.resolution = 25;
  return o;
}

using Bgr = std::array<int, 3>;
Bgr PixelAt(const Plane& p, int x, int y) {
  const uint8_t* px = p.PictureRow(y) + 3 * x;
  return {px[0], px[1], px[2]};
}

::testing::AssertionResult SamePixels(const Plane& a, const Plane& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return ::testing::AssertionFailure() << "sizes " << a.Width() << "x" << a.Height() << " and " << b.Width()
                                         << "x" << b.Height();
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) {
        Bgr p = PixelAt(a, x, y), q = PixelAt(b, x, y);
        return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): BGR " << p[0] << ","
                                             << p[1] << "," << p[2] << " vs " << q[0] << "," << q[1] << "," << q[2];
      }
  return ::testing::AssertionSuccess();
}

// Empty when the test backend answers; otherwise why not.
const std::string& TestDeviceMissing() {
  static std::optional<std::string> missing;
  if (!missing) {
    ScanOptions tiny;
    tiny.mode = "";
    tiny.resolution = 1;
    ScanResult r = scanner::Acquire("test", tiny);
    missing = r.status == ScanStatus::Ok ? std::string()
                                         : "SANE or its test backend is not available (" + r.error + ")";
  }
  return *missing;
}

// Hardware backends probed by the device search keep memory of their own
// that is never freed; it is not ours to report.
struct BackendLeaksIgnored {
#if BREVANT_ADDRESS_SANITIZER
  BackendLeaksIgnored() { __lsan_disable(); }
  ~BackendLeaksIgnored() { __lsan_enable(); }
#endif
};

class ScannerTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!TestDeviceMissing().empty()) {
      GTEST_SKIP() << TestDeviceMissing();
    }
  }
  static std::unique_ptr<Plane> Scan(const ScanOptions& options) {
    ScanResult r = scanner::Acquire("test", options);
    EXPECT_EQ(r.status, ScanStatus::Ok) << r.error;
    EXPECT_TRUE(r.error.empty());
    if (r.plane) {
      EXPECT_EQ(r.plane->PlaneKind(), Plane::Rgb24);
    }
    return std::move(r.plane);
  }
};

TEST(ScannerListTest, ListsTheDevicesOnceUntilRefreshed) {
  [[maybe_unused]] BackendLeaksIgnored ignored;
  std::string error;
  std::vector<ScanDevice> devices = scanner::ListDevices(&error);
  if (devices.empty()) {
    GTEST_SKIP() << "No scanners are set up here" << (error.empty() ? "" : ": " + error);
  }
  for (const ScanDevice& d : devices) {
    EXPECT_FALSE(d.name.empty());
    EXPECT_NE(scanner::DeviceCaption(d).find(d.name), std::string::npos);
  }
  EXPECT_EQ(scanner::ListDevices().size(), devices.size());
  scanner::Refresh();
  std::vector<ScanDevice> again = scanner::ListDevices(&error);
  ASSERT_EQ(again.size(), devices.size());
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].name, devices[i].name);
}

TEST(ScannerCaptionTest, NamesVendorModelAndDevice) {
  EXPECT_EQ(scanner::DeviceCaption({"hp:1", "HP", "ScanJet", "flatbed scanner"}), "HP ScanJet \u2014 hp:1");
  EXPECT_EQ(scanner::DeviceCaption({"x:0", "", "", ""}), "x:0");
}

// The colour pattern opens with red, green and blue bars at x = 2, rows
// 6-9, 16-19 and 26-29 from the top, while the rows as far from the bottom
// are black: both channel order and row order show.
TEST_F(ScannerTest, ColorScanComesTopDownInBgr) {
  auto plane = Scan(ColorPattern());
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->Width(), kWidth);
  EXPECT_EQ(plane->Height(), kHeight);
  EXPECT_EQ(PixelAt(*plane, 2, 7), (Bgr{0, 0, 255}));
  EXPECT_EQ(PixelAt(*plane, 2, 17), (Bgr{0, 255, 0}));
  EXPECT_EQ(PixelAt(*plane, 2, 27), (Bgr{255, 0, 0}));
  EXPECT_EQ(PixelAt(*plane, 2, kHeight - 1 - 7), (Bgr{0, 0, 0}));
}

// Ways of delivering the same picture that must give the same plane.
TEST_F(ScannerTest, EveryDeliveryOfOnePictureGivesOnePlane) {
  struct Case {
    const char* name;
    ScanOptions reference, other;
  };
  const Case cases[] = {
      {"three-pass RGB frames", ColorPattern(), ColorPattern({{"three-pass", "yes"}, {"three-pass-order", "RGB"}})},
      {"three-pass frames in BGR order", ColorPattern(),
       ColorPattern({{"three-pass", "yes"}, {"three-pass-order", "BGR"}})},
      {"three-pass 16-bit frames", ColorPattern({{"depth", "16"}, {"invert-endianess", "no"}}),
       ColorPattern({{"depth", "16"}, {"invert-endianess", "no"}, {"three-pass", "yes"}, {"three-pass-order", "GBR"}})},
      // 7 bytes per read split rows, samples and 16-bit words across reads.
      {"rows split across reads", ColorPattern({{"depth", "16"}, {"invert-endianess", "no"}}),
       ColorPattern({{"depth", "16"}, {"invert-endianess", "no"}, {"read-limit", "yes"}, {"read-limit-size", "7"}})},
      {"16-bit colour grid", TestOptions("Color", "Grid"),
       TestOptions("Color", "Grid", {{"depth", "16"}, {"invert-endianess", "no"}})},
      {"16-bit grey grid", TestOptions("Gray", "Grid"),
       TestOptions("Gray", "Grid", {{"depth", "16"}, {"invert-endianess", "no"}})},
      // A set bit is black in SANE line art.
      {"line art", TestOptions("Gray", "Grid"), TestOptions("Lineart", "Grid")},
      {"grey grid as the colour grid", TestOptions("Color", "Grid"), TestOptions("Gray", "Grid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Scan(c.reference), b = Scan(c.other);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(SamePixels(*a, *b));
  }
}

TEST_F(ScannerTest, SixteenBitSamplesGiveTheirHighByte) {
  // At 16 bits the pattern's red at (100, 7) is 0x6003 and its green at
  // (300, 7) 0x2403; with the bytes swapped by the device the low byte shows.
  auto plane = Scan(ColorPattern({{"depth", "16"}, {"invert-endianess", "no"}}));
  ASSERT_TRUE(plane);
  EXPECT_EQ(PixelAt(*plane, 100, 7), (Bgr{0, 0, 0x60}));
  EXPECT_EQ(PixelAt(*plane, 300, 7), (Bgr{0, 0x24, 0}));
  auto swapped = Scan(ColorPattern({{"depth", "16"}, {"invert-endianess", "yes"}}));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(PixelAt(*swapped, 100, 7), (Bgr{0, 0, 0x03}));
}

TEST_F(ScannerTest, GreyAndLineArtFillAllThreeChannels) {
  for (const char* mode : {"Gray", "Lineart"}) {
    SCOPED_TRACE(mode);
    auto plane = Scan(TestOptions(mode, "Color pattern"));
    ASSERT_TRUE(plane);
    ASSERT_EQ(plane->Width(), kWidth);
    std::array<bool, 256> seen{};
    for (int y = 0; y < plane->Height(); ++y)
      for (int x = 0; x < plane->Width(); ++x) {
        Bgr p = PixelAt(*plane, x, y);
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel (" << x << ", " << y << ")";
        seen[size_t(p[0])] = true;
      }
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 1) << "a flat picture";
    if (std::string(mode) == "Lineart") {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 2);
    }
  }
}

TEST_F(ScannerTest, UnknownLengthGrowsUntilTheEnd) {
  std::vector<int> totals;
  ScanResult r = scanner::Acquire("test", ColorPattern({{"hand-scanner", "yes"}}), [&](int, int total) {
    totals.push_back(total);
    return true;
  });
  ASSERT_EQ(r.status, ScanStatus::Ok) << r.error;
  ASSERT_TRUE(r.plane);
  EXPECT_EQ(r.plane->Width(), 110 * 5);  // the hand scanner is 11 cm wide
  EXPECT_GT(r.plane->Height(), 0);
  EXPECT_EQ(PixelAt(*r.plane, 2, 7), (Bgr{0, 0, 255}));
  EXPECT_EQ(PixelAt(*r.plane, 2, 17), (Bgr{0, 255, 0}));
  EXPECT_EQ(std::count(totals.begin(), totals.end(), 0), ptrdiff_t(totals.size())) << "a total was claimed";
}

// Rows padded beyond their pixels are read at their own length.
TEST_F(ScannerTest, RowsLongerThanTheirPixels) {
  auto plane = Scan(ColorPattern({{"ppl-loss", "3"}}));
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->Width(), kWidth - 3);
  for (auto [y, channel] : {std::pair{7, 2}, {17, 1}, {27, 0}}) {
    SCOPED_TRACE(y);
    Bgr p = PixelAt(*plane, 2, y);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[size_t(c)] > 0, c == channel) << "channel " << c;
  }
}

TEST_F(ScannerTest, ProgressCountsRowsOfAllFramesInChunks) {
  for (bool threePass : {false, true}) {
    SCOPED_TRACE(threePass ? "three-pass" : "one pass");
    std::vector<std::pair<int, int>> calls;
    ScanResult r = scanner::Acquire("test", ColorPattern({{"three-pass", threePass ? "yes" : "no"}}),
                                    [&](int done, int total) {
                                      calls.emplace_back(done, total);
                                      return true;
                                    });
    ASSERT_EQ(r.status, ScanStatus::Ok) << r.error;
    const int total = kHeight * (threePass ? 3 : 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::pair(total, total));
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GE(calls[i].first, calls[i - 1].first) << "call " << i;
      EXPECT_EQ(calls[i].second, total) << "call " << i;
    }
    EXPECT_LT(calls.size(), size_t(total) / 4) << "progress is reported per row, not per chunk";
  }
}

TEST_F(ScannerTest, ProgressReturningFalseCancels) {
  for (int cancelAt : {0, 2}) {
    SCOPED_TRACE(cancelAt);
    int calls = 0;
    ScanResult r = scanner::Acquire("test", Small(ColorPattern({{"read-limit", "yes"}, {"read-limit-size", "4000"}})),
                                    [&](int, int) { return calls++ < cancelAt; });
    EXPECT_EQ(r.status, ScanStatus::Cancelled);
    EXPECT_FALSE(r.plane);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(calls, cancelAt + 1) << "called again after cancelling";
  }
  // The device was left ready for the next scan.
  EXPECT_TRUE(Scan(ColorPattern()));
}

TEST_F(ScannerTest, DeviceFailuresBecomeStatuses) {
  struct Case {
    const char* readStatus;
    ScanStatus expected;
  };
  const Case cases[] = {
      {"SANE_STATUS_DEVICE_BUSY", ScanStatus::Busy},   {"SANE_STATUS_CANCELLED", ScanStatus::Cancelled},
      {"SANE_STATUS_IO_ERROR", ScanStatus::Error},     {"SANE_STATUS_JAMMED", ScanStatus::Error},
      {"SANE_STATUS_NO_MEM", ScanStatus::Error},       {"SANE_STATUS_ACCESS_DENIED", ScanStatus::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readStatus);
    ScanResult r = scanner::Acquire("test", Small(ColorPattern({{"read-return-value", c.readStatus}})));
    EXPECT_EQ(r.status, c.expected) << r.error;
    EXPECT_FALSE(r.plane);
    EXPECT_EQ(r.error.empty(), c.expected == ScanStatus::Cancelled) << r.error;
  }
}

TEST_F(ScannerTest, RefusedSettingsAreErrorsThatNameThem) {
  struct Case {
    const char* name;
    ScanOptions options;
    const char* mentioned;
  };
  const Case cases[] = {
      {"unknown setting", ColorPattern({{"no-such-setting", "1"}}), "no-such-setting"},
      {"value not offered", ColorPattern({{"three-pass", "yes"}, {"three-pass-order", "XYZ"}}), "XYZ"},
      {"mode not offered", TestOptions("Halftone", "Grid"), "Halftone"},
      {"switch given a number", ColorPattern({{"hand-scanner", "7"}}), "hand-scanner"},
      {"number given text", ColorPattern({{"br-x", "wide"}}), "br-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanResult r = scanner::Acquire("test", c.options);
    EXPECT_EQ(r.status, ScanStatus::Error);
    EXPECT_FALSE(r.plane);
    EXPECT_NE(r.error.find(c.mentioned), std::string::npos) << r.error;
  }
}

TEST_F(ScannerTest, MissingDevicesAreNoDevice) {
  for (const char* name : {"", "no-such-backend", "no-such-backend:0"}) {
    SCOPED_TRACE(name);
    ScanResult r = scanner::Acquire(name, ColorPattern());
    EXPECT_EQ(r.status, ScanStatus::NoDevice) << r.error;
    EXPECT_FALSE(r.plane);
    EXPECT_FALSE(r.error.empty());
  }
}

// ---- The chooser ----------------------------------------------------------

const std::vector<ScanDevice> kDevices = {
    {"epson2:net:10.0.0.7", "Epson", "GT-1500", "flatbed scanner"},
    {"test:0", "Noname", "frontend-tester", "virtual device"},
    {"v4l:/dev/video0", "", "", "video camera"},
};

QListWidgetItem* ItemNamed(const TScanSource& d, const QString& name) {
  for (int i = 0; i < d.ListSources->count(); ++i)
    if (d.ListSources->item(i)->data(Qt::UserRole).toString() == name) return d.ListSources->item(i);
  return nullptr;
}

TEST(ScanSourceFormTest, ListsTheDevicesAndReturnsTheOneClicked) {
  TScanSource dialog(nullptr, kDevices, "test:0");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Select source...");
  ASSERT_EQ(dialog.ListSources->count(), 3);
  EXPECT_EQ(dialog.ListSources->item(0)->text(), QString::fromUtf8("Epson GT-1500 \u2014 epson2:net:10.0.0.7"));
  EXPECT_EQ(dialog.ListSources->item(2)->text(), "v4l:/dev/video0");
  EXPECT_EQ(dialog.SelectedName(), "test:0") << "the current device is not selected";

  QListWidgetItem* item = ItemNamed(dialog, "v4l:/dev/video0");
  ASSERT_TRUE(item);
  QTest::mouseClick(dialog.ListSources->viewport(), Qt::LeftButton, {},
                    dialog.ListSources->visualItemRect(item).center());
  ASSERT_TRUE(dialog.ButOK->isEnabled());
  QTest::mouseClick(dialog.ButOK, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.SelectedName(), "v4l:/dev/video0");
}

TEST(ScanSourceFormTest, WithoutDevicesTheListSaysSoAndOkIsOff) {
  for (const QString& error : {QString(), QString("The scanners could not be listed: Out of memory.")}) {
    SCOPED_TRACE(error.toStdString());
    TScanSource dialog(nullptr, {}, "test:0", error);
    ASSERT_EQ(dialog.ListSources->count(), 1);
    EXPECT_EQ(dialog.ListSources->item(0)->text(), error.isEmpty() ? "No scanners were found." : error);
    EXPECT_EQ(dialog.ListSources->item(0)->flags(), Qt::NoItemFlags);
    EXPECT_FALSE(dialog.ButOK->isEnabled());
    EXPECT_TRUE(dialog.SelectedName().isEmpty());
  }
}

// The modal path: OK returns the selection (the current device, else the
// first), Cancel returns nothing.
TEST(ScanSourceFormTest, ChooseReturnsTheChoiceOnOkOnly) {
  struct Case {
    const char* name;
    QString current;
    bool ok;
    QString expected;
  };
  const Case cases[] = {
      {"OK keeps the current", "test:0", true, "test:0"},
      {"OK with an unknown current takes the first", "gone:1", true, "epson2:net:10.0.0.7"},
      {"Cancel", "test:0", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool clicked = false;
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TScanSource*>(QApplication::activeModalWidget());
      if (!d) return;
      QTest::mouseClick(c.ok ? d->ButOK : d->ButCancel, Qt::LeftButton);
      clicked = true;
    });
    EXPECT_EQ(ChooseScanSource(nullptr, c.current, kDevices), c.expected);
    EXPECT_TRUE(clicked);
  }
}

}  // namespace
