// The parameter groups of the dialogs and tool panels, and the brush groups
// beside the brush record. Each group's defaults are set by the defaults unit
// (Resourcecontrol.cpp); the dialogs and tool forms only read and write them.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "shell/TColor.h"

// ---- Dialog groups ---------------------------------------------------------

struct RestrictSpecStru {
  int32_t Epsilon = 0;          // 0..128
  int32_t RestrictionMode = 0;  // 0..16
};

struct ChannelSpecStru {
  // The settings read each flag with true as its default when the key is absent.
  bool CBlue = false, CGreen = false, CRed = false;
  // Stored under Globals; a stored value outside 0..100 reads back as 0.
  int32_t Transparency = 0;  // percent 0..100
  int32_t Mutation = 0;      // percent 0..100
  // Kept under the key Pixelvary, with the same 0..100 test and 0 default as Transparency.
  int32_t PixelVary = 0;     // 0..100
};

struct App2SpecStru {
  int32_t App2Transparency = 0;
};

struct RotateSpecStru {
  int32_t CentreX = 0, CentreY = 0;
  int32_t Interpolation = 0;  // 0 nearest, 1 linear, 2 cubic
  double Angle = 0;
};

struct ResizeSpecStru {
  int32_t Width = 0, Height = 0;
  int32_t Interpolation = 0;  // 0 nearest, 1 linear, 2 cubic, 3 super-sampling
  bool KeepRatio = false;
};

struct EnlargeSpecStru {
  int32_t PosX = 0, PosY = 0, CanvasWidth = 0, CanvasHeight = 0;
  int32_t MarginLeft = 0, MarginRight = 0, MarginTop = 0, MarginBottom = 0;
  int32_t Anchor = 0;  // 0..8, 4 = centre
  bool Enlarge = false, KeepRatio = false, ProportionalMargins = false;
};

struct GrayScaleSpecStru {
  bool AutoMask = false;
  int32_t WeightBlue = 0, WeightGreen = 0, WeightRed = 0;  // percent
  int32_t Mode = 0;  // 0 luminance, 1 all channels equal, 2 custom
};

struct ShadowSpecStru {
  int32_t Type = 0, OffsetX = 0, OffsetY = 0;
  bool Blur = false;
  int32_t BlurKernel = 0;
  TColor Color = 0;
  uint8_t ColorB = 0, ColorG = 0, ColorR = 0;
  int32_t Capacity = 0;
};

struct TextSpecStru {
  // Named limits for Factor and Angle below; the struct itself does not enforce them.
  static constexpr int32_t kFactorMin = 2, kFactorMax = 5;
  static constexpr int32_t kAngleMin = -360, kAngleMax = 360;
  bool Rotate = false;
  int32_t Angle = 0;
  bool SuperSample = false;
  int32_t Factor = 0;
  // One blank, the trimmed text, one blank.
  QString Text;
  // The stamp's size and its hot spot (the halves, rounded toward zero).
  int32_t Width = 0, Height = 0, HalfWidth = 0, HalfHeight = 0;
  // A stamp waits for its placing click.
  bool Placed = false;
  // The click that opened the dialog: bitmap and global screen coordinates.
  int32_t ClickX = 0, ClickY = 0, ScreenX = 0, ScreenY = 0;
};

struct TileSpecStru {
  int32_t FactorX = 0, FactorY = 0;
};

struct ABrushSpecStru {
  int32_t StrokeStyle = 0, MoveMode = 0, Jitter = 0, Loop = 0, LineStyle = 0;
  double Curvature = 0;
  bool NewPixel = false, DrawPrev = false;
  int32_t Grid = 0;
  bool ClearImage = false, HardMask = false, ClearMask = false;
  int32_t FloodTolerance = 0;
  int32_t FloodMode = 0;
  bool MaxFilter = false, SkipFull = false, ShowFill = false, RandomSeed = false;
};

struct ContourSpecStru {
  bool UseAsClip = false;
  int32_t Style = 0, Gray = 0, Tolerance = 0;
};

struct DecrColorsSpecStru {
  int32_t Count = 0;
  bool UsePalette = false;
};

struct ReduceBitsSpecStru {
  int32_t Dither = 0;  // 0 Floyd-Steinberg, 1 Jarvis-Judice-Ninke, 2 Stucki, 3 Bayer
  int32_t Noise = 0;   // 0..100
  int32_t Levels = 0;  // 2..255
};

struct MagicWandSpecStru {
  bool MaxFilter = false;
  int32_t Tolerance = 0;  // 0..255
  int32_t Mode = 0;       // 0 inclusive, 1 exclusive, 2 global
};

struct PrintSpecStru {
  bool Portrait = false;
  int32_t PositionMode = 0, PreviewLeft = 0, PreviewTop = 0, PageLeft = 0, PageTop = 0;
  int32_t PosterX = 0, PosterY = 0, Scale = 0;
};

// LoadSettings defaults the first four folders to paths under the user's data location, and Browse
// to the image-open folder.
struct DirectorySpecStru {
  QString ImageUser, TutorHtml, Tiles, Textures, Browse;
};

