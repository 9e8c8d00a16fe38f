// Our bulk-pixel layer: the image-library calls the program makes, over OpenCV.
//
// Conventions (fixed once, pinned by tests/platform/Ipl*Test.cpp):
// - Every image is pixel-ordered, origin bottom-left, rows aligned to 4 bytes.
//   Row and y arguments of this layer are *memory* rows: row 0 is the bottom
//   row of the picture. Callers holding top-down bitmap coordinates pass
//   MaxY - y. This holds for regions, iplGetPixel/iplPutPixel, remap map
//   values, quadrangle points and rotation centres alike.
// - Angles turn counter-clockwise in that bottom-up frame, which is
//   counter-clockwise on screen; the program passes -A to turn clockwise.
// - Channel of interest counts from 1 (1 = first channel = blue); 0 means all.
//   For a two-image call the channel is the source's, else the destination's;
//   a one-channel image takes part with its only channel.
// - A region of interest, a channel of interest or a size that does not fit
//   the image is an error status (IplStatus::BadRoi, ...), never an access
//   outside the buffer. No call aborts, whatever the error mode. Every call
//   returns its status; an error is also recorded (per thread) and stays for
//   iplGetErrStatus until the caller clears it with iplSetErrStatus.
// - Two-image calls work over the smaller of the two regions (width and
//   height taken separately), from the regions' lower-left corners.
// - Neighbourhood operations read the source beyond its region where the
//   image has pixels, and through the source's border mode beyond the image
//   (document planes: constant 0 on all four sides). Replicate copies the edge
//   pixel, Reflect mirrors without repeating it, Wrap takes the opposite edge.
//   Source and destination may be the same image: the source is read through
//   a padded copy of its region.
// - Kernels and anchors are given as the picture shows them: kernel row 0 is
//   the top row of the neighbourhood, the anchor (column, row) counted from
//   its top-left cell sits over the output pixel, and each weight multiplies
//   the pixel beneath it (no flip: the 7x7 convolution means the same as the
//   program's own 3x3 filters, whose weight k multiplies neighbour k).
// - 8-bit results saturate to 0..255. Integer kernels divide by a right
//   shift, which floors (the arithmetic shift of the sum).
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
  Unsupported = -5,  // a depth or channel layout the call does not take
};

enum class IplBorder : int { Constant = 0, Replicate = 1, Reflect = 2, Wrap = 3 };

// Sides for iplSetBorderMode, combinable; index i of IplImage::borderMode is bit i.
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
  size_t ownedBytes = 0;  // size of the block the layer allocated
  IplROI* roi = nullptr;
  // A 1-bit image of this image's size (or larger): iplSet and iplCopy touch
  // only the pixels whose bit is set. Bits are most significant first.
  IplImage* maskROI = nullptr;
  IplBorder borderMode[4] = {IplBorder::Constant, IplBorder::Constant, IplBorder::Constant,
                             IplBorder::Constant};  // top, bottom, left, right
  int borderConst[4] = {0, 0, 0, 0};
};

// ---- Headers, work images, regions (IplCore.cpp) ----

// Header kinds of the program's planes: 1..4 channels; a 1-bit image has one.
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

// Error state. The mode only records what the caller asked: the layer never
// aborts, so "leaf" (0) and "silent" (2) behave alike and callers read the
// status after the call.
enum : int { IPL_ERRMODE_LEAF = 0, IPL_ERRMODE_PARENT = 1, IPL_ERRMODE_SILENT = 2 };
IplStatus iplGetErrStatus();
void iplSetErrStatus(IplStatus s);
int iplGetErrMode();
void iplSetErrMode(int mode);

// ---- Copy and fill, pixel access, arithmetic (IplCore.cpp) ----

IplStatus iplCopy(const IplImage* src, IplImage* dst);
// value is clamped to 0..255 for 8-bit images; float images take it as is.
IplStatus iplSet(IplImage* img, int value);
IplStatus iplSetFP(IplImage* img, float value);
// One pixel at column x, memory row y: all channels of it (bytes, floats, or
// one byte 0/1 for a 1-bit image). Ignores the region of interest.
IplStatus iplGetPixel(const IplImage* img, int x, int y, void* pixel);
IplStatus iplPutPixel(IplImage* img, int x, int y, const void* pixel);
IplStatus iplXorS(const IplImage* src, IplImage* dst, unsigned value);
// dst = saturate(src + value); value may be negative.
IplStatus iplAddS(const IplImage* src, IplImage* dst, int value);
// dst = round(src * value / 255): 255 keeps the levels.
IplStatus iplMultiplySScale(const IplImage* src, IplImage* dst, int value);

// ---- Compositing (IplColor.cpp) ----

