// User parameter files: byte layouts of the six kinds, save, load and listing.
#include "shell/Userfiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/RegularFile.h"
#include "platform/SafeSave.h"

namespace {

// Byte images: every field at its offset, little-endian whatever the host.
void PutU32(uint8_t* p, uint32_t u) {
  // Byte i takes bits 8i to 8i+7, so 0x11223344 is stored as 44 33 22 11 on any host, and files
  // move between machines of either byte order.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  // Inverse of PutU32: the first byte is the lowest, so 44 33 22 11 reads back as 0x11223344.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Signed values travel as their two's-complement bit pattern: -1 is stored as FF FF FF FF and
// GetI32 turns that back into -1.
void PutI32(uint8_t* p, int32_t v) { PutU32(p, uint32_t(v)); }
int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }
// A float is stored by its bit pattern through the same little-endian order, so the value comes
// back bit for bit, NaN payloads included.
void PutF32(uint8_t* p, float v) { PutU32(p, std::bit_cast<uint32_t>(v)); }
float GetF32(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }
// Doubles use eight bytes, lowest first, the same order as the 32-bit fields.
void PutF64(uint8_t* p, double v) {
  const uint64_t u = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(u >> (8 * i));
}
double GetF64(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t(p[i]) << (8 * i);
  return std::bit_cast<double>(u);
}
// Reserved and padding arrays are copied verbatim, so bytes this code does not interpret survive a
// load followed by a save.
template <size_t N>
void PutBytes(uint8_t* p, const std::array<uint8_t, N>& a) {
  std::copy(a.begin(), a.end(), p);
}
template <size_t N>
void GetBytes(const uint8_t* p, std::array<uint8_t, N>& a) {
  std::copy(p, p + N, a.begin());
}

// Coefficients take 4 bytes each from offset 0 and Scratch starts at 196, so Coef must end by byte
// 196 (49 entries) or the two would overlap; WrapBorder is a single byte at 236.
void WriteKernel(uint8_t* p, const FilterKernelStru& k) {
  for (size_t i = 0; i < k.Coef.size(); ++i) PutI32(p + 4 * i, k.Coef[i]);
  for (size_t i = 0; i < k.Scratch.size(); ++i) PutI32(p + 196 + 4 * i, k.Scratch[i]);
  PutI32(p + 208, k.Divisor);
  PutI32(p + 212, k.Bias);
  PutI32(p + 216, k.Kind);
  PutBytes(p + 220, k.Reserved220);
  PutI32(p + 224, k.Count);
  PutI32(p + 228, k.AnchorX);
  PutI32(p + 232, k.AnchorY);
  p[236] = k.WrapBorder;
  PutBytes(p + 237, k.Reserved237);
}
// Mirrors WriteKernel offset for offset; moving a field in one without the other makes every saved
// kernel read back shifted.
void ReadKernel(const uint8_t* p, FilterKernelStru& k) {
  for (size_t i = 0; i < k.Coef.size(); ++i) k.Coef[i] = GetI32(p + 4 * i);
  for (size_t i = 0; i < k.Scratch.size(); ++i) k.Scratch[i] = GetI32(p + 196 + 4 * i);
  k.Divisor = GetI32(p + 208);
  k.Bias = GetI32(p + 212);
  k.Kind = GetI32(p + 216);
  GetBytes(p + 220, k.Reserved220);
  k.Count = GetI32(p + 224);
  k.AnchorX = GetI32(p + 228);
  k.AnchorY = GetI32(p + 232);
  k.WrapBorder = p[236];
  GetBytes(p + 237, k.Reserved237);
}

// Entry i sits at byte 4i, so the block is 4 × t.size() bytes of 32-bit values.
void WriteLut(uint8_t* p, const LutTable& t) {
  for (size_t i = 0; i < t.size(); ++i) PutI32(p + 4 * i, t[i]);
}
void ReadLut(const uint8_t* p, LutTable& t) {
  for (size_t i = 0; i < t.size(); ++i) t[i] = GetI32(p + 4 * i);
}

// Matrix doubles take 8 bytes each from offset 0, and ScaleIndex is at 128, so the matrix must fit
// in 128 bytes (16 entries).
void WriteTwist(uint8_t* p, const ColorTwistStru& t) {
  for (size_t i = 0; i < t.Matrix.size(); ++i) PutF64(p + 8 * i, t.Matrix[i]);
  PutI32(p + 128, t.ScaleIndex);
}
void ReadTwist(const uint8_t* p, ColorTwistStru& t) {
  for (size_t i = 0; i < t.Matrix.size(); ++i) t.Matrix[i] = GetF64(p + 8 * i);
  t.ScaleIndex = GetI32(p + 128);
}

// The packed Color and the separate B, G, R bytes are both stored as they are; nothing here keeps
// them in agreement.
void WriteColor(uint8_t* p, const ColorStru& c) {
  PutU32(p, c.Color);
  p[4] = c.B;
  p[5] = c.G;
  p[6] = c.R;
  p[7] = c.Spare8;
  PutI32(p + 8, c.Spare32);
}
void ReadColor(const uint8_t* p, ColorStru& c) {
  c.Color = GetU32(p);
  c.B = p[4];
  c.G = p[5];
  c.R = p[6];
  c.Spare8 = p[7];
  c.Spare32 = GetI32(p + 8);
}
// Pick is written at record slot 256 whatever the size of Entries, so the layout assumes exactly
// 256 entries before it.
void WritePalette(uint8_t* p, const PaletteStru& pal) {
  for (size_t i = 0; i < pal.Entries.size(); ++i) WriteColor(p + PaletteStru::kRecordBytes * i, pal.Entries[i]);
  WriteColor(p + PaletteStru::kRecordBytes * 256, pal.Pick);
}
void ReadPalette(const uint8_t* p, PaletteStru& pal) {
  for (size_t i = 0; i < pal.Entries.size(); ++i) ReadColor(p + PaletteStru::kRecordBytes * i, pal.Entries[i]);
  ReadColor(p + PaletteStru::kRecordBytes * 256, pal.Pick);
}

// Cell blocks one after the other: brushes, flags, colours, settings.
constexpr int kCellFlagsAt = CellsStru::kCells * BrushSpecStru::kRecordBytes;
// Flags take one byte per cell and colours four, so each block's offset follows from the one
// before; the static_assert makes a resized record fail at compile time instead of misplacing the
// settings.
constexpr int kCellColorsAt = kCellFlagsAt + CellsStru::kCells;
constexpr int kCellBufferAt = kCellColorsAt + 4 * CellsStru::kCells;
static_assert(kCellBufferAt + CellBufferStru::kBytes == CellsStru::kBytes);

// The nine values occupy bytes 0 to 35 in the order of this array, and the six flags occupy bytes
// 384 to 389. Reordering the array reorders the file.
void WriteCellBuffer(uint8_t* p, const CellBufferStru& b) {
  const int32_t values[] = {b.Gap,           b.Jitter,       b.TwirlRadius,  b.TwirlAngle,     b.BlobRadius,
                            b.BlobStrength,  b.RotateAngle,  b.ExplodeRadius, b.ExplodeStrength};
  for (size_t i = 0; i < std::size(values); ++i) PutI32(p + 4 * i, values[i]);
  PutBytes(p + 36, b.Reserved36);
  const uint8_t flags[] = {b.ExchangeColors, b.Twirl, b.Blob, b.RotateCells, b.JitterOn, b.Explode};
  std::copy(std::begin(flags), std::end(flags), p + 384);
  PutBytes(p + 390, b.Reserved390);
}
// Uses the same field order as WriteCellBuffer through pointers; the two arrays must stay in step.
void ReadCellBuffer(const uint8_t* p, CellBufferStru& b) {
  int32_t* values[] = {&b.Gap,          &b.Jitter,      &b.TwirlRadius,   &b.TwirlAngle,     &b.BlobRadius,
                       &b.BlobStrength, &b.RotateAngle, &b.ExplodeRadius, &b.ExplodeStrength};
  for (size_t i = 0; i < std::size(values); ++i) *values[i] = GetI32(p + 4 * i);
  GetBytes(p + 36, b.Reserved36);
  uint8_t* flags[] = {&b.ExchangeColors, &b.Twirl, &b.Blob, &b.RotateCells, &b.JitterOn, &b.Explode};
  for (size_t i = 0; i < std::size(flags); ++i) *flags[i] = p[384 + i];
  GetBytes(p + 390, b.Reserved390);
}

void WriteCells(uint8_t* p, const CellsStru& c) {
  for (int i = 0; i < CellsStru::kCells; ++i) WriteBrushSpec(p + BrushSpecStru::kRecordBytes * i, c.CellBrush[i]);
  PutBytes(p + kCellFlagsAt, c.CellEnabled);
  for (int i = 0; i < CellsStru::kCells; ++i) PutU32(p + kCellColorsAt + 4 * i, c.CellColor[i]);
  WriteCellBuffer(p + kCellBufferAt, c.CellBuffer);
}
void ReadCells(const uint8_t* p, CellsStru& c) {
  for (int i = 0; i < CellsStru::kCells; ++i) ReadBrushSpec(p + BrushSpecStru::kRecordBytes * i, c.CellBrush[i]);
  GetBytes(p + kCellFlagsAt, c.CellEnabled);
  for (int i = 0; i < CellsStru::kCells; ++i) c.CellColor[i] = GetU32(p + kCellColorsAt + 4 * i);
  ReadCellBuffer(p + kCellBufferAt, c.CellBuffer);
}

// Rows of kUserFileKinds.
enum Row { rowF33, rowF77, rowLut, rowC44, rowKvp, rowCel };

// The image is sized from the kind table and zero-filled, so bytes no writer touches, and a row
// hitting the default case, stay zero.
QByteArray EncodeBlocks(int row, const UserBlocks& b) {
  QByteArray bytes(kUserFileKinds[row].blockBytes, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  switch (row) {
    case rowF33:
    case rowF77: WriteKernel(p, b.kernel); break;
    case rowLut: WriteLut(p, b.lut); break;
    case rowC44: WriteTwist(p, b.twist); break;
    case rowKvp: WritePalette(p, b.palette); break;
    case rowCel: WriteCells(p, b.cells); break;
    default: break;
  }
  return bytes;
}

// Reads a whole block image into the main window's block once it passes its check.
bool DecodeBlocks(int row, const QByteArray& bytes, const UserBlocks& b) {
  // Kernel and twist are decoded into locals and stored only when their check passes, so a refused
  // file leaves them as they were. LUT, palette and cells are read straight into b and then
  // clamped, so they are never refused.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  switch (row) {
    case rowF33:
    case rowF77: {
      FilterKernelStru k;
      ReadKernel(p, k);
      // The check may also rewrite k (divisor, count, anchors, kind) before it is stored.
      if (!CheckKernelBlock(k, row == rowF77)) return false;
      b.kernel = k;
      return true;
    }
    case rowLut:
      ReadLut(p, b.lut);
      ClampLut(b.lut);
      return true;
    case rowC44: {
      ColorTwistStru t;
      ReadTwist(p, t);
      if (!CheckTwistBlock(t)) return false;
      b.twist = t;
      return true;
    }
    case rowKvp: ReadPalette(p, b.palette); return true;
    case rowCel:
      ReadCells(p, b.cells);
      ClampCells(b.cells);
      return true;
    default: return true;
  }
}

// Blanks and control characters off both ends, as the names were always trimmed.
QString TrimBlank(const QString& s) {
  // Every code unit up to 0x20 counts as blank, so "\t soft \n" becomes "soft".
  qsizetype from = 0, to = s.size();
  while (from < to && s[from].unicode() <= 0x20) ++from;
  while (to > from && s[to - 1].unicode() <= 0x20) --to;
  return s.mid(from, to - from);
}

// Both separators and NUL are refused, so the leaf can only name an entry directly inside the
// folder.
bool IsPlainLeafName(const QString& leaf) {
  return !leaf.isEmpty() && leaf != "." && leaf != ".." && !leaf.contains('/') && !leaf.contains('\\') &&
         !leaf.contains(QChar(0));
}

}  // namespace

