// Headers, work images, regions, border modes, copy and fill.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "platform/PixelMemory.h"
#include "platform/ipl/IplInternal.h"

namespace {
// Each thread keeps its own last error status, so a failure in one thread never shows up in
// another's iplGetErrStatus.
thread_local IplStatus g_status = IplStatus::Ok;
// The error mode is also kept per thread and starts as IPL_ERRMODE_LEAF in each new thread.
thread_local int g_errMode = IPL_ERRMODE_LEAF;
}  // namespace

IplStatus iplGetErrStatus() { return g_status; }
void iplSetErrStatus(IplStatus s) { g_status = s; }
int iplGetErrMode() { return g_errMode; }
void iplSetErrMode(int mode) { g_errMode = mode; }

namespace ipl_detail {

// Records the status for the calling thread and hands it back, so callers can write "return
// Fail(...)" in one step.
IplStatus Fail(IplStatus s) {
  g_status = s;
  return s;
}

int PixelBytes(const IplImage* img) {
  if (img->depth == IplDepth::F32) return 4 * img->nChannels;
  return img->nChannels;  // 1-bit images are handled by their own paths
}

// Gives the image's working rectangle: the whole image when there is no ROI, otherwise the ROI
// after checking it. A coi of 0 means all channels and 1..nChannels picks one. The sums are
// widened to 64 bits so that a huge x plus width cannot wrap around and slip past the bound check.
bool Region(const IplImage* img, Rect& r) {
  if (!img || !img->imageData) return false;
  if (!img->roi) {
    r = {0, 0, img->width, img->height, 0};
    return true;
  }
  const IplROI& roi = *img->roi;
  if (roi.coi < 0 || roi.coi > img->nChannels) return false;
  if (roi.x < 0 || roi.y < 0 || roi.width < 0 || roi.height < 0) return false;
  if (int64_t(roi.x) + roi.width > img->width || int64_t(roi.y) + roi.height > img->height) return false;
  r = {roi.x, roi.y, roi.width, roi.height, roi.coi};
  return true;
}


// Returns Ok without touching the thread's stored status, so a status left by an earlier failure
// stays readable after later successful calls.
IplStatus Done() { return IplStatus::Ok; }

int CvType(const IplImage* img, int channels) {
  return CV_MAKETYPE(img->depth == IplDepth::F32 ? CV_32F : CV_8U, channels);
}

// Wraps the rectangle's pixels in place: the Mat points into imageData and uses widthStep as its
// row stride, so writes through it land in the image.
cv::Mat View(const IplImage* img, const Rect& r) {
  return cv::Mat(r.h, r.w, CvType(img, img->nChannels),
                 img->imageData + size_t(r.y) * img->widthStep + size_t(r.x) * PixelBytes(img),
                 size_t(img->widthStep));
}

// Compares the two whole buffers as half-open byte ranges rather than the regions in use, so two
// regions that do not touch can still count as overlapping when they share a buffer.
bool Overlaps(const IplImage* a, const IplImage* b) {
  const uint8_t* a0 = a->imageData;
  const uint8_t* a1 = a0 + size_t(a->widthStep) * a->height;
  const uint8_t* b0 = b->imageData;
  const uint8_t* b1 = b0 + size_t(b->widthStep) * b->height;
  return a0 < b1 && b0 < a1;
}

// Both regions are cut to the smaller width and height. With no COI on either side the channel
// counts must match and sch/dch become -1, meaning all channels. Otherwise the side with a COI
// picks the channel for the other side, and a one-channel image always uses channel 0. For
// example, a 3-channel src with coi 2 and a 1-channel dst with coi 0 gives k=2, sch=1, dch=0.
IplStatus MakePair(const IplImage* src, const IplImage* dst, Pair& p, bool allowFloat) {
  if (!src || !dst || !src->imageData || !dst->imageData) return Fail(IplStatus::BadArg);
  if (!Region(src, p.rs) || !Region(dst, p.rd)) return Fail(IplStatus::BadRoi);
  if (src->depth != dst->depth || src->depth == IplDepth::Bit1) return Fail(IplStatus::Unsupported);
  if (!allowFloat && src->depth != IplDepth::U8) return Fail(IplStatus::Unsupported);
  p.w = std::min(p.rs.w, p.rd.w);
  p.h = std::min(p.rs.h, p.rd.h);
  p.rs.w = p.rd.w = p.w;
  p.rs.h = p.rd.h = p.h;
  if (p.rs.coi == 0 && p.rd.coi == 0) {
    if (src->nChannels != dst->nChannels) return Fail(IplStatus::BadArg);
    p.sch = p.dch = -1;
    return IplStatus::Ok;
  }
  const int k = p.rs.coi ? p.rs.coi : p.rd.coi;
  p.sch = src->nChannels == 1 ? 0 : (p.rs.coi ? p.rs.coi : k) - 1;
  p.dch = dst->nChannels == 1 ? 0 : (p.rd.coi ? p.rd.coi : k) - 1;
  if (p.sch >= src->nChannels || p.dch >= dst->nChannels) return Fail(IplStatus::BadRoi);
  return IplStatus::Ok;
}

// Where coordinate v of an axis of n pixels reads under the side's mode;
// -1 for the side's constant.
static int BorderIndex(int v, int n, IplBorder mode) {
  // Coordinates inside the axis are returned unchanged, whatever the mode.
  if (v >= 0 && v < n) return v;
  switch (mode) {
    case IplBorder::Constant:
      return -1;
    case IplBorder::Replicate:
      return v < 0 ? 0 : n - 1;
    // Reflects without repeating the edge pixel. For n=4 the period is 6, so v=-1 reads 1 and v=4
    // gives m=4, which reads 6-4=2. A one-pixel axis has a period of 0, so it returns early to
    // avoid dividing by zero.
    case IplBorder::Reflect: {
      if (n == 1) return 0;
      const int period = 2 * n - 2;
      int m = v < 0 ? -v : v;
      m %= period;
      return m >= n ? period - m : m;
    }
    case IplBorder::Wrap:
      // The extra +n makes C++'s negative remainder positive: v=-1 with n=4 gives ((-1)+4)%4=3.
      return ((v % n) + n) % n;
  }
  return -1;
}

// Builds a copy of the region grown by the given margins. Rows before row 0 use borderMode[1],
// rows past the last use borderMode[0], and columns use [2] on the left and [3] on the right. A
// chan of 0 or more takes that single channel; a negative chan takes every channel.
cv::Mat Padded(const IplImage* src, const Rect& r, int chan, int left, int right, int below, int above) {
  const int n = chan >= 0 ? 1 : src->nChannels;
  const int es = src->depth == IplDepth::F32 ? 4 : 1;
  const int ps = PixelBytes(src);
  const int pw = r.w + left + right, ph = r.h + below + above;
  cv::Mat out(ph, pw, CvType(src, n));
  std::vector<int> xs(size_t(pw) + 1);
  // The source column for each output column is worked out once here and reused for every row.
  for (int px = 0; px < pw; ++px) {
    const int sx = r.x - left + px;
    xs[size_t(px)] = BorderIndex(sx, src->width, sx < 0 ? src->borderMode[2] : src->borderMode[3]);
  }
  const size_t outPx = size_t(n) * es;
  // One pixel of the side's constant, in the image's element type.
  auto constPixel = [&](int side, uint8_t* d) {
    const int c = src->borderConst[side];
    if (es == 4) {
      const float f = float(c);
      for (int i = 0; i < n; ++i) std::memcpy(d + size_t(i) * 4, &f, 4);
    } else {
      std::memset(d, Sat8(c), size_t(n));
    }
  };
  // Sixteen bytes hold the widest pixel, four float channels.
  uint8_t constLeft[16], constRight[16];
  constPixel(2, constLeft);
  constPixel(3, constRight);
  // inner0 and inner1 bound the output columns whose source column lies inside the image. For
  // example, r.x=0, left=2, r.w=10, right=2 and width 10 give pw=14, inner0=2 and inner1=12.
  const int inner0 = std::max(0, -(r.x - left)), inner1 = std::min(pw, src->width - (r.x - left));
  for (int py = 0; py < ph; ++py) {
    uint8_t* d = out.ptr<uint8_t>(py);
    const int sy = r.y - below + py;
    const int ys = BorderIndex(sy, src->height, sy < 0 ? src->borderMode[1] : src->borderMode[0]);
    // When the row's mode is Constant, the whole output row takes that side's constant, including
    // the corner columns.
    if (ys < 0) {
      uint8_t cp[16];
      constPixel(sy < 0 ? 1 : 0, cp);
      for (int px = 0; px < pw; ++px) std::memcpy(d + px * outPx, cp, outPx);
      continue;
    }
    // For a single channel the row pointer is moved to that channel's byte, so each copy below
    // takes just es bytes out of each pixel.
    const uint8_t* row = src->imageData + size_t(ys) * src->widthStep + (chan >= 0 ? chan * es : 0);
    for (int px = 0; px < pw; ++px) {
      if (chan < 0 && px == inner0 && inner1 > inner0) {
        // The part inside the image in one piece.
        std::memcpy(d + px * outPx, row + size_t(r.x - left + px) * ps, size_t(inner1 - inner0) * outPx);
        // Jumps to the last inner column; the loop's increment then carries on with the right
        // margin.
        px = inner1 - 1;
        continue;
      }
      const int sx = xs[size_t(px)];
      if (sx < 0)
        std::memcpy(d + px * outPx, (r.x - left + px) < 0 ? constLeft : constRight, outPx);
      else
        std::memcpy(d + px * outPx, row + size_t(sx) * ps, outPx);
    }
  }
  return out;
}

// Writes a result Mat back into the rectangle. For a single channel, res holds one element per
// pixel, and only that channel of each destination pixel is changed.
void WriteRegion(const cv::Mat& res, IplImage* dst, const Rect& r, int chan) {
  const int es = dst->depth == IplDepth::F32 ? 4 : 1;
  const int ps = PixelBytes(dst);
  for (int y = 0; y < r.h; ++y) {
    uint8_t* d = dst->imageData + size_t(r.y + y) * dst->widthStep + size_t(r.x) * ps;
    const uint8_t* s = res.ptr<uint8_t>(y);
    if (chan < 0) {
      std::memcpy(d, s, size_t(r.w) * ps);
    } else if (es == 1) {
      d += chan;
      for (int x = 0; x < r.w; ++x) d[size_t(x) * ps] = s[x];
    } else {
      for (int x = 0; x < r.w; ++x) std::memcpy(d + size_t(x) * ps + chan * 4, s + size_t(x) * 4, 4);
    }
  }
}

}  // namespace ipl_detail