// With a = alpha of A / 255 and b = alpha of B / 255, per byte:
//   Over  A a + B b (1 - a)      In   A a b          Out  A a (1 - b)
//   Atop  A a b + B b (1 - a)    Xor  A a (1 - b) + B b (1 - a)
//   Plus  A a + B (1 - a)        -- the program's mix by A's alpha; b unused
// rounded to nearest. Plus is not the textbook A a + B b: every caller of
// type 5 relies on level 0 keeping B and level 255 putting A.
enum : int {
  IPL_COMPOSITE_OVER = 0, IPL_COMPOSITE_IN = 1, IPL_COMPOSITE_OUT = 2,
  IPL_COMPOSITE_ATOP = 3, IPL_COMPOSITE_XOR = 4, IPL_COMPOSITE_PLUS = 5,
};
// Constant alphas 0..255. Premultiplied sources are taken as already scaled
// by their alpha (their a factor is dropped).
IplStatus iplAlphaCompositeC(const IplImage* srcA, const IplImage* srcB, IplImage* dst, int type,
                             int alphaA, int alphaB, bool premulA, bool premulB);
// Alphas from 1-channel 8-bit images (null: 255); alphaDst, when given,
// receives the result's alpha: the formula above with A = B = 255 (so
// a + b (1 - a) for Over, 255 for Plus). divideMode divides the colour by
// that alpha (undoes the premultiplication).
IplStatus iplAlphaComposite(const IplImage* srcA, const IplImage* srcB, IplImage* dst, int type,
                            const IplImage* alphaA, const IplImage* alphaB, IplImage* alphaDst,
                            bool premul, bool divideMode);

// ---- Neighbourhood (IplFilters.cpp) ----

IplStatus iplBlur(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY);

// The fixed kernels, in the order of the program's filter list. As the
// picture shows them (top row first):
//   PrewittV  -1 0 1 / -1 0 1 / -1 0 1            (brighter to the right > 0)
//   PrewittH   1 1 1 /  0 0 0 / -1 -1 -1          (brighter above > 0)
//   SobelV    -1 0 1 / -2 0 2 / -1 0 1
//   SobelH     1 2 1 /  0 0 0 / -1 -2 -1
//   Laplace3  -1 everywhere, centre 8;  Laplace5  -1 everywhere, centre 24
//   Gauss3     1 2 1 / 2 4 2 / 1 2 1, shift 4;  Gauss5  (1 4 6 4 1)^T (1 4 6 4 1), shift 8
//   Highpass3 -1 everywhere, centre 9;  Highpass5 -1 everywhere, centre 25
//   Sharpen3  -1 everywhere, centre 16, shift 3
// anchored at the centre; results saturate (negative responses give 0).
enum class IplFilter : int {
  PrewittV3x3 = 0, PrewittH3x3, SobelV3x3, SobelH3x3, Laplace3x3, Laplace5x5,
  Gauss3x3, Gauss5x5, Highpass3x3, Highpass5x5, Sharpen3x3,
};
IplStatus iplFixedFilter(const IplImage* src, IplImage* dst, IplFilter filter);

// Median over kw x kh with the anchor; an even count takes the lower of the
// two middle values.
IplStatus iplMedianFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY);
// Vector median of colour images: each pixel becomes the pixel of its
// neighbourhood whose summed city-block distance (|dB| + |dG| + |dR|) to all
// others is least; among equals the first, scanning the neighbourhood column
// by column from the left, each column from its lowest memory row.
IplStatus iplColorMedianFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX,
                               int anchorY);
IplStatus iplMaxFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY);
IplStatus iplMinFilter(const IplImage* src, IplImage* dst, int kw, int kh, int anchorX, int anchorY);
// 3x3 morphology, repeated; 0 iterations copies.
IplStatus iplErode(const IplImage* src, IplImage* dst, int iterations);
IplStatus iplDilate(const IplImage* src, IplImage* dst, int iterations);
IplStatus iplOpen(const IplImage* src, IplImage* dst, int iterations);
IplStatus iplClose(const IplImage* src, IplImage* dst, int iterations);

struct IplConvKernel {
  int nCols = 0, nRows = 0, anchorX = 0, anchorY = 0;
  int* values = nullptr;  // nRows rows of nCols, top row of the picture first
  int nShiftR = 0;        // the sum is shifted right by this (floors)
};
IplConvKernel* iplCreateConvKernel(int nCols, int nRows, int anchorX, int anchorY, const int* values,
                                   int nShiftR);
void iplDeleteConvKernel(IplConvKernel* kernel);
// Per kernel r_k = (sum of weight x pixel) >> shift; combined: Sum adds the
// r_k, SumSquares takes sqrt(sum r_k^2) rounded, Max the largest r_k.
enum : int { IPL_SUM = 0, IPL_SUMSQ = 1, IPL_SUMSQROOT = 1, IPL_MAX = 2, IPL_MIN = 3 };
IplStatus iplConvolve2D(const IplImage* src, IplImage* dst, IplConvKernel* const* kernels, int nKernels,
                        int combineMethod);

