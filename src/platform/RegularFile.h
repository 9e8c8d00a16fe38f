// Opening a named file to read it: every reader of the program opens through
// here, so that a name that leads to a FIFO, a directory, a device or a socket
// is refused at once instead of holding the window (a FIFO with no writer
// would keep an ordinary open waiting forever).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace regularfile {

// Opens path for reading without waiting, then refuses what is not a regular
// file (links followed). Returns a blocking, close-on-exec descriptor, or -1
// with *error set ("not a regular file: path" or the system's reason);
// *size, when asked for, is the file's length.
int Open(const std::string& path, std::string* error, int64_t* size = nullptr);

// The same as a stdio stream for reading, or null with *error set.
std::FILE* OpenStream(const std::string& path, std::string* error, int64_t* size = nullptr);

}  // namespace regularfile
