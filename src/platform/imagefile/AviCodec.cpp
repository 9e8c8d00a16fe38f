// Video for Windows files, read through FFmpeg: the first video frame as a
// picture, or every frame with its timing for a frame sequence. FFmpeg reads
// through our own file callbacks, so the file layer's open file (and its
// length) is all it sees, and only its AVI demuxer is ever tried. Frames are
// converted by swscale straight into the bottom-up plane (a negative stride
// from the last memory row).
//
// FFmpeg is loaded when a video is first read, not with the program: its
// libraries with theirs are over a hundred, and loading them at every start
// took longer than building the whole window.
//
// Sequences are written by our own RIFF writer as uncompressed 24-bit DIB
// frames: bottom-up BGR with rows padded to 4 bytes is exactly the memory of
// a plane, so a frame goes to the file in one write with no encoding, every
// player and FFmpeg reads it, and pixels come back exact.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/RegularFile.h"
#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kAviExtensions[] = {".avi", nullptr};

bool SniffAvi(const uint8_t* h, size_t size) {
  return size >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0;
}

// The FFmpeg functions the reader calls, found in the libraries at run time.
#define BREVANT_FFMPEG_FUNCTIONS(X) \
  X(av_find_best_stream) \
  X(av_find_input_format) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_free) \
  X(av_freep) \
  X(av_log_set_level) \
  X(av_malloc) \
  X(av_max_alloc) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_unref) \
  X(av_read_frame) \
  X(av_rescale_q) \
  X(avcodec_alloc_context3) \
  X(avcodec_find_decoder) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_open_input) \
  X(avio_alloc_context) \
  X(avio_context_free) \
  X(sws_freeContext) \
  X(sws_getCachedContext) \
  X(sws_scale)

struct Ffmpeg {
#define BREVANT_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  BREVANT_FFMPEG_FUNCTIONS(BREVANT_FFMPEG_POINTER)
#undef BREVANT_FFMPEG_POINTER
  bool ok = false;
};

