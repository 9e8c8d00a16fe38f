// The defaults of the groups: the values, the fall-through rule, and the
// groups that copy other state as it is at the call.
#include <bit>

#include "ShellFixture.h"

// SetDialogDefaults(code, single) resets every group whose row code is at or after the given code;
// with true it resets only the given code's group. Codes that have no row reset nothing. Each
// group's check below depends on where its row sits relative to the code passed.
TEST_F(ShellTest, DialogDefaultsFallThroughFromTheGivenCode) {
  // Each field is set to 99, a value none of these defaults holds here, so any reset shows as a
  // change and any skipped group shows as 99.
  auto poison = [this] {
    form->ShadowSpec.OffsetX = 99;
    form->ContourSpec.Gray = 99;
    form->DecrColorsSpec.Count = 99;
    form->PrintSpec.Scale = 99;
    form->RestrictSpec.Epsilon = 99;
    form->ChannelSpec.Transparency = 99;
  };
  poison();
  form->SetDialogDefaults(20, false);
  EXPECT_EQ(form->ShadowSpec.OffsetX, 99);  // 12 comes before 20
  EXPECT_EQ(form->ContourSpec.Gray, 33);
  EXPECT_EQ(form->DecrColorsSpec.Count, 256);
  EXPECT_EQ(form->PrintSpec.Scale, 100);
  poison();
  form->SetDialogDefaults(1, false);  // a code without a row does nothing
  form->SetDialogDefaults(2, false);
  form->SetDialogDefaults(30, false);
  EXPECT_EQ(form->ContourSpec.Gray, 99);
  EXPECT_EQ(form->RestrictSpec.Epsilon, 99);
  // With true, the fall-through stops: the contour group of code 20 resets to 33, but the
  // colour-reduction group after it keeps 99.
  form->SetDialogDefaults(20, true);
  EXPECT_EQ(form->ContourSpec.Gray, 33);
  EXPECT_EQ(form->DecrColorsSpec.Count, 99);
  poison();
  // Code 0 comes before every row, so every group falls through to its default, the shadow offset
  // included.
  form->SetDialogDefaults(0, false);
  EXPECT_EQ(form->RestrictSpec.Epsilon, 0);
  EXPECT_EQ(form->ChannelSpec.Transparency, 0);
  EXPECT_EQ(form->ShadowSpec.OffsetX, 4);
  EXPECT_EQ(form->PrintSpec.Scale, 100);
}

// The channel default (code 6) also rewrites the three limit pickers. DPick becomes white, LPick
// black and HPick gets red 255, and the red channel is switched back on.
TEST_F(ShellTest, TheChannelDefaultResetsTheColourLimits) {
  form->DPick = {0x123456};
  form->LPick = {0x777777};
  form->HPick = {0x010101};
  form->ChannelSpec.CRed = false;
  form->SetDialogDefaults(6, true);
  EXPECT_EQ(form->DPick.Color, 0xFFFFFFu);
  // The packed Color and the split B, G, R fields are checked together, so the reset must write
  // both forms of the pick.
  EXPECT_EQ(std::tuple(form->DPick.B, form->DPick.G, form->DPick.R), std::tuple(255, 255, 255));
  EXPECT_EQ(form->LPick.Color, 0u);
  EXPECT_EQ(form->LPick.G, 0);
  EXPECT_EQ(form->HPick.R, 255);
  EXPECT_TRUE(form->ChannelSpec.CRed);
}

// The first cell is compared by its bit pattern, not as a double, so a nearby value such as a
// computed one third fails. The other cells are the identity's 1 and 0.
TEST_F(ShellTest, TheTwistDefaultIsSevenThreesNotOneThird) {
  form->SetToolDefaults(10, true);
  EXPECT_EQ(std::bit_cast<uint64_t>(form->TwistSpec.TwistMatrix[0][0]), 0x3FD55555318ABC87ull);
  EXPECT_EQ(form->TwistSpec.TwistMatrix[3][3], 1.0);
  EXPECT_EQ(form->TwistSpec.TwistMatrix[0][3], 0.0);
}

