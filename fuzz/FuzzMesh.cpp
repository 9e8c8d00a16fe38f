// The mesh warp as the program runs it: a page of the input's size and
// pixels, a mesh made by "New mesh" and its nodes moved anywhere (folded,
// crossing, past the picture), warped once at each vector width the
// processor allows. Every width must give the plain loops' bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzShell.h"
#include "warps/WarpObjects.h"

namespace {

constexpr int kMeshKind = 17;
constexpr int64_t kMostPixels = int64_t(1) << 18;

// Input bytes read in turn, zeros past the end.
struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  int Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TBrevantForm& form = fuzz::Shell::Get().Form();
  form.EngineSpec.CurrentAction = amWarp;
  form.SetToolDefaults(4, true);
  return 0;
}

// Input: width (two bytes), height, inner lines across and down, the
// profile, each node's move, then the pixels (repeated to fill the page).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  Reader in{data, size};
  const int w = 1 + (in.Byte() | in.Byte() << 8) % 2100;
  int h = 1 + in.Byte() % 200;
  if (int64_t(w) * h > kMostPixels) h = int(kMostPixels / w);
  const int v = 1 + in.Byte() % 12, hLines = 1 + in.Byte() % 12;
  const bool linear = in.Byte() & 1;

  TBrevantForm& form = fuzz::Shell::Get().Form();
  form.CloseAllPages();
  form.NewImageSpec.Width = w;
  form.NewImageSpec.Height = h;
  fuzz::Require(form.NewImagePage("Untitled1.bmp", true), "a page of the input's size");
  Plane& img = *form.CurrentDoc.ImageBmp;
  const size_t moves = size_t(2 * (v + 2) * (hLines + 2)), start = std::min(size, in.at + moves);
  for (int r = 0; r < h; ++r) {
    uint8_t* p = img.Row(r);
    for (int x = 0; x < 3 * w; ++x)
      p[x] = start < size ? data[start + size_t(int64_t(r) * 3 * w + x) % (size - start)] : uint8_t(x * 7 + r);
  }
  form.CommitImage();
  form.PrepareAction();
  form.WarpSpec.WarpKind = kMeshKind;
  form.WarpLineClick();
  form.WarpSpec.MeshLinear = linear;
  form.WROIReset(4, v, hLines);
  if (!form.CurDoc || !form.CurDoc->Warp || form.CurDoc->Warp->MeshV <= 0) return 0;
  WarpObjStru& warp = *form.CurDoc->Warp;
  // Each node, borders included, of either set moved by up to a third of
  // the picture beyond it either way: meshes folded and past the edges.
  for (int i = 0; i < warp.MeshV + 2; ++i)
    for (int j = 0; j < warp.MeshH + 2; ++j) {
      const int dx = int8_t(in.Byte()), dy = int8_t(in.Byte());
      WarpPoint& n = dx & 1 ? warp.SourceNodes[i][j] : warp.DestNodes[i][j];
      n = {n.x + dx * (w / 3 + 1) / 128, n.y + dy * (h / 3 + 1) / 128};
    }

  std::vector<uint8_t> plain;
  const int was = MeshVectorLanes;
  for (const int lanes : {1, 4, 0}) {
    MeshVectorLanes = lanes;
    form.MeshWarp();
    const uint8_t* bits = form.CurrentDoc.ImageBits;
    const std::vector<uint8_t> out(bits, bits + img.ByteSize());
    if (lanes == 1)
      plain = out;
    else
      fuzz::Require(out == plain, "the vector lanes give the plain loops' bytes");
  }
  MeshVectorLanes = was;
  return 0;
}
