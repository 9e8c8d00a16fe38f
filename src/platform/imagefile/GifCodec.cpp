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

  // A screen of 0 x 0 (some writers leave it so) takes the first frame's size.
  int canvasW = gif->SWidth, canvasH = gif->SHeight;
  if (canvasW <= 0 || canvasH <= 0) canvasW = survey.firstRight, canvasH = survey.firstBottom;
  // The screen is filled with white where no frame lies, so its size, like
  // the frames', must be one the file's data could fill.
  if (int64_t(canvasW) * canvasH > fileSize * kMaxPixelsPerByte ||
      survey.framePixels > fileSize * kMaxPixelsPerByte) {
    *error = "the file is too small for the picture it declares";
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
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      *error = r.Error();
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        *error = r.Error();
        return false;
      }
      GraphicsControlBlock gcb;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        control.disposal = gcb.DisposalMode;
        control.delay = gcb.DelayTime;
        control.transparent = gcb.TransparentColor;
      }
      if (!SkipExtension(gif, block)) {
        *error = r.Error();
        return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      *error = r.Error();
      return false;
    }
    ForgetSavedImages(gif);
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

    // Colours as B, G, R; indices past the end of a short map are black.
    uint8_t colours[256][3] = {};
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map && map->Colors) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        colours[i][0] = map->Colors[i].Blue, colours[i][1] = map->Colors[i].Green,
        colours[i][2] = map->Colors[i].Red;
    } else {
      for (int i = 0; i < 256; ++i) colours[i][0] = colours[i][1] = colours[i][2] = uint8_t(i);
    }

    // The part of the frame on the canvas; a frame wholly off the canvas
    // still has its data read, and changes nothing.
    const int x0 = std::clamp(d.Left, 0, canvasW), x1 = std::clamp(d.Left + d.Width, 0, canvasW);
    const int y0 = std::clamp(d.Top, 0, canvasH), y1 = std::clamp(d.Top + d.Height, 0, canvasH);
    const bool onCanvas = x1 > x0 && y1 > y0;
    const size_t rectRow = size_t(x1 - x0) * 3;
    if (control.disposal == DISPOSE_PREVIOUS && onCanvas) {
      saved.resize(rectRow * size_t(y1 - y0));
      for (int y = y0; y < y1; ++y)
        std::memcpy(saved.data() + rectRow * size_t(y - y0), canvas->PictureRow(y) + 3 * x0, rectRow);
    }
    // Interlaced frames send rows 0, 8, 16, ... then 4, 12, ..., 2, 6, ..., 1, 3, ...
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int pass = 0, row = 0;
    for (int i = 0; i < d.Height; ++i) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        *error = r.Error();
        return false;
      }
      if (d.Interlace) {
        if (i > 0) {
          row += kStep[pass];
          while (row >= d.Height && pass < 3) row = kStart[++pass];
        }
      } else {
        row = i;
      }
      const int y = d.Top + row;
      if (!onCanvas || y < y0 || y >= y1) continue;
      uint8_t* out = canvas->PictureRow(y) + 3 * x0;
      const uint8_t* in = line.data() + (x0 - d.Left);
      for (int x = x0; x < x1; ++x, out += 3, ++in) {
        if (*in == control.transparent) continue;
        out[0] = colours[*in][0], out[1] = colours[*in][1], out[2] = colours[*in][2];
      }
    }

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

    if (control.disposal == DISPOSE_BACKGROUND && onCanvas) {
      for (int y = y0; y < y1; ++y) std::memset(canvas->PictureRow(y) + 3 * x0, 0xFF, rectRow);
    } else if (control.disposal == DISPOSE_PREVIOUS && onCanvas) {
      for (int y = y0; y < y1; ++y)
        std::memcpy(canvas->PictureRow(y) + 3 * x0, saved.data() + rectRow * size_t(y - y0), rectRow);
    }
    control = FrameControl();
  }
  *error = "the file changed while it was read";
  return false;
}

void ReadGif(std::FILE* file, int64_t fileSize, LoadResult& result) {
  std::vector<Frame> frames;
  FramesRead read;
  if (!ReadFrames(file, fileSize, 1, frames, result.params, &result.error, &read)) return;
  result.image = std::move(frames.front().image);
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

const Codec kGifCodec{Format::Gif, "gif", kGifExtensions, SniffGif, ReadGif, WriteGif,
                      CountGif, ReadAllGif, WriteSequence};

}  // namespace imagefile
