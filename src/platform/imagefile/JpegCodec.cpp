// JPEG through libjpeg-turbo: scanlines come out in B, G, R order straight
// into the plane's rows. Grey JPEGs are widened by the library; CMYK and
// YCCK ones pass through one row buffer for the conversion.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kJpegExtensions[] = {".jpg", ".jpeg", ".jpe", ".jfif", nullptr};

// A progressive file can hold any number of scans, each a pass over the
// whole picture; real encoders write about ten.
constexpr int kMaxScans = 1000;
// With Huffman coding every 8x8 block costs at least one bit of its DC
// scan, so a file holds at least one byte per 512 pixels. Arithmetic coding
// has no such floor: a block of zeros costs a small fraction of a bit (a flat
// 16384 x 16384 picture takes 125 bytes), so there the memory budget alone
// bounds what a file may ask for.
constexpr int64_t kMinPixelsPerByte = 512;
// libjpeg's own buffers of a file read in one pass: some rows of samples per
// component on their way to the plane, generously.
constexpr int64_t kRowBuffersPerColumn = 64;

bool SniffJpeg(const uint8_t* head, size_t size) {
  return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// libjpeg's error manager, extended with the jump back to our code: a
// corrupt file must never reach libjpeg's default exit().
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->text);
  std::longjmp(e->jump, 1);
}

// Warnings are tolerated (real files carry stray bytes) except those that
// say the data ended early, at the end of the file or at a marker inside a
// scan (an end marker put after a cut): the library would fill the rest of
// the picture with grey.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) OnJpegError(cinfo);
}

void OnJpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(e->text, sizeof e->text, "too many scans");
    std::longjmp(e->jump, 1);
  }
}

void InitError(JpegError& e, j_common_ptr cinfo) {
  cinfo->err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = OnJpegError;
  e.mgr.emit_message = OnJpegMessage;
  e.text[0] = 0;
}

// The IJG reference luminance table (natural order), against which a file's
// table gives back the quality setting that most encoders scale it by.
constexpr int kStdLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int EstimateQuality(const jpeg_decompress_struct& cinfo, int fallback) {
  const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[0];
  if (!table) return fallback;
  int64_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += int64_t(table->quantval[i]) * 100 * 64 / kStdLuminance[i];
  const int64_t scale = (sum / 64 + 32) / 64;  // percent
  if (scale <= 0) return 100;
  const int64_t q = scale <= 100 ? (200 - scale + 1) / 2 : (5000 + scale / 2) / scale;
  return int(std::clamp<int64_t>(q, 1, 100));
}

// The memory the library takes to decode a picture, beside the rows it
// gives: some rows of samples per component, and for a file of several
// scans (progressive ones) every coefficient of the picture until its last
// scan, at full size however it is scaled: two bytes a sample, in whole
// blocks. After jpeg_read_header.
int64_t DecodeWork(const jpeg_decompress_struct& cinfo) {
  int64_t work = int64_t(cinfo.image_width) * cinfo.num_components * kRowBuffersPerColumn;
  if (jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo)))
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      work += (int64_t(comp.width_in_blocks) + comp.h_samp_factor) *
              (int64_t(comp.height_in_blocks) + comp.v_samp_factor) * int64_t(sizeof(JBLOCK));
    }
  return work;
}

struct JpegReadState {
  jpeg_decompress_struct cinfo{};
  JpegError error;
  jpeg_progress_mgr progress{};
  int64_t fileSize = 0;
  // Read reduced by 1/2, 1/4 or 1/8 while the longer side stays at least
  // this long; 0: at full size.
  int reduceTo = 0;
  // What the caller makes from the picture, kept free in the budget beside it.
  int64_t extraBytes = 0;
  // A progressive file reduced by 8 is read only as far as its DC scans.
  bool dcEnough = false;
  // The picture's own size by its header, and whether the memory budget
  // (or the system) alone refused it, or the size itself.
  int fullWidth = 0, fullHeight = 0;
  bool overBudget = false, sizeRefused = false;
  std::unique_ptr<Plane> plane;
  std::vector<uint8_t> cmykRow;
  FormatParams params;
  ~JpegReadState() { jpeg_destroy_decompress(&cinfo); }
};

