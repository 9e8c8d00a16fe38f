// User parameter files: byte layout per kind, descriptions, short and
// malformed files, listing, names that would leave the folder, and the save
// dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "forms/UserSaveForm.h"
#include "shell/Userfiles.h"

namespace {

// Yields an empty array when the file cannot be opened, so a missing file reads as size 0 instead
// of stopping the test here.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes a shorter content replace a longer old file entirely. The ASSERT in this void
// helper returns only from the helper, not from the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

// Assembles a little-endian u32. Each byte goes through uint8_t first so a negative char does not
// sign-extend into the upper bits; bytes FB FF FF FF give 0xFFFFFFFB, that is uint32_t(-5).
uint32_t U32At(const QByteArray& b, int at) {
  auto byte = [&](int i) { return uint32_t(uint8_t(b[at + i])); };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Writes v little-endian over four existing bytes, so b must already reach at + 4.
void PutU32At(QByteArray& b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// A brush the dialog could have written, different per cell.
BrushSpecStru SampleBrush(int i) {
  // Most fields depend on i, so each of the nine cells serialises differently and an offset check
  // can tell the cells apart. Cell 3 gets Size 13, Style 1 + 3 % 7 = 4, FallFact 43 and
  // FallFraction 0.43.
  BrushSpecStru b;
  b.Capacity = BrushSpecStru::kOne / (i + 1);
  b.Size = 10 + i;
  b.Style = 1 + i % 7;
  b.Circle = i % 2;
  // The first slot byte is 0xA0 + i, so cell 1 stores 0xA1, the byte the layout test reads at
  // offset 13 of cell 1's record.
  b.CircleSlot = {uint8_t(0xA0 + i), 0xB1, 0xC2};
  b.FallFact = 40 + i;
  b.FallFraction = b.FallFact * 0.01;
  b.Random = i % 2 ? 2 : 0;
  b.Invert = true;
  b.InvertBias = 16 + i;
  b.Solid = false;
  b.Thickness = 3;
  b.PointNumber = 5;
  b.VaryIntensity = 7 * i;
  b.Spacing = 2;
  b.Jitter = i;
  b.Loop = i;
  b.SFade = 4;
  b.SFadeType = i % 5;
  b.CFade = b.Capacity / 2;
  b.CFadeType = (i + 1) % 5;
  b.Connect = true;
  b.Sizevary = 0.25f;
  b.Capvary = 0.5f;
  b.Colorvary = 12 * i;
  b.Step = 2 + i;
  b.DensityStep = 2;
  b.Bkernel = 3 + i % 7;
  b.ROItol = 1;
  b.Blur = true;
  b.Bump = i % 2;
  b.BlurBumpSlot = {0x5A, uint8_t(i)};
  b.Scratch = i % 6;
  b.ScrNumber = 10 * i;
  b.ScrThick = 2;
  return b;
}

// Each test gets its own temporary folder with a userdef subfolder, and blocks filled with
// distinctive values. blocks is declared after the five members it is built from, so member order
// constructs them first.
class UserFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    folder = tmp.path() + "/userdef";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Coef runs from -24 to 24, so Coef[0] is -24 at file offset 30 and Coef[48] is 24 at offset
    // 30 + 192.
    for (int i = 0; i < 49; ++i) kernel.Coef[i] = i - 24;
    kernel.Scratch = {-1, -2, -3};
    kernel.Divisor = 7;
    kernel.Bias = -5;
    kernel.Kind = 4;
    kernel.Reserved220 = {1, 2, 3, 4};
    kernel.Count = 9;
    kernel.AnchorX = 2;
    kernel.AnchorY = 5;
    kernel.WrapBorder = 1;
    kernel.Reserved237 = {0xEE, 0xDD, 0xCC};
    // Reversed table: lut[0] is 255 and lut[255] is 0, read at offsets 30 and 30 + 1020 in the
    // layout test.
    for (int i = 0; i < 256; ++i) lut[i] = 255 - i;
    // Matrix[i] is i * 0.5 - 3.25, so Matrix[1] is -2.75. Its 8-byte pattern appears split into
    // two u32 halves at offsets 8 and 12.
    for (int i = 0; i < 16; ++i) twist.Matrix[i] = i * 0.5 - 3.25;
    twist.ScaleIndex = 2;
    // Entry i gets colour i * 0x010203, bytes i, i+1, i+2 and i ^ 0x55, and -i. Entry 1's 12-byte
    // record therefore reads 0x010203, 1, 2, 3, 0x54, then -1.
    for (int i = 0; i < 256; ++i)
      palette.Entries[i] = {TColor(i * 0x010203), uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i ^ 0x55),
                            -i};
    palette.Pick = {0x00ABCDEF, 0xAB, 0xCD, 0xEF, 0x11, 0x22334455};
    // CellColor is 0x111111 * i, so cell 8 stores 0x888888 in the colour array that begins 1197
    // bytes into the block.
    for (int i = 0; i < 9; ++i) {
      cells.CellBrush[i] = SampleBrush(i);
      cells.CellEnabled[i] = uint8_t(i % 2);
      cells.CellColor[i] = TColor(0x111111 * i);
    }
    CellBufferStru& s = cells.CellBuffer;
    s.Gap = 10, s.Jitter = 11, s.TwirlRadius = 20, s.TwirlAngle = 30, s.BlobRadius = 21, s.BlobStrength = 50;
    s.RotateAngle = 12, s.ExplodeRadius = 22, s.ExplodeStrength = 23;
    // Reserved areas get fill bytes (0x36, 0x90) so the save-load-save round trip proves they are
    // carried through, not zeroed.
    s.Reserved36.fill(0x36);
    s.ExchangeColors = 1, s.Twirl = 0, s.Blob = 1, s.RotateCells = 0, s.JitterOn = 1, s.Explode = 1;
    s.Reserved390.fill(0x90);
  }