// The libraries of the versions we were built against, loaded once (the
// first caller waits while another thread loads them) and kept to the end.
const Ffmpeg& LoadFfmpeg() {
  static const Ffmpeg ff = [] {
    Ffmpeg f;
    void* libs[] = {
        dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
        dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
        dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
        dlopen("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
    };
    auto find = [&](const char* name) -> void* {
      for (void* lib : libs)
        if (void* sym = lib ? dlsym(lib, name) : nullptr) return sym;
      return nullptr;
    };
    f.ok = true;
#define BREVANT_FFMPEG_FIND(name)                                        \
  f.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
  f.ok = f.ok && f.name;
    BREVANT_FFMPEG_FUNCTIONS(BREVANT_FFMPEG_FIND)
#undef BREVANT_FFMPEG_FIND
    return f;
  }();
  return ff;
}

constexpr const char* kNoFfmpeg = "FFmpeg's libraries cannot be loaded";

struct IoState {
  std::FILE* file;
  int64_t size;
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* io = static_cast<IoState*>(opaque);
  const size_t got = std::fread(buf, 1, size_t(size), io->file);
  return got ? int(got) : AVERROR_EOF;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<IoState*>(opaque);
  if (whence & AVSEEK_SIZE) return io->size;
  whence &= ~AVSEEK_FORCE;
  if (fseeko(io->file, off_t(offset), whence) != 0) return -1;
  return ftello(io->file);
}

// Pictures a decoder may hold at once, for the memory a load will cost.
constexpr int64_t kDecoderPictures = 4;

// Everything one decoding session owns, released in the right order.
struct Session {
  const Ffmpeg& ff = LoadFfmpeg();
  IoState io{};
  AVIOContext* avio = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  AVRational timeBase{0, 1};

  ~Session() {
    ff.sws_freeContext(sws);
    ff.av_frame_free(&frame);
    ff.av_packet_free(&packet);
    ff.avcodec_free_context(&codec);
    ff.avformat_close_input(&format);
    if (avio) ff.av_freep(&avio->buffer);
    ff.avio_context_free(&avio);
  }

  const char* Open(std::FILE* file, int64_t size) {
    io = {file, size};
    constexpr int kIoBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(ff.av_malloc(kIoBuffer));
    if (!buffer) return "out of memory";
    avio = ff.avio_alloc_context(buffer, kIoBuffer, 0, &io, ReadPacket, nullptr, Seek);
    if (!avio) {
      ff.av_free(buffer);
      return "out of memory";
    }
    format = ff.avformat_alloc_context();
    if (!format) return "out of memory";
    format->pb = avio;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* avi = ff.av_find_input_format("avi");
    if (!avi) return "FFmpeg has no AVI reader";
    // The reader allocates some chunks by the length the file states (a
    // stream name of 1.6 GB in a file of 340 bytes): no single block may
    // pass the budget, nor 256 MB where the budget is smaller (the reader's
    // own buffers and frames need that much).
    constexpr int64_t kLeastBlockLimit = int64_t(256) << 20;
    ff.av_max_alloc(size_t(std::min<int64_t>(std::max(MemoryBudget(), kLeastBlockLimit), INT_MAX)));
    if (ff.avformat_open_input(&format, nullptr, avi, nullptr) < 0) {
      format = nullptr;  // freed by the failed open
      return "not a readable AVI file";
    }
    if (ff.avformat_find_stream_info(format, nullptr) < 0) return "no stream information";
    stream = ff.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return "no video stream";
    const AVStream* st = format->streams[stream];
    timeBase = st->time_base;
    const AVCodec* decoder = ff.avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) return "video compression not supported";
    codec = ff.avcodec_alloc_context3(decoder);
    if (!codec || ff.avcodec_parameters_to_context(codec, st->codecpar) < 0) return "out of memory";
    // Nothing is decoded unless one frame and the decoder's pictures fit.
    if (const char* why = PictureRefused(codec->width, codec->height, DecoderWork())) return why;
    codec->max_pixels = Plane::kMaxPixels;
    codec->thread_count = 1;
    if (ff.avcodec_open2(codec, decoder, nullptr) < 0) return "cannot open the video decoder";
    packet = ff.av_packet_alloc();
    frame = ff.av_frame_alloc();
    if (!packet || !frame) return "out of memory";
    return nullptr;
  }

  // Decodes the next frame into `frame`; 1 for a frame, 0 at the end, -1 on
  // an error. Damaged packets are skipped, as players do.
  int Next() {
    for (;;) {
      const int got = ff.avcodec_receive_frame(codec, frame);
      if (got == 0) return 1;
      if (got == AVERROR_EOF) return 0;
      if (got != AVERROR(EAGAIN)) return -1;
      const int read = ff.av_read_frame(format, packet);
      if (read < 0) {
        if (ff.avcodec_send_packet(codec, nullptr) < 0) return 0;
        continue;
      }
      if (packet->stream_index == stream) ff.avcodec_send_packet(codec, packet);
      ff.av_packet_unref(packet);
    }
  }

  // What decoding holds besides our planes: the decoder's own pictures (the
  // one it hands out and those it refers back to), at most four bytes a
  // pixel in the formats AVI carries, and swscale's rows.
  int64_t DecoderWork() const { return kDecoderPictures * int64_t(codec->width) * codec->height * 4; }

  // The decoded frame into target; null when it is there, else why not. A
  // target of rows gets them from a converted copy of the whole frame,
  // which the decoder holds whole anyway.
  const char* Convert(PictureTarget& target) {
    if (frame->format < 0) return "frame size refused";
    const int w = frame->width, h = frame->height;
    const int64_t copyBytes = target.HoldsPicture() ? 0 : Plane::BytesFor(w, h);
    if (const char* why = target.Begin(w, h, DecoderWork() + copyBytes, 1)) return why;
    std::unique_ptr<Plane> copy;
    Plane* plane = target.Whole();
    if (!plane) {
      copy = Plane::Create(w, h, Plane::Rgb24);
      if (!copy) return "out of memory";
      plane = copy.get();
    }
    sws = ff.sws_getCachedContext(sws, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
    if (!sws) return "pixel format not supported";
    // Picture row 0 is the plane's last memory row; walking up the memory
    // turns the top-down frame into the bottom-up plane.
    uint8_t* dst[4] = {plane->Row(plane->Height() - 1), nullptr, nullptr, nullptr};
    int dstStride[4] = {-plane->Stride(), 0, 0, 0};
    if (ff.sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride) != h) return "frame conversion failed";
    if (copy)
      for (int y = 0; y < h; ++y) {
        uint8_t* row = target.Row(y);
        if (!row) return "stopped";
        std::memcpy(row, copy->PictureRow(y), size_t(w) * 3);
      }
    return nullptr;
  }

  // Counts the video packets left in the file without decoding them.
  size_t PacketsLeft() {
    size_t n = 0;
    while (ff.av_read_frame(format, packet) >= 0) {
      n += packet->stream_index == stream;
      ff.av_packet_unref(packet);
    }
    return n;
  }

  int64_t Ms(int64_t ts) const {
    if (ts == AV_NOPTS_VALUE || timeBase.den == 0) return 0;
    return ff.av_rescale_q(ts, timeBase, AVRational{1, 1000});
  }
};