// Linear search; an unknown kind gives -1, which callers must check before indexing.
int UserKindIndex(int kind) {
  for (size_t i = 0; i < kUserFileKinds.size(); ++i)
    if (kUserFileKinds[i].kind == kind) return int(i);
  return -1;
}

// The match is exact and case-sensitive, unlike ScanUserFiles: ".F33" gives -1 here.
int UserExtensionIndex(const QString& ext) {
  for (size_t i = 0; i < kUserFileKinds.size(); ++i)
    if (ext == QLatin1String(kUserFileKinds[i].extension)) return int(i);
  return -1;
}

// Booleans take one byte, followed by Slot padding that puts the next 32-bit field at a multiple
// of four. The last field ends at byte 132.
void WriteBrushSpec(uint8_t* p, const BrushSpecStru& b) {
  PutI32(p + 0, b.Capacity);
  PutI32(p + 4, b.Size);
  PutI32(p + 8, b.Style);
  p[12] = b.Circle;
  PutBytes(p + 13, b.CircleSlot);
  PutF64(p + 16, b.FallFraction);
  PutI32(p + 24, b.FallFact);
  PutI32(p + 28, b.Random);
  p[32] = b.Invert;
  PutBytes(p + 33, b.InvertSlot);
  PutI32(p + 36, b.InvertBias);
  p[40] = b.Solid;
  PutBytes(p + 41, b.SolidSlot);
  PutI32(p + 44, b.Thickness);
  PutI32(p + 48, b.PointNumber);
  PutI32(p + 52, b.VaryIntensity);
  PutI32(p + 56, b.Spacing);
  PutI32(p + 60, b.Jitter);
  PutI32(p + 64, b.Loop);
  PutI32(p + 68, b.SFade);
  PutI32(p + 72, b.SFadeType);
  PutI32(p + 76, b.CFade);
  PutI32(p + 80, b.CFadeType);
  p[84] = b.Connect;
  PutBytes(p + 85, b.ConnectSlot);
  PutF32(p + 88, b.Sizevary);
  PutF32(p + 92, b.Capvary);
  PutI32(p + 96, b.Colorvary);
  PutI32(p + 100, b.Step);
  PutI32(p + 104, b.DensityStep);
  PutI32(p + 108, b.Bkernel);
  PutI32(p + 112, b.ROItol);
  p[116] = b.Blur;
  p[117] = b.Bump;
  PutBytes(p + 118, b.BlurBumpSlot);
  PutI32(p + 120, b.Scratch);
  PutI32(p + 124, b.ScrNumber);
  PutI32(p + 128, b.ScrThick);
}