  QString PathOf(const QString& leaf) const { return folder + "/" + leaf; }

  // Removed with everything in it when the fixture is destroyed.
  QTemporaryDir tmp;
  QString folder;
  FilterKernelStru kernel;
  LutTable lut{};
  ColorTwistStru twist;
  PaletteStru palette;
  CellsStru cells;
  UserBlocks blocks{kernel, lut, twist, palette, cells};
};

// Fresh, zeroed blocks to load into.
struct Targets {
  FilterKernelStru kernel;
  LutTable lut{};
  ColorTwistStru twist;
  PaletteStru palette;
  CellsStru cells;
  UserBlocks blocks{kernel, lut, twist, palette, cells};
};

// One expected value at an absolute file offset, the 30 description bytes included.
struct OffsetCheck {
  int at;
  uint32_t value;  // the little-endian u32 at `at`, or the byte when byteOnly
  bool byteOnly;
};

struct LayoutCase {
  UserFileKind kind;
  qint64 size;
  std::vector<OffsetCheck> checks;
};

TEST_F(UserFilesTest, EachKindWritesItsSizeAndFieldsAtTheirOffsets) {
  const uint64_t m1 = std::bit_cast<uint64_t>(-2.75);  // Matrix[1]
  const uint64_t fall3 = std::bit_cast<uint64_t>(cells.CellBrush[3].FallFraction);
  // Every size is 30 description bytes plus a block. Kernels take 240 bytes (49 coefficients, 3
  // scratch ints, then scalars). The LUT takes 1024 (256 u32). The twist takes 132 (16 doubles and
  // a scale). The palette takes 3084 (257 records of 12 bytes). Cells take 2065: nine 132-byte
  // brushes (1188), nine enable bytes (to 1197), nine colours (to 1233), then the 832-byte cell
  // settings.
  const std::vector<LayoutCase> cases = {
      {ufFilter3x3, 270,
       {{30, uint32_t(-24), false}, {30 + 196, uint32_t(-1), false}, {30 + 208, 7, false},
        {30 + 212, uint32_t(-5), false}, {30 + 216, 4, false}, {30 + 220, 0x04030201, false},
        {30 + 224, 9, false}, {30 + 236, 1, true}, {30 + 237, 0xEE, true}, {30 + 239, 0xCC, true}}},
      {ufConvolution7x7, 270, {{30 + 192, 24, false}, {30 + 228, 2, false}, {30 + 232, 5, false}}},
      {ufLut, 1054, {{30, 255, false}, {30 + 1020, 0, false}}},
      {ufColorTwist, 162,
       {{30 + 8, uint32_t(m1), false}, {30 + 12, uint32_t(m1 >> 32), false}, {30 + 128, 2, false}}},
      {ufPalette, 3114,
       {{30 + 12, 0x010203, false}, {30 + 16, 1, true}, {30 + 18, 3, true}, {30 + 19, 1 ^ 0x55, true},
        {30 + 20, uint32_t(-1), false}, {30 + 256 * 12, 0x00ABCDEF, false}, {30 + 256 * 12 + 8, 0x22334455, false}}},
      {ufCells, 2095,
       {{30 + 3 * 132 + 8, 4, false}, {30 + 3 * 132 + 4, 13, false},
        {30 + 3 * 132 + 16, uint32_t(fall3), false}, {30 + 3 * 132 + 20, uint32_t(fall3 >> 32), false},
        {30 + 88, std::bit_cast<uint32_t>(0.25f), false}, {30 + 132 + 12, 1, true}, {30 + 132 + 13, 0xA1, true},
        {30 + 132 + 117, 1, true}, {30 + 132 + 119, 1, true}, {30 + 8 * 132 + 128, 2, false},
        {30 + 1188 + 1, 1, true}, {30 + 1188 + 2, 0, true}, {30 + 1197 + 4 * 8, 0x888888, false},
        {30 + 1233 + 32, 23, false}, {30 + 1233 + 36, 0x36, true}, {30 + 1233 + 384, 1, true},
        {30 + 1233 + 389, 1, true}, {30 + 1233 + 831, 0x90, true}}},
  };
  for (const LayoutCase& c : cases) {
    // UserKindIndex turns a kind into its row in kUserFileKinds, whose entry supplies the
    // extension.
    const auto& info = kUserFileKinds[UserKindIndex(c.kind)];
    SCOPED_TRACE(info.extension);
    ASSERT_EQ(SaveUserFile(folder, "layout", "desc", info.extension, blocks), UserSaveResult::Saved);
    const QString path = PathOf(QString("layout") + info.extension);
    const QByteArray bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), c.size);
    // The description field is exactly 30 bytes, with short text padded with spaces.
    EXPECT_EQ(bytes.left(30), QByteArray("desc").leftJustified(30, ' '));
    for (const OffsetCheck& o : c.checks) {
      SCOPED_TRACE("offset " + std::to_string(o.at));
      // byteOnly checks a single byte; otherwise the four bytes are read as a little-endian u32.
      EXPECT_EQ(o.byteOnly ? uint32_t(uint8_t(bytes[o.at])) : U32At(bytes, o.at), o.value);
    }

    // Read back into fresh blocks and write again: the same bytes, reserved
    // ones included, so every field is read where it was written.
    Targets t;
    UserLoadStatus status{};
    // On success LoadUserFile returns the full 30-character description, padding included, and
    // reports through the optional status pointer.
    EXPECT_EQ(LoadUserFile(path, info.extension, true, t.blocks, &status), QString("desc").leftJustified(30));
    EXPECT_EQ(status, UserLoadStatus::Loaded);
    ASSERT_EQ(SaveUserFile(folder, "again", "desc", info.extension, t.blocks), UserSaveResult::Saved);
    // A byte-identical rewrite shows that every field, reserved ones too, is read from the offset
    // where it was written.
    EXPECT_EQ(ReadAll(PathOf(QString("again") + info.extension)), bytes);
  }
}