// Save options of the file formats, as the settings store them.
struct FileFormatsStru {
  // LoadSettings accepts any int here, and the file layer treats every non-zero value as
  // run-length encoding.
  int32_t BMP_Compression = 0;  // 0 uncompressed, 1 run-length encoded
  // Versions 2 and above set the file layer's OS/2 flag. A value outside 0..3 is kept in the
  // settings but not passed on.
  int32_t BMP_Version = 0;      // 0..3: Windows old, Windows new, OS/2 1.x, OS/2 2.x
  bool GIF_Transparent = false;
  bool GIF_Interlaced = false;
  // Reads as GIF89a when the key is absent, and is copied to the file layer as a std::string.
  QString GIF_Version;
  int32_t JPEG_ColorSpace = 0;  // 0 YCbCr, 1 grey, 2 RGB, 3 CMYK, 4 YCbCrK
  int32_t JPEG_DCTMethod = 0;   // 0 accurate integer, 1 fast integer, 2 float
  bool JPEG_OptimalHuffman = false;
  bool JPEG_Progressive = false;
  // Loaded within 1..100 with 50 as its default, and clamped to 1..100 again on its way to the
  // file layer.
  int32_t JPEG_Quality = 0;
  // Loaded within 0..100, with a failed read giving 0, and clamped to the same range for the file
  // layer.
  int32_t JPEG_Smooth = 0;
  int32_t PCX_Compression = 0;
  // Defaults to 5 when absent and passes to the file layer unchanged.
  int32_t PCX_Version = 0;
  // Outside 0..8, the file layer's value stays as it was.
  int32_t TIFF_Compression = 0;  // 0..8
  bool PNG_Interlaced = false;
  int32_t PNG_Filter = 0;        // 0 none, 1 sub, 2 Paeth
  // Loaded within 0..9 and clamped to the same range for the file layer.
  int32_t PNG_Compression = 0;
};

// ---- Tool groups -------------------------------------------------------------

struct DrawSpecStru {
  int32_t PaintMode = 0, ColorScheme = 0;
  bool Complement = false;
  int32_t BitShift = 0;
  bool TileWrap = false;
};

struct AdjustSpecStru {
  int32_t Kind = 0;
  bool AdjustOfMax = false;
  int32_t Value[3] = {0, 0, 0};
  bool Lock = false;
};

struct ColorsSpecStru {
  int32_t Kind = 0, Tolerance = 0;
  TColor LowerThreshold = 0, UpperThreshold = 0, CastingColor = 0, UpperValue = 0;
};

struct ControlSpecStru {
  bool MarkMode = false;
  int32_t MoverOperation = 0;
  bool ViewMask = false, ClipboardMode = false, PasteTransparent = false;
  int32_t Tolerance = 0;
};

struct WarpSpecStru {
  int32_t WarpKind = 0;
  // The empty braces value-initialize both arrays of eight strengths to zeros.
  std::array<int32_t, 8> WarpStrength{};
  std::array<int32_t, 8> WarpStrengthPreset{};
  bool WarpAntialias = false, WarpBackFilled = false, WarpViewRect = false;
  int32_t WarpBilinear = 0, QuadCornerMode = 0, FieldEditMode = 0, MeshEditMode = 0;
  bool MeshLinear = false;
};

struct ShiftSpecStru {
  int32_t Kind = 0;
  bool Complement = false;
  int32_t BitShift = 0;
  float BumpScale = 0;
  bool LowestNeighbour = false;
  int32_t DX = 0, DY = 0;
};

struct FilterASpecStru {
  // The empty braces start all nine coefficients at zero.
  int32_t Coef[9] = {};
  int32_t Bias = 0, Divisor = 0, KindIndex = 0;
  bool Wrap = false, UserMode = false;
  int32_t PresetIndex = 0, UserIndex = 0;
};

struct RtchSpecStru {
  int32_t Tool = 0;
  bool MoveColor = false, PickJittered = false, AbrushWatch = false, WrapFH = false, UpdateOnDemand = false;
};

struct FilterBSpecStru {
  int32_t FilterIndex = 0, KernelWidth = 0, KernelHeight = 0, AnchorX = 0, AnchorY = 0, Iterations = 0;
  int32_t WrapBorder = 0;
};

struct ConvSpecStru {
  // The empty braces start all 49 entries at zero.
  int32_t Kernel[49] = {};
  int32_t Bias = 0, Divisor = 0, AnchorX = 0, AnchorY = 0;
  bool Wrap = false, UserMode = false;
  int32_t PresetIndex = 0, UserIndex = 0;
};

struct TwistSpecStru {
  // The empty braces start the 4 by 4 matrix of doubles at zero.
  double TwistMatrix[4][4] = {};
  int32_t TwistScaleIndex = 0;
  bool TwistUserMode = false;
  int32_t TwistPresetIndex = 0, TwistUserIndex = 0;
};

struct HistoSpecStru {
  int32_t HistoTransform = 0;
  bool HistoShowRed = false, HistoShowGreen = false, HistoShowBlue = false, HistoShowLuminance = false;
  bool HistoUserMode = false;
  int32_t HistoPresetIndex = 0, HistoUserIndex = 0;
};

