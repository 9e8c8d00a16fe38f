// Dialogs opened by number: made, shown modally and destroyed in one call.
#include "shell/Resourcecontrol.h"

#include <QAction>
#include <QDialog>
#include <algorithm>

#include "forms/ABrushForm.h"
#include "forms/AboutForm.h"
#include "forms/App2Form.h"
#include "forms/ChannelForm.h"
#include "forms/ContureForm.h"
#include "forms/GeneralParamsForm.h"
#include "forms/GradientForm.h"
#include "forms/HDataForm.h"
#include "forms/ImageCommandForms.h"
#include "forms/NewImageForm.h"
#include "forms/NoiseKernelForm.h"
#include "forms/PrintForm.h"
#include "forms/RestrictForm.h"
#include "forms/ShadowForm.h"
#include "forms/TextForm.h"
#include "forms/UserSaveForm.h"
#include "forms/ViewForms.h"
#include "sequences/PluginBrowser.h"
#include "shell/SDIMain.h"

// Valid codes run from dlgRestrict to dlgZPIbrowser, except the value 11.
bool IsDialogCode(int code) { return code >= dlgRestrict && code <= dlgZPIbrowser && code != 11; }

namespace {

// The dialogs that exist so far; the others arrive with their tools.
std::unique_ptr<QDialog> MakeDialog(DialogCode code, TBrevantForm* form) {
  // Codes without a case give null, and ShowDialog then returns false as it does for a rejected
  // dialog.
  switch (code) {
    case dlgRestrict: return std::make_unique<TRestrictForm>(form);
    case dlgAbout: return std::make_unique<TAboutBox>(form);
    case dlgGeneralParams: return std::make_unique<TGeneralParams>(form);
    case dlgTutorial: return std::make_unique<TTutorialBox>(form);
    case dlgPrint: return std::make_unique<TPrintForm>(form);
    case dlgNewImage: return std::make_unique<TNewImage>(form);
    case dlgChannel: return std::make_unique<TChannelForm>(form);
    case dlgGradient: return std::make_unique<TGradientForm>(form);
    case dlgShadow: return std::make_unique<TShadowForm>(form);
    case dlgText: return std::make_unique<TTextForm>(form);
    case dlgConture: return std::make_unique<TContureForm>(form);
    case dlgABrush: return std::make_unique<TABrushForm>(form);
    case dlgNoiseKernel: return std::make_unique<TNoiseKernel>(form);
    case dlgHData: return std::make_unique<THDataForm>(form);
    case dlgApp2: return std::make_unique<TApp2Form>(form);
    case dlgRotate: return std::make_unique<TRotateForm>(form);
    case dlgResize: return std::make_unique<TResizeForm>(form);
    case dlgEnlarge: return std::make_unique<TEnlargeForm>(form);
    case dlgGrayScale: return std::make_unique<TGrayScaleForm>(form);
    case dlgZoom: return std::make_unique<TZoomForm>(form);
    case dlgTile: return std::make_unique<TTileForm>(form);
    case dlgDecrColors: return std::make_unique<TDecrColors>(form);
    case dlgReduceBits: return std::make_unique<TReduceBits>(form);
    case dlgMagicWand: return std::make_unique<TMagicWandForm>(form);
    case dlgUserSave: {
      // The save form is built from the form's current save kind, user image folder, blocks and
      // user lists.
      auto d = std::make_unique<TUserSave>(form, form->UserSaveKind, form->DirectorySpec.ImageUser, form->Blocks(),
                                           form->UserLists);
      // If the file is not written, a missing folder shows msgNoDirectory, and any other result
      // shows the returned text as an error.
      d->OnNotWritten = [form](UserSaveResult result, const QString& text) {
        if (result == UserSaveResult::NoFolder)
          form->ShowMessageBox(msgNoDirectory);
        else
          form->ShowError(text);
      };
      return d;
    }
    // The browse item that opens it leaves its kind in ZPI_browse.
    case dlgZPIbrowser:
      // If the action's data is not a number, toInt yields 0, and that kind is used.
      return std::make_unique<TZPIbrowser>(form, form->ZPI_browse->data().toInt());
    default: return nullptr;
  }
}

}  // namespace

bool TBrevantForm::ShowDialog(DialogCode code) {
  if (!IsDialogCode(code)) return false;
  // When DialogFactory is set it replaces MakeDialog entirely. The code is range-checked first, so
  // the factory never sees a code that IsDialogCode rejects.
  std::unique_ptr<QDialog> dialog = DialogFactory ? DialogFactory(code) : MakeDialog(code, this);
  // A code with no dialog returns false, the same as a cancelled dialog.
  if (!dialog) return false;
  // The unique_ptr deletes the form on every way out, exceptions included.
  return dialog->exec() == QDialog::Accepted;
}

