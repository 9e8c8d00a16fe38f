// Loading a plug-in file through a checked descriptor, and the probe's own
// work: what the small helper beside the program (brevant-plugin-probe) does
// with one plug-in and how it answers. Free of Qt, so that the helper is
// built from this unit alone and starts in a moment.
#pragma once

#include <sys/types.h>

#include <cstdint>

#define BREVANT_PLUGIN_HOST
#include "sequences/brevant_plugin.h"

namespace plugins {

// An open file descriptor, closed when this goes; -1 holds none.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

// The file behind fd is of the type (S_IFREG, S_IFDIR), belongs to the user
// or to root, and neither group nor others may write it.
bool OwnedAndGuarded(int fd, mode_t type);

// The library open at fd handed to the dynamic loader, every symbol
// resolved at once; null when the loader refuses it. The loader reaches that
// very descriptor, so nothing swapped in after the checks is loaded.
void* LoadDescriptor(int fd);

// The probe's side of the exchange. The helper finds the plug-in file,
// opened and checked by the program, at kProbeFile and the write end of the
// answer pipe at kProbeAnswer; its one argument is the program's process id.
constexpr int kProbeFile = 3;
constexpr int kProbeAnswer = 4;
constexpr char kProbeHelper[] = "brevant-plugin-probe";

// What the helper found, sent whole through the pipe. Program and helper are
// built together, so they agree on the layout; the program takes an answer
// only when it has exactly this size and kProbeMagic, and reads the text
// only as far as textBytes says.
constexpr uint32_t kProbeMagic = 0x5A504950;  // "PIPZ" in memory
enum ProbeVerdict : uint8_t {
  pvListed,            // a plug-in: text, and the extension when it has one
  pvNotLoaded,         // refused by the checks or by the dynamic loader
  pvNoIdentification,  // a library, but no plug-in
  pvThrew,             // an entry point raised a C++ exception
  pvUnterminated,      // the text runs into unreadable memory before its NUL
  pvUnreadable,        // the text cannot be read at all
};
struct ProbeAnswer {
  uint32_t magic;
  uint8_t verdict;  // ProbeVerdict
  uint8_t hasExtension;
  uint16_t textBytes;
  int32_t extension;
  char text[ZPI_IDENTIFICATION_MAX];  // not NUL-terminated
};

// Loads the plug-in at kProbeFile, asks ZPI_Identification and
// ZPI_GetExtension, unloads it and sends the answer to kProbeAnswer. The
// helper's exit status: 0 once the answer went out.
int ProbePlugIn();

}  // namespace plugins
