// Choosing a codec (by content to read, by extension to write) and the safe
// save through a temporary file.
#include "platform/imagefile/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

// Sniffing order matters only for formats whose magic could overlap; these
// three cannot.
const Codec* const kCodecs[] = {&kPngCodec, &kJpegCodec, &kBmpCodec,
                                &kTiffCodec, &kGifCodec,
                                &kPcxCodec, &kPpmCodec, &kIcoCodec, &kAviCodec,
                                // Write-only rows: the pixmap row reads every portable map.
                                &kPxmCodec, &kPgmCodec, &kPbmCodec,
                                // Targa has no magic number: its strict header check comes last.
                                &kTgaCodec};

// Files are read and written through a large stdio buffer: the codecs ask
// for small pieces (chunks, scanlines) and each would otherwise be a syscall.
constexpr size_t kStdioBuffer = size_t(1) << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

const Codec* CodecFor(Format format) {
  for (const Codec* c : kCodecs)
    if (c->format == format) return c;
  return nullptr;
}

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The folder and the final file a save goes to; a symbolic link is saved
// through, so the link stays and its target gets the new content.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
  }
  return path;
}

// Creates a new file next to `target` with a name no one else uses. O_EXCL
// with mode 0666 lets the kernel apply the umask, as for any new file.
int CreateTempBeside(const std::string& target, std::string* tempPath) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *tempPath = dir + "." + base + ".saving-" + std::to_string(getpid()) + "-" +
                std::to_string(counter.fetch_add(1)) + "-" + std::to_string(std::rand() & 0xffff);
    // Read as well as write: libtiff reads back the directory chain it links.
    const int fd = open(tempPath->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

LoadResult LoadImageFile(const std::string& path) {
  LoadResult result;
  // Declared before the file: fclose still uses the buffer.
  std::unique_ptr<char[]> buffer;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    result.error = ErrnoText("cannot open", path);
    return result;
  }
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = "not a regular file: " + path;
    return result;
  }
  // A small file needs no more buffer than its size.
  const size_t bufferSize = size_t(std::clamp<int64_t>(st.st_size + 1, 4096, int64_t(kStdioBuffer)));
  buffer.reset(new char[bufferSize]);
  std::setvbuf(file.get(), buffer.get(), _IOFBF, bufferSize);

  uint8_t head[kSniffBytes];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    result.error = ErrnoText("cannot seek", path);
    return result;
  }
  for (const Codec* c : kCodecs) {
    if (!c->sniff(head, got)) continue;
    result.params.format = c->format;
    c->read(file.get(), int64_t(st.st_size), result);
    if (!result.image) {
      if (result.error.empty()) result.error = "cannot read";
      result.error = std::string(c->name) + ": " + result.error + " (" + path + ")";
      result.params = FormatParams();
    }
    return result;
  }
  result.error = "unknown file format: " + path;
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

namespace {

// The safe save: `write(codec, file, error)` fills a temporary file beside
// the target, which replaces the target only when complete.
template <class Write>
bool SaveThroughTemporary(const std::string& path, Write&& write, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  const Codec* codec = CodecFor(FormatFromExtension(path));
  if (!codec) {
    *error = "unknown file extension: " + path;
    return false;
  }
  const std::string target = ResolveTarget(path);
  // The rename would get round a write-protected file whenever its folder is
  // writable: such a file is refused as the write itself would refuse it.
  // Root passes every access check, so the owner's write bit decides too.
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing && (!(old.st_mode & S_IWUSR) || access(target.c_str(), W_OK) != 0)) {
    *error = "the file is write-protected: " + target;
    return false;
  }
  std::string tempPath;
  std::unique_ptr<char[]> buffer(new char[kStdioBuffer]);
  const int fd = CreateTempBeside(target, &tempPath);
  if (fd < 0) {
    *error = ErrnoText("cannot create a file beside", target);
    return false;
  }
  FilePtr file(fdopen(fd, "wb"));
  if (!file) {
    *error = ErrnoText("cannot open", tempPath);
    close(fd);
    unlink(tempPath.c_str());
    return false;
  }
  std::setvbuf(file.get(), buffer.get(), _IOFBF, kStdioBuffer);

