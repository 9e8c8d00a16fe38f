// The records the main window keeps: documents, the active document's
// mirror, undo rings, colours and the small state groups of the shell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"
#include "shell/TColor.h"

class PageView;
class PageFrame;
class RulerBox;
class TVAStream;
struct WarpObjStru;
// The warp record is defined and freed by the warp unit.
struct WarpObjDeleter {
  void operator()(WarpObjStru* warp) const;
};

// The number of the current action; selects the prepare, apply and mouse routines.
enum ActionMode : int {
  amAdjust = 0, amColors = 1, amControl = 2, amWarp = 3, amShift = 4, amFilterA = 5, amPan = 6,
  amRetouch = 7, amDraw = 8, amFilterB = 21, amConv = 22, amTwist = 23, amHisto = 24,
  amNoise = 25, amOrna = 26, amAPaint = 27, amVect = 28,
};

struct ColorStru {
  TColor Color = 0;
  uint8_t B = 0, G = 0, R = 0;
  uint8_t Spare8 = 0;
  int32_t Spare32 = 0;
};

// Description of a plane: what the planes' own fields say, kept under the
// names the document code uses.
struct DibInfoStru {
  uint16_t BitCount = 0;
  int32_t Width = 0, Height = 0;
  uint8_t* Bits = nullptr;
  uint8_t* Bits2 = nullptr;
  bool Is24 = false;
};

enum DibIndex { diImage = 0, diBackup, diText, diMask, diStroke, diTile, diTexture, diContour, diCount };

// One open image. The document owns its planes; everything else points into them.
struct DocumentStru {
  QString FilePath;
  int32_t Width = 0, Height = 0, MaxX = 0, MaxY = 0;
  int32_t Pad24 = 0, Stride24 = 0, Pad8 = 0, Stride8 = 0;
  std::unique_ptr<Plane> ImageBmp, BackupBmp, MaskBmp, StrokeBmp, ContourBmp;
  PageFrame* Page = nullptr;  // the notebook page: rulers around the view
  PageView* View = nullptr;
  TVAStream* VAPanel = nullptr;
  imagefile::FormatParams IOParams;
  RulerBox* HRuler = nullptr;
  RulerBox* VRuler = nullptr;
  // Work rectangle in plane rows (bottom-up) and columns; empty = (Height, 0, Width, 0).
  int32_t WorkY1 = 0, WorkY2 = 0, WorkX1 = 0, WorkX2 = 0;
  int32_t ToolIndex = 0, PreviewState = 0, MouseState = 0, SolidStroke = 0;
  int32_t LastPointX = 0, LastPointY = 0, CurPointX = 0, CurPointY = 0, StartPointX = 0, StartPointY = 0;
  uint8_t ContourThreshold = 0, ContourMax = 0, ContourHit = 0;
  int32_t GridSpacing = 0;
  std::unique_ptr<WarpObjStru, WarpObjDeleter> Warp;  // made on the first warp press, freed with the page
  bool Untitled = false;
  int32_t UntitledNumber = 0;
  bool Free = true;
};

// The active document, seen through pointers into its slot. A non-null
// ImageHandle means that an image is open.
struct CurrentDocStru {
  Plane *ImageBmp = nullptr, *BackupBmp = nullptr, *MaskBmp = nullptr, *StrokeBmp = nullptr,
        *ContourBmp = nullptr;
  IplImage *ImageIpl = nullptr, *BackupIpl = nullptr, *MaskIpl = nullptr, *StrokeIpl = nullptr,
           *ContourIpl = nullptr;
  const void *ImageHandle = nullptr, *BackupHandle = nullptr, *MaskHandle = nullptr,
             *StrokeHandle = nullptr, *ContourHandle = nullptr;
  uint8_t *ImageBits = nullptr, *BackupBits = nullptr, *MaskBits = nullptr, *StrokeBits = nullptr;
  MGLDC *ImageDC = nullptr, *BackupDC = nullptr, *MaskDC = nullptr, *StrokeDC = nullptr;
};

struct DocTableStru {
  PageView* CurrentView = nullptr;
  RulerBox* CurrentHRuler = nullptr;
  RulerBox* CurrentVRuler = nullptr;
  int32_t CurrentSlot = -1;
  int32_t OpenCount = 0;
  int32_t Capacity = 32;
  int32_t UntitledCounter = 1;
};

struct UndoSpecStru {
  static constexpr int kMaxBuffMin = 1, kMaxBuffMax = 10;
  static constexpr int kMaxStrokesMin = 1, kMaxStrokesMax = 999;
  int32_t MaxBuff = 0;     // snapshots per document, 1..10
  int32_t MaxStrokes = 0;  // strokes between two snapshots, 1..999
  int32_t BufferType = 0;  // 0 raw copies, 1 PNG low compression, 2 PNG medium
};

struct IplImageDeleter {
  void operator()(IplImage* img) const { iplDeallocate(img, IPL_IMAGE_ALL); }
};
using IplImagePtr = std::unique_ptr<IplImage, IplImageDeleter>;

struct UndoRingStru {
  static constexpr int kEntries = 10;
  std::array<std::vector<uint8_t>, kEntries> Streams;  // PNG snapshots
  std::array<IplImagePtr, kEntries> Clones;            // raw snapshots
  int32_t Position = -1;
  int32_t Count = 0;
  std::array<bool, kEntries> Valid{};
  std::array<int32_t, kEntries> Width{}, Height{};
  int32_t StrokeCounter = 0;
  std::array<int32_t, kEntries> Kind{};
};

struct CloneSourceStru {
  int32_t X = 0, Y = 0;
  int32_t Stride = 0;
  bool Set = false;
  Plane* Source = nullptr;  // the backup plane of the document that was clicked
  uint8_t* Bits = nullptr;
};

struct ViewSpecStru {
  double Zoom = 0;
  double GrayWeights[3] = {0, 0, 0};  // blue, green, red
};

struct EngineSpecStru {
  int32_t CurrentAction = 0;
  int32_t ColorScheme = 0;
  int32_t CompositeType = 0;
  bool Activated = false;
};

struct IplVersionSpecStru {
  IplLibVersion Record;
  float Version = 0;
  float Required = 0;
};

struct NewImageSpecStru {
  static constexpr int kMinSide = 2, kMaxSide = 9999;
  int32_t ColorIndex = 0;  // 0 white, 1 black, 2 foreground, 3 background
  int32_t Width = 0, Height = 0;
  TColor Color = 0;
};

struct PanelStateStru {
  bool BrowserOpen = false;
  QWidget* ToolForm = nullptr;
  class QMenu* CurrentPopup = nullptr;
  int32_t ToolIndex = 0;
  bool ApplyAllowed = false;
  bool RegionEffect = false, RegionRgbImage = false, RegionFloatMaps = false;
};

// The tileable random kernel the texture noises sample: the last column and
// the last row repeat the first ones, so the periods are one less than the
// sides.
struct NoiseKernelSpecStru {
  static constexpr int kMinSide = 3, kMaxSide = 200, kDefaultSide = 40;
  IplImagePtr NoiseKernelImage;  // one channel of 32-bit floats in [0, 1)
  int32_t NoiseKernelWidth = 0, NoiseKernelHeight = 0;
  int32_t NoiseKernelPeriodY = 0, NoiseKernelPeriodX = 0;
  float NoiseValue = 0;  // the texture value of the last pixel computed
};