// Code 0 with false falls through the whole tool table: filters, the 7x7 kernel, noise, ornaments,
// retouch, warp, shift and colours.
TEST_F(ShellTest, ToolDefaultsTable) {
  form->SetToolDefaults(0, false);
  EXPECT_EQ(form->FilterASpec.Coef[4], 9);
  EXPECT_EQ(form->FilterASpec.Coef[0], 1);
  EXPECT_EQ(form->FilterASpec.Divisor, 17);
  EXPECT_EQ(form->ConvSpec.Kernel[48], 3);
  EXPECT_EQ(form->ConvSpec.Divisor, 147);
  EXPECT_EQ(form->ConvSpec.AnchorX, 3);
  EXPECT_EQ(form->NoiseSpec.UniformLow, -255);
  EXPECT_TRUE(form->NoiseSpec.NoiseNormalize);
  EXPECT_EQ(form->OrnaSpec.RosetteAngle, 45);
  EXPECT_EQ(form->RtchSpec.Tool, 6);
  EXPECT_EQ(form->WarpSpec.WarpStrength[7], 100);
  EXPECT_EQ(form->WarpSpec.WarpStrengthPreset[0], 1);
  EXPECT_EQ(form->ShiftSpec.DY, -1);
  EXPECT_EQ(form->FilterBSpec.KernelWidth, 3);
  EXPECT_EQ(form->ColorsSpec.CastingColor, 0x0000FFu);
  form->FilterBSpec.KernelWidth = 9;
  form->SetToolDefaults(16, false);  // past the table: nothing
  EXPECT_EQ(form->FilterBSpec.KernelWidth, 9);
}

// Code 14 copies the foreground pick and the brush as they are at the call into all nine cells,
// and both picks into the vector colours. The ruler precision is a fixed default, not a copy.
TEST_F(ShellTest, CellsAndVectorColoursCopyTheStateOfTheCall) {
  form->FPick = {0x0000FF};
  form->BPick = {0x00FF00};
  form->BrushSpec.Size = 25;
  form->SetToolDefaults(14, false);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(form->Cells.CellColor[i], 0x0000FFu) << i;
    EXPECT_EQ(form->Cells.CellBrush[i].Size, 25) << i;
    EXPECT_EQ(form->Cells.CellEnabled[i], 1) << i;
  }
  EXPECT_EQ(form->VectSpec.LinePenColor, 0x0000FFu);
  EXPECT_EQ(form->VectSpec.BoxBrushColor, 0x00FF00u);
  EXPECT_EQ(form->VectSpec.RulerPrecision, 15);
}

// SetBrushDefaults writes only the fields it names. Thickness and FallFraction keep the values set
// here. The bump and brush-type groups are reset by the same call.
TEST_F(ShellTest, BrushDefaultsKeepTheFieldsTheyDoNotName) {
  form->BrushSpec.Thickness = 7;
  form->BrushSpec.FallFraction = 0.42;
  form->BrushSpec.Size = 80;
  form->SetBrushDefaults();
  EXPECT_EQ(form->BrushSpec.Capacity, TBrevantForm::One);
  EXPECT_EQ(form->BrushSpec.Size, 10);
  EXPECT_EQ(form->BrushSpec.InvertBias, 32);
  EXPECT_EQ(form->BrushSpec.Thickness, 7);
  EXPECT_EQ(form->BrushSpec.FallFraction, 0.42);
  EXPECT_EQ(form->BumpSpec.Scale, 1.0f);
  EXPECT_EQ(form->BumpSpec.Y_offset, -1);
  EXPECT_EQ(form->BrushTypesSpec.Br3_Density, 80);
  EXPECT_EQ(form->BrushTypesSpec.Br6_VaryType, 1);
}
