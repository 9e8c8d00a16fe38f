// The memory a piece of work takes at its peak, as the system counts it:
// the process's resident high-water mark, reset just before the work
// (Linux's clear_refs) and read just after it.
#pragma once

#include <fstream>
#include <string>

// The resident high-water mark, in kilobytes; -1 when it cannot be read.
inline long ResidentPeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// How far the high-water mark rose over `work`, in megabytes; negative
// when the mark cannot be reset or read.
template <class Work>
double PeakGrowthMb(Work&& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset) return -1;
  }
  const long before = ResidentPeakKb();
  work();
  const long after = ResidentPeakKb();
  return before < 0 || after < 0 ? -1 : (after - before) / 1024.0;
}
