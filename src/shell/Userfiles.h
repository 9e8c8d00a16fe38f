// User parameter files: the blocks six tools save under a name and a short
// description in the user folder, and the lists of those files by kind.
//
// A file is a 30-byte description (Latin-1, blank-padded, no terminator)
// followed by the block(s) of its kind, little-endian, no signature: the
// extension is the kind.
#pragma once

#include <array>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "shell/BrushRecord.h"
#include "shell/Records.h"

enum UserFileKind : int {
  ufFilter3x3 = 33, ufLut = 44, ufColorTwist = 55, ufPalette = 66, ufConvolution7x7 = 77, ufCells = 88,
};

// The kernel block both kernel tools share; each fills only its own fields,
// so a file of one kind carries whatever the other tool left.
struct FilterKernelStru {
  static constexpr int kBytes = 240;
  static constexpr int32_t kKindMin = 1, kKindMax = 6;  // 3x3 filter kinds; 1 is Linear
  static constexpr int32_t kCount3x3 = 9;
  static constexpr int32_t kAnchorMax = 6, kAnchorCentre = 3;

  std::array<int32_t, 49> Coef{};     // row by row; 3x3 uses 0..8
  std::array<int32_t, 3> Scratch{};   // the 3x3 filter's working values
  int32_t Divisor = 0;
  int32_t Bias = 0;
  int32_t Kind = 0;                   // 3x3 filter kind
  std::array<uint8_t, 4> Reserved220{};
  int32_t Count = 0;                  // 3x3: 9
  int32_t AnchorX = 0, AnchorY = 0;   // 7x7 anchor, 0..6
  uint8_t WrapBorder = 0;             // non-zero: wrap at the image edges
  std::array<uint8_t, 3> Reserved237{};

  bool operator==(const FilterKernelStru&) const = default;
};

// Output level for each input level.
using LutTable = std::array<int32_t, 256>;

struct ColorTwistStru {
  static constexpr int kBytes = 132;
  static constexpr int32_t kScaleIndexMax = 2;
  std::array<double, 16> Matrix{};  // 4 x 4, row by row
  int32_t ScaleIndex = 0;           // 0..2
  bool operator==(const ColorTwistStru&) const = default;
};

struct PaletteStru {
  static constexpr int kRecordBytes = 12;
  static constexpr int kBytes = 257 * kRecordBytes;
  std::array<ColorStru, 256> Entries{};
  ColorStru Pick;  // the palette dialog's working entry
};

// The cell-painting tool's own settings as they travel in a cell file; the
// bytes between the fields are kept as they came.
struct CellBufferStru {
  static constexpr int kBytes = 832;
  // Ranges of the cell tool's boxes.
  static constexpr int32_t kGapMin = 1, kGapMax = 100, kJitterMax = 100, kAngleMax = 180;
  static constexpr int32_t kRadiusMin = 1, kRadiusMax = 300, kStrengthMin = 1, kStrengthMax = 500;
  int32_t Gap = 0, Jitter = 0, TwirlRadius = 0, TwirlAngle = 0, BlobRadius = 0, BlobStrength = 0,
          RotateAngle = 0, ExplodeRadius = 0, ExplodeStrength = 0;
  std::array<uint8_t, 348> Reserved36{};
  uint8_t ExchangeColors = 0, Twirl = 0, Blob = 0, RotateCells = 0, JitterOn = 0, Explode = 0;
  std::array<uint8_t, 442> Reserved390{};
  bool operator==(const CellBufferStru&) const = default;
};

struct CellsStru {
  static constexpr int kCells = 9;
  static constexpr int kBytes = kCells * BrushSpecStru::kRecordBytes + kCells + kCells * 4 + CellBufferStru::kBytes;
  std::array<BrushSpecStru, kCells> CellBrush{};
  std::array<uint8_t, kCells> CellEnabled{};
  std::array<TColor, kCells> CellColor{};
  CellBufferStru CellBuffer;
  bool operator==(const CellsStru&) const = default;
};

