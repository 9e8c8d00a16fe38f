// The histogram action: its tone curves against the values they are known
// by, the equalisations against a reference, the chart following the
// picture, the user's lookup tables read anew at every apply, the tool form
// and the road from the action list.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cmath>

#include "PixelActionFixture.h"
#include "effects/Histogram.h"
#include "forms/HistoForm.h"
#include "forms/LUTForm.h"
#include "forms/UserSaveForm.h"
#include "platform/view/PageView.h"

namespace {

class HistogramTest : public FilterActionTest {
protected:
  void SetUp() override {
    FilterActionTest::SetUp();
    form->EngineSpec.CurrentAction = amHisto;
  }

  // Table 3 after building a transform.
  histo::Curve Built(int transform, int interval = histo::kGroupIntervalStart) {
    if (!form->HistoLuts) form->AllocHistogramLuts();
    form->HistoLuts->GroupInterval = interval;
    form->BuildHistogramLut(transform);
    histo::Curve c;
    std::copy(form->HistoLuts->Values[3].begin(), form->HistoLuts->Values[3].end(), c.begin());
    return c;
  }

  // A w x h picture of the page from fn(x, memory row, channel).
  template <class Fn>
  Img Picture(int w, int h, Fn fn) {
    ReusePage(w, h);
    const Img s = Computed(w, h, fn);
    Put(s);
    return s;
  }

  // The counts of each channel of a picture: [channel][level].
  static std::array<std::array<int, 256>, 3> Counts(const Img& s) {
    std::array<std::array<int, 256>, 3> n{};
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        for (int c = 0; c < 3; ++c) ++n[size_t(c)][size_t(s.At(x, y, c))];
    return n;
  }

  // The chart's tables hold the picture's counts: red in 0, green in 1, blue
  // in 2, and table 3 the middle of the largest and smallest.
  void ExpectChartOf(const Img& s) {
    ASSERT_NE(form->HistoLuts, nullptr);
    const auto n = Counts(s);
    const HistoLutsStru& h = *form->HistoLuts;
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(h.Values[0][size_t(i)], n[2][size_t(i)]) << "red, level " << i;
      ASSERT_EQ(h.Values[1][size_t(i)], n[1][size_t(i)]) << "green, level " << i;
      ASSERT_EQ(h.Values[2][size_t(i)], n[0][size_t(i)]) << "blue, level " << i;
      const auto [lo, hi] = std::minmax({n[0][size_t(i)], n[1][size_t(i)], n[2][size_t(i)]});
      ASSERT_EQ(h.Values[3][size_t(i)], (lo + hi) / 2) << "luminance, level " << i;
    }
  }

  // The equalisation of one channel by its own counts, as defined.
  static std::array<int, 256> Equalized(const std::array<int, 256>& n) {
    std::array<int, 256> out{};
    int64_t total = 0, first = -1;
    std::array<int64_t, 256> cdf{};
    for (int i = 0; i < 256; ++i) {
      total += n[size_t(i)];
      cdf[size_t(i)] = total;
      if (first < 0 && total > 0) first = total;
    }
    for (int i = 0; i < 256; ++i) {
      if (total == first) {
        out[size_t(i)] = i;
        continue;
      }
      const double share = 255.0 * double(std::max<int64_t>(cdf[size_t(i)] - first, 0)) / double(total - first);
      out[size_t(i)] = int(std::lround(share));  // halves up
    }
    return out;
  }

  QString UserFolder() {
    const QString folder = Path("userdef");
    QDir().mkpath(folder);
    form->DirectorySpec.ImageUser = folder;
    return folder;
  }

  // A .LUT file of raw entries (no checks on the way out), and the lists
  // scanned.
  void WriteLut(const QString& folder, const QString& name, const std::array<int32_t, 256>& values) {
    QFile f(folder + "/" + name + ".LUT");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes = QByteArray("table " + name.toLatin1()).leftJustified(kDescriptionBytes, ' ');
    for (int32_t v : values)
      for (int b = 0; b < 4; ++b) bytes.append(char((uint32_t(v) >> (8 * b)) & 255));
    f.write(bytes);
    f.close();
    form->UserLists = ScanUserFiles(folder);
  }
};

