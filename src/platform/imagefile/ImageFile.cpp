// Choosing a codec: by content to read, by extension to write.
#include "platform/imagefile/ImageFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/RegularFile.h"
#include "platform/SafeSave.h"
#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

// Sniffing order matters only for formats whose magic could overlap; these
// three cannot.
const Codec* const kCodecs[] = {&kPngCodec, &kJpegCodec, &kBmpCodec,
                                &kTiffCodec, &kGifCodec,
                                &kPcxCodec, &kPpmCodec, &kIcoCodec, &kAviCodec, &kWmfCodec, &kEmfCodec,
                                // Write-only rows: the pixmap row reads every portable map.
                                &kPxmCodec, &kPgmCodec, &kPbmCodec,
                                // Targa has no magic number: its strict header check comes last.
                                &kTgaCodec};

// Files are read through a stdio buffer of up to this size: the codecs ask
// for small pieces (chunks, scanlines) and each would otherwise be a syscall.
constexpr size_t kStdioBuffer = size_t(1) << 20;

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

const Codec* CodecOf(Format format) {
  for (const Codec* c : kCodecs)
    if (c->format == format) return c;
  return nullptr;
}

const Codec* OpenToRead(const std::string& path, FilePtr& file, std::unique_ptr<char[]>& buffer,
                        int64_t* size, std::string* error) {
  file.reset(regularfile::OpenStream(path, error, size));
  if (!file) return nullptr;
  // A small file needs no more buffer than its size.
  const size_t bufferSize = size_t(std::clamp<int64_t>(*size + 1, 4096, int64_t(kStdioBuffer)));
  buffer.reset(new char[bufferSize]);
  std::setvbuf(file.get(), buffer.get(), _IOFBF, bufferSize);
  uint8_t head[kSniffBytes];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    *error = ErrnoText("cannot seek", path);
    return nullptr;
  }
  for (const Codec* c : kCodecs)
    if (c->sniff(head, got)) return c;
  *error = "unknown file format: " + path;
  return nullptr;
}

LoadResult LoadImageFile(const std::string& path, int reduceTo, const ReadProgress& progress) {
  LoadResult result;
  // Declared before the file: fclose still uses the buffer.
  std::unique_ptr<char[]> buffer;
  FilePtr file;
  int64_t size = 0;
  const Codec* c = OpenToRead(path, file, buffer, &size, &result.error);
  if (!c) return result;
  result.params.format = c->format;
  if (c->readReduced)
    c->readReduced(file.get(), size, std::max(reduceTo, 0), progress, result);
  else
    c->read(file.get(), size, result);
  if (!result.image) {
    if (result.error.empty()) result.error = "cannot read";
    result.error = std::string(c->name) + ": " + result.error + " (" + path + ")";
    result.params = FormatParams();
  }
  return result;
}

Format FormatFromExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
  std::string ext = path.substr(dot);
  for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  for (const Codec* c : kCodecs)
    for (const char* const* e = c->extensions; *e; ++e)
      if (ext == *e) return c->format;
  return Format::Unknown;
}

bool CanWrite(Format format) {
  const Codec* codec = CodecOf(format);
  return codec && codec->write;
}

namespace {

bool IsPortableMap(Format f) { return f == Format::Ppm || f == Format::Pgm || f == Format::Pbm || f == Format::Pxm; }

}  // namespace

Format DetectFormat(const std::string& path, bool extensionMustAgree) {
  // A plain descriptor: a browser asks this of every file of a folder, and
  // 18 bytes need no stream buffer.
  const int fd = regularfile::Open(path, nullptr);
  if (fd < 0) return Format::Unknown;
  uint8_t head[kSniffBytes];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got < 0) return Format::Unknown;
  const Codec* sniffed = nullptr;
  for (const Codec* c : kCodecs)
    if (c->sniff(head, size_t(got))) {
      sniffed = c;
      break;
    }
  if (!sniffed || !extensionMustAgree) return sniffed ? sniffed->format : Format::Unknown;
  const Format named = FormatFromExtension(path);
  if (named == sniffed->format) return named;
  // One reader serves every portable map: the name says which it is.
  if (IsPortableMap(named) && IsPortableMap(sniffed->format)) return named;
  return Format::Unknown;
}