// CMYK to B, G, R. Adobe's files store the inks inverted (0 = full ink),
// and nearly every CMYK JPEG comes from Adobe software.
void CmykRowToBgr(const uint8_t* src, uint8_t* dst, int width, bool inverted) {
  for (int x = 0; x < width; ++x, src += 4, dst += 3) {
    int c = src[0], m = src[1], y = src[2], k = src[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    dst[0] = uint8_t((y * k + 127) / 255);
    dst[1] = uint8_t((m * k + 127) / 255);
    dst[2] = uint8_t((c * k + 127) / 255);
  }
}

bool ReadJpegBody(JpegReadState& s, std::FILE* file) {
  if (setjmp(s.error.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  jpeg_stdio_src(&s.cinfo, file);
  s.progress.progress_monitor = OnJpegProgress;
  s.cinfo.progress = &s.progress;
  jpeg_read_header(&s.cinfo, TRUE);

  const int fullWidth = int(s.cinfo.image_width), fullHeight = int(s.cinfo.image_height);
  s.fullWidth = fullWidth;
  s.fullHeight = fullHeight;
  // The full size must be one a plane may have; the budget holds only what
  // the read makes, which a reduced read makes smaller.
  if (!Plane::SizeAllowed(fullWidth, fullHeight)) {
    std::snprintf(s.error.text, sizeof s.error.text, "image size refused");
    s.sizeRefused = true;
    return false;
  }
  if (!s.cinfo.arith_code && int64_t(fullWidth) * fullHeight / kMinPixelsPerByte > s.fileSize) {
    std::snprintf(s.error.text, sizeof s.error.text, "the file is too small for its size");
    s.sizeRefused = true;
    return false;
  }
  // The library scales while it decodes, skipping most of the work.
  int denom = 1;
  while (denom < 8 && s.reduceTo > 0 && (std::max(fullWidth, fullHeight) + 2 * denom - 1) / (2 * denom) >= s.reduceTo)
    denom *= 2;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = unsigned(denom);
  const int width = (fullWidth + denom - 1) / denom, height = (fullHeight + denom - 1) / denom;
  const int64_t work = DecodeWork(s.cinfo) + s.extraBytes;
  if (const char* why = PictureRefused(width, height, work)) {
    std::snprintf(s.error.text, sizeof s.error.text, "%s", why);
    s.overBudget = true;
    return false;
  }
  // libjpeg counts its own allocations against what the budget leaves it.
  s.cinfo.mem->max_memory_to_use =
      long(std::min<int64_t>(MemoryBudget() - Plane::BytesFor(width, height) - s.extraBytes, LONG_MAX));
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  // Reduced by 8, a pixel is its block's mean: the DC coefficient, which a
  // progressive file gives in its first scans. Every later scan would be a
  // pass over the whole picture (a thousand of them in a hostile file) for
  // nothing such a reduction shows.
  const bool dcOnly = s.dcEnough && denom == 8 && s.cinfo.progressive_mode;
  if (dcOnly) {
    s.cinfo.buffered_image = TRUE;
    s.cinfo.do_block_smoothing = FALSE;
  }
  jpeg_start_decompress(&s.cinfo);
  if (int(s.cinfo.output_width) != width || int(s.cinfo.output_height) != height ||
      s.cinfo.output_components != (cmyk ? 4 : 3)) {
    std::snprintf(s.error.text, sizeof s.error.text, "unexpected output layout");
    return false;
  }
  if (dcOnly) {
    auto dcRead = [&c = s.cinfo] {
      for (int i = 0; i < c.num_components; ++i)
        if (c.coef_bits[c.comp_info[i].component_index][0] < 0) return false;
      return true;
    };
    while (!dcRead()) {
      const int got = jpeg_consume_input(&s.cinfo);
      if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) break;
    }
    jpeg_start_output(&s.cinfo, s.cinfo.input_scan_number);
  }
  const char* why = nullptr;
  s.plane = NewPicture(width, height, work, &why);
  if (!s.plane) {
    std::snprintf(s.error.text, sizeof s.error.text, "%s", why);
    s.overBudget = true;
    return false;
  }
  if (cmyk) {
    s.cmykRow.resize(size_t(width) * 4);
    JSAMPROW row = s.cmykRow.data();
    const bool inverted = s.cinfo.saw_Adobe_marker;
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
      const int y = int(s.cinfo.output_scanline);
      if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) break;
      CmykRowToBgr(row, s.plane->PictureRow(y), width, inverted);
    }
  } else {
    // Several rows per call let the library upsample a whole MCU row in place.
    JSAMPROW rows[16];
    while (s.cinfo.output_scanline < s.cinfo.output_height) {
      const int y = int(s.cinfo.output_scanline);
      const int n = std::min<int>(16, height - y);
      for (int i = 0; i < n; ++i) rows[i] = s.plane->PictureRow(y + i);
      if (jpeg_read_scanlines(&s.cinfo, rows, JDIMENSION(n)) == 0) break;
    }
  }
  if (s.cinfo.output_scanline != s.cinfo.output_height) {
    std::snprintf(s.error.text, sizeof s.error.text, "data ends early");
    return false;
  }

  s.params.format = Format::Jpeg;
  s.params.jpegProgressive = s.cinfo.progressive_mode;
  s.params.jpegQuality = EstimateQuality(s.cinfo, s.params.jpegQuality);
  if (s.cinfo.saw_JFIF_marker && s.cinfo.X_density > 0 && s.cinfo.Y_density > 0) {
    if (s.cinfo.density_unit == 1) {
      s.params.dpiX = s.cinfo.X_density;
      s.params.dpiY = s.cinfo.Y_density;
    } else if (s.cinfo.density_unit == 2) {
      s.params.dpiX = (s.cinfo.X_density * 254 + 50) / 100;
      s.params.dpiY = (s.cinfo.Y_density * 254 + 50) / 100;
    }
  }
  // Everything after the last scanline (a missing end marker included)
  // cannot change the picture any more.
  jpeg_abort_decompress(&s.cinfo);
  return true;
}