using namespace ipl_detail;

// A 1-bit row rounds up to whole bytes: 10 pixels need 2 bytes.
int iplRowBytes(const IplImage* img) {
  if (img->depth == IplDepth::Bit1) return (img->width + 7) / 8;
  return img->width * PixelBytes(img);
}

IplImage* iplCreateImageHeader(int nChannels, IplDepth depth, const char* colorModel,
                               const char* channelSeq, int width, int height) {
  // Only 1 to 4 channels and positive sizes are accepted, which also keeps Padded's 16-byte
  // constant pixels large enough.
  if (nChannels <= 0 || nChannels > 4 || width <= 0 || height <= 0) {
    Fail(IplStatus::BadArg);
    return nullptr;
  }
  auto* img = new (std::nothrow) IplImage;
  if (!img) {
    Fail(IplStatus::NoMemory);
    return nullptr;
  }
  img->nChannels = nChannels;
  img->depth = depth;
  // strncpy does not add a terminator when the source fills all 4 bytes.
  std::strncpy(img->colorModel, colorModel ? colorModel : "", 4);
  std::strncpy(img->channelSeq, channelSeq ? channelSeq : "", 4);
  img->width = width;
  img->height = height;
  const int64_t rowBytes = iplRowBytes(img);
  // Rows are padded up to a multiple of 4 bytes: 10 row bytes give a widthStep of 12.
  img->widthStep = int(rowBytes + (rowBytes % 4 ? 4 - rowBytes % 4 : 0));
  return img;
}

