// GIF through giflib. Reading composes every frame on a canvas the size of
// the logical screen, following each frame's disposal method, so that each
// frame is the whole picture as a viewer shows it. The canvas starts white,
// and transparent pixels and "restore to background" leave white too: the
// editor has no alpha, and as for PNG a transparent area reads as paper (the
// screen's background colour index is ignored, as browsers ignore it).
// Writing quantises each frame with our own palette builder.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/color/Quantizer.h"
#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kGifExtensions[] = {".gif", nullptr};

// An LZW code of at most 12 bits never stands for more than 4096 pixels, so
// a frame cannot hold more pixels than this many per byte of file.
constexpr int64_t kMaxPixelsPerByte = 4096 * 8 / 12 + 1;
// The delay written when a frame has none given, and read when a frame has
// no control extension (hundredths of a second).
constexpr int kNoDelay = -1;

bool SniffGif(const uint8_t* head, size_t size) {
  return size >= 6 && std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') && head[5] == 'a';
}

int ReadFromFile(GifFileType* gif, GifByteType* out, int length) {
  return int(std::fread(out, 1, size_t(length), static_cast<std::FILE*>(gif->UserData)));
}
int WriteToFile(GifFileType* gif, const GifByteType* data, int length) {
  return int(std::fwrite(data, 1, size_t(length), static_cast<std::FILE*>(gif->UserData)));
}

std::string GifErrorText(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "gif error " + std::to_string(code);
}

struct GifReader {
  GifFileType* gif = nullptr;
  std::string version;
  ~GifReader() {
    int ignored = 0;
    if (gif) DGifCloseFile(gif, &ignored);
  }
  bool Open(std::FILE* file, std::string* error) {
    char head[6];
    if (std::fread(head, 1, 6, file) != 6 || std::fseek(file, 0, SEEK_SET) != 0) {
      *error = "header truncated";
      return false;
    }
    version.assign(head, 6);
    int code = 0;
    gif = DGifOpen(file, ReadFromFile, &code);
    if (!gif) *error = GifErrorText(code);
    return gif != nullptr;
  }
  std::string Error() const { return GifErrorText(gif->Error); }
};

// Skips the sub-blocks of an extension whose first block has been read.
bool SkipExtension(GifFileType* gif, GifByteType* block) {
  while (block)
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

// giflib keeps a record of every image descriptor read, for its reader of
// whole files: grown by one entry at a time and holding a copy of each local
// colour map. Frame by frame none of it is needed, and for a file of many
// frames it would cost time quadratic in their number and memory beside the
// budget, so it is dropped after each descriptor.
void ForgetSavedImages(GifFileType* gif) {
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
}

struct FrameControl {
  int disposal = DISPOSAL_UNSPECIFIED;
  int delay = kNoDelay;  // hundredths of a second
  int transparent = NO_TRANSPARENT_COLOR;
};

// What a walk over the records finds without decoding a pixel: the image
// data is skipped block by block.
struct GifSurvey {
  size_t frames = 0;           // frames whose records are whole, in order
  int64_t framePixels = 0;     // the pixels those frames declare, added up
  int firstRight = 0, firstBottom = 0;  // the first frame's far edges
  int widest = 0;              // the widest frame
  bool restoresPrevious = false;
  std::string damage;          // why the walk stopped before the trailer
};

GifSurvey Survey(std::FILE* file, size_t stopAfter) {
  GifSurvey s;
  GifReader r;
  if (!r.Open(file, &s.damage)) return s;
  GifFileType* gif = r.gif;
  while (s.frames < stopAfter) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      s.damage = r.Error();
      return s;
    }
    if (type == TERMINATE_RECORD_TYPE) return s;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      GraphicsControlBlock gcb;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        s.damage = r.Error();
        return s;
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
        s.restoresPrevious = s.restoresPrevious || gcb.DisposalMode == DISPOSE_PREVIOUS;
      if (!SkipExtension(gif, block)) {
        s.damage = r.Error();
        return s;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        s.damage = r.Error();
        return s;
      }
      ForgetSavedImages(gif);
      if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
        s.damage = r.Error();
        return s;
      }
      while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
          s.damage = r.Error();
          return s;
        }
      const GifImageDesc& d = gif->Image;
      if (d.Width <= 0 || d.Height <= 0) {
        s.damage = "empty frame";
        return s;
      }
      if (s.frames == 0) s.firstRight = d.Left + d.Width, s.firstBottom = d.Top + d.Height;
      s.framePixels += int64_t(d.Width) * d.Height;
      s.widest = std::max(s.widest, d.Width);
      ++s.frames;
    }
  }
  return s;
}