// ---- Colour and tone (IplColor.cpp) ----

// out_r = (sum_c M[r][c] in_c + M[r][3] + 2^(shift - 1)) >> shift, summed in
// 64 bits, the shift arithmetic (a floor), no rounding term at shift 0, then
// saturated to 0..255: rounded to nearest, halves up. Rows 0..2 give blue,
// green, red. Column 3 adds a constant (the homogeneous 1), so "-16 at
// scale 23" lowers a channel by 16 levels. Row 3 would give a fourth
// channel, which 3-channel images lack; a 4-channel image takes row 3 and
// its fourth channel as input c = 3 instead of the 1. Large images run by
// rows in parallel, with the same bytes.
struct IplColorTwist {
  int data[16] = {};
  int scalingValue = 0;
};
IplColorTwist* iplCreateColorTwist(const int data[16], int scalingValue);
void iplDeleteColorTwist(IplColorTwist* twist);
// offset is added to every result before the saturation.
IplStatus iplApplyColorTwist(const IplImage* src, IplImage* dst, const IplColorTwist* twist, int offset);

// Dither codes of iplReduceBits.
enum : int {
  IPL_DITHER_NONE = 1, IPL_DITHER_FS = 2, IPL_DITHER_JJH = 4, IPL_DITHER_STUCKEY = 8,
  IPL_DITHER_BAYER = 16,
};
// Each channel to `levels` (2..256) evenly spaced levels over 0..255, level
// k being round(k x 255 / (levels - 1)). Noise 0..100 adds, before the
// quantisation, a uniform draw of up to that percent of one level step:
// from `draw` (results 0..2^31-1, the program's rand()) when given, else
// from a fixed generator per call (reproducible). Error diffusion runs down
// the picture (from the top memory row) in serpentine order, the kernels
// mirrored on the rows that run right to left; Bayer uses the 8x8 ordered
// matrix. 0 or an unknown code: none.
IplStatus iplReduceBits(const IplImage* src, IplImage* dst, int noise, int ditherType, int levels,
                        int32_t (*draw)() = nullptr);

// Lookup tables: num keys k_0 < ... < k_{num-1}; level v falls into bin i
// when k_i <= v < k_{i+1}, and value[i] belongs to that bin. Interpolation
// 0 takes value[i] as it is; 1 (linear) goes from value[i] at k_i to
// value[i+1] at k_{i+1}.
struct IplLUT {
  int num = 0;
  int* key = nullptr;
  int* value = nullptr;
  int* factor = nullptr;
  int interpolateType = 0;
};
// luts: one per channel (1..3 for colour; the same table may repeat).
// value[i] receives the count of the channel's levels in bin i (counted by
// stripes of rows in parallel on large images), held to INT32_MAX.
IplStatus iplComputeHisto(const IplImage* src, IplLUT* const* luts);
// The tables hold histograms (counts per bin); each channel's levels are
// remapped by that histogram's cumulative share: with C(i) the counts up to
// and with bin i, i0 the lowest bin with a count and N the total, level v of
// bin i becomes 255 (C(i) - C(i0)) / (N - C(i0)), rounded to nearest with
// halves up (0 below i0); the identity when N = C(i0). Negative counts
// count as 0. The tables are not changed, so one histogram serves any
// number of calls.
IplStatus iplHistoEqualize(const IplImage* src, IplImage* dst, IplLUT* const* luts);
// dst = the table's value for the source level, saturated (cv::LUT, one
// table per channel, when all channels take part).
IplStatus iplContrastStretch(const IplImage* src, IplImage* dst, IplLUT* const* luts);

// ---- Noise (IplNoise.cpp) ----

// The sequence of std::mt19937 (fixed by the C++ standard), made a block of
// 624 at a time in loops the compiler vectorises: std::mt19937 makes it one
// value per call.
class IplMersenneTwister {
public:
  IplMersenneTwister() { Seed(5489); }  // std::mt19937's default seed
  void Seed(uint32_t seed);
  void Fill(uint32_t* out, size_t n);
  uint32_t operator()();

private:
  void Twist();
  static constexpr int kN = 624;
  uint32_t state_[kN];
  int next_ = kN;
};

