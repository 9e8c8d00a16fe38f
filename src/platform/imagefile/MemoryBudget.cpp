// The memory budget every reader and every frame sequence keeps to.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

// The share of the machine's memory one load or one sequence may take. A
// quarter leaves room for the document's own planes, the undo ring and the
// work images of the commands that follow, and for the rest of the system.
constexpr int64_t kShareDivisor = 4;
// Machines that do not say what they have are taken to have this much.
constexpr int64_t kAssumedMemory = int64_t(4) << 30;

std::atomic<int64_t> testBudget{0};

int64_t MachineMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : kAssumedMemory;
}

}  // namespace

int64_t MemoryBudget() {
  const int64_t set = testBudget.load();
  if (set > 0) return set;
  // The machine's memory does not change while the program runs.
  static const int64_t budget = MachineMemory() / kShareDivisor;
  return budget;
}

void SetMemoryBudgetForTesting(int64_t bytes) { testBudget.store(std::max<int64_t>(bytes, 0)); }

bool FitsMemoryBudget(int64_t bytes) { return bytes >= 0 && bytes <= MemoryBudget(); }

size_t FramesWithinBudget(int64_t frameBytes, int64_t workBytes) {
  const int64_t left = MemoryBudget() - std::max<int64_t>(workBytes, 0);
  if (left <= 0) return 0;
  return frameBytes <= 0 ? SIZE_MAX : size_t(left / frameBytes);
}

const char* PictureRefused(int64_t width, int64_t height, int64_t workBytes) {
  if (width <= 0 || height <= 0 || width > Plane::kMaxSide || height > Plane::kMaxSide ||
      !Plane::SizeAllowed(int(width), int(height)))
    return "image size refused";
  if (!FitsMemoryBudget(Plane::BytesFor(int(width), int(height)) + std::max<int64_t>(workBytes, 0)))
    return "the picture needs more memory than the budget allows";
  return nullptr;
}

std::unique_ptr<Plane> NewPicture(int64_t width, int64_t height, int64_t workBytes, const char** why) {
  if ((*why = PictureRefused(width, height, workBytes))) return nullptr;
  auto plane = Plane::Create(int(width), int(height), Plane::Rgb24);
  if (!plane) *why = "out of memory";
  return plane;
}

}  // namespace imagefile