TEST_F(UserFilesTest, DescriptionIsThirtyLatin1BytesReadUpToTheFirstZero) {
  struct Case {
    const char* name;
    QByteArray fileBytes;  // empty: written by SaveUserFile with `written`
    QString written;
    QString expected;
  };
  // A 30-byte description with a NUL at index 10; reading stops there, giving "0123456789".
  QByteArray zeroAt10 = QByteArray("0123456789ABCDEFGHIJKLMNOPQRST");
  zeroAt10[10] = '\0';
  // 36 characters are cut to the first 30; 5 are padded to 30; é stays a single Latin-1 byte. A
  // file shorter than 30 bytes returns just what it holds, and an empty file returns an empty
  // string.
  const std::vector<Case> cases = {
      {"35 chars", {}, "abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123"},
      {"5 chars", {}, "short", "short" + QString(25, ' ')},
      {"latin-1", {}, QString::fromLatin1("caf\xE9"), QString::fromLatin1("caf\xE9") + QString(26, ' ')},
      {"zero at 10", zeroAt10, {}, "0123456789"},
      {"8-byte file", QByteArray("eight   "), {}, "eight   "},
      {"empty file", QByteArray(""), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = PathOf("d.F33");
    // A default {} array is null while QByteArray("") is empty but not null, so the empty-file
    // case is written directly rather than saved.
    if (c.fileBytes.isNull())
      ASSERT_EQ(SaveUserFile(folder, "d", c.written, ".F33", blocks), UserSaveResult::Saved);
    else
      WriteAll(path, c.fileBytes);
    EXPECT_EQ(LoadUserFile(path, ".F33", false, blocks), c.expected);
  }
  UserLoadStatus status{};
  // A missing path returns "?" and sets the Missing status.
  EXPECT_EQ(LoadUserFile(PathOf("missing.F33"), ".F33", true, blocks, &status), "?");
  EXPECT_EQ(status, UserLoadStatus::Missing);
  EXPECT_EQ(LoadUserFile(folder, ".F33", true, blocks), "?") << "a folder is no file";
  // The path is trimmed before use.
  EXPECT_EQ(LoadUserFile("  " + PathOf("d.F33") + " ", ".F33", false, blocks), "");
}

// A 100-byte palette file is 30 description bytes plus 70 block bytes: five whole 12-byte records
// (60) and the first 10 bytes of record 5. Everything after keeps its old value.
TEST_F(UserFilesTest, AShortFileOverwritesOnlyTheLeadingBytesOfTheBlock) {
  const PaletteStru before = palette;
  QByteArray bytes = QByteArray("short palette").leftJustified(30, ' ');
  for (int i = 0; i < 70; ++i) bytes += char(0x80 + i);
  ASSERT_EQ(bytes.size(), 100);
  WriteAll(PathOf("p.KVP"), bytes);

  EXPECT_EQ(LoadUserFile(PathOf("p.KVP"), ".KVP", true, blocks), QString("short palette").leftJustified(30));
  // Records 0..4 come whole from the file, record 5 its first 10 bytes.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Within a record, colour is bytes 0..3, B is byte 4, R is byte 6, and the spare int is bytes
    // 8..11.
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(bytes.constData()) + 30 + 12 * i;
    EXPECT_EQ(palette.Entries[i].Color, U32At(bytes, 30 + 12 * i));
    EXPECT_EQ(palette.Entries[i].B, rec[4]);
    EXPECT_EQ(palette.Entries[i].R, rec[6]);
    EXPECT_EQ(uint32_t(palette.Entries[i].Spare32), U32At(bytes, 30 + 12 * i + 8));
  }
  EXPECT_EQ(palette.Entries[5].Spare8, uint8_t(0x80 + 60 + 7));
  const uint32_t oldSpare = uint32_t(before.Entries[5].Spare32);
  // Record 5 ends at file bytes 68 and 69, which hold 0x80 + 68 = 0xC4 and 0xC5. These become the
  // low half 0xC5C4 of Spare32, while the high half keeps its old bytes.
  EXPECT_EQ(uint32_t(palette.Entries[5].Spare32), (oldSpare & 0xFFFF0000u) | 0xC5C4u);
  for (int i = 6; i < 256; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(palette.Entries[i].Color, before.Entries[i].Color);
    EXPECT_EQ(palette.Entries[i].Spare32, before.Entries[i].Spare32);
  }
  EXPECT_EQ(palette.Pick.Color, before.Pick.Color);
}

