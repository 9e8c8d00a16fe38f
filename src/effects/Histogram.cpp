// The histogram action: the tone curves, the library tables it maps and
// equalises by, its prepare and apply, and the counts behind the chart.
#include "effects/Histogram.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "effects/RowPass.h"
#include "shell/SDIMain.h"

// The curves' table values, one below what exact arithmetic gives at some
// levels ("Low +" 255 -> 254), come from double constants whose products and
// sums are formed in 80-bit extended precision before the truncation.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the tone curves need the 80-bit extended long double");

namespace {

using L = long double;

// Truncation toward zero of an extended value, held to the levels.
int32_t Level(L v) { return std::clamp<int32_t>(int32_t(std::trunc(v)), 0, 255); }

// The seven fixed curves, 3..9, computed once.
const std::array<histo::Curve, 7>& FixedCurves() {
  static const std::array<histo::Curve, 7> curves = [] {
    // 1/255, 128/16129, 1/127 and 255/16129 as double constants.
    const L k255 = L(1.0 / 255), k128 = L(0.007936015872031745), k127 = L(0.007874015748031496),
            kStretch = L(0.01581003162006324);
    std::array<histo::Curve, 7> c{};
    for (int n = 0; n < 256; ++n) {
      const L i = n;
      const size_t k = size_t(n);
      c[0][k] = Level(i * i * k255);
      c[1][k] = Level((i * i - 510 * i) * -k255);
      // 256 ln(i + 1) / ln 256 is 32 log2(i + 1): exact at the powers of two.
      c[2][k] = std::max(0, int32_t(std::ceil(32 * std::log2(i + 1))) - 1);
      if (n < 128) {
        const L q = i * i - 254 * i;
        c[3][k] = Level(q * -k128);
        c[4][k] = Level(i * i * k127);
        c[5][k] = Level(q * -kStretch);
        c[6][k] = Level(q * kStretch + 255);
      } else {
        const L q = (i - 1) * (i - 1) - (254 * i - 254);
        c[3][k] = Level(q * k127 + 255);
        c[4][k] = Level(((i - 128) * (i - 128) - (254 * i - 32512)) * -k127 + 128);
        c[5][k] = Level(q * -kStretch);
        c[6][k] = Level(q * kStretch + 255);
      }
    }
    return c;
  }();
  return curves;
}

}  // namespace

histo::Curve histo::ToneCurve(int transform, int groupInterval) {
  if (transform >= kEqualizations && transform < kGroupColors) return FixedCurves()[size_t(transform - kEqualizations)];
  Curve c{};
  for (int i = 0; i < 256; ++i) c[size_t(i)] = i;
  // Every run of n levels takes its first level; an interval of 0 (which
  // the box allows) or 1 has no runs to speak of.
  if (transform == kGroupColors && groupInterval > 1)
    for (int i = 0; i < 256; ++i) c[size_t(i)] = i - i % groupInterval;
  return c;
}

HistoLutsStru::HistoLutsStru() {
  for (size_t t = 0; t < 4; ++t) {
    for (int k = 0; k < kKeys; ++k) Keys[t][size_t(k)] = k;
    Luts[t].num = kKeys;
    Luts[t].key = Keys[t].data();
    Luts[t].value = Values[t].data();
    Luts[t].factor = t == 3 ? Factors.data() : nullptr;
    Luts[t].interpolateType = 0;
  }
}

// ---- The tables ---------------------------------------------------------------

void TBrevantForm::AllocHistogramLuts() {
  HistoLuts = std::make_unique<HistoLutsStru>();
  if (HasImage()) RefreshHistogramChart();
}

void TBrevantForm::FreeHistogramLuts() { HistoLuts.reset(); }

void TBrevantForm::BuildHistogramLut(int transform) {
  if (!HistoLuts) return;
  HistoLutsStru& h = *HistoLuts;
  IplLUT* const t3 = &h.Luts[3];
  auto curve = [&](const histo::Curve& c) {
    std::copy(c.begin(), c.end(), h.Values[3].begin());
    h.Factors.fill(1);
    h.Channels = {t3, t3, t3};
  };
  if (transform == histo::kUserTable) {
    // The table may come from anywhere (a file, the curve editor): only
    // levels reach the image.
    histo::Curve c;
    for (size_t i = 0; i < 256; ++i) c[i] = std::clamp<int32_t>(LutTableBlock[i], 0, 255);
    curve(c);
  } else if (transform == 0) {
    h.Channels = {t3, t3, t3};
  } else if (transform == 1) {
    h.Channels = {&h.Luts[2], &h.Luts[1], &h.Luts[0]};
  } else if (transform == 2) {
    for (size_t i = 0; i < 256; ++i)
      h.Values[3][i] = int(((int64_t(h.Values[0][i]) + h.Values[1][i]) + h.Values[2][i]) / 3);
    h.Channels = {t3, t3, t3};
  } else if (transform >= histo::kEqualizations && transform < histo::kTransformCount) {
    curve(histo::ToneCurve(transform, h.GroupInterval));
  } else {
    return;
  }
  HistoSpec.HistoTransform = transform;
}

namespace {

// Table 3 from the channels' counts in tables 0..2, and the chart drawn.
void ShowHistogramCounts(TBrevantForm& f) {
  HistoLutsStru& h = *f.HistoLuts;
  for (size_t i = 0; i < 256; ++i) {
    const auto [lo, hi] = std::minmax({h.Values[0][i], h.Values[1][i], h.Values[2][i]});
    h.Values[3][i] = int((int64_t(lo) + hi) / 2);
  }
  if (f.HistogramChartShow) f.HistogramChartShow();
}

}  // namespace