// Frees the old owned buffer only after the new one has been allocated, so a failed allocation
// leaves the image exactly as it was.
static IplStatus AllocateData(IplImage* img) {
  if (!img) return Fail(IplStatus::BadArg);
  const size_t bytes = size_t(img->widthStep) * size_t(img->height);
  uint8_t* data = pixelmem::Allocate(bytes);
  if (!data) return Fail(IplStatus::NoMemory);
  if (img->ownsData) pixelmem::Free(img->imageDataOrigin, img->ownedBytes);
  img->imageData = img->imageDataOrigin = data;
  img->ownsData = true;
  img->ownedBytes = bytes;
  return IplStatus::Ok;
}

IplStatus iplAllocateImage(IplImage* img, bool fill, int fillValue) {
  // Float images must go through iplAllocateImageFP, because this fill writes single bytes.
  if (!img || img->depth == IplDepth::F32) return Fail(IplStatus::BadArg);
  IplStatus s = AllocateData(img);
  if (s == IplStatus::Ok && fill)
    std::memset(img->imageData, fillValue & 0xFF, size_t(img->widthStep) * img->height);
  return s;
}

IplStatus iplAllocateImageFP(IplImage* img, bool fill, float fillValue) {
  if (!img || img->depth != IplDepth::F32) return Fail(IplStatus::BadArg);
  IplStatus s = AllocateData(img);
  if (s == IplStatus::Ok && fill) {
    // Only width*nChannels floats of each row are filled; the padding at the end of each row is
    // left as allocated.
    for (int r = 0; r < img->height; ++r) {
      auto* row = reinterpret_cast<float*>(img->imageData + size_t(r) * img->widthStep);
      std::fill(row, row + size_t(img->width) * img->nChannels, fillValue);
    }
  }
  return s;
}