void ReadBrushSpec(const uint8_t* p, BrushSpecStru& b) {
  b.Capacity = GetI32(p + 0);
  b.Size = GetI32(p + 4);
  b.Style = GetI32(p + 8);
  // Any non-zero byte reads as true, and a true is written back as 1, so a stored 2 becomes 1
  // after a round trip.
  b.Circle = p[12] != 0;
  GetBytes(p + 13, b.CircleSlot);
  b.FallFraction = GetF64(p + 16);
  b.FallFact = GetI32(p + 24);
  b.Random = GetI32(p + 28);
  b.Invert = p[32] != 0;
  GetBytes(p + 33, b.InvertSlot);
  b.InvertBias = GetI32(p + 36);
  b.Solid = p[40] != 0;
  GetBytes(p + 41, b.SolidSlot);
  b.Thickness = GetI32(p + 44);
  b.PointNumber = GetI32(p + 48);
  b.VaryIntensity = GetI32(p + 52);
  b.Spacing = GetI32(p + 56);
  b.Jitter = GetI32(p + 60);
  b.Loop = GetI32(p + 64);
  b.SFade = GetI32(p + 68);
  b.SFadeType = GetI32(p + 72);
  b.CFade = GetI32(p + 76);
  b.CFadeType = GetI32(p + 80);
  b.Connect = p[84] != 0;
  GetBytes(p + 85, b.ConnectSlot);
  b.Sizevary = GetF32(p + 88);
  b.Capvary = GetF32(p + 92);
  b.Colorvary = GetI32(p + 96);
  b.Step = GetI32(p + 100);
  b.DensityStep = GetI32(p + 104);
  b.Bkernel = GetI32(p + 108);
  b.ROItol = GetI32(p + 112);
  b.Blur = p[116] != 0;
  b.Bump = p[117] != 0;
  GetBytes(p + 118, b.BlurBumpSlot);
  b.Scratch = GetI32(p + 120);
  b.ScrNumber = GetI32(p + 124);
  b.ScrThick = GetI32(p + 128);
}