// ---- Defaults of the groups --------------------------------------------------
// Each reset is one row; the rows run in table order from the requested one,
// and onlyThis stops after the first. Fields a row does not name keep their values.

void TBrevantForm::SetDialogDefaults(int code, bool onlyThis) {
  // Rows are listed in reset order, not every code has one. A code missing from this table makes
  // std::find return the end, so nothing is reset. For example, code 20 without onlyThis resets
  // rows 20 through 25.
  static constexpr int kOrder[] = {0, 3, 6, 7, 8, 9, 10, 12, 13, 16, 19, 20, 21, 22, 23, 24, 25};
  const int* start = std::find(std::begin(kOrder), std::end(kOrder), code);
  for (const int* row = start; row != std::end(kOrder); ++row) {
    switch (*row) {
      case 0: RestrictSpec.Epsilon = 0; RestrictSpec.RestrictionMode = 0; break;
      case 3: App2Spec.App2Transparency = 0; break;
      case 6:
        ChannelSpec.Transparency = 0;
        ChannelSpec.Mutation = 0;
        ChannelSpec.PixelVary = 0;
        ChannelSpec.CBlue = ChannelSpec.CGreen = ChannelSpec.CRed = true;
        // DPick and HPick get white and LPick gets black. SplitColor then fills the B, G and R
        // bytes from Color so that both forms of each record agree; 0xFFFFFF gives 255 in each
        // byte.
        for (auto [record, color] : {std::pair{&DPick, 0xFFFFFFu}, {&LPick, 0u}, {&HPick, 0xFFFFFFu}}) {
          record->Color = color;
          SplitColor(*record);
        }
        break;
      case 7: RotateSpec.Interpolation = 0; RotateSpec.Angle = 0.0; break;
      case 8: ResizeSpec.KeepRatio = true; break;
      case 9:
        EnlargeSpec.MarginLeft = EnlargeSpec.MarginRight = EnlargeSpec.MarginTop = EnlargeSpec.MarginBottom = 0;
        EnlargeSpec.Anchor = 4;
        EnlargeSpec.KeepRatio = true;
        EnlargeSpec.ProportionalMargins = false;
        break;
      case 10:
        GrayScaleSpec.AutoMask = false;
        // The three grey weights start out equal, 33 each.
        GrayScaleSpec.WeightBlue = GrayScaleSpec.WeightGreen = GrayScaleSpec.WeightRed = 33;
        GrayScaleSpec.Mode = 1;
        break;
      case 12:
        ShadowSpec.Type = 0;
        ShadowSpec.OffsetX = ShadowSpec.OffsetY = 4;
        ShadowSpec.Blur = false;
        ShadowSpec.BlurKernel = 3;
        ShadowSpec.Color = 0;
        ShadowSpec.Capacity = 100;
        break;
      case 13:
        TextSpec.Rotate = false;
        TextSpec.Angle = 0;
        TextSpec.SuperSample = false;
        TextSpec.Factor = 2;
        TextSpec.Text.clear();
        break;
      case 16: TileSpec.FactorX = TileSpec.FactorY = 2; break;
      case 19: {
        ABrushSpecStru& a = ABrushSpec;
        a.StrokeStyle = a.MoveMode = a.Jitter = a.Loop = a.LineStyle = 0;
        a.Curvature = 1.0;
        a.NewPixel = true;
        a.DrawPrev = false;
        a.Grid = 10;
        a.ClearImage = a.HardMask = false;
        a.ClearMask = true;
        a.FloodTolerance = 15;
        a.MaxFilter = false;
        a.SkipFull = true;
        a.ShowFill = a.RandomSeed = false;
        break;
      }
      case 20: ContourSpec.UseAsClip = true; ContourSpec.Style = 0; ContourSpec.Gray = 33; ContourSpec.Tolerance = 20; break;
      // The gradient row hands its defaults to SetDefaultGradientPalette.
      case 21: SetDefaultGradientPalette(); break;
      case 22: DecrColorsSpec.Count = 256; DecrColorsSpec.UsePalette = false; break;
      case 23: ReduceBitsSpec.Dither = 0; ReduceBitsSpec.Noise = 0; ReduceBitsSpec.Levels = 2; break;
      case 24: MagicWandSpec.MaxFilter = false; MagicWandSpec.Tolerance = 15; MagicWandSpec.Mode = 0; break;
      case 25:
        // Unlike the other rows, the print row first value-initialises the whole record, so every
        // print field not named below is also reset.
        PrintSpec = PrintSpecStru{};
        PrintSpec.Portrait = true;
        PrintSpec.PosterX = PrintSpec.PosterY = 1;
        PrintSpec.Scale = 100;
        break;
      default: break;
    }
    // With onlyThis only the requested row runs; without it, every later row in the table runs as
    // well.
    if (onlyThis) break;
  }
}