bool ReadAviRows(std::FILE* f, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  const Ffmpeg& ff = LoadFfmpeg();
  if (!ff.ok) {
    result.error = kNoFfmpeg;
    return false;
  }
  ff.av_log_set_level(AV_LOG_QUIET);
  Session s;
  if (const char* why = s.Open(f, fileSize)) {
    result.error = why;
    return false;
  }
  const int got = s.Next();
  if (got <= 0) {
    result.error = got == 0 ? "no video frame" : "video frame damaged";
    return false;
  }
  if (const char* why = s.Convert(target)) {
    result.error = why;
    return false;
  }
  result.params.format = Format::Avi;
  return true;
}

bool WriteAvi(std::FILE*, const Plane&, const FormatParams&, std::string* error) {
  *error = "a single picture is not saved as a video";
  return false;
}

// A plain RIFF file keeps every size and offset in 32 bits, and readers of
// the original format stop at 1 GiB (beyond it the OpenDML extension is
// needed, which we do not write).
constexpr int64_t kMaxAviBytes = int64_t(1) << 30;

// The fixed head of the file, up to and including the "movi" list's tag.
// Every chunk we write has the sizes below; the sizes of the lists follow.
constexpr uint32_t kAvihBytes = 56, kStrhBytes = 56, kStrfBytes = 40;
constexpr uint32_t kStrlBytes = 4 + (8 + kStrhBytes) + (8 + kStrfBytes);
constexpr uint32_t kHdrlBytes = 4 + (8 + kAvihBytes) + (8 + kStrlBytes);
constexpr size_t kHeadBytes = 12 + (8 + kHdrlBytes) + 12;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kAviKeyFrame = 0x10;  // idx1 flag; also avih's "has an index"

class HeadWriter {
public:
  explicit HeadWriter(uint8_t* out) : p_(out) {}
  void Tag(const char* t) {
    std::memcpy(p_, t, 4);
    p_ += 4;
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *p_++ = uint8_t(v >> (8 * i));
  }
  void U16(uint16_t v) {
    *p_++ = uint8_t(v);
    *p_++ = uint8_t(v >> 8);
  }
  uint8_t* At() const { return p_; }

private:
  uint8_t* p_;
};

// One frame rate for the whole file, since AVI has no time per frame: the
// mean of the delays is the rate whose frame times stay nearest to them (in
// the least-squares sense), and is exact for the evenly timed sequences that
// recordings and most GIFs are. Missing delays count as the default, as
// SaveFrames promises; a rate faster than 1 ms per frame is not written.
uint32_t FrameDelayMs(size_t frames, const std::vector<int>& delaysMs) {
  int64_t sum = 0;
  for (size_t i = 0; i < frames; ++i) sum += i < delaysMs.size() ? std::max(delaysMs[i], 0) : kDefaultFrameDelayMs;
  const int64_t n = int64_t(frames);
  return uint32_t(std::clamp<int64_t>((sum + n / 2) / n, 1, 1'000'000));
}

// Copies src to the top left of canvas (already cleared), as 24-bit BGR.
void PlaceAtTopLeft(const Plane& src, Plane& canvas) {
  const int w = std::min(src.Width(), canvas.Width());
  const int h = std::min(src.Height(), canvas.Height());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.PictureRow(y);
    uint8_t* d = canvas.PictureRow(y);
    if (src.PlaneKind() == Plane::Rgb24) {
      std::memcpy(d, s, size_t(w) * 3);
    } else {
      for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
    }
  }
}