  bool ok = write(*codec, file.get(), error);
  if (ok && (std::fflush(file.get()) != 0 || std::ferror(file.get()))) {
    *error = ErrnoText("cannot write", tempPath);
    ok = false;
  }
  // The old file is replaced only by a complete new one, also after a crash.
  if (ok && fsync(fileno(file.get())) != 0) {
    *error = ErrnoText("cannot sync", tempPath);
    ok = false;
  }
  // The new file is the old one to everyone else: its owner, group and mode.
  // Only root may give a file away; anyone else keeps what the kernel allows.
  if (ok && replacing) {
    const int fd = fileno(file.get());
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      // A member of the old group may still hand the file back to it.
      [[maybe_unused]] const int groupKept = fchown(fd, uid_t(-1), old.st_gid);
    }
    fchmod(fd, old.st_mode & 07777);
  }
  if (std::fclose(file.release()) != 0 && ok) {
    *error = ErrnoText("cannot close", tempPath);
    ok = false;
  }
  if (ok && std::rename(tempPath.c_str(), target.c_str()) != 0) {
    *error = ErrnoText("cannot replace", target);
    ok = false;
  }
  if (!ok) unlink(tempPath.c_str());
  return ok;
}

// Opens path for reading through a buffer sized to it and finds its codec.
const Codec* OpenToRead(const std::string& path, FilePtr& file, std::unique_ptr<char[]>& buffer,
                        int64_t* size, std::string* error) {
  file.reset(std::fopen(path.c_str(), "rb"));
  struct stat st;
  if (!file) {
    *error = ErrnoText("cannot open", path);
    return nullptr;
  }
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file: " + path;
    return nullptr;
  }
  const size_t bufferSize = size_t(std::clamp<int64_t>(st.st_size + 1, 4096, int64_t(kStdioBuffer)));
  buffer.reset(new char[bufferSize]);
  std::setvbuf(file.get(), buffer.get(), _IOFBF, bufferSize);
  uint8_t head[kSniffBytes];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    *error = ErrnoText("cannot seek", path);
    return nullptr;
  }
  *size = int64_t(st.st_size);
  for (const Codec* c : kCodecs)
    if (c->sniff(head, got)) return c;
  *error = "unknown file format: " + path;
  return nullptr;
}

}  // namespace

bool SaveImageFile(const std::string& path, const Plane& image, const FormatParams& params,
                   std::string* error) {
  return SaveThroughTemporary(
      path, [&](const Codec& codec, std::FILE* file, std::string* e) { return codec.write(file, image, params, e); },
      error);
}

int CountImages(const std::string& path) {
  std::unique_ptr<char[]> buffer;  // outlives the file
  FilePtr file;
  int64_t size = 0;
  std::string error;
  const Codec* codec = OpenToRead(path, file, buffer, &size, &error);
  if (!codec) return 0;
  if (codec->count) return codec->count(file.get(), size);
  file.reset();
  return LoadImageFile(path).image ? 1 : 0;
}

bool LoadAllFrames(const std::string& path, std::vector<Frame>& frames, FormatParams& params,
                   std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  frames.clear();
  std::unique_ptr<char[]> buffer;
  FilePtr file;
  int64_t size = 0;
  const Codec* codec = OpenToRead(path, file, buffer, &size, error);
  if (!codec) return false;
  if (codec->readAll) {
    FormatParams read;
    if (!codec->readAll(file.get(), size, frames, read, error) || frames.empty()) {
      frames.clear();
      *error = std::string(codec->name) + ": " + (error->empty() ? "cannot read" : *error) + " (" + path + ")";
      return false;
    }
    params = read;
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