TEST_F(UserFilesTest, SavingReplacesTheWholeFileUnderTheTrimmedName) {
  // A 600-byte file already under the name must be cut back to the new 270 bytes.
  WriteAll(PathOf("Same.F33"), QByteArray(600, 'x'));
  ASSERT_EQ(SaveUserFile(folder, "Same", "first", ".F33", blocks), UserSaveResult::Saved);
  EXPECT_EQ(ReadAll(PathOf("Same.F33")).size(), 270) << "a longer old file must not keep its tail";
  ASSERT_EQ(SaveUserFile(folder, " \tSame  ", "second", ".F33", blocks), UserSaveResult::Saved);
  // An empty name saves a file called just ".F33". It is listed, and it shows as an empty entry in
  // the save list, sorted before "Same".
  ASSERT_EQ(SaveUserFile(folder, "", "no name", ".F33", blocks), UserSaveResult::Saved);

  const UserFileLists lists = ScanUserFiles(folder);
  EXPECT_EQ(lists[0], QStringList({PathOf(".F33"), PathOf("Same.F33")}));
  // FillUserSaveList strips folder and extension for the dialog's combo box; lists[0] is the .F33
  // row.
  EXPECT_EQ(FillUserSaveList(lists, ufFilter3x3), QStringList({"", "Same"}));
  EXPECT_EQ(LoadUserFile(PathOf("Same.F33"), ".F33", false, blocks), QString("second").leftJustified(30));
}