bool WriteAviFrames(std::FILE* f, const std::vector<const Plane*>& frames, const std::vector<int>& delaysMs,
                    const FormatParams&, std::string* error) {
  if (frames.empty()) {
    *error = "no frames to write";
    return false;
  }
  const Plane& first = *frames[0];
  const int w = first.Width(), h = first.Height();
  const uint32_t stride = uint32_t(w * 3 + Plane::RowPadding(w * 3));
  const int64_t frameBytes = int64_t(stride) * h;
  const int64_t n = int64_t(frames.size());
  const int64_t total = int64_t(kHeadBytes) + n * (8 + frameBytes) + 8 + n * kIndexEntryBytes;
  if (w <= 0 || h <= 0 || total > kMaxAviBytes) {
    *error = "the sequence is too large for one AVI file (at most 1 GiB)";
    return false;
  }
  const uint32_t delayMs = FrameDelayMs(frames.size(), delaysMs);
  const uint32_t count = uint32_t(n);
  const uint32_t moviBytes = uint32_t(4 + n * (8 + frameBytes));

  std::array<uint8_t, kHeadBytes> head{};
  HeadWriter out(head.data());
  out.Tag("RIFF");
  out.U32(uint32_t(total - 8));
  out.Tag("AVI ");
  out.Tag("LIST");
  out.U32(kHdrlBytes);
  out.Tag("hdrl");
  out.Tag("avih");
  out.U32(kAvihBytes);
  out.U32(delayMs * 1000);  // microseconds per frame
  out.U32(uint32_t(std::min<int64_t>(frameBytes * 1000 / delayMs, UINT32_MAX)));  // bytes per second at most
  out.U32(0);               // padding granularity
  out.U32(kAviKeyFrame);    // the file has an index
  out.U32(count);
  out.U32(0);               // initial frames
  out.U32(1);               // streams
  out.U32(uint32_t(8 + frameBytes));  // buffer a reader needs for a chunk
  out.U32(uint32_t(w));
  out.U32(uint32_t(h));
  for (int i = 0; i < 4; ++i) out.U32(0);
  out.Tag("LIST");
  out.U32(kStrlBytes);
  out.Tag("strl");
  out.Tag("strh");
  out.U32(kStrhBytes);
  out.Tag("vids");
  out.Tag("DIB ");
  out.U32(0);  // flags
  out.U16(0);  // priority
  out.U16(0);  // language
  out.U32(0);  // initial frames
  // Rate = 1000 / delayMs frames per second, kept as the exact fraction.
  out.U32(delayMs);
  out.U32(1000);
  out.U32(0);  // start
  out.U32(count);
  out.U32(uint32_t(frameBytes));
  out.U32(UINT32_MAX);  // quality: the default
  out.U32(0);           // sample size: whole frames
  out.U16(0);           // frame rectangle: left, top, right, bottom (sides fit: kMaxSide < 65536)
  out.U16(0);
  out.U16(uint16_t(w));
  out.U16(uint16_t(h));
  out.Tag("strf");
  out.U32(kStrfBytes);
  out.U32(kStrfBytes);  // BITMAPINFOHEADER
  out.U32(uint32_t(w));
  out.U32(uint32_t(h));  // positive: rows bottom-up, as in our planes
  out.U16(1);
  out.U16(24);
  out.U32(0);  // uncompressed
  out.U32(uint32_t(frameBytes));
  for (int i = 0; i < 4; ++i) out.U32(0);
  out.Tag("LIST");
  out.U32(moviBytes);
  out.Tag("movi");
  if (out.At() != head.data() + head.size() || std::fwrite(head.data(), 1, head.size(), f) != head.size()) {
    *error = "write failed";
    return false;
  }

  std::unique_ptr<Plane> canvas;
  for (const Plane* frame : frames) {
    const Plane* pixels = frame;
    // A plane's memory is a DIB's: rows of the same stride, bottom-up.
    if (frame->Width() != w || frame->Height() != h || frame->PlaneKind() != Plane::Rgb24) {
      if (!canvas) canvas = Plane::Create(w, h, Plane::Rgb24);
      if (!canvas) {
        *error = "out of memory";
        return false;
      }
      canvas->Fill(0);
      PlaceAtTopLeft(*frame, *canvas);
      pixels = canvas.get();
    }
    uint8_t chunk[8];
    HeadWriter c(chunk);
    c.Tag("00db");
    c.U32(uint32_t(frameBytes));
    if (std::fwrite(chunk, 1, 8, f) != 8 ||
        std::fwrite(pixels->Bits(), 1, size_t(frameBytes), f) != size_t(frameBytes)) {
      *error = "write failed";
      return false;
    }
  }

  // The index lets readers seek; offsets count from the "movi" tag.
  std::vector<uint8_t> index(8 + size_t(n) * kIndexEntryBytes);
  HeadWriter x(index.data());
  x.Tag("idx1");
  x.U32(uint32_t(n * kIndexEntryBytes));
  for (int64_t i = 0; i < n; ++i) {
    x.Tag("00db");
    x.U32(kAviKeyFrame);
    x.U32(uint32_t(4 + i * (8 + frameBytes)));
    x.U32(uint32_t(frameBytes));
  }
  if (std::fwrite(index.data(), 1, index.size(), f) != index.size()) {
    *error = "write failed";
    return false;
  }
  return true;
}

}  // namespace