// The screen's size: a screen of 0 x 0 (some writers leave it so) takes the
// first frame's. The screen is filled with white where no frame lies, so
// its size, like the frames', must be one the file's data could fill.
const char* ScreenSize(const GifFileType* gif, const GifSurvey& survey, int64_t fileSize, int& width, int& height) {
  width = gif->SWidth, height = gif->SHeight;
  if (width <= 0 || height <= 0) width = survey.firstRight, height = survey.firstBottom;
  if (int64_t(width) * height > fileSize * kMaxPixelsPerByte || survey.framePixels > fileSize * kMaxPixelsPerByte)
    return "the file is too small for the picture it declares";
  return nullptr;
}

// Reads records up to the next frame's descriptor, keeping the control of
// the frame from its extension: 1 at a frame, 0 at the end of the file, -1
// on an error (*error set).
int NextFrame(GifReader& r, FrameControl& control, std::string* error) {
  GifFileType* gif = r.gif;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      *error = r.Error();
      return -1;
    }
    if (type == TERMINATE_RECORD_TYPE) return 0;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        *error = r.Error();
        return -1;
      }
      GraphicsControlBlock gcb;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        control.disposal = gcb.DisposalMode;
        control.delay = gcb.DelayTime;
        control.transparent = gcb.TransparentColor;
      }
      if (!SkipExtension(gif, block)) {
        *error = r.Error();
        return -1;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      *error = r.Error();
      return -1;
    }
    ForgetSavedImages(gif);
    return 1;
  }
}

// The current frame's colours as B, G, R; indices past the end of a short
// map are black.
void FrameColours(const GifFileType* gif, uint8_t (&colours)[256][3]) {
  std::memset(colours, 0, sizeof colours);
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (map && map->Colors) {
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
      colours[i][0] = map->Colors[i].Blue, colours[i][1] = map->Colors[i].Green, colours[i][2] = map->Colors[i].Red;
  } else {
    for (int i = 0; i < 256; ++i) colours[i][0] = colours[i][1] = colours[i][2] = uint8_t(i);
  }
}

// The part of the current frame on a screen of width x height: columns
// x0..x1-1, rows y0..y1-1. A frame wholly off the screen still has its
// data read, and changes nothing.
struct FrameRect {
  int x0, x1, y0, y1;
  FrameRect(const GifImageDesc& d, int width, int height)
      : x0(std::clamp(d.Left, 0, width)), x1(std::clamp(d.Left + d.Width, 0, width)),
        y0(std::clamp(d.Top, 0, height)), y1(std::clamp(d.Top + d.Height, 0, height)) {}
  bool OnScreen() const { return x1 > x0 && y1 > y0; }
  bool Holds(int y) const { return OnScreen() && y >= y0 && y < y1; }
  size_t RowBytes() const { return size_t(x1 - x0) * 3; }
};

// Decodes the current frame's lines in the order the file keeps them and
// draws each one that lies on the screen into row(y), the memory of screen
// row y from column x0 (null stops the read). Transparent pixels leave the
// screen as it was.
template <class Row>
bool DrawFrame(GifReader& r, const FrameRect& rect, const uint8_t (&colours)[256][3], int transparent,
               std::vector<uint8_t>& line, std::string* error, Row&& row) {
  const GifImageDesc& d = r.gif->Image;
  // Interlaced frames send rows 0, 8, 16, ... then 4, 12, ..., 2, 6, ..., 1, 3, ...
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int pass = 0, frameRow = 0;
  for (int i = 0; i < d.Height; ++i) {
    if (DGifGetLine(r.gif, line.data(), d.Width) == GIF_ERROR) {
      *error = r.Error();
      return false;
    }
    if (d.Interlace) {
      if (i > 0) {
        frameRow += kStep[pass];
        while (frameRow >= d.Height && pass < 3) frameRow = kStart[++pass];
      }
    } else {
      frameRow = i;
    }
    const int y = d.Top + frameRow;
    if (!rect.Holds(y)) continue;
    uint8_t* out = row(y);
    if (!out) {
      *error = PictureTarget::kStopped;
      return false;
    }
    const uint8_t* in = line.data() + (rect.x0 - d.Left);
    for (int x = rect.x0; x < rect.x1; ++x, out += 3, ++in) {
      if (*in == transparent) continue;
      out[0] = colours[*in][0], out[1] = colours[*in][1], out[2] = colours[*in][2];
    }
  }
  return true;
}

