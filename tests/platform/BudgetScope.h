// A small memory budget for the length of a test, and the pixel memory a
// load really held meanwhile: tests of the limits measure rather than
// allocate gigabytes.
#pragma once

#include <cstdint>

#include "platform/PixelMemory.h"
#include "platform/imagefile/ImageFile.h"

class BudgetScope {
public:
  explicit BudgetScope(int64_t bytes) : before_(pixelmem::LiveBytes()) {
    imagefile::SetMemoryBudgetForTesting(bytes);
    pixelmem::ResetPeak();
  }
  ~BudgetScope() { imagefile::SetMemoryBudgetForTesting(0); }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

  // The most pixel memory held at once since the scope began, beyond what
  // was held when it began.
  int64_t Peak() const { return int64_t(pixelmem::PeakBytes()) - int64_t(before_); }
  // Starts measuring again from what is held now.
  void Restart() {
    before_ = pixelmem::LiveBytes();
    pixelmem::ResetPeak();
  }

private:
  size_t before_;
};
