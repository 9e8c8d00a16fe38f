// Shared helpers of the layer's units; not for callers of the layer.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "platform/VectorClones.h"
#include "platform/VectorRegions.h"
#include "platform/ipl/ipl.h"

namespace ipl_detail {

struct Rect {
  int x, y, w, h, coi;
};

// Records the status and returns it.
IplStatus Fail(IplStatus s);
// Success. The recorded status stays as it was: an error stays until the
// caller clears it, so a run of calls can be checked once at its end.
IplStatus Done();
// Bytes per pixel (8u and 32f images).
int PixelBytes(const IplImage* img);
// The region of interest of img (the whole image without one); false when it
// does not fit the image or names a channel the image lacks.
bool Region(const IplImage* img, Rect& r);

// The operands of a one-source, one-destination call: the common region
// size and the channels taking part (-1: all of them, equal in number).
struct Pair {
  Rect rs, rd;
  int w, h;
  int sch, dch;
};
// Checks both images (8-bit unless allowFloat), their regions and channels.
IplStatus MakePair(const IplImage* src, const IplImage* dst, Pair& p, bool allowFloat = false);

// OpenCV type of n channels of img's depth.
int CvType(const IplImage* img, int channels);
// A view over the region, all channels, on the image's own memory (row 0 of
// the view is the region's lowest memory row).
cv::Mat View(const IplImage* img, const Rect& r);
// Whether the bytes of two images' buffers overlap.
bool Overlaps(const IplImage* a, const IplImage* b);

// A copy of the region grown by the given margins (columns left and right,
// memory rows below and above), of one channel (chan >= 0) or all (-1).
// Pixels beyond the region come from the image where it has them, else
// from its border mode of that side.
cv::Mat Padded(const IplImage* src, const Rect& r, int chan, int left, int right, int below, int above);
// Writes res (the region's size; all channels or one) into dst's region, into
// channel chan when chan >= 0.
void WriteRegion(const cv::Mat& res, IplImage* dst, const Rect& r, int chan);

// With NarrowVectors set the passes chosen by the processor at run time
// keep to the baseline units: the tests reach the narrow passes on a
// machine that has wider ones.
inline bool NarrowVectors = false;

// Whole-image passes share their output rows out in blocks of about
// blockRows on OpenCV's threads, body(y0, y1) for each; every block is
// computed alone, so the split never changes a byte. With SerialRows set
// the rows go in one call on this thread, through OpenCV's own filter where
// the layer has a faster one, and rows of vector lanes give way to the
// pixel-by-pixel code: the plain pass the tests hold the others to.
inline bool SerialRows = false;

template <class Body>
void ForRowBlocks(int rows, int blockRows, Body&& body) {
  if (rows <= 0) return;
  if (SerialRows || rows <= blockRows) {
    body(0, rows);
    return;
  }
  cv::parallel_for_(
      cv::Range(0, rows), [&](const cv::Range& r) { body(r.start, r.end); }, double(rows) / blockRows);
}

inline uint8_t Sat8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// OpenCV's perspective warp of an 8-bit three-channel source (the matrix
// maps destination to source, the border replicated, linear or cubic) for
// any pixels of a destination of the given size, giving the call's bytes.
class HomographyRows {
public:
  HomographyRows(const cv::Mat& src, const double m[9], cv::Size dst, int cvInterp);
  static bool Handles(const cv::Mat& src, int cvInterp);
  // Pixels x0 .. x1 - 1 of destination row y, three bytes each, into out;
  // nothing past them is written.
  void Row(int y, int x0, int x1, uint8_t* out) const;

private:
  static constexpr int kChunk = 256;
  // Positions of a run of pixels: the whole source pixel and the fraction's
  // entry in the weight table.
  // With a vector's sampling: whether all its taps and loads lie inside
  // the source (-1) or not (0), and the byte offset of its first tap.
  struct Pos {
    int32_t x[kChunk], y[kChunk], a[kChunk];
    int32_t in[kChunk], off[kChunk];
  };
  void Positions(int y, int bx, int x, int n, Pos& p) const;
  void Pixel(const Pos& p, int i, uint8_t* out) const;
#if VECTOR_TARGETS
  int PositionsAvx2(double X0, double Y0, double W0, int x1, int n, Pos& p) const;
  int SampleAvx2(const Pos& p, int n, uint8_t* out) const;
#endif
  cv::Mat s_;
  double m_[9];
  bool cubic_;
  const short* w_;
  int blockW_;
  // The vector sampling's bounds of a first tap (none when the source is too
  // small or its offsets could pass 32 bits).
  int tap_;
  int maxX_ = -1, maxY_ = -1;
};

// iplResizeAndCopy in bands of `bandRows` destination rows (0: of the
// layer's size).
IplStatus ResizeAndCopyInBands(const IplImage* src, IplImage* dst, IplImage* copy, int xDst, int xSrc, int yDst,
                               int ySrc, int interpolate, int bandRows);

// A three-channel 8-bit picture resized by exactly two in both directions
// (the layer's interpolation code, cubic excepted) into both dst and copy
// in one sweep, with the bytes of OpenCV's resize; the rows shared out in
// blocks of about grainRows. False, with nothing written, where it does not
// apply (another scale, type or interpolation, or a processor without the
// vector units it uses).
bool ResizeByTwoIntoBoth(const cv::Mat& src, cv::Mat& dst, cv::Mat& copy, int code, int grainRows);

// The first dst.cols x dst.rows pixels of OpenCV's resize of the 8-bit src
// to ow x oh (nearest or cubic), with that call's bytes, without working out
// the rest; the rows shared out as ForRowBlocks does. False, with nothing
// written, for another interpolation or type, or a dst larger than ow x oh.
bool ResizeCorner(const cv::Mat& src, cv::Mat& dst, int ow, int oh, int cvInterp);

// Rank filters over a padded 8-bit source P of any channel count: output
// pixel (x, y) of R (already sized) comes from the kw x kh window whose
// lowest-left pixel is (x, y) of P.
// Per channel, the lower middle of the window's sorted values.
void MedianRows(const cv::Mat& P, cv::Mat& R, int kw, int kh);
// The window pixel (3 or more channels, the first three compared) with the
// least summed L1 distance to the others; a tie goes to the first such pixel
// taking the window column by column from the left, each from its lowest row.
void ColorMedianRows(const cv::Mat& P, cv::Mat& R, int kw, int kh);

}  // namespace ipl_detail