void TBrevantForm::SetToolDefaults(int toolIndex, bool onlyThis) {
  // Tools run from toolIndex through 15. A negative toolIndex fails the condition at once and
  // resets nothing, and an index above 15 also resets nothing.
  for (int i = std::max(toolIndex, 0); i <= 15 && toolIndex >= 0; ++i) {
    switch (i) {
      // Whole-record resets such as this restore every field to its in-class default, while the
      // field-by-field rows keep the fields they do not name.
      case 0: DrawSpec = DrawSpecStru{}; break;
      case 1: AdjustSpec = AdjustSpecStru{}; break;
      case 2:
        // The braced list assigns the fields in their declared order.
        ColorsSpec = {0, 0, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FFFF};
        break;
      case 3: ControlSpec = {true, 0, true, true, false, 0}; break;
      case 4: {
        WarpSpecStru& w = WarpSpec;
        w.WarpKind = 0;
        w.WarpStrength.fill(100);
        w.WarpStrengthPreset.fill(1);
        w.WarpAntialias = true;
        w.WarpBackFilled = w.WarpViewRect = false;
        w.WarpBilinear = w.QuadCornerMode = w.FieldEditMode = w.MeshEditMode = 0;
        w.MeshLinear = true;
        break;
      }
      // The braced values are assigned in field order; the last field gets -1.
      case 5: ShiftSpec = {0, false, 0, 1.0f, false, 1, -1}; break;
      case 6:
        FilterASpec = FilterASpecStru{};
        std::fill(std::begin(FilterASpec.Coef), std::end(FilterASpec.Coef), 1);
        // Only the one coefficient at index 4 differs from the fill of ones.
        FilterASpec.Coef[4] = 9;
        FilterASpec.Divisor = 17;
        break;
      case 7: RtchSpec = {6, false, true, false, false, false}; break;
      case 8: FilterBSpec = {0, 3, 3, 1, 1, 1, 0}; break;
      case 9:
        ConvSpec = ConvSpecStru{};
        std::fill(std::begin(ConvSpec.Kernel), std::end(ConvSpec.Kernel), 3);
        // 147 is 3 × 49, which is the sum of the kernel when it holds 49 entries of 3.
        ConvSpec.Divisor = 147;
        ConvSpec.AnchorX = ConvSpec.AnchorY = 3;
        break;
      case 10:
        TwistSpec = TwistSpecStru{};
        // Seven threes, not one third: stored matrices compare against it.
        for (int c = 0; c < 3; ++c) TwistSpec.TwistMatrix[0][c] = 0.3333333;
        // Apart from the first row and these three ones, the matrix keeps the zeros of the
        // value-initialised record.
        TwistSpec.TwistMatrix[1][1] = TwistSpec.TwistMatrix[2][2] = TwistSpec.TwistMatrix[3][3] = 1.0;
        break;
      case 11:
        HistoSpec = HistoSpecStru{};
        HistoSpec.HistoShowRed = HistoSpec.HistoShowGreen = HistoSpec.HistoShowBlue = HistoSpec.HistoShowLuminance = true;
        break;
      case 12: {
        NoiseSpecStru& n = NoiseSpec;
        n = NoiseSpecStru{};
        // The chained assignment sets all five noise fields to 1.
        n.NoiseStep = n.NoiseRange = n.NoiseIterations = n.NoiseOctaves = n.NoiseScale = 1;
        n.UniformLow = -255;
        n.UniformHigh = 255;
        n.GaussStDev = 255;
        n.NoiseNormalize = true;
        break;
      }
      case 13: {
        OrnaSpecStru& o = OrnaSpec;
        o = OrnaSpecStru{};
        o.NormalDraw = o.LengthDecr = o.SizeDecr = o.CapacityDecr = o.CentreSym = true;
        o.AutoCell = true;
        o.CellX = o.CellY = 100;
        o.TreeAngle = 30;
        o.Depth = 2;
        o.RosetteAngle = 45;
        break;
      }
      case 14: {
        APaintSpecStru& a = APaintSpec;
        a = APaintSpecStru{};
        a.SelCell = 4;
        a.Gap = 10;
        a.Jitter = 10;
        // The cells take the colour and brush as they are now.
        Cells.CellEnabled.fill(1);
        // The cells copy FPick and BrushSpec at call time, so a later SetBrushDefaults does not
        // change them. To fill the cells with brush defaults, call SetBrushDefaults first.
        Cells.CellColor.fill(FPick.Color);
        Cells.CellBrush.fill(BrushSpec);
        // Resetting the cell buffer discards whatever it held.
        Cells.CellBuffer = CellBufferStru{};
        a.RotateAngle = 10;
        a.TwirlRadius = 20;
        a.TwirlAngle = 30;
        a.BlobRadius = 20;
        a.BlobStrength = 50;
        a.ExplodeRadius = 20;
        a.ExplodeStrength = 20;
        break;
      }
      case 15: {
        VectSpecStru& v = VectSpec;
        // All pens start in the foreground colour and all brushes in the background colour; both
        // are read from the picks, which this reset does not change.
        const TColor f = FPick.Color, b = BPick.Color;
        v = VectSpecStru{};
        v.LinePenColor = v.PolyPenColor = v.BoxPenColor = v.EllipsePenColor = v.RulerPenColor = v.TextPenColor = f;
        v.LineBrushColor = v.BoxBrushColor = v.EllipseBrushColor = v.TextBrushColor = b;
        v.LinePenWidth = v.PolyPenWidth = v.BoxPenWidth = v.EllipsePenWidth = v.RulerPenWidth = v.TextPenWidth = 1;
        v.LineBrushStyle = v.BoxBrushStyle = v.EllipseBrushStyle = v.TextBrushStyle = 1;
        v.RulerScale = 1;
        v.RulerDigits = 2;
        v.RulerPrecision = 15;
        break;
      }
      default: break;
    }
    if (onlyThis) break;
  }
}