void TBrevantForm::RefreshHistogramChart() {
  if (!HasImage() || !HistoLuts || !CurrentDoc.BackupIpl) return;
  HistoLutsStru& h = *HistoLuts;
  h.Channels = {&h.Luts[2], &h.Luts[1], &h.Luts[0]};
  iplComputeHisto(CurrentDoc.BackupIpl, h.Channels.data());
  ShowHistogramCounts(*this);
}

// ---- Prepare and apply ----------------------------------------------------------

void TBrevantForm::PrepareHistogram() {
  PrepareAction();
  WorkColor = FPick;
  BrushPixelProc = &TBrevantForm::RoiResultPixel;
  if (HistoSpec.HistoUserMode) {
    // The user's table in force is LutTableBlock: what the curve editor's OK
    // left there, or the selected file, which is read anew at every
    // prepare. With no file selected (the editor's OK unselects it, an index
    // may lie beyond a list that has shrunk) the table stands as it is.
    const int kind = UserKindIndex(ufLut);
    const int index = HistoSpec.HistoUserIndex;
    if (kind >= 0 && index >= 0 && index < UserLists[size_t(kind)].size())
      LoadUserFile(UserLists[size_t(kind)][index], ".LUT", true, Blocks());
    BuildHistogramLut(histo::kUserTable);
  } else {
    BuildHistogramLut(HistoSpec.HistoPresetIndex);
  }
  if (HistoLuts && std::all_of(HistoLuts->Channels.begin(), HistoLuts->Channels.end(), [](IplLUT* l) { return l; }))
    UseRegionEffect(&TBrevantForm::HistogramInRoi, true, false);
  else
    WorkMemoryShort = true;  // nothing to map by: the apply frame changes nothing
}

bool TBrevantForm::HistogramTablesInto(const IplImage* src, IplImage* dst) {
  IplStatus s = IplStatus::BadArg;
  bool equalized = false;
  if (HistoLuts && std::all_of(HistoLuts->Channels.begin(), HistoLuts->Channels.end(), [](IplLUT* l) { return l; })) {
    if (HistoSpec.HistoTransform >= histo::kEqualizations) {
      s = iplContrastStretch(src, dst, HistoLuts->Channels.data());
    } else {
      s = iplHistoEqualize(src, dst, HistoLuts->Channels.data());
      equalized = true;
    }
  }
  // Tables never built (the tool form missing) change nothing.
  if (s != IplStatus::Ok) iplCopy(src, dst);
  return equalized;
}

void TBrevantForm::ApplyHistogramLut(IplImage* src, IplImage* dst) {
  if (HistogramTablesInto(src, dst)) BuildHistogramLut(HistoSpec.HistoTransform);
}

void TBrevantForm::HistogramInRoi(int, int, int, int) {
  if (RegionImage) ApplyHistogramLut(CurrentDoc.BackupIpl, RegionImage);
}

void TBrevantForm::ApplyHistogramWhole() { ApplyHistogramLut(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl); }

void TBrevantForm::ApplyHistogramIntoBoth() {
  // Every band maps by the same tables; the transform is built again once,
  // after the last band, as ApplyHistogramLut does after its one pass. The
  // chart's counts of the result are taken band by band while each band is
  // in cache, into counts of their own: an equalisation maps every band by
  // the counts the tables hold.
  std::atomic<bool> equalized{false}, counted{true};
  std::array<std::array<int64_t, 256>, 3> total{};  // blue, green, red
  std::mutex adding;
  rowpass::IntoBothPlanesAfterSnapshot(
      *this, kHistogramBandRows,
      [&](const IplImage* src, IplImage* dst) {
        if (HistogramTablesInto(src, dst)) equalized = true;
      },
      [&](const IplImage* band) {
        if (!HistoLuts) return;
        std::array<std::array<int, 256>, 3> n;
        std::array<IplLUT, 3> luts;
        std::array<IplLUT*, 3> into;
        for (size_t c = 0; c < 3; ++c) {
          luts[c] = HistoLuts->Luts[0];  // one bin per level
          luts[c].value = n[c].data();
          into[c] = &luts[c];
        }
        if (band->nChannels != 3 || iplComputeHisto(band, into.data()) != IplStatus::Ok) {
          counted = false;
          return;
        }
        const std::lock_guard<std::mutex> lock(adding);
        for (size_t c = 0; c < 3; ++c)
          for (size_t i = 0; i < 256; ++i) total[c][i] += n[c][i];
      });
  if (equalized) BuildHistogramLut(HistoSpec.HistoTransform);
  if (!HistoLuts || !counted) return;
  // As RefreshHistogramChart leaves them.
  HistoLutsStru& h = *HistoLuts;
  h.Channels = {&h.Luts[2], &h.Luts[1], &h.Luts[0]};
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < 256; ++i) h.Values[2 - c][i] = int(std::min<int64_t>(total[c][i], INT32_MAX));
  h.ChartCounted = true;
  ShowHistogramCounts(*this);
}

void TBrevantForm::HistoApplyClick() {
  // A selection's apply leaves the chart as it was; the sweep into both
  // planes counts the chart's histograms as it goes.
  if (HistoLuts) HistoLuts->ChartCounted = false;
  if (ApplyWorkBuffer(&TBrevantForm::PrepareHistogram, &TBrevantForm::ApplyHistogramWhole,
                      &TBrevantForm::ApplyHistogramIntoBoth) &&
      !(HistoLuts && HistoLuts->ChartCounted))
    RefreshHistogramChart();
}
