// Headers, work images, regions, border modes, copy and fill.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ipl/IplInternal.h"

namespace {
thread_local IplStatus g_status = IplStatus::Ok;
}

IplStatus iplGetErrStatus() { return g_status; }
void iplSetErrStatus(IplStatus s) { g_status = s; }

namespace ipl_detail {

IplStatus Fail(IplStatus s) {
  g_status = s;
  return s;
}

int PixelBytes(const IplImage* img) {
  if (img->depth == IplDepth::F32) return 4 * img->nChannels;
  return img->nChannels;  // 1-bit images are handled by their own paths
}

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

}  // namespace ipl_detail

using namespace ipl_detail;

int iplRowBytes(const IplImage* img) {
  if (img->depth == IplDepth::Bit1) return (img->width + 7) / 8;
  return img->width * PixelBytes(img);
}

IplImage* iplCreateImageHeader(int nChannels, IplDepth depth, const char* colorModel,
                               const char* channelSeq, int width, int height) {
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
  std::strncpy(img->colorModel, colorModel ? colorModel : "", 4);
  std::strncpy(img->channelSeq, channelSeq ? channelSeq : "", 4);
  img->width = width;
  img->height = height;
  const int64_t rowBytes = iplRowBytes(img);
  img->widthStep = int(rowBytes + (rowBytes % 4 ? 4 - rowBytes % 4 : 0));
  return img;
}

static IplStatus AllocateData(IplImage* img) {
  if (!img) return Fail(IplStatus::BadArg);
  const size_t bytes = size_t(img->widthStep) * size_t(img->height);
  auto* data = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!data) return Fail(IplStatus::NoMemory);
  if (img->ownsData) std::free(img->imageDataOrigin);
  img->imageData = img->imageDataOrigin = data;
  img->ownsData = true;
  return IplStatus::Ok;
}

IplStatus iplAllocateImage(IplImage* img, bool fill, int fillValue) {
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
  auto* img = new (std::nothrow) IplImage(*src);
  if (!img) {
    Fail(IplStatus::NoMemory);
    return nullptr;
  }
  img->roi = nullptr;
  img->ownsData = false;
  img->imageData = img->imageDataOrigin = nullptr;
  if (AllocateData(img) != IplStatus::Ok) {
    delete img;
    return nullptr;
  }
  std::memcpy(img->imageData, src->imageData, size_t(src->widthStep) * src->height);
  if (src->roi) img->roi = iplCreateROI(src->roi->coi, src->roi->x, src->roi->y, src->roi->width, src->roi->height);
  return img;
}

void iplDeallocate(IplImage* img, int which) {
  if (!img) return;
  if ((which & IPL_IMAGE_DATA) && img->ownsData) {
    std::free(img->imageDataOrigin);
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
    if (sides & (1 << i)) {
      img->borderMode[i] = mode;
      img->borderConst[i] = constValue;
    }
  }
}

IplStatus iplCopy(const IplImage* src, IplImage* dst) {
  Rect rs, rd;
  if (!Region(src, rs) || !Region(dst, rd)) return Fail(IplStatus::BadRoi);
  if (src->depth != dst->depth || src->depth == IplDepth::Bit1) return Fail(IplStatus::BadArg);
  const int w = std::min(rs.w, rd.w), h = std::min(rs.h, rd.h);
  const int es = src->depth == IplDepth::F32 ? 4 : 1;
  if (rs.coi == 0 && rd.coi == 0) {
    if (src->nChannels != dst->nChannels) return Fail(IplStatus::BadArg);
    const size_t px = size_t(PixelBytes(src));
    for (int r = 0; r < h; ++r)
      std::memcpy(dst->imageData + size_t(rd.y + r) * dst->widthStep + size_t(rd.x) * px,
                  src->imageData + size_t(rs.y + r) * src->widthStep + size_t(rs.x) * px, size_t(w) * px);
    return IplStatus::Ok;
  }
  // One channel into one channel: a channel of interest on either side, the
  // other side's only channel (or its own channel of interest).
  const int cs = rs.coi ? rs.coi - 1 : 0, cd = rd.coi ? rd.coi - 1 : 0;
  if ((rs.coi == 0 && src->nChannels != 1) || (rd.coi == 0 && dst->nChannels != 1))
    return Fail(IplStatus::BadArg);
  const int ps = PixelBytes(src), pd = PixelBytes(dst);
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = src->imageData + size_t(rs.y + r) * src->widthStep + size_t(rs.x) * ps + cs * es;
    uint8_t* d = dst->imageData + size_t(rd.y + r) * dst->widthStep + size_t(rd.x) * pd + cd * es;
    for (int x = 0; x < w; ++x, s += ps, d += pd) std::memcpy(d, s, es);
  }
  return IplStatus::Ok;
}

IplStatus iplSet(IplImage* img, int value) {
  Rect r;
  if (!Region(img, r)) return Fail(IplStatus::BadRoi);
  if (img->depth != IplDepth::U8) return Fail(IplStatus::BadArg);
  const uint8_t v = uint8_t(std::clamp(value, 0, 255));
  const int px = img->nChannels;
  for (int y = 0; y < r.h; ++y) {
    uint8_t* row = img->imageData + size_t(r.y + y) * img->widthStep + size_t(r.x) * px;
    if (r.coi == 0) {
      std::memset(row, v, size_t(r.w) * px);
    } else {
      for (int x = 0; x < r.w; ++x) row[x * px + r.coi - 1] = v;
    }
  }
  return IplStatus::Ok;
}

IplStatus iplXorS(const IplImage* src, IplImage* dst, unsigned value) {
  Rect rs, rd;
  if (!Region(src, rs) || !Region(dst, rd)) return Fail(IplStatus::BadRoi);
  if (src->depth != IplDepth::U8 || dst->depth != IplDepth::U8 || src->nChannels != dst->nChannels)
    return Fail(IplStatus::BadArg);
  const int w = std::min(rs.w, rd.w), h = std::min(rs.h, rd.h), px = src->nChannels;
  const uint8_t v = uint8_t(value);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src->imageData + size_t(rs.y + y) * src->widthStep + size_t(rs.x) * px;
    uint8_t* d = dst->imageData + size_t(rd.y + y) * dst->widthStep + size_t(rd.x) * px;
    if (rs.coi == 0) {
      for (int i = 0; i < w * px; ++i) d[i] = s[i] ^ v;
    } else {
      const int c = rs.coi - 1;
      for (int x = 0; x < w; ++x) d[x * px + c] = s[x * px + c] ^ v;
    }
  }
  return IplStatus::Ok;
}

const IplLibVersion* iplGetLibVersion() {
  // The program needs 2.5 for the colour median and the colour-bit reduction;
  // every operation of this layer is there, so it reports that version.
  static const IplLibVersion v{2, 5, 0, "brevant-ipl", "2.5", __DATE__};
  return &v;
}