// Reads the frames in order, composing each on the canvas, and hands out at
// most maxFrames whole pictures, as many as kMaxFrames and the memory budget
// allow. What the load will cost is known from a survey of the file before
// anything is allocated.
bool ReadFrames(std::FILE* file, int64_t fileSize, size_t maxFrames, std::vector<Frame>& frames,
                FormatParams& params, std::string* error, FramesRead* read) {
  const GifSurvey survey = Survey(file, maxFrames);
  read->total = survey.frames;
  // A damaged file fails whole, as any truncated file does.
  if (!survey.damage.empty()) {
    *error = survey.damage;
    return false;
  }
  if (survey.frames == 0) {
    *error = "no picture in the file";
    return false;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    *error = "cannot seek";
    return false;
  }
  GifReader r;
  if (!r.Open(file, error)) return false;
  GifFileType* gif = r.gif;
  params.format = Format::Gif;
  params.gifVersion = r.version == "GIF87a" ? "GIF87a" : "GIF89a";

  int canvasW = 0, canvasH = 0;
  if (const char* why = ScreenSize(gif, survey, fileSize, canvasW, canvasH)) {
    *error = why;
    return false;
  }
  // The canvas, the area a "restore previous" frame saves (at most the
  // canvas) and a row of indices are worked in; every frame but the last is
  // a copy of the canvas, and the last takes the canvas itself.
  const int64_t canvasBytes = Plane::BytesFor(canvasW, canvasH);
  const int64_t work = canvasBytes * (survey.restoresPrevious ? 2 : 1) + survey.widest;
  const size_t wanted = std::min({survey.frames, maxFrames, kMaxFrames});
  const char* why = nullptr;
  std::unique_ptr<Plane> canvas = NewPicture(canvasW, canvasH, work - canvasBytes, &why);
  if (!canvas) {
    *error = why;
    if (Plane::SizeAllowed(canvasW, canvasH)) read->limit = FrameLimit::Memory;
    return false;
  }
  const size_t fit = FramesWithinBudget(canvasBytes, work) + 1;
  const size_t limit = std::min(wanted, fit);
  if (limit < survey.frames && maxFrames > limit)
    read->limit = fit < std::min(survey.frames, kMaxFrames) ? FrameLimit::Memory : FrameLimit::Count;
  canvas->Fill(0xFF);
  std::vector<uint8_t> line(size_t(survey.widest)), saved;
  FrameControl control;
  bool first = true;
  while (frames.size() < limit) {
    const int next = NextFrame(r, control, error);
    if (next < 0) return false;
    if (next == 0) break;
    const GifImageDesc& d = gif->Image;
    // The survey saw these very records; a file changed under us is damaged.
    if (d.Width <= 0 || d.Height <= 0 || size_t(d.Width) > line.size()) {
      *error = "the file changed while it was read";
      return false;
    }
    if (first) {
      params.gifInterlaced = d.Interlace;
      params.gifTransparent = control.transparent != NO_TRANSPARENT_COLOR;
      first = false;
    }
    uint8_t colours[256][3];
    FrameColours(gif, colours);
    const FrameRect rect(d, canvasW, canvasH);
    const size_t rectRow = rect.RowBytes();
    if (control.disposal == DISPOSE_PREVIOUS && rect.OnScreen()) {
      saved.resize(rectRow * size_t(rect.y1 - rect.y0));
      for (int y = rect.y0; y < rect.y1; ++y)
        std::memcpy(saved.data() + rectRow * size_t(y - rect.y0), canvas->PictureRow(y) + 3 * rect.x0, rectRow);
    }
    if (!DrawFrame(r, rect, colours, control.transparent, line, error,
                   [&](int y) { return canvas->PictureRow(y) + 3 * rect.x0; }))
      return false;

    Frame frame;
    frame.delayMs = control.delay == kNoDelay ? kDefaultFrameDelayMs : control.delay * 10;
    if (frames.size() + 1 == limit) {
      // The last frame read: the canvas itself, not a copy.
      frame.image = std::move(canvas);
      frames.push_back(std::move(frame));
      return true;
    }
    frame.image = Plane::Create(canvasW, canvasH, Plane::Rgb24);
    if (!frame.image) {
      *error = "out of memory";
      return false;
    }
    frame.image->CopyFrom(*canvas);
    frames.push_back(std::move(frame));

    if (control.disposal == DISPOSE_BACKGROUND && rect.OnScreen()) {
      for (int y = rect.y0; y < rect.y1; ++y) std::memset(canvas->PictureRow(y) + 3 * rect.x0, 0xFF, rectRow);
    } else if (control.disposal == DISPOSE_PREVIOUS && rect.OnScreen()) {
      for (int y = rect.y0; y < rect.y1; ++y)
        std::memcpy(canvas->PictureRow(y) + 3 * rect.x0, saved.data() + rectRow * size_t(y - rect.y0), rectRow);
    }
    control = FrameControl();
  }
  *error = "the file changed while it was read";
  return false;
}