// The main window's blocks, read and written in place.
struct UserBlocks {
  FilterKernelStru& kernel;
  LutTable& lut;
  ColorTwistStru& twist;
  PaletteStru& palette;
  CellsStru& cells;
};

inline constexpr int kDescriptionBytes = 30;

// One row per kind, in the order of the lists and of the extension match.
struct UserFileKindInfo {
  UserFileKind kind;
  const char* extension;
  const char* caption;  // of the save dialog
  int blockBytes;
};
inline constexpr std::array<UserFileKindInfo, 6> kUserFileKinds = {{
    {ufFilter3x3, ".F33", "Save 3x3 user defined filter...", FilterKernelStru::kBytes},
    {ufConvolution7x7, ".F77", "Save 7x7 user defined convolution...", FilterKernelStru::kBytes},
    {ufLut, ".LUT", "Save user defined LUT...", 256 * 4},
    {ufColorTwist, ".C44", "Save Color Twist user defined matrix...", ColorTwistStru::kBytes},
    {ufPalette, ".KVP", "Save user defined palette...", PaletteStru::kBytes},
    {ufCells, ".CEL", "Save user defined cells...", CellsStru::kBytes},
}};

// Position of kind in kUserFileKinds (and in UserFileLists), -1 outside the table.
int UserKindIndex(int kind);
// Position of the row whose extension equals ext exactly (case-sensitive), -1 if none.
int UserExtensionIndex(const QString& ext);

// Full paths of the user files, one list per row of kUserFileKinds.
using UserFileLists = std::array<QStringList, kUserFileKinds.size()>;

enum class UserSaveResult {
  Saved,
  InvalidName,  // holds a separator or NUL, is "." or "..", or would lead outside the folder
  NoFolder,     // the folder is missing and cannot be made
  NotWritten,   // the file could not be written
};

// Writes folder/name+ext: the description and the block(s) the extension
// selects (exact match; another extension writes the description alone).
// A missing folder is made first, with its missing parents.
// The name is trimmed of leading and trailing characters up to blank. The
// file is replaced whole and atomically (safesave::WriteFile); nothing is
// written on failure. A link in the folder is saved through when the file it
// names lies in the folder too; any other link is an InvalidName.
// NotWritten sets *path to the file and *why to the system's reason.
UserSaveResult SaveUserFile(const QString& folder, const QString& name, const QString& description,
                            const QString& ext, const UserBlocks& blocks, QString* path = nullptr,
                            QString* why = nullptr);

enum class UserLoadStatus {
  Loaded,   // description read; with load, the block(s) read and checked
  Missing,  // no such file, or not readable: "?"
  Refused,  // with load: the block would drive the tool outside its tables, or a
            // cell set is cut short: "?"
};

// The description of the file at path (trimmed first): its first 30 bytes up
// to the first zero byte, trailing blanks kept; "?" when the file is missing
// or unreadable. With load, also reads the block(s) the extension selects
// into blocks; a short file leaves the rest of a block as it was, but for a
// cell set, which is refused. A block
// whose fields would index outside the tool's tables is refused whole (the
// result is then "?" and blocks keep their content); out-of-range values that
// have a natural bound are brought into range instead.
QString LoadUserFile(const QString& path, const QString& ext, bool load, const UserBlocks& blocks,
                     UserLoadStatus* status = nullptr);

// The user files in folder, by kind, extensions matched regardless of case,
// sorted by file name. A missing folder gives empty lists.
UserFileLists ScanUserFiles(const QString& folder);

// The names of the listed files of kind: without folder and extension.
QStringList FillUserSaveList(const UserFileLists& lists, int kind);

// Block checks on load, each returning false when the block must be refused.
// They bring bounded fields into range in place.
bool CheckKernelBlock(FilterKernelStru& k, bool convolution7x7);
void ClampLut(LutTable& lut);
bool CheckTwistBlock(const ColorTwistStru& t);
void ClampCells(CellsStru& c);

// Field-by-field little-endian images of the records (p holds the record's bytes).
void WriteBrushSpec(uint8_t* p, const BrushSpecStru& b);
void ReadBrushSpec(const uint8_t* p, BrushSpecStru& b);