// Only a 7x7 kernel with an anchor outside 0..kAnchorMax is refused. A 3x3 with Divisor 0 and
// AnchorX 9 is kept, with Divisor 1, both anchors centred and Count reset.
bool CheckKernelBlock(FilterKernelStru& k, bool convolution7x7) {
  using K = FilterKernelStru;
  auto anchorOk = [](int32_t a) { return a >= 0 && a <= K::kAnchorMax; };
  const bool anchorsOk = anchorOk(k.AnchorX) && anchorOk(k.AnchorY);
  if (convolution7x7) {
    // The anchor places the kernel over the image: outside 0..6 the
    // convolution would read beyond its 7 x 7 coefficients.
    if (!anchorsOk) return false;
    if (k.Divisor <= 0) k.Divisor = 1;  // the convolution takes these as 1 anyway
  } else {
    // Only zero is replaced here; a negative divisor stays, unlike the 7x7 case.
    if (k.Divisor == 0) k.Divisor = 1;
    k.Count = K::kCount3x3;
    // Another tool's leftovers in the shared block: reset, not a reason to refuse.
    if (!anchorsOk) k.AnchorX = k.AnchorY = K::kAnchorCentre;
  }
  // The prepare step of the 3x3 filter already treats an unknown kind as Linear.
  if (k.Kind < K::kKindMin || k.Kind > K::kKindMax) k.Kind = K::kKindMin;
  return true;
}