const Codec kAviCodec{Format::Avi, "avi", kAviExtensions, SniffAvi, ReadIntoPlane<ReadAviRows>, WriteAvi,
                       nullptr, nullptr, WriteAviFrames, nullptr, ReadAviRows};

bool LoadAviFrames(const std::string& path, std::vector<VideoFrame>& frames, std::string* error, size_t maxFrames,
                   FramesRead* read) {
  std::string ignored;
  if (!error) error = &ignored;
  FramesRead unused;
  if (!read) read = &unused;
  *read = FramesRead();
  frames.clear();
  int64_t size = 0;
  FilePtr file(regularfile::OpenStream(path, error, &size));
  if (!file) return false;
  uint8_t head[12] = {};
  if (size < 12 || fseeko(file.get(), 0, SEEK_SET) != 0 || std::fread(head, 1, 12, file.get()) != 12 ||
      !SniffAvi(head, 12) || fseeko(file.get(), 0, SEEK_SET) != 0) {
    *error = "not an AVI file: " + path;
    return false;
  }
  const Ffmpeg& ff = LoadFfmpeg();
  if (!ff.ok) {
    *error = std::string("avi: ") + kNoFfmpeg;
    return false;
  }
  ff.av_log_set_level(AV_LOG_QUIET);
  Session s;
  if (const char* why = s.Open(file.get(), size)) {
    *error = std::string("avi: ") + why + " (" + path + ")";
    return false;
  }
  // The header tells the frame size: as many frames are read as fit the
  // budget beside the decoder's own pictures (each frame is checked again,
  // as a stream may change its size).
  const int64_t work = s.DecoderWork();
  const size_t limit = std::min(maxFrames, FramesWithinBudget(Plane::BytesFor(s.codec->width, s.codec->height), work));
  int64_t bytes = 0;
  bool stopped = false, damaged = false;
  for (;;) {
    const int got = s.Next();
    damaged = got < 0;
    if (got <= 0) break;  // the end, or damage: keep the frames read so far
    const int64_t frameBytes = Plane::BytesFor(s.frame->width, s.frame->height);
    if (frames.size() >= limit || !FitsMemoryBudget(bytes + frameBytes + work)) {
      stopped = true;
      read->limit = frames.size() >= maxFrames ? FrameLimit::Count : FrameLimit::Memory;
      break;
    }
    PlaneTarget target;
    if (const char* why = s.Convert(target)) {
      *error = std::string("avi: ") + why + " (" + path + ")";
      stopped = true;
      break;
    }
    VideoFrame vf;
    vf.image = target.Take();
    bytes += frameBytes;
    vf.startMs = s.Ms(s.frame->best_effort_timestamp);
#if LIBAVUTIL_VERSION_MAJOR >= 58
    vf.durationMs = s.Ms(s.frame->duration);
#else
    vf.durationMs = s.Ms(s.frame->pkt_duration);
#endif
    frames.push_back(std::move(vf));
  }
  // The frame decoded but not kept, and the packets after it or after the damage.
  read->total = frames.size() + (stopped ? 1 : 0) + (stopped || damaged ? s.PacketsLeft() : 0);
  if (frames.empty()) {
    if (read->limit == FrameLimit::Memory)
      *error = "avi: the picture needs more memory than the budget allows (" + path + ")";
    if (error->empty()) *error = "avi: no video frame (" + path + ")";
    return false;
  }
  // Frames without a stored duration last until the next one starts.
  for (size_t i = 0; i + 1 < frames.size(); ++i)
    if (frames[i].durationMs <= 0) frames[i].durationMs = std::max<int64_t>(0, frames[i + 1].startMs - frames[i].startMs);
  if (frames.size() > 1 && frames.back().durationMs <= 0) frames.back().durationMs = frames[frames.size() - 2].durationMs;
  return true;
}

}  // namespace imagefile
