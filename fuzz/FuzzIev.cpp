// The vector-object file reader. A refused file must leave the layer's
// objects as they were; a read one, written back by us, must read again and
// write the same bytes.
#include "FuzzSupport.h"
#include "platform/view/ObjectLayer.h"
#include "vectors/IevFile.h"

// What a read takes grows with the objects its budget lets it make: under
// this one the largest input reads, writes and reads again well inside the
// time limit of a run.
constexpr int64_t kIevBudgetBytes = int64_t(8) << 20;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  imagefile::SetMemoryBudgetForTesting(kIevBudgetBytes);
  fuzz::UseGuiApplication(argc, argv);  // fonts for the text objects
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ObjectLayer layer;
  LayerObject kept;
  kept.Details.Edit().Name = "kept";
  kept.ID = 999;
  layer.AddObject(kept);
  if (!iev::LoadFromBytes(layer, data, size, nullptr)) {
    fuzz::Require(layer.ObjectCount() == 1 && layer.Object(layer.ObjectIds()[0])->Details->Name == "kept",
                  "a refused file leaves the layer as it was");
    return 0;
  }
  const std::vector<uint8_t> once = iev::SaveToBytes(layer);
  ObjectLayer again;
  fuzz::Require(iev::LoadFromBytes(again, once.data(), once.size(), nullptr), "what we wrote reads again");
  fuzz::Require(iev::SaveToBytes(again) == once, "and writes the same bytes");
  return 0;
}