// Out-of-range entries are pulled to the nearest end: -5 becomes 0 and 300 becomes 255.
void ClampLut(LutTable& lut) {
  for (int32_t& v : lut) v = std::clamp(v, 0, 255);
}

// Never alters the block: it is refused when ScaleIndex is outside 0..kScaleIndexMax or any matrix
// entry is NaN or infinite.
bool CheckTwistBlock(const ColorTwistStru& t) {
  if (t.ScaleIndex < 0 || t.ScaleIndex > ColorTwistStru::kScaleIndexMax) return false;
  return std::all_of(t.Matrix.begin(), t.Matrix.end(), [](double v) { return std::isfinite(v); });
}

// Never refuses: each brush record and each buffer field is pulled into its own range.
void ClampCells(CellsStru& c) {
  using B = CellBufferStru;
  for (BrushSpecStru& b : c.CellBrush) ClampBrushSpec(b);
  CellBufferStru& s = c.CellBuffer;
  s.Gap = std::clamp(s.Gap, B::kGapMin, B::kGapMax);
  s.Jitter = std::clamp(s.Jitter, 0, B::kJitterMax);
  for (int32_t* r : {&s.TwirlRadius, &s.BlobRadius, &s.ExplodeRadius}) *r = std::clamp(*r, B::kRadiusMin, B::kRadiusMax);
  for (int32_t* a : {&s.TwirlAngle, &s.RotateAngle}) *a = std::clamp(*a, 0, B::kAngleMax);
  for (int32_t* v : {&s.BlobStrength, &s.ExplodeStrength}) *v = std::clamp(*v, B::kStrengthMin, B::kStrengthMax);
}

UserSaveResult SaveUserFile(const QString& folder, const QString& name, const QString& description,
                            const QString& ext, const UserBlocks& blocks, QString* writtenPath, QString* reason) {
  const QString trimmed = TrimBlank(name);
  const QString leaf = trimmed + ext;
  // Trimmed "." and ".." are checked here because, with the extension appended, IsPlainLeafName
  // would no longer see them. An empty name passes, and the file is then the extension alone.
  if (trimmed == "." || trimmed == ".." || !IsPlainLeafName(leaf)) return UserSaveResult::InvalidName;
  // On a fresh account the folder does not exist yet: it is made with the first file.
  if (folder.isEmpty() || !QDir().mkpath(folder)) return UserSaveResult::NoFolder;
  const QFileInfo folderInfo(folder);
  if (!folderInfo.isDir()) return UserSaveResult::NoFolder;
  // canonicalFilePath resolves links in the folder's own path, so the comparisons below are
  // against its real location.
  const QString dir = folderInfo.canonicalFilePath();
  const QString path = QDir(dir).filePath(leaf);
  const QFileInfo target(path);
  if (target.absolutePath() != dir) return UserSaveResult::InvalidName;
  // A link in the folder must not carry the write elsewhere.
  std::string real;
  std::string why;
  if (!safesave::ResolveTarget(QFile::encodeName(path).toStdString(), &real, &why)) return UserSaveResult::InvalidName;
  // After the target's links are resolved, the file must still lie in the same folder; one
  // pointing elsewhere is refused as a name.
  if (QDir::cleanPath(QFileInfo(QFile::decodeName(real.c_str())).absolutePath()) != dir) return UserSaveResult::InvalidName;

  std::string error;
  const bool written = safesave::WriteFile(
      real,
      [&](std::FILE* file, std::string* e) {
        // The description is padded with spaces or cut to kDescriptionBytes: with 8, "Soft"
        // becomes "Soft    ".
        const QString padded = (description + QString(kDescriptionBytes, ' ')).left(kDescriptionBytes);
        QByteArray bytes = padded.toLatin1();
        // Resizing keeps the header exactly kDescriptionBytes long, so the block always starts at
        // the offset LoadUserFile reads it from.
        bytes.resize(kDescriptionBytes, ' ');
        const int row = UserExtensionIndex(ext);
        // An extension not in the table writes the description alone.
        if (row >= 0) bytes += EncodeBlocks(row, blocks);
        // A short write fails the callback, with errno's text as the reason.
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size())) return true;
        *e = "cannot write " + real + ": " + std::strerror(errno);
        return false;
      },
      &error);
  if (written) return UserSaveResult::Saved;
  // The path and the reason are filled only on failure; a successful save leaves both
  // out-parameters untouched.
  if (writtenPath) *writtenPath = path;
  if (reason) *reason = QString::fromLocal8Bit(error.c_str());
  return UserSaveResult::NotWritten;
}

