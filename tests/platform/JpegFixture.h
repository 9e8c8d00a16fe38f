// JPEGs made by libjpeg here, in the ways encoders may write one: for the
// tests of the reader and of what shows a JPEG.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "platform/Plane.h"

struct JpegCoding {
  bool progressive = false;
  int restartRows = 0;  // a restart marker every so many rows of blocks
  bool arithmetic = false;
};

// A w x h picture whose picture row y (top-down) is row(y): three bytes a
// pixel in B, G, R order, or one for grey. A row that repeats costs nothing
// to hold, however tall the picture.
inline std::vector<uint8_t> EncodeJpegRows(int w, int h, bool grey, const std::function<const uint8_t*(int)>& row,
                                           const JpegCoding& coding) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  cinfo.restart_in_rows = coding.restartRows;
  cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
  if (coding.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = const_cast<JSAMPROW>(row(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

inline std::vector<uint8_t> EncodeJpeg(const Plane& picture, const JpegCoding& coding) {
  return EncodeJpegRows(picture.Width(), picture.Height(), picture.PlaneKind() == Plane::Gray8,
                        [&picture](int y) { return picture.PictureRow(y); }, coding);
}

// Where a JPEG's first frame header (SOFn) starts, its marker's 0xFF: the
// segments walked from the start-of-image marker.
inline size_t FrameHeaderAt(const std::vector<uint8_t>& jpeg) {
  for (size_t at = 2; at + 9 < jpeg.size(); at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3])) {
    const uint8_t code = jpeg[at + 1];
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) return at;
  }
  std::abort();  // every JPEG the fixture makes has one
}

// A JPEG's bytes with the size its frame header states changed.
inline std::vector<uint8_t> WithStatedSize(std::vector<uint8_t> jpeg, int w, int h) {
  const size_t at = FrameHeaderAt(jpeg);
  jpeg[at + 5] = uint8_t(h >> 8), jpeg[at + 6] = uint8_t(h);
  jpeg[at + 7] = uint8_t(w >> 8), jpeg[at + 8] = uint8_t(w);
  return jpeg;
}