void TBrevantForm::SetBrushDefaults() {
  // Brush defaults are assigned field by field, so any brush field not named here keeps its
  // current value.
  BrushSpecStru& b = BrushSpec;
  b.Capacity = One;
  b.Size = 10;
  b.Style = 1;
  b.Circle = true;
  b.FallFact = 0;
  b.Random = 0;
  b.Invert = false;
  b.InvertBias = 32;
  b.Solid = false;
  b.VaryIntensity = 0;
  b.Jitter = 3;
  b.Loop = 1;
  b.SFade = 1;
  b.SFadeType = 0;
  b.CFade = 0;
  b.CFadeType = 0;
  b.Connect = true;
  b.Sizevary = 0.0f;
  b.Capvary = 0.0f;
  b.Colorvary = 0;
  b.Step = 2;
  b.DensityStep = 1;
  b.Bkernel = 3;
  b.ROItol = 0;
  b.Blur = false;
  b.Bump = false;
  b.Scratch = 0;
  b.ScrNumber = 10;
  b.ScrThick = 1;

  // The bump record is reset here alongside the brush; any of its fields not named keep their
  // values.
  BumpSpec.Scale = 1.0f;
  BumpSpec.Rough = 0;
  BumpSpec.Level = 0;
  BumpSpec.X_offset = 1;
  BumpSpec.Y_offset = -1;

  // Only the type fields named below are reset.
  BrushTypesSpecStru& t = BrushTypesSpec;
  t.Br1_FallFact = 100;
  t.Br1_ArithType = 0;
  t.Br1_Multiply = 1;
  t.Br3_Thickness = 1; t.Br3_PointNumber = 5; t.Br3_VaryIntensity = 0; t.Br3_AutoPoints = true; t.Br3_Density = 80;
  t.Br4_Thickness = 1; t.Br4_PointNumber = 5; t.Br4_VaryIntensity = 0; t.Br4_AutoPoints = true;
  t.Br5_Thickness = 1; t.Br5_PointNumber = 5; t.Br5_VaryIntensity = 0; t.Br5_AutoPoints = true;
  t.Br6_Thickness = 1; t.Br6_VaryIntensity = 0; t.Br6_FallFact = 0; t.Br6_Spacing = 1; t.Br6_VaryType = 1;
  t.Br7_Thickness = 1; t.Br7_PointNumber = 5; t.Br7_VaryIntensity = 0; t.Br7_AutoPoints = true;
}