// Not the original library's generator, which no one can match: the seeded
// Mersenne Twister above with our own mappings, in single precision with our
// own logarithm, sine and cosine, so that a seed gives the same noise with
// every compiler and library. Uniform: low + floor(u x (high - low + 1) /
// 2^32) for each 32-bit draw u. Gaussian: Box-Muller on two draws (their top
// 24 bits), both of its values used, cosine first, rounded to the nearest
// (ties to even) after mean + stDev x z. The state advances with each
// iplNoiseImage, and every init with the same seed starts the same sequence.
struct IplNoiseParam {
  int type = 0;  // 0 uniform, 1 gaussian
  IplMersenneTwister engine;
  int low = 0, high = 0;
  int mean = 0, stDev = 0;
  bool hasSpare = false;  // the second value of the last Box-Muller pair
  int spare = 0;
};
void iplNoiseUniformInit(IplNoiseParam* p, unsigned seed, int low, int high);
void iplNoiseGaussianInit(IplNoiseParam* p, unsigned seed, int mean, int stDev);
// Adds noise (one draw per byte, row by row from memory row 0 of the region,
// each pixel's channels in memory order) to the image inside its region and
// channel of interest, in place, saturated to 0..255.
IplStatus iplNoiseImage(IplImage* img, IplNoiseParam* p);

// ---- Geometry (IplGeometry.cpp) ----

// Interpolation codes; IPL_SMOOTH_EDGE may be added and is accepted.
enum : int {
  IPL_INTER_NN = 0, IPL_INTER_LINEAR = 1, IPL_INTER_CUBIC = 2, IPL_INTER_SUPER = 3,
  IPL_SMOOTH_EDGE = 16,
};
// Scales the source region by xDst/xSrc and yDst/ySrc into the destination
// region from its corner (rounded size, cut to the destination region).
// Nearest and cubic work out only the part that lands in the destination,
// whatever the scale.
IplStatus iplResize(const IplImage* src, IplImage* dst, int xDst, int xSrc, int yDst, int ySrc,
                    int interpolate);
// iplResize into dst that leaves the same bytes in copy (dst's size) too:
// rows doubled or halved into whole images in bands, each copied while
// still in cache; otherwise the resize, then the copy.
IplStatus iplResizeAndCopy(const IplImage* src, IplImage* dst, IplImage* copy, int xDst, int xSrc, int yDst,
                           int ySrc, int interpolate);
// dst(p') = src(p) with p' = R(angle) p + shift, p relative to the source
// region's corner and p' to the destination region's; angle in degrees,
// counter-clockwise. Destination pixels that no source pixel reaches keep
// their value. With IPL_SMOOTH_EDGE added to the code, the pixels that the
// edges of the turned region cross mix the turn with their own value by
// the share of the pixel inside (as the quadrangle warps do).
IplStatus iplRotate(const IplImage* src, IplImage* dst, double angle, double xShift, double yShift,
                    int interpolate);
// The shifts that make iplRotate turn about (xCenter, yCenter).
IplStatus iplGetRotateShift(double xCenter, double yCenter, double angle, double* xShift, double* yShift);
// axis 0: upside down (rows), 1: left to right (columns), -1: both.
IplStatus iplMirror(const IplImage* src, IplImage* dst, int axis);
// Each destination pixel takes the source at (xMap, yMap) of the same place
// in the maps (1-channel float images, read relative to their regions).
// Map values are source image coordinates (columns, memory rows), not
// relative to the source region. A position outside the source image
// leaves the destination pixel as it was; identity maps change nothing.
IplStatus iplRemap(const IplImage* src, const IplImage* xMap, const IplImage* yMap, IplImage* dst,
                   int interpolate);
// quad: four (x, y) points in the destination's (warpFlag 0) or source's
// (warpFlag 1) memory frame, matched in order with the region's corners
// (x, y), (x+w-1, y), (x+w-1, y+h-1), (x, y+h-1). warpFlag 0 maps the
// source region onto the quadrangle of the destination; 1 maps the
// quadrangle of the source onto the destination region. Pixels outside the
// target shape keep their value. A concave or degenerate quadrangle is
// IplStatus::BadQuad and leaves the destination untouched.
enum : int { IPL_R_TO_Q = 0, IPL_Q_TO_R = 1 };
IplStatus iplWarpBilinearQ(const IplImage* src, IplImage* dst, const double quad[4][2], int warpFlag,
                           int interpolate);
IplStatus iplWarpPerspectiveQ(const IplImage* src, IplImage* dst, const double quad[4][2], int warpFlag,
                              int interpolate);

// ---- Version (IplCore.cpp) ----

struct IplLibVersion {
  int major = 0, minor = 0, build = 0;
  const char* name = "";
  const char* version = "";
  const char* buildDate = "";
};
const IplLibVersion* iplGetLibVersion();
// major.minor compared as integers: forming major + minor x 0.1 in floating
// point and comparing it with a written constant can land just below it.
bool iplVersionAtLeast(const IplLibVersion* v, int major, int minor);
// major + minor / 10, formed as (10 major + minor) / 10 so that 2.5 is exact.
double iplVersionNumber(const IplLibVersion* v);