// Every value the curves are known by, and "Logarithm" at each power of
// two: 32 k - 1 at level 2^k - 1.
TEST_F(HistogramTest, TheCurvesGiveTheirSampleValues) {
  struct Sample {
    int transform, level, value;
  } const samples[] = {
      {3, 64, 16},   {3, 128, 64},  {3, 255, 254},                                    // Low +
      {4, 64, 111},  {4, 128, 191}, {4, 255, 254},                                    // High +
      {5, 0, 0},     {5, 1, 31},    {5, 64, 192},  {5, 255, 255},                     // Logarithm
      {6, 64, 96},   {6, 127, 128}, {6, 191, 159}, {6, 255, 255},                     // Low+ High-
      {7, 64, 32},   {7, 127, 126}, {7, 128, 128}, {7, 191, 222}, {7, 255, 254},      // Low- High+
      {8, 64, 192},  {8, 127, 254}, {8, 128, 254}, {8, 191, 192}, {8, 255, 0},        // Stretch middle
      {9, 0, 255},   {9, 64, 62},   {9, 127, 0},   {9, 191, 62},  {9, 255, 255},      // Stretch lo/hi
  };
  for (const Sample& s : samples) {
    EXPECT_EQ(Built(s.transform)[size_t(s.level)], s.value) << histo::kTransforms[s.transform] << " at " << s.level;
    EXPECT_EQ(form->HistoSpec.HistoTransform, s.transform);
  }
  const histo::Curve log = Built(5);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(log[size_t((1 << k) - 1)], 32 * k - 1) << "level " << (1 << k) - 1;
  const histo::Curve low = Built(3);
  EXPECT_EQ(*std::max_element(low.begin(), low.end()), 254) << "\"Low +\" never reaches 255";
  // Each curve's factors are 1 and all three channels look it up.
  for (int f : form->HistoLuts->Factors) ASSERT_EQ(f, 1);
  for (IplLUT* l : form->HistoLuts->Channels) EXPECT_EQ(l, &form->HistoLuts->Luts[3]);
}

// Every run of n levels takes its first level; an interval of 0 (which the
// box allows) or 1 leaves the levels as they are.
TEST_F(HistogramTest, GroupColorsTakesTheFirstLevelOfEachRun) {
  struct Case {
    int interval;
    std::vector<std::pair<int, int>> maps;
  } const cases[] = {
      {0, {{0, 0}, {1, 1}, {254, 254}, {255, 255}}},
      {1, {{0, 0}, {1, 1}, {254, 254}, {255, 255}}},
      {2, {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {254, 254}, {255, 254}}},
      {5, {{4, 0}, {5, 5}, {9, 5}, {254, 250}, {255, 255}}},
      {128, {{127, 0}, {128, 128}, {255, 128}}},
  };
  for (const Case& c : cases) {
    const histo::Curve v = Built(histo::kGroupColors, c.interval);
    for (const auto& [from, to] : c.maps) EXPECT_EQ(v[size_t(from)], to) << "interval " << c.interval << ", level " << from;
  }
}

// The user's table reaches the image as levels only: entries beyond them,
// which a file written elsewhere may hold, are held to 0..255.
TEST_F(HistogramTest, TheUserTableIsHeldToTheLevels) {
  for (int i = 0; i < 256; ++i) form->LutTableBlock[size_t(i)] = 255 - i;
  form->LutTableBlock[10] = 300;
  form->LutTableBlock[20] = -5;
  const histo::Curve v = Built(histo::kUserTable);
  EXPECT_EQ(v[10], 255);
  EXPECT_EQ(v[20], 0);
  EXPECT_EQ(v[30], 225);
  EXPECT_EQ(form->HistoSpec.HistoTransform, histo::kUserTable);
}