struct NoiseSpecStru {
  int32_t NoiseType = 0, NoiseScheme = 0;
  int32_t NoiseStep = 0, NoiseRange = 0, NoiseIterations = 0, NoiseOctaves = 0, NoiseScale = 0;
  int32_t UniformLow = 0, UniformHigh = 0, GaussMean = 0, GaussStDev = 0;
  int32_t NoiseWalk = 0;
  bool RangeDecrease = false, LeavesOnly = false, NoiseNormalize = false, NoiseInvert = false;
};

struct OrnaSpecStru {
  int32_t Mode = 0, ColorScheme = 0;
  bool NormalDraw = false, LengthDecr = false, SizeDecr = false, CapacityDecr = false, CentreSym = false;
  bool AutoCell = false;
  int32_t CellX = 0, CellY = 0;
  bool XM = false, XF = false, YM = false, YF = false;
  int32_t TreeAngle = 0, Depth = 0, Decrease = 0, RosetteAngle = 0;
  bool OnDemand = false;
};

struct APaintSpecStru {
  int32_t SelCell = 0, Gap = 0;
  bool JitterOn = false;
  int32_t Jitter = 0;
  bool ExchangeColors = false, RotateCells = false;
  int32_t RotateAngle = 0;
  bool Twirl = false;
  int32_t TwirlRadius = 0, TwirlAngle = 0;
  bool Blob = false;
  int32_t BlobRadius = 0, BlobStrength = 0;
  bool Explode = false;
  int32_t ExplodeRadius = 0, ExplodeStrength = 0;
};

struct VectSpecStru {
  int32_t VectKind = 0, VectMode = 0;
  TColor LinePenColor = 0;
  int32_t LinePenWidth = 0, LinePenStyle = 0;
  TColor LineBrushColor = 0;
  int32_t LineBrushStyle = 0, LineBeginShape = 0, LineEndShape = 0;
  TColor PolyPenColor = 0;
  int32_t PolyPenWidth = 0, PolyPenStyle = 0;
  TColor BoxPenColor = 0;
  int32_t BoxPenWidth = 0, BoxPenStyle = 0;
  TColor BoxBrushColor = 0;
  int32_t BoxBrushStyle = 0;
  TColor EllipsePenColor = 0;
  int32_t EllipsePenWidth = 0, EllipsePenStyle = 0;
  TColor EllipseBrushColor = 0;
  int32_t EllipseBrushStyle = 0;
  TColor RulerPenColor = 0;
  int32_t RulerPenWidth = 0, RulerUnit = 0, RulerScale = 0, RulerDigits = 0, RulerPrecision = 0;
  TColor TextPenColor = 0;
  int32_t TextPenWidth = 0, TextPenStyle = 0;
  TColor TextBrushColor = 0;
  int32_t TextBrushStyle = 0, TextAngle = 0, TextAlignIndex = 0;
  bool TextStretch = false;
};

// ---- Brush groups ----------------------------------------------------------------

struct BrushTypesSpecStru {
  // These settings rows carry prior true, so each field keeps its in-memory value when its key is
  // absent or fails its range. Br1_ArithType is limited to 0..2 and Br1_Multiply to 1..100.
  int32_t Br1_FallFact = 0, Br1_ArithType = 0, Br1_Multiply = 0;
  int32_t Br3_Thickness = 0, Br3_PointNumber = 0, Br3_VaryIntensity = 0;
  bool Br3_AutoPoints = false;
  // Br3_Density is the one field in this group with no row in PlainSettings.
  int32_t Br3_Density = 0;
  int32_t Br4_Thickness = 0, Br4_PointNumber = 0, Br4_VaryIntensity = 0;
  bool Br4_AutoPoints = false;
  int32_t Br5_Thickness = 0, Br5_PointNumber = 0, Br5_VaryIntensity = 0;
  bool Br5_AutoPoints = false;
  // On load, Br6_VaryType accepts only 1 or 2, and Br6_Spacing accepts 0..100.
  int32_t Br6_Thickness = 0, Br6_VaryIntensity = 0, Br6_FallFact = 0, Br6_Spacing = 0, Br6_VaryType = 0;
  int32_t Br7_Thickness = 0, Br7_PointNumber = 0, Br7_VaryIntensity = 0;
  bool Br7_AutoPoints = false;
};

struct BumpSpecStru {
  // Kept on disk as a whole percent in 0..800, so 2.25 is stored as 225, and a stored 810 keeps
  // the current scale.
  float Scale = 0;  // 0..8 in steps of 0.25; 0 switches the bump off
  // WorkLevel and WorkStrength have no settings rows; Level and Rough are read within 0..255.
  int32_t WorkLevel = 0, WorkStrength = 0;
  int32_t Rough = 0, Level = 0;
  // Accepted on load only within -1000..1000; any other value keeps the current offset.
  int32_t X_offset = 0, Y_offset = 0;  // light offset in pixels, y up
};