// The decoder never waits on anything: it has no progress to tell.
void ReadJpegReduced(std::FILE* file, int64_t fileSize, int reduceTo, const ReadProgress&, LoadResult& result) {
  JpegReadState s;
  InitError(s.error, reinterpret_cast<j_common_ptr>(&s.cinfo));
  s.fileSize = fileSize;
  s.reduceTo = reduceTo;
  if (!ReadJpegBody(s, file)) {
    result.error = s.error.text[0] ? s.error.text : "cannot decode";
    return;
  }
  result.image = std::move(s.plane);
  result.params = s.params;
}

void ReadJpeg(std::FILE* file, int64_t fileSize, LoadResult& result) { ReadJpegReduced(file, fileSize, 0, {}, result); }

struct JpegWriteState {
  jpeg_compress_struct cinfo{};
  JpegError error;
  ~JpegWriteState() { jpeg_destroy_compress(&cinfo); }
};

bool WriteJpegBody(JpegWriteState& s, std::FILE* file, const Plane& image,
                   const FormatParams& params) {
  if (setjmp(s.error.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  jpeg_stdio_dest(&s.cinfo, file);
  const bool rgb = image.PlaneKind() == Plane::Rgb24;
  s.cinfo.image_width = JDIMENSION(image.Width());
  s.cinfo.image_height = JDIMENSION(image.Height());
  s.cinfo.input_components = rgb ? 3 : 1;
  s.cinfo.in_color_space = rgb ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_set_defaults(&s.cinfo);
  // Grey levels and RGB are written as asked; CMYK and YCbCrK would need
  // ink separation that a screen picture does not have, so they stay YCbCr.
  if (rgb && params.jpegColorSpace == 1) jpeg_set_colorspace(&s.cinfo, JCS_GRAYSCALE);
  if (rgb && params.jpegColorSpace == 2) jpeg_set_colorspace(&s.cinfo, JCS_RGB);
  static constexpr J_DCT_METHOD kDct[] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
  if (params.jpegDctMethod >= 0 && params.jpegDctMethod <= 2) s.cinfo.dct_method = kDct[params.jpegDctMethod];
  s.cinfo.optimize_coding = params.jpegOptimalHuffman ? TRUE : FALSE;
  s.cinfo.smoothing_factor = std::clamp(params.jpegSmooth, 0, 100);
  const int quality = std::clamp(params.jpegQuality, 1, 100);
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  // At high qualities the user asks for fidelity: keep full colour
  // resolution instead of halving the chroma both ways.
  if (rgb && quality >= 90 && s.cinfo.jpeg_color_space == JCS_YCbCr) {
    s.cinfo.comp_info[0].h_samp_factor = 1;
    s.cinfo.comp_info[0].v_samp_factor = 1;
  }
  if (params.jpegProgressive) jpeg_simple_progression(&s.cinfo);
  if (params.dpiX > 0 && params.dpiY > 0) {
    s.cinfo.write_JFIF_header = TRUE;
    s.cinfo.density_unit = 1;
    s.cinfo.X_density = UINT16(std::min(params.dpiX, 65535));
    s.cinfo.Y_density = UINT16(std::min(params.dpiY, 65535));
  }
  jpeg_start_compress(&s.cinfo, TRUE);
  JSAMPROW rows[16];
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    const int y = int(s.cinfo.next_scanline);
    const int n = std::min(16, image.Height() - y);
    for (int i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(image.PictureRow(y + i));
    jpeg_write_scanlines(&s.cinfo, rows, JDIMENSION(n));
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

bool WriteJpeg(std::FILE* file, const Plane& image, const FormatParams& params,
               std::string* error) {
  JpegWriteState s;
  InitError(s.error, reinterpret_cast<j_common_ptr>(&s.cinfo));
  if (!WriteJpegBody(s, file, image, params)) {
    *error = std::string("jpeg: ") + (s.error.text[0] ? s.error.text : "cannot encode");
    return false;
  }
  return true;
}

}  // namespace

// Single pictures only; the reduced read serves thumbnails.
const Codec kJpegCodec{Format::Jpeg, "jpeg", kJpegExtensions, SniffJpeg, ReadJpeg, WriteJpeg,
                       nullptr, nullptr, nullptr, ReadJpegReduced};

bool ReadJpegFrameSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  for (;;) {
    // A marker: 0xFF, any number of fill bytes 0xFF, its code.
    if (at >= size || data[at] != 0xFF) return false;
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return false;
    const uint8_t code = data[at++];
    // Before the frame header come only segments with a length: tables,
    // application data, comments. Zero is a stuffed byte inside a scan;
    // restarts, SOI, EOI and SOS cannot come yet; below 0xC0 all is reserved.
    if (code < 0xC0 || (code >= 0xD0 && code <= 0xDA)) return false;
    if (at + 2 > size) return false;
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2 || length > size - at) return false;
    const bool frame = code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) {
      // Precision, height, width, the component count, three bytes a component.
      if (length < 8 || length != 8 + 3 * size_t(data[at + 7])) return false;
      const int h = data[at + 3] << 8 | data[at + 4], w = data[at + 5] << 8 | data[at + 6];
      if (w == 0 || data[at + 7] == 0) return false;
      *width = w;
      *height = h;
      return true;
    }
    at += length;
  }
}