// The equalisations map each channel by the histograms of the last chart
// refresh: "Eq. channels" each by its own, "Eq. luminance" all by the
// middle of the largest and smallest counts, "Eq. average" by their mean.
// Three equal channels stay equal. The picture spans several of the bands
// the whole-image apply maps by.
TEST_F(HistogramTest, TheEqualisationsMapByTheRightHistograms) {
  const Img source = Picture(23, 97, [](int x, int y, int c) {
    const int v = int(PlaceHash(x, y, 0, 9) % 97);
    return c == 0 ? v + 20 : c == 1 ? (v * v) % 200 : 250 - v;
  });
  const auto n = Counts(source);
  std::array<int, 256> lum{}, avg{};
  for (size_t i = 0; i < 256; ++i) {
    const auto [lo, hi] = std::minmax({n[0][i], n[1][i], n[2][i]});
    lum[i] = (lo + hi) / 2;
    avg[i] = (n[0][i] + n[1][i] + n[2][i]) / 3;
  }
  const std::array<std::array<int, 256>, 3> byChannel = {Equalized(n[0]), Equalized(n[1]), Equalized(n[2])};
  const std::array<int, 256> byLum = Equalized(lum), byAvg = Equalized(avg);
  for (int transform = 0; transform < histo::kEqualizations; ++transform) {
    SCOPED_TRACE(histo::kTransforms[transform]);
    Put(source);
    form->AllocHistogramLuts();
    form->HistoSpec.HistoUserMode = false;
    form->HistoSpec.HistoPresetIndex = transform;
    form->HistoApplyClick();
    const Img want = Computed(source.w, source.h, [&](int x, int y, int c) {
      const int v = source.At(x, y, c);
      return transform == 1 ? byChannel[size_t(c)][size_t(v)] : transform == 0 ? byLum[size_t(v)] : byAvg[size_t(v)];
    });
    EXPECT_EQ(Differences(Image(), want), "");
  }

  const Img grey = Picture(19, 11, [](int x, int y, int) { return int(PlaceHash(x, y, 0, 4) % 180) + 30; });
  form->AllocHistogramLuts();
  form->HistoSpec.HistoPresetIndex = 1;
  form->HistoApplyClick();
  EXPECT_NE(Differences(Image(), grey), "");
  EXPECT_EQ(FirstWrongByte(19, 11, [&](int x, int r, int) { return int(Now(x, r)[0]); }), "")
      << "the three channels stay equal";
}

// The apply into both planes in one sweep leaves what the pass into the
// backup and the copy leave: the same picture and backup, the same undo
// snapshot (the ring's raw entry filled band by band where one is reused,
// else taken whole; compressed ones taken first) and the chart counted on
// the way as a count of the result gives it. Bands of 32 rows: 97 rows
// make four, the last short.
TEST_F(HistogramTest, TheSweepIntoBothPlanesLeavesThePlainApplysPlanesSnapshotAndChart) {
  struct Case {
    int w, h, transform, bufferType, primed;
  } const cases[] = {
      {1, 1, 5, 0, 2},    {23, 97, 5, 0, 2},  {23, 97, 1, 0, 2}, {37, 70, 2, 0, 2},
      {101, 65, 10, 0, 2}, {23, 97, 0, 0, 2}, {23, 97, 5, 0, 0},  // the ring's first entry
      {23, 97, 1, 1, 2},                                          // compressed snapshots
  };
  struct After {
    Img image, backup, undone;
    std::array<std::array<int, 256>, 4> values;
    std::array<ptrdiff_t, 3> channels;  // which tables
    int undoCount;
  };
  auto same = [](const Img& a, const Img& b) { return a.w == b.w && a.h == b.h && a.v == b.v; };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << ", " << histo::kTransforms[k.transform]
                                    << ", buffer type " << k.bufferType << ", " << k.primed << " snapshots before");
    const Img source = Picture(k.w, k.h, [](int x, int y, int c) { return int(PlaceHash(x, y, c, 3) % 256); });
    auto apply = [&](bool sweep) {
      Put(source);
      form->UndoSpec.MaxBuff = 2;
      form->UndoSpec.BufferType = k.bufferType;
      form->InitUndo();
      for (int i = 0; i < k.primed; ++i) form->SaveUndo();
      form->AllocHistogramLuts();
      form->HistoSpec.HistoUserMode = false;
      form->HistoSpec.HistoPresetIndex = k.transform;
      if (sweep)
        form->HistoApplyClick();
      else if (form->ApplyWorkBuffer(&TBrevantForm::PrepareHistogram, &TBrevantForm::ApplyHistogramWhole))
        form->RefreshHistogramChart();
      const HistoLutsStru& h = *form->HistoLuts;
      After a{FromPlane(Image()), FromPlane(Backup()), {}, h.Values, {}, UndoCount()};
      for (size_t c = 0; c < 3; ++c) a.channels[c] = h.Channels[c] - h.Luts.data();
      form->Undo();
      a.undone = FromPlane(Image());
      return a;
    };
    const After plain = apply(false), swept = apply(true);
    if (k.w > 1) {
      ASSERT_FALSE(same(plain.image, source)) << "the transform changes the picture";
    }
    EXPECT_TRUE(same(swept.image, plain.image));
    EXPECT_TRUE(same(swept.backup, plain.backup));
    EXPECT_TRUE(same(swept.undone, source)) << "the snapshot holds the picture before";
    EXPECT_TRUE(same(plain.undone, source));
    EXPECT_EQ(swept.undoCount, plain.undoCount);
    EXPECT_EQ(swept.channels, plain.channels);
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(swept.values[t], plain.values[t]) << "table " << t;
  }
}