// The first picture: its frame on the white screen, every row of the screen
// written once into target (the frame's rows in the file's order, then the
// rest).
bool ReadGifRows(std::FILE* file, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  std::string* error = &result.error;
  const GifSurvey survey = Survey(file, 1);
  if (!survey.damage.empty()) {
    *error = survey.damage;
    return false;
  }
  if (survey.frames == 0) {
    *error = "no picture in the file";
    return false;
  }
  GifReader r;
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    *error = "cannot seek";
    return false;
  }
  if (!r.Open(file, error)) return false;
  FormatParams& params = result.params;
  params.format = Format::Gif;
  params.gifVersion = r.version == "GIF87a" ? "GIF87a" : "GIF89a";
  int width = 0, height = 0;
  const char* why = ScreenSize(r.gif, survey, fileSize, width, height);
  if (!why) why = target.Begin(width, height, survey.widest, 1);
  if (why) {
    *error = why;
    return false;
  }
  FrameControl control;
  const int next = NextFrame(r, control, error);
  if (next < 0) return false;
  const GifImageDesc& d = r.gif->Image;
  if (next == 0 || d.Width <= 0 || d.Height <= 0 || d.Width > survey.widest) {
    *error = "the file changed while it was read";
    return false;
  }
  params.gifInterlaced = d.Interlace;
  params.gifTransparent = control.transparent != NO_TRANSPARENT_COLOR;
  uint8_t colours[256][3];
  FrameColours(r.gif, colours);
  const FrameRect rect(d, width, height);
  auto whiteRow = [&](int y) {
    uint8_t* out = target.Row(y);
    if (out) std::memset(out, 0xFF, size_t(width) * 3);
    return out;
  };
  std::vector<uint8_t> line(size_t(survey.widest));
  if (!DrawFrame(r, rect, colours, control.transparent, line, error, [&](int y) {
        uint8_t* out = whiteRow(y);
        return out ? out + 3 * rect.x0 : nullptr;
      }))
    return false;
  for (int y = 0; y < height; ++y)
    if (!rect.Holds(y) && !whiteRow(y)) {
      *error = PictureTarget::kStopped;
      return false;
    }
  return true;
}

bool ReadAllGif(std::FILE* file, int64_t fileSize, std::vector<Frame>& frames, FormatParams& params,
                std::string* error, FramesRead* read) {
  if (!ReadFrames(file, fileSize, SIZE_MAX, frames, params, error, read)) {
    frames.clear();
    return false;
  }
  return true;
}

size_t CountGif(std::FILE* file, int64_t) { return Survey(file, SIZE_MAX).frames; }

// Writing.

struct MapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapDeleter>;

struct GifWriter {
  GifFileType* gif = nullptr;
  std::string* error;
  explicit GifWriter(std::string* e) : error(e) {}
  ~GifWriter() { Close(); }
  bool Close() {
    if (!gif) return true;
    int code = 0;
    const bool ok = EGifCloseFile(gif, &code) == GIF_OK;
    gif = nullptr;
    if (!ok) *error = GifErrorText(code);
    return ok;
  }
  bool Check(int status) {
    if (status == GIF_ERROR) *error = GifErrorText(gif->Error);
    return status != GIF_ERROR;
  }
};

// One frame ready to write: its colour map (a power of two long, as GIF
// needs) and its indices in picture order.
struct IndexedFrame {
  MapPtr map;
  std::vector<uint8_t> indices;
  int transparent = NO_TRANSPARENT_COLOR;
};

bool Index(const Plane& image, bool transparentWhite, IndexedFrame& out, std::string* error) {
  const int w = image.Width(), h = image.Height();
  std::vector<color::Rgb> palette;
  // The see-through index is this frame's white, if it has any: the frame
  // before may have had white at an index this one gives a colour.
  out.transparent = NO_TRANSPARENT_COLOR;
  out.indices.resize(size_t(w) * size_t(h));
  if (image.PlaneKind() == Plane::Gray8) {
    palette.resize(256);
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = color::Rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
    for (int y = 0; y < h; ++y) std::memcpy(out.indices.data() + size_t(y) * size_t(w), image.PictureRow(y), size_t(w));
  } else {
    palette = color::BuildPalette(image, 256);
    if (palette.empty() || !color::MapToPalette(image, palette, false, out.indices.data(), size_t(w))) {
      *error = "cannot reduce the colours";
      return false;
    }
  }
  int size = 2;
  while (size < int(palette.size())) size *= 2;
  std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < palette.size(); ++i) {
    colours[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
    if (transparentWhite && palette[i] == color::Rgb{255, 255, 255}) out.transparent = int(i);
  }
  out.map.reset(GifMakeMapObject(size, colours.data()));
  if (!out.map) {
    *error = "out of memory";
    return false;
  }
  return true;
}