namespace {

// A save with the codec of path's extension: `write(codec, file, error)`
// fills the temporary file that replaces the target only when complete.
template <class Write>
bool SaveThroughTemporary(const std::string& path, Write&& write, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const Codec* codec = CodecOf(FormatFromExtension(path));
  if (!codec) {
    *error = "unknown file extension: " + path;
    return false;
  }
  if (!codec->write) {
    *error = std::string(codec->name) + " files are read only: " + path;
    return false;
  }
  return safesave::WriteFile(
      path, [&](std::FILE* file, std::string* e) { return write(*codec, file, e); }, error);
}

}  // namespace

bool SaveImageFile(const std::string& path, const Plane& image, const FormatParams& params,
                   std::string* error) {
  return SaveThroughTemporary(
      path, [&](const Codec& codec, std::FILE* file, std::string* e) { return codec.write(file, image, params, e); },
      error);
}

LoadResult DecodeImageMemory(const uint8_t* data, size_t size, Format format) {
  LoadResult result;
  const Codec* codec = CodecOf(format);
  if (!codec || !data || size == 0 || size > size_t(INT64_MAX)) {
    result.error = "no picture";
    return result;
  }
  if (!codec->sniff(data, std::min(size, kSniffBytes))) {
    result.error = std::string("not ") + codec->name;
    return result;
  }
  // The codecs read through stdio; a stream over the bytes ends where they end.
  FilePtr file(fmemopen(const_cast<uint8_t*>(data), size, "rb"));
  if (!file) {
    result.error = ErrnoText("cannot read", "memory");
    return result;
  }
  result.params.format = format;
  codec->read(file.get(), int64_t(size), result);
  if (!result.image) {
    if (result.error.empty()) result.error = "cannot read";
    result.params = FormatParams();
  }
  return result;
}

bool EncodeImageMemory(const Plane& image, const FormatParams& params, std::vector<uint8_t>& out,
                       std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  out.clear();
  const Codec* codec = CodecOf(params.format);
  if (!codec || !codec->write) {
    *error = "no encoder";
    return false;
  }
  char* bytes = nullptr;
  size_t length = 0;
  std::FILE* file = open_memstream(&bytes, &length);
  if (!file) {
    *error = ErrnoText("cannot write", "memory");
    return false;
  }
  bool ok = codec->write(file, image, params, error);
  // The stream's size and bytes are final only once it is closed.
  ok = std::fclose(file) == 0 && ok;
  if (ok) out.assign(bytes, bytes + length);
  std::free(bytes);
  return ok;
}

int CountImages(const std::string& path) {
  std::unique_ptr<char[]> buffer;  // outlives the file
  FilePtr file;
  int64_t size = 0;
  std::string error;
  const Codec* codec = OpenToRead(path, file, buffer, &size, &error);
  if (!codec) return 0;
  if (codec->count) return int(std::min<size_t>(codec->count(file.get(), size), INT_MAX));
  file.reset();
  return LoadImageFile(path).image ? 1 : 0;
}

bool LoadAllFrames(const std::string& path, std::vector<Frame>& frames, FormatParams& params,
                   std::string* error, FramesRead* read) {
  std::string ignored;
  if (!error) error = &ignored;
  FramesRead unused;
  if (!read) read = &unused;
  *read = FramesRead();
  frames.clear();
  std::unique_ptr<char[]> buffer;
  FilePtr file;
  int64_t size = 0;
  const Codec* codec = OpenToRead(path, file, buffer, &size, error);
  if (!codec) return false;
  if (codec->readAll) {
    FormatParams got;
    if (!codec->readAll(file.get(), size, frames, got, error, read) || frames.empty()) {
      frames.clear();
      *error = std::string(codec->name) + ": " + (error->empty() ? "cannot read" : *error) + " (" + path + ")";
      return false;
    }
    params = got;
    return true;
  }
  file.reset();
  LoadResult one = LoadImageFile(path);
  if (!one.image) {
    *error = one.error;
    return false;
  }
  frames.push_back(Frame{std::move(one.image), kDefaultFrameDelayMs});
  params = one.params;
  read->total = 1;
  return true;
}

bool SaveFrames(const std::string& path, const std::vector<const Plane*>& frames,
                const std::vector<int>& delaysMs, const FormatParams& params, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  for (const Plane* f : frames)
    if (!f) {
      *error = "a frame is missing";
      return false;
    }
  return SaveThroughTemporary(
      path,
      [&](const Codec& codec, std::FILE* file, std::string* e) {
        if (codec.writeAll) return codec.writeAll(file, frames, delaysMs, params, e);
        if (frames.size() == 1) return codec.write(file, *frames[0], params, e);
        *e = std::string(codec.name) + " holds one picture, not " + std::to_string(frames.size());
        return false;
      },
      error);
}

}  // namespace imagefile
