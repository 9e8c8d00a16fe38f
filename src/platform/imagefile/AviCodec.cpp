// Video for Windows files, read through FFmpeg: the first video frame as a
// picture, or every frame with its timing for a frame sequence. FFmpeg reads
// through our own file callbacks, so the file layer's open file (and its
// length) is all it sees, and only its AVI demuxer is ever tried. Frames are
// converted by swscale straight into the bottom-up plane (a negative stride
// from the last memory row). The program does not write AVI files here.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kAviExtensions[] = {".avi", nullptr};

bool SniffAvi(const uint8_t* h, size_t size) {
  return size >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0;
}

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

// Everything one decoding session owns, released in the right order.
struct Session {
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
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (avio) av_freep(&avio->buffer);
    avio_context_free(&avio);
  }

  const char* Open(std::FILE* file, int64_t size) {
    io = {file, size};
    constexpr int kIoBuffer = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buffer) return "out of memory";
    avio = avio_alloc_context(buffer, kIoBuffer, 0, &io, ReadPacket, nullptr, Seek);
    if (!avio) {
      av_free(buffer);
      return "out of memory";
    }
    format = avformat_alloc_context();
    if (!format) return "out of memory";
    format->pb = avio;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const AVInputFormat* avi = av_find_input_format("avi");
    if (!avi) return "FFmpeg has no AVI reader";
    if (avformat_open_input(&format, nullptr, avi, nullptr) < 0) {
      format = nullptr;  // freed by the failed open
      return "not a readable AVI file";
    }
    if (avformat_find_stream_info(format, nullptr) < 0) return "no stream information";
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return "no video stream";
    const AVStream* st = format->streams[stream];
    timeBase = st->time_base;
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) return "video compression not supported";
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0) return "out of memory";
    if (!Plane::SizeAllowed(codec->width, codec->height)) return "image size refused";
    codec->max_pixels = Plane::kMaxPixels;
    codec->thread_count = 1;
    if (avcodec_open2(codec, decoder, nullptr) < 0) return "cannot open the video decoder";
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return "out of memory";
    return nullptr;
  }

  // Decodes the next frame into `frame`; 1 for a frame, 0 at the end, -1 on
  // an error. Damaged packets are skipped, as players do.
  int Next() {
    for (;;) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) return 1;
      if (got == AVERROR_EOF) return 0;
      if (got != AVERROR(EAGAIN)) return -1;
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        if (avcodec_send_packet(codec, nullptr) < 0) return 0;
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
  }

  // The decoded frame as a new plane, or null.
  std::unique_ptr<Plane> Convert(const char** why) {
    if (!Plane::SizeAllowed(frame->width, frame->height) || frame->format < 0) {
      *why = "frame size refused";
      return nullptr;
    }
    auto plane = Plane::Create(frame->width, frame->height, Plane::Rgb24);
    if (!plane) {
      *why = "out of memory";
      return nullptr;
    }
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
      *why = "pixel format not supported";
      return nullptr;
    }
    // Picture row 0 is the plane's last memory row; walking up the memory
    // turns the top-down frame into the bottom-up plane.
    uint8_t* dst[4] = {plane->Row(plane->Height() - 1), nullptr, nullptr, nullptr};
    int dstStride[4] = {-plane->Stride(), 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) != frame->height) {
      *why = "frame conversion failed";
      return nullptr;
    }
    return plane;
  }

  int64_t Ms(int64_t ts) const {
    if (ts == AV_NOPTS_VALUE || timeBase.den == 0) return 0;
    return av_rescale_q(ts, timeBase, AVRational{1, 1000});
  }
};

void ReadAvi(std::FILE* f, int64_t fileSize, LoadResult& result) {
  av_log_set_level(AV_LOG_QUIET);
  Session s;
  if (const char* why = s.Open(f, fileSize)) {
    result.error = why;
    return;
  }
  const int got = s.Next();
  if (got <= 0) {
    result.error = got == 0 ? "no video frame" : "video frame damaged";
    return;
  }
  const char* why = nullptr;
  result.image = s.Convert(&why);
  if (!result.image) {
    result.error = why;
    return;
  }
  result.params.format = Format::Avi;
}

bool WriteAvi(std::FILE*, const Plane&, const FormatParams&, std::string* error) {
  *error = "avi: a single picture is not saved as a video";
  return false;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

const Codec kAviCodec{Format::Avi, "avi", kAviExtensions, SniffAvi, ReadAvi, WriteAvi};

bool LoadAviFrames(const std::string& path, std::vector<VideoFrame>& frames, std::string* error, size_t maxFrames,
                   size_t maxBytes, bool* truncated) {
  std::string ignored;
  if (!error) error = &ignored;
  if (truncated) *truncated = false;
  frames.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) {
    *error = "cannot open " + path;
    return false;
  }
  const int64_t size = ftello(file.get());
  uint8_t head[12] = {};
  if (size < 12 || fseeko(file.get(), 0, SEEK_SET) != 0 || std::fread(head, 1, 12, file.get()) != 12 ||
      !SniffAvi(head, 12) || fseeko(file.get(), 0, SEEK_SET) != 0) {
    *error = "not an AVI file: " + path;
    return false;
  }
  av_log_set_level(AV_LOG_QUIET);
  Session s;
  if (const char* why = s.Open(file.get(), size)) {
    *error = std::string("avi: ") + why + " (" + path + ")";
    return false;
  }
  size_t bytes = 0;
  for (;;) {
    const int got = s.Next();
    if (got < 0) break;  // keep the frames read so far
    if (got == 0) break;
    const size_t frameBytes = size_t(s.frame->width > 0 ? s.frame->width : 0) * 3 * size_t(std::max(0, s.frame->height));
    if (frames.size() >= maxFrames || bytes + frameBytes > maxBytes) {
      if (truncated) *truncated = true;
      break;
    }
    const char* why = nullptr;
    VideoFrame vf;
    vf.image = s.Convert(&why);
    if (!vf.image) {
      *error = std::string("avi: ") + why + " (" + path + ")";
      break;
    }
    bytes += vf.image->ByteSize();
    vf.startMs = s.Ms(s.frame->best_effort_timestamp);
#if LIBAVUTIL_VERSION_MAJOR >= 58
    vf.durationMs = s.Ms(s.frame->duration);
#else
    vf.durationMs = s.Ms(s.frame->pkt_duration);
#endif
    frames.push_back(std::move(vf));
  }
  if (frames.empty()) {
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
