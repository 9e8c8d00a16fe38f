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