// Under the brush every dab maps its rectangle by the same tables, the
// equalisations by the counts of the last refresh, which no dab changes:
// where the stroke covered a pixel fully it holds the whole-image result.
TEST_F(HistogramTest, AStrokeEqualsTheWholeImageResultWhereItCovers) {
  for (const int transform : {1, 5}) {
    SCOPED_TRACE(histo::kTransforms[transform]);
    const Img source = Picture(41, 30, [](int x, int y, int c) { return int(PlaceHash(x, y, c, 5) % 160); });
    form->AllocHistogramLuts();
    form->HistoSpec.HistoPresetIndex = transform;
    form->HistoApplyClick();
    const Img whole = FromPlane(Image());
    Put(source);
    form->RefreshHistogramChart();
    ExpectStrokeLeaves(amHisto, &TBrevantForm::PrepareHistogram, whole, source);
  }
}

// Through a mask that lets everything through, the histogram gives the
// whole-image result, as one undo step.
TEST_F(HistogramTest, TheMaskApplyGivesTheWholeImageResult) {
  const Img source = Picture(21, 13, [](int x, int y, int c) { return int(PlaceHash(x, y, c, 8) % 200); });
  form->AllocHistogramLuts();
  form->HistoSpec.HistoPresetIndex = 4;  // "High +"
  form->HistoApplyClick();
  const Img whole = FromPlane(Image());
  ASSERT_NE(Differences(Image(), source), "");
  Put(source);
  DocumentStru& doc = *form->CurDoc;
  form->CurrentDoc.MaskBmp->Fill(255);
  doc.WorkY1 = 0, doc.WorkY2 = doc.Height, doc.WorkX1 = 0, doc.WorkX2 = doc.Width;  // as strokes leave it
  form->PanelState.ApplyAllowed = true;
  const int undo = UndoCount();
  form->AppContureClick(17);
  EXPECT_EQ(Differences(Image(), whole), "");
  EXPECT_EQ(UndoCount(), undo + 1);
}

// Without its tables (its tool form could not make them) the histogram
// changes nothing, whichever apply asks for it, and says so.
TEST_F(HistogramTest, WithoutItsTablesTheApplyChangesNothing) {
  form->HistoSpec.HistoUserMode = false;
  form->HistoSpec.HistoPresetIndex = 3;  // "Low +"
  form->FreeHistogramLuts();
  ExpectEveryApplyRefused(amHisto, &TBrevantForm::HistoApplyClick);
}

// In user mode every prepare reads the selected file again: a table changed
// on disk takes effect at the next apply. A remembered entry beyond a
// shorter list reads no file: the table in force applies.
TEST_F(HistogramTest, TheUserTableIsReadAnewAtEveryApply) {
  const QString folder = UserFolder();
  std::array<int32_t, 256> invert{}, clamp{};
  for (int i = 0; i < 256; ++i) {
    invert[size_t(i)] = 255 - i;
    clamp[size_t(i)] = i < 100 ? -5 : 300;
  }
  WriteLut(folder, "a", invert);
  form->AllocHistogramLuts();
  form->HistoSpec.HistoUserMode = true;
  form->HistoSpec.HistoUserIndex = 0;
  const Img source = Picture(16, 16, [](int x, int y, int) { return x * 16 + y; });
  form->HistoApplyClick();
  EXPECT_EQ(Differences(Image(), Computed(16, 16, [&](int x, int y, int c) { return 255 - source.At(x, y, c); })), "");

  WriteLut(folder, "a", clamp);
  Put(source);
  form->HistoApplyClick();
  EXPECT_EQ(Differences(Image(), Computed(16, 16, [&](int x, int y, int c) { return source.At(x, y, c) < 100 ? 0 : 255; })),
            "");

  WriteLut(folder, "a", invert);
  Put(source);
  form->HistoSpec.HistoUserIndex = 3;
  form->HistoSpec.HistoTransform = 5;
  form->HistoApplyClick();
  EXPECT_EQ(form->HistoSpec.HistoTransform, histo::kUserTable);
  EXPECT_EQ(Differences(Image(), Computed(16, 16, [&](int x, int y, int c) { return source.At(x, y, c) < 100 ? 0 : 255; })),
            "");
}

