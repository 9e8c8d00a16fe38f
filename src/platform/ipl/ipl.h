// Our bulk-pixel layer: the image-library calls the program makes, over OpenCV.
//
// Conventions (fixed once, pinned by tests/IplTest.cpp):
// - Every image is pixel-ordered, origin bottom-left, rows aligned to 4 bytes.
//   Row and y arguments of this layer are *memory* rows: row 0 is the bottom
//   row of the picture. Callers holding top-down bitmap coordinates pass MaxY - y.
// - Channel of interest counts from 1 (1 = first channel = blue); 0 means all.
// - A region of interest, a mask of channels or a size that does not fit the
//   image is an error status (IplStatus::BadRoi, ...), never an access outside
//   the buffer. No call aborts; the last status is kept for iplGetErrStatus.
// - The border mode of an image is honoured by neighbourhood operations:
//   document planes use a constant 0 border on all four sides.
#pragma once

#include <cstddef>
#include <cstdint>

enum class IplDepth : int { U8 = 8, F32 = 32, Bit1 = 1 };

enum class IplStatus : int {
  Ok = 0,
  BadRoi = -1,       // region or channel of interest outside the image
  BadArg = -2,       // null image, mismatched kinds or sizes, bad kernel
  NoMemory = -3,
  BadQuad = -4,      // concave or degenerate quadrangle (warps)
  Unsupported = -5,
};

enum class IplBorder : int { Constant = 0, Replicate = 1, Reflect = 2, Wrap = 3 };

// Sides for iplSetBorderMode, combinable.
enum : int { IPL_SIDE_TOP = 1, IPL_SIDE_BOTTOM = 2, IPL_SIDE_LEFT = 4, IPL_SIDE_RIGHT = 8, IPL_SIDE_ALL = 15 };

struct IplROI {
  int coi = 0;  // 0 all channels, else 1-based channel
  int x = 0, y = 0, width = 0, height = 0;  // y in memory rows
};

struct IplImage {
  int nChannels = 0;
  IplDepth depth = IplDepth::U8;
  char colorModel[5] = {};   // "RGB" or "GRAY"
  char channelSeq[5] = {};   // "BGR" or "GRAY"
  int width = 0, height = 0;
  int widthStep = 0;         // bytes per row, a multiple of 4
  uint8_t* imageData = nullptr;        // first byte of memory row 0
  uint8_t* imageDataOrigin = nullptr;  // what iplDeallocate frees when owned
  bool ownsData = false;
  IplROI* roi = nullptr;
  IplBorder borderMode[4] = {IplBorder::Constant, IplBorder::Constant, IplBorder::Constant,
                             IplBorder::Constant};  // top, bottom, left, right
  int borderConst[4] = {0, 0, 0, 0};
};

// Header kinds of the program's planes.
IplImage* iplCreateImageHeader(int nChannels, IplDepth depth, const char* colorModel,
                               const char* channelSeq, int width, int height);
int iplRowBytes(const IplImage* img);  // width * channels (bits rounded up for 1-bit)

// Work images. fill: when true, every byte (value) is set to fillValue.
IplStatus iplAllocateImage(IplImage* img, bool fill, int fillValue);
IplStatus iplAllocateImageFP(IplImage* img, bool fill, float fillValue);
IplImage* iplCloneImage(const IplImage* img);  // header and data; null on failure
// which: header, data or both; only data the layer allocated is freed.
enum : int { IPL_IMAGE_HEADER = 1, IPL_IMAGE_DATA = 2, IPL_IMAGE_ALL = 3 };
void iplDeallocate(IplImage* img, int which);

IplROI* iplCreateROI(int coi, int x, int y, int width, int height);
void iplSetROI(IplROI* roi, int coi, int x, int y, int width, int height);
void iplDeleteROI(IplROI* roi);

void iplSetBorderMode(IplImage* img, IplBorder mode, int sides, int constValue);

IplStatus iplGetErrStatus();
void iplSetErrStatus(IplStatus s);

// Copy and fill (over the regions of interest).
IplStatus iplCopy(const IplImage* src, IplImage* dst);
IplStatus iplSet(IplImage* img, int value);
IplStatus iplXorS(const IplImage* src, IplImage* dst, unsigned value);

// Version of the layer, as the library reports it.
struct IplLibVersion {
  int major = 0, minor = 0, build = 0;
  const char* name = "";
  const char* version = "";
  const char* buildDate = "";
};
const IplLibVersion* iplGetLibVersion();