TEST_F(UserFilesTest, KernelBlocksThatWouldIndexOutsideTheKernelAreRefused) {
  struct Case {
    const char* ext;
    int32_t anchorX, anchorY, kind, divisor;
    bool loads;
    int32_t wantAnchorX, wantAnchorY, wantKind, wantDivisor;
  };
  // A 7x7 anchor outside 0..6 refuses the whole file. Other oddities are corrected on load, and
  // the corrections differ by kind. For .F77, kind 0 becomes 1 and divisor -4 becomes 1. For .F33,
  // anchors are set to 3,3 whatever they were, kinds 7 and -1 become 1, divisor 0 becomes 1, and
  // -2 is kept.
  const std::vector<Case> cases = {
      {".F77", 2, 4, 3, 147, true, 2, 4, 3, 147},
      {".F77", 0, 6, 1, 1, true, 0, 6, 1, 1},
      {".F77", 9, -1, 1, 1, false, 0, 0, 0, 0},
      {".F77", 7, 3, 1, 1, false, 0, 0, 0, 0},
      {".F77", 3, 3, 0, -4, true, 3, 3, 1, 1},     // stale 3x3 kind reset, divisor taken as 1
      {".F33", 9, -1, 4, 0, true, 3, 3, 4, 1},     // stale 7x7 anchors reset, divisor 0 -> 1
      {".F33", 3, 3, 7, -2, true, 3, 3, 1, -2},    // unknown kind -> Linear
      {".F33", 3, 3, -1, 5, true, 3, 3, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " anchor " + std::to_string(c.anchorX) + "," + std::to_string(c.anchorY) +
                 " kind " + std::to_string(c.kind));
    FilterKernelStru file = kernel;
    file.AnchorX = c.anchorX, file.AnchorY = c.anchorY, file.Kind = c.kind, file.Divisor = c.divisor;
    FilterKernelStru saved = kernel;
    // The fixture's kernel is swapped out only for the save, so the file holds the crafted values.
    // It is restored so loading starts from a known block.
    kernel = file;
    ASSERT_EQ(SaveUserFile(folder, "k", "kernel", c.ext, blocks), UserSaveResult::Saved);
    kernel = saved;

    UserLoadStatus status{};
    const QString d = LoadUserFile(PathOf(QString("k") + c.ext), c.ext, true, blocks, &status);
    if (c.loads) {
      EXPECT_EQ(status, UserLoadStatus::Loaded);
      EXPECT_EQ(d, QString("kernel").leftJustified(30));
      EXPECT_EQ(kernel.AnchorX, c.wantAnchorX);
      EXPECT_EQ(kernel.AnchorY, c.wantAnchorY);
      EXPECT_EQ(kernel.Kind, c.wantKind);
      EXPECT_EQ(kernel.Divisor, c.wantDivisor);
      // Count comes through unchanged by any of the corrections.
      EXPECT_EQ(kernel.Count, 9);
    } else {
      EXPECT_EQ(status, UserLoadStatus::Refused);
      EXPECT_EQ(d, "?");
      EXPECT_EQ(kernel, saved) << "a refused file leaves the block as it was";
    }
    kernel = saved;
  }
}

TEST_F(UserFilesTest, TwistMatricesMustBeFiniteWithAKnownScale) {
  struct Case {
    const char* name;
    int index;
    double value;
    int32_t scale;
    bool loads;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"valid", 5, 1.5, 1, true},        {"NaN", 3, std::nan(""), 0, false}, {"inf", 15, -inf, 0, false},
      {"scale 3", 0, 1.0, 3, false},     {"scale -1", 0, 1.0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColorTwistStru saved = twist;
    // One matrix entry and the scale are set to the case's values. file is kept so a successful
    // load can be compared with exactly what was written.
    twist.Matrix[c.index] = c.value;
    twist.ScaleIndex = c.scale;
    const ColorTwistStru file = twist;
    ASSERT_EQ(SaveUserFile(folder, "t", "twist", ".C44", blocks), UserSaveResult::Saved);
    twist = saved;
    UserLoadStatus status{};
    LoadUserFile(PathOf("t.C44"), ".C44", true, blocks, &status);
    EXPECT_EQ(status, c.loads ? UserLoadStatus::Loaded : UserLoadStatus::Refused);
    // A refused twist leaves the block as it was before the save. Scales 3 and -1 and any NaN or
    // infinite entry are refused.
    EXPECT_EQ(twist, c.loads ? file : saved);
    twist = saved;
  }
}

