// Cell painting's working state and its displacement maps: nine brushes
// placed in a 3 x 3 pattern around the pointer, and the twirl, blob and
// explode effects that distort the picture around the stroke.
#pragma once

#include <array>
#include <cstddef>

#include "painting/Pixellib.h"
#include "shell/BrushRecord.h"
#include "shell/Records.h"

struct APaintSpecStru;

// The effects of one stroke, held to the tool form's ranges, and the map
// side they need (2R, 0 when no effect is on).
struct CellEffectsStru {
  bool Twirl = false, Blob = false, Explode = false;
  int32_t TwirlRadius = 1, TwirlAngle = 0;
  int32_t BlobRadius = 1, BlobStrength = 1;
  int32_t ExplodeRadius = 1, ExplodeStrength = 1;
  int32_t Radius = 0;  // R, the largest radius of the effects that are on

  static CellEffectsStru From(const APaintSpecStru& spec);
  bool Any() const { return Radius > 0; }
  int Side() const { return 2 * Radius; }
};

// The X and Y maps of side x side floats (rows `stride` floats apart, memory
// row 0 at the bottom, as the planes store them): a map pixel holds the
// position in the square, in the square's own columns and memory rows, that
// the remap takes its pixel from. They start as the identity and go through
// the twirl, the blob and the explode in that order; the effects' geometry is
// worked in picture rows (top down), so that the twirl turns the way the
// screen shows. The explode draws two numbers per pixel from rand, top row
// first.
void BuildCellMaps(const CellEffectsStru& e, float* mapX, float* mapY, size_t stride, RandSource& rand);

// The stroke under way.
struct CellStrokeStru {
  static constexpr int kCells = 9;
  std::array<ColorStru, kCells> Colors{};
  std::array<int, kCells> Enabled{};  // indexes of the enabled cells, in cell order
  int Count = 0;
  std::array<double, kCells> OffsetX{}, OffsetY{};  // picture coordinates (y down)
  double Angle = 0;                                 // the pattern's turn, degrees
  bool Exchange = false, Rotate = false, JitterOn = false;
  int32_t Jitter = 0, RotateAngle = 0;
  CellEffectsStru Effects;
  // The maps and the copy of the square the remap reads, 2R x 2R, while a
  // stroke with an effect is under way.
  IplImagePtr MapX, MapY, Work;
  // The main brush while the cells' brushes take its place.
  BrushSpecStru SavedBrush{};
  bool BrushSaved = false;
};
