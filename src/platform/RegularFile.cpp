// Opening a regular file to read, refusing everything else before a byte is read.
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace regularfile {

int Open(const std::string& path, std::string* error, int64_t* size) {
  std::string ignored;
  if (!error) error = &ignored;
  // Non-blocking: the open of a FIFO returns at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "not a regular file: " + path;
    return -1;
  }
  // The readers expect whole reads: the descriptor blocks again.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (size) *size = int64_t(st.st_size);
  return fd;
}

std::FILE* OpenStream(const std::string& path, std::string* error, int64_t* size) {
  const int fd = Open(path, error, size);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    ::close(fd);
  }
  return file;
}

}  // namespace regularfile