QString LoadUserFile(const QString& path, const QString& ext, bool load, const UserBlocks& blocks,
                     UserLoadStatus* status) {
  auto result = [status](UserLoadStatus s, QString text) {
    if (status) *status = s;
    return text;
  };
  const QString trimmed = TrimBlank(path);
  if (trimmed.isEmpty()) return result(UserLoadStatus::Missing, "?");
  // The descriptor is handed to QFile with AutoCloseHandle; it is closed here only when QFile
  // could not take it.
  const int fd = regularfile::Open(QFile::encodeName(trimmed).toStdString(), nullptr);
  QFile file;
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return result(UserLoadStatus::Missing, "?");
  }

  const QByteArray head = file.read(kDescriptionBytes);
  // The description ends at the first NUL if there is one; trailing pad spaces are kept, not
  // trimmed.
  const qsizetype zero = head.indexOf('\0');
  const QString description = QString::fromLatin1(zero < 0 ? head : head.left(zero));

  const int row = UserExtensionIndex(ext);
  if (load && row >= 0) {
    // A block may come back shorter than blockBytes; only cell sets are refused for that.
    const QByteArray got = file.read(kUserFileKinds[row].blockBytes);
    // A cell set is four blocks that only mean something together: a file
    // cut short is damaged, not a set with defaults.
    if (row == rowCel && got.size() < kUserFileKinds[row].blockBytes) return result(UserLoadStatus::Refused, "?");
    // A file holding only a description leaves the blocks unchanged and still counts as loaded.
    if (!got.isEmpty()) {
      // A short file overwrites only the leading bytes of the block, as if
      // read straight into it; the merged image is then checked as a whole.
      QByteArray image = EncodeBlocks(row, blocks);
      // With a 1024-byte block and 100 bytes in the file, the image keeps those 100 bytes from the
      // file and the remaining 924 from the current values.
      std::copy(got.begin(), got.end(), image.begin());
      if (!DecodeBlocks(row, image, blocks)) return result(UserLoadStatus::Refused, "?");
    }
  }
  // With load false only the description is read, and the status is Loaded.
  return result(UserLoadStatus::Loaded, description);
}

UserFileLists ScanUserFiles(const QString& folder) {
  UserFileLists lists;
  if (folder.isEmpty()) return lists;
  const QDir dir(folder);
  if (!dir.exists()) return lists;
  // Hidden files too: a file saved under an empty name is the extension alone.
  QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  // Sorting makes the lists' order independent of the file system's order.
  std::sort(names.begin(), names.end());
  for (const QString& name : names)
    for (size_t row = 0; row < kUserFileKinds.size(); ++row)
      if (name.endsWith(QLatin1String(kUserFileKinds[row].extension), Qt::CaseInsensitive)) {
        // Extensions match regardless of case, and the break puts each name into the first
        // matching kind's list only.
        lists[row].append(dir.filePath(name));
        break;
      }
  return lists;
}

QStringList FillUserSaveList(const UserFileLists& lists, int kind) {
  QStringList names;
  // An unknown kind gives an empty list.
  const int row = UserKindIndex(kind);
  if (row < 0) return names;
  // The last four characters are dropped, so "soft.f33" gives "soft"; this removes the whole
  // extension only when it is four characters long.
  for (const QString& path : lists[row]) names.append(QFileInfo(path).fileName().chopped(4));
  return names;
}