bool WriteSequence(std::FILE* file, const std::vector<const Plane*>& frames, const std::vector<int>& delaysMs,
                   const FormatParams& params, std::string* error) {
  if (frames.empty()) {
    *error = "no frame to write";
    return false;
  }
  int screenW = 0, screenH = 0;
  bool sameSize = true;
  for (const Plane* f : frames) {
    if (!f || f->Width() > 65535 || f->Height() > 65535) {
      *error = "a GIF frame is at most 65535 pixels on a side";
      return false;
    }
    screenW = std::max(screenW, f->Width());
    screenH = std::max(screenH, f->Height());
  }
  for (const Plane* f : frames) sameSize = sameSize && f->Width() == screenW && f->Height() == screenH;
  const bool animated = frames.size() > 1;
  const bool gif89 = animated || params.gifTransparent || params.gifVersion != "GIF87a";

  GifWriter w(error);
  int code = 0;
  w.gif = EGifOpen(file, WriteToFile, &code);
  if (!w.gif) {
    *error = GifErrorText(code);
    return false;
  }
  EGifSetGifVersion(w.gif, gif89);
  IndexedFrame indexed;
  if (!Index(*frames[0], params.gifTransparent, indexed, error)) return false;
  // The first frame's colours are the global map, later frames bring their own.
  if (!w.Check(EGifPutScreenDesc(w.gif, screenW, screenH, 8, 0, indexed.map.get()))) return false;
  if (animated) {
    // NETSCAPE2.0: loop forever.
    static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoop[] = {1, 0, 0};
    if (!w.Check(EGifPutExtensionLeader(w.gif, APPLICATION_EXT_FUNC_CODE)) ||
        !w.Check(EGifPutExtensionBlock(w.gif, sizeof kApp, kApp)) ||
        !w.Check(EGifPutExtensionBlock(w.gif, sizeof kLoop, kLoop)) || !w.Check(EGifPutExtensionTrailer(w.gif)))
      return false;
  }
  std::vector<int> order;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Plane& image = *frames[i];
    if (i > 0 && !Index(image, params.gifTransparent, indexed, error)) return false;
    if (gif89) {
      GraphicsControlBlock gcb;
      // Frames smaller than the screen must not leave the previous one
      // showing around them, nor frames with see-through white through them.
      gcb.DisposalMode = sameSize && !params.gifTransparent ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND;
      gcb.UserInputFlag = false;
      const int ms = i < delaysMs.size() ? delaysMs[i] : kDefaultFrameDelayMs;
      // Hundredths of a second with the remainder dropped, as the panel
      // shows a delay: 155 ms is written as 15.
      gcb.DelayTime = std::clamp(ms / 10, 0, 65535);
      gcb.TransparentColor = indexed.transparent;
      GifByteType ext[4];
      const size_t length = EGifGCBToExtension(&gcb, ext);
      if (!w.Check(EGifPutExtension(w.gif, GRAPHICS_EXT_FUNC_CODE, int(length), ext))) return false;
    }
    const int iw = image.Width(), ih = image.Height();
    if (!w.Check(EGifPutImageDesc(w.gif, 0, 0, iw, ih, params.gifInterlaced, i > 0 ? indexed.map.get() : nullptr)))
      return false;
    order.clear();
    if (params.gifInterlaced) {
      static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < ih; y += kStep[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < ih; ++y) order.push_back(y);
    }
    for (int y : order)
      if (!w.Check(EGifPutLine(w.gif, indexed.indices.data() + size_t(y) * size_t(iw), iw))) return false;
  }
  return w.Close();
}

bool WriteGif(std::FILE* file, const Plane& image, const FormatParams& params, std::string* error) {
  return WriteSequence(file, {&image}, {}, params, error);
}

}  // namespace

const Codec kGifCodec{Format::Gif, "gif", kGifExtensions, SniffGif, ReadIntoPlane<ReadGifRows>, WriteGif,
                      CountGif, ReadAllGif, WriteSequence, nullptr, ReadGifRows};

}  // namespace imagefile