TEST_F(UserFilesTest, LutEntriesAndCellFieldsAreBroughtIntoTheirRanges) {
  ASSERT_EQ(SaveUserFile(folder, "l", "lut", ".LUT", blocks), UserSaveResult::Saved);
  QByteArray bytes = ReadAll(PathOf("l.LUT"));
  // Entry 3 becomes -5 and entry 200 becomes 300, both outside a byte's range.
  PutU32At(bytes, 30 + 4 * 3, uint32_t(-5));
  PutU32At(bytes, 30 + 4 * 200, 300);
  WriteAll(PathOf("l.LUT"), bytes);
  // 42 appears nowhere in the saved table, so every entry checked must come from the file.
  lut.fill(42);
  LoadUserFile(PathOf("l.LUT"), ".LUT", true, blocks);
  EXPECT_EQ(lut[3], 0);
  EXPECT_EQ(lut[200], 255);
  // Entries 3 and 200 are clamped to 0 and 255, and untouched entry 4 keeps its saved value 255 -
  // 4 = 251.
  EXPECT_EQ(lut[4], 251);

  struct Field {
    const char* name;
    int at;  // within cell 2's brush record, or within the cell settings when >= 1000
    uint32_t stored;
    int32_t want;
  };
  // Each stored value lies outside the field's range and is clamped to the nearest end. For
  // example, Style 9 becomes 7, Bkernel 1 becomes 3, Gap 1000 becomes 100 and Loop -1 becomes 0.
  const std::vector<Field> fields = {
      {"Size", 4, 0, 1},          {"Style", 8, 9, 7},         {"Jitter", 60, 50, 20},   {"Loop", 64, uint32_t(-1), 0},
      {"Colorvary", 96, 500, 128}, {"Step", 100, 0, 1},      {"Bkernel", 108, 1, 3},   {"Scratch", 120, 6, 5},
      {"ScrNumber", 124, 1000, 100}, {"Capacity", 0, uint32_t(-7), 0},
      {"TwirlRadius", 1008, 0, 1}, {"Gap", 1000, 1000, 100}, {"BlobStrength", 1020, 0, 1},
  };
  ASSERT_EQ(SaveUserFile(folder, "c", "cells", ".CEL", blocks), UserSaveResult::Saved);
  bytes = ReadAll(PathOf("c.CEL"));
  for (const Field& f : fields)
    PutU32At(bytes, f.at >= 1000 ? 30 + 1233 + f.at - 1000 : 30 + 2 * 132 + f.at, f.stored);
  // Sizevary lives at brush offset 88; a NaN there must load as 0.
  PutU32At(bytes, 30 + 2 * 132 + 88, std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
  WriteAll(PathOf("c.CEL"), bytes);
  UserLoadStatus status{};
  LoadUserFile(PathOf("c.CEL"), ".CEL", true, blocks, &status);
  EXPECT_EQ(status, UserLoadStatus::Loaded);
  const BrushSpecStru& b = cells.CellBrush[2];
  const CellBufferStru& s = cells.CellBuffer;
  const int32_t got[] = {b.Size,      b.Style, b.Jitter,   b.Loop,    b.Colorvary,     b.Step, b.Bkernel,
                         b.Scratch,   b.ScrNumber, b.Capacity, s.TwirlRadius, s.Gap,  s.BlobStrength};
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(got[i], fields[i].want) << fields[i].name;
  EXPECT_EQ(b.Sizevary, 0.0f) << "Sizevary NaN";
  // Sample cells save Thickness 3, but Size clamped to 1 drags Thickness down to 1.
  EXPECT_EQ(b.Thickness, 1) << "Thickness follows the clamped size";
  EXPECT_EQ(cells.CellBrush[1], SampleBrush(1)) << "a valid cell stays as it was";
}

TEST_F(UserFilesTest, ListingMatchesExtensionsRegardlessOfCaseSortedByName) {
  // Only names ending in a known extension match, in any letter case. "c.F33.bak", "q.txt" and the
  // directory dir.F33 are left out, and each row is sorted by name.
  for (const char* leaf : {"b.f33", "a.F33", "c.F33.bak", "z.F77", "m.lut", "n.C44", "o.kvp", "p.CEL", "q.txt"})
    WriteAll(PathOf(leaf), QByteArray("listed").leftJustified(30, ' '));
  ASSERT_TRUE(QDir(folder).mkdir("dir.F33"));
  const UserFileLists lists = ScanUserFiles(folder);
  const std::vector<QStringList> want = {{PathOf("a.F33"), PathOf("b.f33")}, {PathOf("z.F77")}, {PathOf("m.lut")},
                                         {PathOf("n.C44")}, {PathOf("o.kvp")}, {PathOf("p.CEL")}};
  for (size_t row = 0; row < want.size(); ++row) {
    SCOPED_TRACE(kUserFileKinds[row].extension);
    EXPECT_EQ(lists[row], want[row]);
  }
  EXPECT_EQ(FillUserSaveList(lists, ufFilter3x3), QStringList({"a", "b"}));
  // An unknown kind index yields an empty list.
  EXPECT_TRUE(FillUserSaveList(lists, 12).isEmpty());

  // Blocks are chosen by the exact extension the caller passes.
  const LutTable before = lut;
  // The lowercase ".lut" passed here selects no block, so the description is read but the table is
  // left untouched.
  EXPECT_EQ(LoadUserFile(PathOf("m.lut"), ".lut", true, blocks), QString("listed").leftJustified(30));
  EXPECT_EQ(lut, before);

  // A nonexistent folder and an empty folder path both give all-empty rows.
  for (const QStringList& l : ScanUserFiles(tmp.path() + "/nowhere")) EXPECT_TRUE(l.isEmpty());
  for (const QStringList& l : ScanUserFiles("")) EXPECT_TRUE(l.isEmpty());
}

TEST_F(UserFilesTest, NamesThatWouldLeaveTheFolderAreRefused) {
  // Separators of either kind, dot names (trimmed or not), an embedded NUL and an absolute path
  // are all refused.
  const QString cases[] = {"../x", "a/b", "a\\b", ".", "..", " .. ", QString("x") + QChar(0) + "y", "/abs"};
  for (const QString& name : cases) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(SaveUserFile(folder, name, "d", ".F33", blocks), UserSaveResult::InvalidName);
  }
  EXPECT_FALSE(QFile::exists(tmp.path() + "/x.F33"));
  // Nothing is written inside the folder either, hidden files included.
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // A link in the folder pointing outside it is not followed.
  ASSERT_TRUE(QFile::link(tmp.path() + "/outside.F33", PathOf("link.F33")));
  EXPECT_EQ(SaveUserFile(folder, "link", "d", ".F33", blocks), UserSaveResult::InvalidName);
  EXPECT_FALSE(QFile::exists(tmp.path() + "/outside.F33"));
}