IplImage* iplCloneImage(const IplImage* src) {
  if (!src || !src->imageData) {
    Fail(IplStatus::BadArg);
    return nullptr;
  }
  // The header copy also copies pointer fields such as maskROI as they are. The ownership fields
  // are cleared next so that AllocateData cannot free the source's buffer.
  auto* img = new (std::nothrow) IplImage(*src);
  if (!img) {
    Fail(IplStatus::NoMemory);
    return nullptr;
  }
  img->roi = nullptr;
  img->ownsData = false;
  img->ownedBytes = 0;
  img->imageData = img->imageDataOrigin = nullptr;
  if (AllocateData(img) != IplStatus::Ok) {
    delete img;
    return nullptr;
  }
  pixelmem::Copy(img->imageData, src->imageData, size_t(src->widthStep) * src->height);
  // The clone gets its own ROI object, so changing one image's ROI does not affect the other.
  if (src->roi) img->roi = iplCreateROI(src->roi->coi, src->roi->x, src->roi->y, src->roi->width, src->roi->height);
  return img;
}

void iplDeallocate(IplImage* img, int which) {
  if (!img) return;
  // Memory is freed only when this header owns it; a buffer the header does not own is left for
  // its owner.
  if ((which & IPL_IMAGE_DATA) && img->ownsData) {
    pixelmem::Free(img->imageDataOrigin, img->ownedBytes);
    img->imageData = img->imageDataOrigin = nullptr;
    img->ownsData = false;
  }
  if (which & IPL_IMAGE_HEADER) delete img;
}

IplROI* iplCreateROI(int coi, int x, int y, int width, int height) {
  return new IplROI{coi, x, y, width, height};
}

void iplSetROI(IplROI* roi, int coi, int x, int y, int width, int height) {
  if (roi) *roi = IplROI{coi, x, y, width, height};
}

void iplDeleteROI(IplROI* roi) { delete roi; }

void iplSetBorderMode(IplImage* img, IplBorder mode, int sides, int constValue) {
  if (!img) return;
  for (int i = 0; i < 4; ++i) {
    // Bit i of sides selects borderMode[i] and borderConst[i], the same indices Padded reads.
    if (sides & (1 << i)) {
      img->borderMode[i] = mode;
      img->borderConst[i] = constValue;
    }
  }
}