// ---- The tool form, its chart and the main window's refreshes ----------------------

class HistoGuiTest : public HistogramTest {
protected:
  void SetUp() override {
    HistogramTest::SetUp();
    form->resize(900, 700);
    form->show();
    form->CloseAllPages();
  }
  TMenuHisto* Tool() { return qobject_cast<TMenuHisto*>(form->PanelState.ToolForm); }
  // The chart's points of series k.
  std::vector<int> SeriesValues(int k) {
    std::vector<int> v;
    for (const QPointF& p : Tool()->HistoForm->Series[size_t(k)]->points()) v.push_back(int(p.y()));
    return v;
  }
};

// "12. Histogram" brings its form with the chart of the picture; the chart
// follows a whole-image apply, a stroke, an undo and a page change.
TEST_F(HistoGuiTest, TheChartFollowsThePicture) {
  const Img first = Picture(30, 20, [](int x, int y, int c) { return (x * 7 + y * 3 + c * 50) % 256; });
  ClickAction(11);
  ASSERT_NE(Tool(), nullptr);
  EXPECT_TRUE(Tool()->HistoForm->isVisible());
  ExpectChartOf(first);
  const auto n = Counts(first);
  const std::vector<int> red(n[2].begin(), n[2].end());
  EXPECT_EQ(SeriesValues(0), red);

  QListWidget* list = Tool()->Histo_LB1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());  // "Low +"
  QTest::mouseClick(form->AppImage, Qt::LeftButton);
  const Img applied = FromPlane(Image());
  ASSERT_NE(Differences(Image(), first), "");
  ExpectChartOf(applied);

  form->BrushSpec = RoundBrush(7);
  DragOnPage({5, 10}, {25, 10});
  const Img stroked = FromPlane(Image());
  ASSERT_NE(Differences(Image(), applied), "");
  ExpectChartOf(stroked);

  form->SettingsClick(11);  // undo
  EXPECT_EQ(Differences(Image(), applied), "");
  ExpectChartOf(applied);

  const int firstPage = form->PaintBook->currentIndex();
  NewBlank(8, 8);
  ExpectChartOf(FromPlane(Image()));  // a new page is a page change
  form->PaintBook->setCurrentIndex(firstPage);
  ExpectChartOf(applied);
}

// Unticking "R" hides the red curve and is remembered for the next form;
// the grouping interval starts at 2 with every form and reaches the curve.
TEST_F(HistoGuiTest, TheCheckBoxesAndTheIntervalReachTheChartAndTheTables) {
  Picture(10, 10, [](int x, int, int) { return x * 20; });
  ClickAction(11);
  ASSERT_NE(Tool(), nullptr);
  EXPECT_TRUE(Tool()->Histo_chk1->isChecked());
  QTest::mouseClick(Tool()->Histo_chk1, Qt::LeftButton);
  EXPECT_FALSE(Tool()->HistoForm->Series[0]->isVisible());
  EXPECT_TRUE(Tool()->HistoForm->Series[1]->isVisible());
  EXPECT_FALSE(form->HistoSpec.HistoShowRed);
  EXPECT_EQ(Tool()->Histo_ed1->value(), 2);
  Tool()->Histo_ed1->setValue(4);
  form->BuildHistogramLut(histo::kGroupColors);
  EXPECT_EQ(form->HistoLuts->Values[3][7], 4);

  ClickAction(0);
  EXPECT_EQ(form->HistoLuts, nullptr) << "the tables go with their form";
  ClickAction(11);
  EXPECT_FALSE(Tool()->Histo_chk1->isChecked());
  EXPECT_FALSE(Tool()->HistoForm->Series[0]->isVisible());
  EXPECT_EQ(Tool()->Histo_ed1->value(), 2);
}