// A link within the folder is saved through, like any save: the link stays
// and the file it names gets the content, made when missing; a loop of links
// is refused.
TEST_F(UserFilesTest, LinksWithinTheFolderAreSavedThroughAndLoopsRefused) {
  struct Case {
    const char* name;
    QString link, to;
    UserSaveResult result;
  };
  const Case cases[] = {
      {"to a file", "a", "fileA.F33", UserSaveResult::Saved},
      {"to a missing file", "b", "fileB.F33", UserSaveResult::Saved},
      {"to itself", "c", "c.F33", UserSaveResult::InvalidName},
  };
  WriteAll(PathOf("fileA.F33"), "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The targets are relative, so they resolve inside the folder. "c" names itself and forms a
    // loop.
    ASSERT_TRUE(QFile::link(c.to, PathOf(c.link + ".F33")));
    EXPECT_EQ(SaveUserFile(folder, c.link, "through", ".F33", blocks), c.result);
    // The link must remain a link after the save, not be replaced by a regular file.
    EXPECT_EQ(QFileInfo(PathOf(c.link + ".F33")).symLinkTarget(), PathOf(c.to)) << "the link must stay";
    if (c.result == UserSaveResult::Saved) {
      // The old 3-byte fileA is replaced by a full 270-byte file, and the missing fileB is
      // created.
      EXPECT_EQ(ReadAll(PathOf(c.to)).size(), 270);
    }
  }
}

// On a fresh account the user folder does not exist: the first save of
// every kind makes it, with its missing parents.
TEST_F(UserFilesTest, AMissingFolderIsMadeByTheFirstSave) {
  for (const auto& info : kUserFileKinds) {
    SCOPED_TRACE(info.extension);
    // Each kind gets its own nonexistent path three levels deep; mid(1) drops the extension's
    // leading dot from the folder name.
    const QString fresh = tmp.path() + "/fresh-" + QString(info.extension).mid(1) + "/share/userdef";
    ASSERT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(SaveUserFile(fresh, "first", "made", info.extension, blocks), UserSaveResult::Saved);
    const QString file = fresh + "/first" + info.extension;
    // File size is the shared description width plus the kind's block size from the table.
    EXPECT_EQ(ReadAll(file).size(), kDescriptionBytes + info.blockBytes);
    EXPECT_EQ(ScanUserFiles(fresh)[size_t(UserKindIndex(info.kind))], QStringList({file}));
  }
}