// Bit x of memory row y of a 1-bit image (most significant bit first).
static bool Bit(const IplImage* m, int x, int y) {
  if (x < 0 || y < 0 || x >= m->width || y >= m->height) return false;
  // x=10 reads byte 1 of the row and shifts it right by 7-2=5. Coordinates outside the image read
  // as 0, so a mask smaller than the destination hides the pixels it does not cover.
  return (m->imageData[size_t(y) * m->widthStep + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

static bool UsableMask(const IplImage* m) {
  return m && m->depth == IplDepth::Bit1 && m->imageData;
}

IplStatus iplCopy(const IplImage* src, IplImage* dst) {
  // 1-bit images are copied bit by bit, ignoring any COI and the destination's mask.
  if (src && dst && src->depth == IplDepth::Bit1 && dst->depth == IplDepth::Bit1) {
    Rect rs, rd;
    if (!Region(src, rs) || !Region(dst, rd)) return Fail(IplStatus::BadRoi);
    const int w = std::min(rs.w, rd.w), h = std::min(rs.h, rd.h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v = Bit(src, rs.x + x, rs.y + y);
        iplPutPixel(dst, rd.x + x, rd.y + y, &v);
      }
    return Done();
  }
  Pair p;
  if (IplStatus s = MakePair(src, dst, p, true); s != IplStatus::Ok) return s;
  const int es = src->depth == IplDepth::F32 ? 4 : 1;
  const int ps = PixelBytes(src), pd = PixelBytes(dst);
  // The mask belongs to the destination and is read at destination coordinates.
  const IplImage* mask = UsableMask(dst->maskROI) ? dst->maskROI : nullptr;
  // A big plain copy between two buffers goes in blocks of rows on several
  // cores: one core alone does not draw the memory's full speed.
  constexpr size_t kParallelBytes = size_t(8) << 20;
  // The threaded path only runs for whole-pixel copies with no mask, buffers that do not overlap,
  // and at least 8 MiB of data, so that rows written by different threads never touch.
  if (p.sch < 0 && !mask && !Overlaps(src, dst) && size_t(p.w) * ps * size_t(p.h) >= kParallelBytes) {
    const size_t rowBytes = size_t(p.w) * ps;
    cv::parallel_for_(cv::Range(0, p.h), [&](const cv::Range& rows) {
      for (int r = rows.start; r < rows.end; ++r)
        std::memcpy(dst->imageData + size_t(p.rd.y + r) * dst->widthStep + size_t(p.rd.x) * pd,
                    src->imageData + size_t(p.rs.y + r) * src->widthStep + size_t(p.rs.x) * ps, rowBytes);
    }, 16);
    return Done();
  }
  // memmove: a copy within one image may overlap itself.
  for (int r = 0; r < p.h; ++r) {
    const uint8_t* s = src->imageData + size_t(p.rs.y + r) * src->widthStep + size_t(p.rs.x) * ps;
    uint8_t* d = dst->imageData + size_t(p.rd.y + r) * dst->widthStep + size_t(p.rd.x) * pd;
    if (p.sch < 0 && !mask) {
      std::memmove(d, s, size_t(p.w) * ps);
      continue;
    }
    // With a COI only es bytes at the chosen channel move. Without one but with a mask, whole
    // pixels move one at a time.
    const int cs = p.sch < 0 ? 0 : p.sch * es, cd = p.dch < 0 ? 0 : p.dch * es;
    const int bytes = p.sch < 0 ? ps : es;
    for (int x = 0; x < p.w; ++x) {
      if (mask && !Bit(mask, p.rd.x + x, p.rd.y + r)) continue;
      std::memmove(d + size_t(x) * pd + cd, s + size_t(x) * ps + cs, size_t(bytes));
    }
  }
  return Done();
}

// value holds one element of es bytes and is written to every chosen channel. A COI limits the
// write to channel coi-1, and masked-off pixels are skipped.
static IplStatus SetBytes(IplImage* img, const uint8_t* value, int es) {
  Rect r;
  if (!img || !Region(img, r)) return Fail(IplStatus::BadRoi);
  const IplImage* mask = UsableMask(img->maskROI) ? img->maskROI : nullptr;
  const int ps = PixelBytes(img);
  const int c0 = r.coi ? r.coi - 1 : 0, c1 = r.coi ? r.coi : img->nChannels;
  for (int y = 0; y < r.h; ++y) {
    uint8_t* row = img->imageData + size_t(r.y + y) * img->widthStep + size_t(r.x) * ps;
    if (es == 1 && !r.coi && !mask) {
      std::memset(row, value[0], size_t(r.w) * ps);
      continue;
    }
    for (int x = 0; x < r.w; ++x) {
      if (mask && !Bit(mask, r.x + x, r.y + y)) continue;
      for (int c = c0; c < c1; ++c) std::memcpy(row + size_t(x) * ps + c * es, value, size_t(es));
    }
  }
  return Done();
}

IplStatus iplSet(IplImage* img, int value) {
  if (!img || !img->imageData) return Fail(IplStatus::BadArg);
  if (img->depth == IplDepth::F32) return iplSetFP(img, float(value));
  if (img->depth == IplDepth::Bit1) {
    Rect r;
    if (!Region(img, r)) return Fail(IplStatus::BadRoi);
    // Any nonzero value sets the bit.
    const uint8_t v = value != 0;
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) iplPutPixel(img, r.x + x, r.y + y, &v);
    return Done();
  }
  const uint8_t v = Sat8(value);
  return SetBytes(img, &v, 1);
}

IplStatus iplSetFP(IplImage* img, float value) {
  if (!img || img->depth != IplDepth::F32) return Fail(IplStatus::BadArg);
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  return SetBytes(img, bytes, 4);
}

// The position is checked against the whole image, not the ROI. A 1-bit image gives back one byte,
// 0 or 1.
IplStatus iplGetPixel(const IplImage* img, int x, int y, void* pixel) {
  if (!img || !img->imageData || !pixel) return Fail(IplStatus::BadArg);
  if (x < 0 || y < 0 || x >= img->width || y >= img->height) return Fail(IplStatus::BadRoi);
  if (img->depth == IplDepth::Bit1) {
    *static_cast<uint8_t*>(pixel) = Bit(img, x, y);
    return Done();
  }
  const int ps = PixelBytes(img);
  std::memcpy(pixel, img->imageData + size_t(y) * img->widthStep + size_t(x) * ps, size_t(ps));
  return Done();
}

IplStatus iplPutPixel(IplImage* img, int x, int y, const void* pixel) {
  if (!img || !img->imageData || !pixel) return Fail(IplStatus::BadArg);
  if (x < 0 || y < 0 || x >= img->width || y >= img->height) return Fail(IplStatus::BadRoi);
  if (img->depth == IplDepth::Bit1) {
    // Only the addressed bit changes; the other seven bits in the byte are kept.
    uint8_t& b = img->imageData[size_t(y) * img->widthStep + size_t(x >> 3)];
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    b = *static_cast<const uint8_t*>(pixel) ? uint8_t(b | bit) : uint8_t(b & ~bit);
    return Done();
  }
  const int ps = PixelBytes(img);
  std::memcpy(img->imageData + size_t(y) * img->widthStep + size_t(x) * ps, pixel, size_t(ps));
  return Done();
}

// Applies a byte-to-byte table over the pair's region and channels.
static IplStatus ApplyTable(const IplImage* src, IplImage* dst, const uint8_t table[256]) {
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  // The table works on bytes, so the pixel size in bytes equals the channel count.
  const int ps = src->nChannels, pd = dst->nChannels;
  for (int y = 0; y < p.h; ++y) {
    const uint8_t* s = src->imageData + size_t(p.rs.y + y) * src->widthStep + size_t(p.rs.x) * ps;
    uint8_t* d = dst->imageData + size_t(p.rd.y + y) * dst->widthStep + size_t(p.rd.x) * pd;
    if (p.sch < 0) {
      for (int i = 0, n = p.w * ps; i < n; ++i) d[i] = table[s[i]];
    } else {
      s += p.sch;
      d += p.dch;
      for (int x = 0; x < p.w; ++x) d[size_t(x) * pd] = table[s[size_t(x) * ps]];
    }
  }
  return Done();
}

IplStatus iplXorS(const IplImage* src, IplImage* dst, unsigned value) {
  const uint8_t v = uint8_t(value & 0xFF);
  Pair p;
  if (IplStatus s = MakePair(src, dst, p); s != IplStatus::Ok) return s;
  // "In place" means the same buffer, the same stride and the same region origin, so each byte is
  // read before it is written. Overlap in any other form goes through ApplyTable instead.
  const bool inPlace = src->imageData == dst->imageData && src->widthStep == dst->widthStep &&
                       p.rs.x == p.rd.x && p.rs.y == p.rd.y;
  if (p.sch >= 0 || (!inPlace && Overlaps(src, dst))) {
    uint8_t t[256];
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(i ^ v);
    return ApplyTable(src, dst, t);
  }
  // All channels: a plain XOR of whole rows, which the compiler vectorises,
  // and each row reads only itself, so a big image goes on several cores.
  const size_t rowBytes = size_t(p.w) * size_t(src->nChannels);
  auto rows = [&](int y0, int y1) {
    // Locals: the byte stores cannot alias them, so the loop vectorises.
    const uint8_t key = v;
    const size_t n = rowBytes;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = src->imageData + size_t(p.rs.y + y) * src->widthStep + size_t(p.rs.x) * src->nChannels;
      uint8_t* d = dst->imageData + size_t(p.rd.y + y) * dst->widthStep + size_t(p.rd.x) * dst->nChannels;
      for (size_t i = 0; i < n; ++i) d[i] = uint8_t(s[i] ^ key);
    }
  };
  // Below 1 MiB the image runs on the calling thread, where the cost of starting threads would
  // outweigh the gain.
  constexpr size_t kParallelBytes = size_t(1) << 20;
  if (rowBytes * size_t(p.h) < kParallelBytes)
    rows(0, p.h);
  else
    cv::parallel_for_(cv::Range(0, p.h), [&](const cv::Range& r) { rows(r.start, r.end); }, 16);
  return Done();
}

IplStatus iplAddS(const IplImage* src, IplImage* dst, int value) {
  uint8_t t[256];
  // Clamping keeps i+v between -256 and 511, so a value near INT_MAX cannot overflow the sum;
  // anything beyond ±256 already drives every entry to the same limit.
  const int v = std::clamp(value, -256, 256);
  for (int i = 0; i < 256; ++i) t[i] = Sat8(i + v);
  return ApplyTable(src, dst, t);
}

IplStatus iplMultiplySScale(const IplImage* src, IplImage* dst, int value) {
  uint8_t t[256];
  const int v = std::clamp(value, 0, 255);
  // Scales by v/255 and rounds to the nearest integer: i=255, v=255 gives 65152/255, which is 255,
  // and i=128, v=128 gives 16511/255, which is 64.
  for (int i = 0; i < 256; ++i) t[i] = uint8_t((i * v + 127) / 255);
  return ApplyTable(src, dst, t);
}
const IplLibVersion* iplGetLibVersion() {
  // The program needs 2.5 for the colour median and the colour-bit reduction;
  // every operation of this layer is there, so it reports that version.
  static const IplLibVersion v{2, 5, 0, "brevant-ipl", "2.5", __DATE__};
  return &v;
}

bool iplVersionAtLeast(const IplLibVersion* v, int major, int minor) {
  if (!v) return false;
  // The major numbers are compared first and the minor numbers only when the majors are equal, so
  // 3.0 passes a 2.5 check even though 0 < 5.
  return v->major != major ? v->major > major : v->minor >= minor;
}

double iplVersionNumber(const IplLibVersion* v) {
  // For major 2 and minor 5 this gives (20+5)/10 = 2.5. A null pointer gives 0.
  return v ? (10.0 * v->major + v->minor) / 10.0 : 0.0;
}
