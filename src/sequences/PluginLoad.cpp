// Loading a plug-in through a checked descriptor, and the probe helper's
// work on one plug-in.
#include "sequences/PluginLoad.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace plugins {

namespace {

// A name under which the loader reaches the file open at fd. The loader
// keeps a library it cannot unload (marked nodelete, holding unique symbols,
// or opened elsewhere as well) under every name it was opened by, and hands
// that library out again for the same name; descriptor numbers come back,
// so each load spells the descriptor's path in a way never used before in
// this process: the bits of a load counter as "./" and "/" segments.
std::string DescriptorPath(int fd) {
  static std::atomic<uint64_t> loads{0};
  std::string path = "/proc/self/fd/";
  for (uint64_t n = ++loads; n != 0; n >>= 1) path += (n & 1) ? "./" : "/";
  return path + std::to_string(fd);
}

// The identification text copied without trusting it, as far as its NUL
// and never beyond ZPI_IDENTIFICATION_MAX bytes, as the host has always
// read it. Memory is readable page by page, and the kernel answers a copy
// from an unreadable page with an error (EFAULT) where a plain read would
// fault: one byte of each page passes through a pipe of this process before
// the text is read there. A text whose readable memory ends before its NUL
// and before the bound has no end.
ProbeVerdict CopyIdentification(const char* text, ProbeAnswer& answer) {
  if (!text) return pvListed;  // no text: the file name stands for the caption
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return pvUnreadable;
  const Descriptor from(ends[0]), into(ends[1]);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  size_t length = 0;
  while (length < sizeof answer.text) {
    const char* at = text + length;
    const size_t inPage = std::min(sizeof answer.text - length, size_t(page - reinterpret_cast<uintptr_t>(at) % page));
    char byte;
    if (write(into.get(), at, 1) != 1 || read(from.get(), &byte, 1) != 1)
      return length == 0 ? pvUnreadable : pvUnterminated;
    const size_t n = strnlen(at, inPage);
    length += n;
    if (n < inPage) break;  // the NUL
  }
  std::memcpy(answer.text, text, length);
  answer.textBytes = uint16_t(length);
  return pvListed;
}

ProbeVerdict Identify(ProbeAnswer& answer) {
  // The program checked this descriptor; checking it again costs nothing
  // and keeps the helper from loading whatever else it might be given.
  if (!OwnedAndGuarded(kProbeFile, S_IFREG)) return pvNotLoaded;
  void* library = LoadDescriptor(kProbeFile);
  if (!library) return pvNotLoaded;
  auto identification = reinterpret_cast<ZPI_IdentificationFn>(dlsym(library, "ZPI_Identification"));
  auto extension = reinterpret_cast<ZPI_GetExtensionFn>(dlsym(library, "ZPI_GetExtension"));
  ProbeVerdict verdict = pvNoIdentification;
  if (identification) {
    try {
      verdict = CopyIdentification(identification(), answer);
      if (verdict == pvListed && extension) {
        answer.hasExtension = 1;
        answer.extension = extension();
      }
    } catch (...) {
      verdict = pvThrew;
    }
  }
  // Unloaded before the answer goes out: a library that fails while it is
  // unloaded would fail the program after every run.
  dlclose(library);
  return verdict;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool OwnedAndGuarded(int fd, mode_t type) {
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != type) return false;
  const bool owner = st.st_uid == geteuid() || st.st_uid == 0;
  return owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void* LoadDescriptor(int fd) {
  // Every symbol resolved now: a library with a missing dependency fails
  // here, not halfway through a run.
  return dlopen(DescriptorPath(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
}

int ProbePlugIn() {
  ProbeAnswer answer{};
  answer.magic = kProbeMagic;
  answer.verdict = Identify(answer);
  return write(kProbeAnswer, &answer, sizeof answer) == ssize_t(sizeof answer) ? 0 : 1;
}

}  // namespace plugins