ReducedPicture DecodeJpegReduced(const uint8_t* data, size_t size, int reduceTo, int64_t extraBytes) {
  ReducedPicture out;
  if (!data || !SniffJpeg(data, size)) {
    out.error = "not jpeg";
    return out;
  }
  // The library stops at sides above 65500 before it tells the size; the
  // frame header tells any size, and one no plane may have is refused here.
  if (ReadJpegFrameSize(data, size, &out.fullWidth, &out.fullHeight) &&
      !Plane::SizeAllowed(out.fullWidth, out.fullHeight)) {
    out.sizeRefused = true;
    out.error = "image size refused";
    return out;
  }
  // The reader takes a stream; one over the bytes ends where they end.
  FilePtr file(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
  if (!file) {
    out.error = "cannot read memory";
    return out;
  }
  JpegReadState s;
  InitError(s.error, reinterpret_cast<j_common_ptr>(&s.cinfo));
  s.fileSize = int64_t(size);
  s.reduceTo = reduceTo;
  s.extraBytes = std::max<int64_t>(extraBytes, 0);
  s.dcEnough = true;
  const bool read = ReadJpegBody(s, file.get());
  // The library's size once it has read the header; before, the walk's.
  if (s.fullWidth > 0) {
    out.fullWidth = s.fullWidth;
    out.fullHeight = s.fullHeight;
  }
  if (!read) {
    out.overBudget = s.overBudget;
    out.sizeRefused = s.sizeRefused;
    out.error = s.error.text[0] ? s.error.text : "cannot decode";
    return out;
  }
  out.image = std::move(s.plane);
  return out;
}

namespace {

// The rows of a JPEG as the library decodes them, at a reduced scale. A
// progressive file is first read through its scans into the library's
// coefficients (a few block rows per call), then its rows come out of
// them. Every call into the library sets its own jump point: an error in
// any later call comes back to that call, never to one that has returned.
class JpegRows final : public RowSource {
public:
  JpegRows() { InitError(error, reinterpret_cast<j_common_ptr>(&cinfo)); }
  ~JpegRows() override { jpeg_destroy_decompress(&cinfo); }

  bool Open(std::FILE* file, int64_t fileSize, int minSide, MemoryGrant& memory) {
    if (setjmp(error.jump)) return Failed();
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    const int64_t w = cinfo.image_width, h = cinfo.image_height;
    if (!Plane::SizeAllowed(int(std::min<int64_t>(w, INT_MAX)), int(std::min<int64_t>(h, INT_MAX))))
      return Refuse("image size refused");
    if (!cinfo.arith_code && w * h / kMinPixelsPerByte > fileSize) return Refuse("the file is too small for its size");
    // No plane of the picture is made: the library's buffers (a progressive
    // file's coefficients among them) are all the memory the read takes.
    const int64_t work = DecodeWork(cinfo);
    if (!memory.Take(work, true)) return Refuse("the picture needs more memory than the budget allows");
    cinfo.mem->max_memory_to_use = long(std::min<int64_t>(work, LONG_MAX));
    int denom = 8;
    while (denom > 1 && std::max(w, h) / denom < minSide) denom /= 2;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denom);
    cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    scans = jpeg_has_multiple_scans(&cinfo);
    if (scans) {
      cinfo.buffered_image = TRUE;
      // Nothing is shown before the coefficients a row needs are whole.
      cinfo.do_block_smoothing = FALSE;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != (cmyk ? 4 : 3)) return Refuse("unexpected output layout");
    width_ = int(cinfo.output_width);
    height_ = int(cinfo.output_height);
    reduction_ = columnStep_ = rowStep_ = denom;
    fullWidth_ = int(w);
    fullHeight_ = int(h);
    // The library rounds a reduced size up: each row pixel is one block.
    if (int64_t(width_) != (w + denom - 1) / denom || int64_t(height_) != (h + denom - 1) / denom)
      return Refuse("unexpected output layout");
    if (cmyk) cmykRow.resize(size_t(width_) * 4);
    return true;
  }

  int ReadRows(uint8_t* out, size_t stride, int maxRows) override {
    if (setjmp(error.jump)) {
      Failed();
      return -1;
    }
    if (scans) {
      // maxRows rows of blocks per call.
      for (int i = 0; i < maxRows && !CoefficientsWhole(); ++i) {
        const int status = jpeg_consume_input(&cinfo);
        if (cinfo.input_scan_number > kMaxScans) {
          error_ = "too many scans";
          return -1;
        }
        if (status == JPEG_SUSPENDED) {
          error_ = "data ends early";
          return -1;
        }
        ended = status == JPEG_REACHED_EOI;
      }
      if (!CoefficientsWhole()) return 0;
      scans = false;
      jpeg_start_output(&cinfo, cinfo.input_scan_number);
    }
    int got = 0;
    while (got < maxRows && cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = cmyk ? cmykRow.data() : out + size_t(got) * stride;
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
        error_ = "data ends early";
        return -1;
      }
      if (cmyk) CmykRowToBgr(row, out + size_t(got) * stride, width_, cinfo.saw_Adobe_marker);
      ++got;
    }
    return got;
  }

  bool Finished() const override { return !scans && cinfo.output_scanline >= cinfo.output_height; }

private:
  // Whether the scans read so far hold every coefficient the reduced rows
  // are made of: all of them, but at 1/8, where a row pixel is its block's
  // mean, only the first of each block, once the scan of its last bit has
  // begun (the rows then take the rest of that scan as they need it).
  bool CoefficientsWhole() const {
    if (ended) return true;
    if (cinfo.scale_denom != 8 || !cinfo.coef_bits) return false;
    for (int c = 0; c < cinfo.num_components; ++c)
      if (cinfo.coef_bits[c][0] != 0) return false;
    return true;
  }
  bool Failed() {
    error_ = error.text[0] ? error.text : "cannot decode";
    return false;
  }
  bool Refuse(const char* why) {
    error_ = why;
    return false;
  }
  jpeg_decompress_struct cinfo{};
  JpegError error;
  bool cmyk = false, scans = false, ended = false;
  std::vector<uint8_t> cmykRow;
};

}  // namespace

std::unique_ptr<RowSource> OpenJpegRows(std::FILE* file, int64_t fileSize, int minSide, MemoryGrant& memory,
                                        std::string* error) {
  auto rows = std::make_unique<JpegRows>();
  if (!rows->Open(file, fileSize, minSide, memory)) {
    *error = rows->Error();
    return nullptr;
  }
  return rows;
}

}  // namespace imagefile