// A double-click on "User defined" puts it down and opens the curve editor,
// modal.
TEST_F(HistoGuiTest, ADoubleClickOnUserDefinedOpensTheCurveEditor) {
  NewBlank(10, 10);
  ClickAction(11);
  ASSERT_NE(Tool(), nullptr);
  QString title;
  QTimer::singleShot(0, [&] {
    auto* editor = qobject_cast<TLUTForm*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    title = editor->windowTitle();
    editor->reject();
  });
  QTest::mouseDClick(Tool()->Histo_btn2, Qt::LeftButton);
  EXPECT_EQ(title, "User defined LUT...");
  EXPECT_TRUE(Tool()->Histo_btn2->isChecked());
  EXPECT_TRUE(form->HistoSpec.HistoUserMode);
}

// What the curve editor's OK leaves is what "User defined" applies: with no
// .LUT file at all, and over a selected file, which is then no longer read
// over it; choosing the file again applies the file.
TEST_F(HistoGuiTest, UserDefinedAppliesWhatTheEditorsOKLeft) {
  const QString folder = UserFolder();
  std::array<int32_t, 256> half{};
  for (int i = 0; i < 256; ++i) half[size_t(i)] = i / 2;
  const auto fn = [](int x, int y, int c) { return (x * 16 + y * 3 + c * 40) % 256; };
  for (const bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "over a selected file" : "no file");
    if (withFile) WriteLut(folder, "half", half);
    form->HistoSpec.HistoUserIndex = 0;
    const Img source = Picture(16, 16, fn);
    ClickAction(0);
    ClickAction(11);  // a new tool form, which lists the file
    ASSERT_NE(Tool(), nullptr);
    WhenShown<TLUTForm>([&](TLUTForm& e) {
      EXPECT_EQ(e.CurveAt(100), withFile ? 50 : 100);
      QTest::mouseClick(e.Buttons[4], Qt::LeftButton);  // "Invert"
      QTest::mouseClick(e.OK_btn, Qt::LeftButton);
    });
    QTest::mouseDClick(Tool()->Histo_btn2, Qt::LeftButton);
    QTest::mouseClick(form->AppImage, Qt::LeftButton);
    EXPECT_EQ(Differences(Image(), Computed(16, 16, [&](int x, int y, int c) {
                            const int v = source.At(x, y, c);
                            return 255 - (withFile ? v / 2 : v);
                          })),
              "");
    if (!withFile) continue;
    QListWidget* list = Tool()->Histo_LB2;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    Put(source);
    QTest::mouseClick(form->AppImage, Qt::LeftButton);
    EXPECT_EQ(Differences(Image(), Computed(16, 16, [&](int x, int y, int c) { return source.At(x, y, c) / 2; })), "");
  }
}

// A table saved from the curve editor is listed at once in the editor and
// in the tool form, and the entry chosen keeps its file though the new one
// sorts before it.
TEST_F(HistoGuiTest, ATableSavedFromTheEditorIsListedAtOnce) {
  const QString folder = UserFolder();
  std::array<int32_t, 256> half{};
  for (int i = 0; i < 256; ++i) half[size_t(i)] = i / 2;
  WriteLut(folder, "b", half);
  form->HistoSpec.HistoUserIndex = 0;
  NewBlank(10, 10);
  ClickAction(11);
  ASSERT_NE(Tool(), nullptr);
  QListWidget* tool = Tool()->Histo_LB2;
  WhenShown<TLUTForm>([&](TLUTForm& e) {
    WhenShown<TUserSave>([](TUserSave& d) {
      d.FileName->setCurrentText("a");
      d.FilterName->setText("the new one");
      QTest::mouseClick(d.OKbtn, Qt::LeftButton);
    });
    QTest::mouseClick(e.Save_btn, Qt::LeftButton);
    ASSERT_EQ(e.UserList->count(), 2);
    EXPECT_EQ(e.UserList->item(0)->text().trimmed(), "the new one");
    EXPECT_EQ(e.UserList->currentRow(), 1);
    EXPECT_EQ(e.CurveAt(100), 50) << "the curve stays as saved";
    ASSERT_EQ(tool->count(), 2);
    EXPECT_EQ(tool->item(0)->text().trimmed(), "the new one");
    EXPECT_EQ(tool->item(1)->text().trimmed(), "table b");
    EXPECT_EQ(form->HistoSpec.HistoUserIndex, 1);
    EXPECT_EQ(tool->currentRow(), 1);
    e.reject();
  });
  QTest::mouseDClick(Tool()->Histo_btn2, Qt::LeftButton);
}

}  // namespace