TEST_F(UserFilesTest, AFolderThatCannotBeMadeOrAFileThatCannotBeWrittenIsReported) {
  WriteAll(tmp.path() + "/plainfile", "x");
  // The folder is a regular file, a path beneath a regular file, or empty; none can be made, and
  // the file must survive unchanged.
  const QString folders[] = {tmp.path() + "/plainfile", tmp.path() + "/plainfile/userdef", ""};
  for (const QString& f : folders) {
    SCOPED_TRACE(f.toStdString());
    EXPECT_EQ(SaveUserFile(f, "name", "d", ".F33", blocks), UserSaveResult::NoFolder);
  }
  EXPECT_EQ(ReadAll(tmp.path() + "/plainfile"), "x");
  ASSERT_TRUE(QDir(folder).mkdir("dir.F33"));
  // The target name is an existing directory, so the folder is fine but the file cannot be
  // written.
  EXPECT_EQ(SaveUserFile(folder, "dir", "d", ".F33", blocks), UserSaveResult::NotWritten);
}

TEST_F(UserFilesTest, TheDialogTakesCaptionAndNamesFromTheKind) {
  UserFileLists lists;
  for (const auto& info : kUserFileKinds) {
    SCOPED_TRACE(info.extension);
    TUserSave d(nullptr, info.kind, folder, blocks, lists);
    EXPECT_EQ(d.windowTitle(), info.caption);
    EXPECT_EQ(d.Extension(), info.extension);
  }
  // Unknown kind 12 falls back to the 3x3 caption with an empty extension.
  TUserSave other(nullptr, 12, folder, blocks, lists);
  EXPECT_EQ(other.windowTitle(), "Save 3x3 filter...");
  EXPECT_EQ(other.Extension(), "");
}

TEST_F(UserFilesTest, TheDialogSavesRescansAndStaysOpenOnFailure) {
  ASSERT_EQ(SaveUserFile(folder, "Old", "old", ".F77", blocks), UserSaveResult::Saved);
  UserFileLists lists = ScanUserFiles(folder);
  {
    TUserSave d(nullptr, ufConvolution7x7, folder, blocks, lists);
    EXPECT_EQ(d.FileName->currentText(), "MyFile");
    EXPECT_EQ(d.FilterName->text(), "user description");
    ASSERT_EQ(d.FileName->count(), 1);
    EXPECT_EQ(d.FileName->itemText(0), "Old");
    // Surrounding spaces are trimmed, so the file becomes "Sharp 7.F77".
    d.FileName->setEditText(" Sharp 7 ");
    d.FilterName->setText("my sharpening");
    d.OKbtn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  // The dialog rescans into the caller's lists, so row 1 (.F77) now holds the new file, sorted
  // after "Old".
  EXPECT_EQ(lists[1], QStringList({PathOf("Old.F77"), PathOf("Sharp 7.F77")}));
  EXPECT_EQ(LoadUserFile(lists[1][1], ".F77", false, blocks), QString("my sharpening").leftJustified(30));

  // A bad name keeps the dialog open with a reason; a missing folder calls
  // the main window's message and keeps it open too.
  int reported = 0;
  TUserSave bad(nullptr, ufConvolution7x7, folder, blocks, lists);
  bad.OnNotWritten = [&](UserSaveResult, const QString&) { ++reported; };
  bad.FileName->setEditText("../up");
  bad.OKbtn->click();
  EXPECT_NE(bad.result(), QDialog::Accepted);
  // A bad name is reported inside the dialog through NameProblem; OnNotWritten is not called.
  EXPECT_FALSE(bad.NameProblem->isHidden());
  EXPECT_EQ(reported, 0);

  // A missing folder is made; one that cannot be made is reported.
  UserFileLists made;
  TUserSave fresh(nullptr, ufLut, tmp.path() + "/nowhere", blocks, made);
  fresh.OnNotWritten = [&](UserSaveResult, const QString&) { ++reported; };
  // The default name "MyFile" is saved after the missing folder is created.
  fresh.OKbtn->click();
  EXPECT_EQ(fresh.result(), QDialog::Accepted);
  EXPECT_EQ(made[2], QStringList({tmp.path() + "/nowhere/MyFile.LUT"}));
  EXPECT_EQ(reported, 0);

  WriteAll(tmp.path() + "/plainfile", "x");
  UserFileLists none;
  TUserSave missing(nullptr, ufLut, tmp.path() + "/plainfile/userdef", blocks, none);
  missing.OnNotWritten = [&](UserSaveResult, const QString&) { ++reported; };
  // The folder cannot be made beneath a regular file, so OnNotWritten runs once and the dialog
  // stays open.
  missing.OKbtn->click();
  EXPECT_NE(missing.result(), QDialog::Accepted);
  EXPECT_EQ(reported, 1);
}

}  // namespace
