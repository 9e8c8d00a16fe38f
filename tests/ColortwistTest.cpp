// Colour twisting: the scaling of the matrix into the library's integers,
// the presets against the real arithmetic they stand for, the whole image,
// the selection and the brush, the tool form's grid and its ".C44" files,
// and the road from the action list.
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <limits>

#include "PixelActionFixture.h"
#include "effects/Colortwist.h"
#include "forms/TwistForm.h"
#include "forms/UserSaveForm.h"
#include "platform/view/PageView.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();

class ColortwistTest : public FilterActionTest {
protected:
  // The matrix of TwistSpec set to one value everywhere but [0][0].
  void SetEntry(double value, int scale) {
    form->TwistSpec = TwistSpecStru{};
    form->TwistSpec.TwistMatrix[0][0] = value;
    form->TwistSpec.TwistScaleIndex = scale;
  }

  // A picture whose pixels are the given colours, one per column.
  void PutPixels(const std::vector<std::array<int, 3>>& pixels) {
    ReusePage(int(pixels.size()), 1);
    Img s{int(pixels.size()), 1, std::vector<int>(pixels.size() * 3)};
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int c = 0; c < 3; ++c) s.At(int(i), 0, c) = pixels[i][size_t(c)];
    Put(s);
  }
};

// Each entry times its scale's multiplier in extended precision, truncated;
// what does not fit in 32 bits saturates and NaN gives 0. A scale index
// outside the table counts as the first scale.
TEST_F(ColortwistTest, EntriesBecomeScaledIntegersThatSaturate) {
  struct Case {
    const char* name;
    double entry;
    int scale;
    int32_t integer;
    int shift;
  } const cases[] = {
      {"1.0 at [-1,1]", 1.0, 0, 2147483645, 31},
      {"-1.0 at [-1,1]", -1.0, 0, -2147483645, 31},
      {"1.1 at (-256,256)", 1.1, 1, 9227468, 23},
      {"0.9 unscaled: truncated", 0.9, 2, 0, 0},
      {"-0.9 unscaled: toward zero", -0.9, 2, 0, 0},
      {"-255 at (-256,256)", -255, 1, -2139095040, 23},
      {"5.0 at [-1,1] saturates", 5.0, 0, kMax, 31},
      {"-5.0 at [-1,1] saturates", -5.0, 0, kMin, 31},
      {"256 at (-256,256) saturates", 256, 1, kMax, 23},
      {"NaN gives 0", std::numeric_limits<double>::quiet_NaN(), 1, 0, 23},
      {"infinity saturates", std::numeric_limits<double>::infinity(), 2, kMax, 0},
      {"scale index 7 is the first scale", 1.0, 7, 2147483645, 31},
      {"scale index -1 is the first scale", 0.5, -1, 1073741822, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEntry(c.entry, c.scale);
    form->PrepareColorTwist();
    ASSERT_NE(form->ColorTwistIpl, nullptr);
    EXPECT_EQ(form->ColorTwistIpl->data[0], c.integer);
    EXPECT_EQ(form->ColorTwistIpl->scalingValue, c.shift);
    EXPECT_EQ(form->ColorTwistIpl->data[1], 0);
  }
  // The prepare makes the twist a region effect whose result is blended.
  EXPECT_TRUE(form->PanelState.RegionEffect && form->PanelState.RegionRgbImage && !form->PanelState.RegionFloatMaps);
  EXPECT_EQ(form->BrushPixelProc, &TBrevantForm::RoiResultPixel);
}

// Every preset on a few pixels against the real arithmetic it stands for:
// out_r = sum of entry x channel plus column 3, rounded and held to the
// levels (the pixels keep every exact result well away from a half, where
// the scaled integers could round the other way). A few results by hand
// pin the table itself.
TEST_F(ColortwistTest, EachPresetTwistsAsItsMatrixReads) {
  const std::vector<std::array<int, 3>> pixels = {{201, 97, 53}, {128, 128, 128}, {17, 140, 222}, {0, 0, 0}};
  for (int preset = 0; preset < colortwist::kPresetCount; ++preset) {
    const colortwist::Preset& p = colortwist::kPresets[preset];
    SCOPED_TRACE(p.Caption);
    PutPixels(pixels);
    form->LoadTwistPreset(preset);
    EXPECT_EQ(form->TwistSpec.TwistScaleIndex, p.ScaleIndex);
    form->TwistAppClick();
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int r = 0; r < 3; ++r) {
        double v = p.Rows[r][3];
        for (int c = 0; c < 3; ++c) v += p.Rows[r][c] * pixels[i][size_t(c)];
        ASSERT_GT(std::abs(v - std::floor(v) - 0.5), 0.01) << "pixel " << i << " lies on a half";
        const int want = std::clamp(int(std::lround(v)), 0, 255);
        EXPECT_EQ(Image().Row(0)[3 * i + size_t(r)], want) << "pixel " << i << ", channel " << r;
      }
  }
  struct Spot {
    int preset;
    std::array<int, 3> in, out;
  } const spots[] = {
      {4, {201, 99, 52}, {201, 0, 52}},      // "Kill green channel"
      {14, {128, 128, 128}, {102, 102, 102}},  // "Cast colors maximal": 1.8 x 128 - 128
      {16, {128, 128, 128}, {129, 129, 129}},  // "Go to black & white": 3 x 128 - 255
      {16, {50, 60, 70}, {0, 0, 0}},
      {15, {10, 20, 30}, {30, 0, 0}},        // "Rotate colors": -2 c + the other two
      {11, {100, 0, 0}, {80, 10, 10}},        // "Go to gray"
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(colortwist::kPresets[s.preset].Caption);
    PutPixels({s.in});
    form->LoadTwistPreset(s.preset);
    form->TwistAppClick();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Image().Row(0)[c], s.out[size_t(c)]) << "channel " << c;
  }
}

// The identity rows at the first scale keep every level: "Kill green
// channel" sets green to 0 and leaves blue and red exactly as they were.
TEST_F(ColortwistTest, KillGreenKeepsBlueAndRedAtEveryLevel) {
  ReusePage(256, 2);
  const Img source = Computed(256, 2, [](int x, int y, int c) { return c == 0 ? x : c == 1 ? 255 - x : (x * 7 + y) % 256; });
  Put(source);
  form->LoadTwistPreset(4);
  form->TwistAppClick();
  EXPECT_EQ(Differences(Image(), Computed(256, 2, [&](int x, int y, int c) { return c == 1 ? 0 : source.At(x, y, c); })),
            "");
}

// Under the brush each dab twists its rectangle of the backup: where the
// stroke covered a pixel fully it holds the whole-image result. A selection
// takes the same result inside and nothing outside.
TEST_F(ColortwistTest, BrushAndSelectionTakeTheWholeImageResult) {
  ReusePage(41, 30);
  FillBytes(Image(), [](int x, int y, int c) { return int(PlaceHash(x, y, c, 3) & 255); });
  Backup().CopyFrom(Image());
  const Img source = FromPlane(Image());
  form->LoadTwistPreset(7);  // "Sature colors more"
  form->TwistAppClick();
  const Img whole = FromPlane(Image());
  ASSERT_NE(Differences(Image(), source), "");
  Put(source);
  ExpectStrokeLeaves(amTwist, &TBrevantForm::PrepareColorTwist, whole, source);
  EXPECT_EQ(form->CurrentDoc.BackupIpl->roi, nullptr);

  Put(source);
  form->CurDoc->View->SetSelectionRect({5, 4}, {20, 15});
  form->TwistAppClick();
  Img want = source;
  for (int by = 4; by <= 15; ++by)
    for (int x = 5; x <= 20; ++x)
      for (int c = 0; c < 3; ++c) want.At(x, 29 - by, c) = whole.At(x, 29 - by, c);
  EXPECT_EQ(Differences(Image(), want), "");
}

// The whole-image apply twists by bands of rows into the backup and the
// image at once: both end as the plain twist into the backup leaves it, at
// sizes of one band and of many, odd widths, every scale, a random matrix.
TEST_F(ColortwistTest, TheApplyByBandsLeavesWhatThePlainTwistLeaves) {
  struct Case {
    int w, h, preset;
  } const cases[] = {{1, 1, 7}, {3, 2, 7}, {17, 33, 15}, {257, 67, 7}, {1031, 41, 14}, {64, 129, -1}, {5, 300, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", preset " << c.preset);
    ReusePage(c.w, c.h);
    FillBytes(Image(), [](int x, int y, int ch) { return int(PlaceHash(x, y, ch, 21) & 255); });
    Backup().CopyFrom(Image());
    const Img source = FromPlane(Image());
    if (c.preset >= 0) {
      form->LoadTwistPreset(c.preset);
    } else {
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) form->TwistSpec.TwistMatrix[r][k] = double(int(PlaceHash(r, k, 0, 5) % 401) - 200) / 64;
      form->TwistSpec.TwistScaleIndex = 1;
    }
    form->PrepareColorTwist();
    form->ApplyTwistWhole();
    const Img want = FromPlane(Backup());
    ASSERT_NE(Differences(Backup(), source), "");
    Put(source);
    form->TwistAppClick();
    EXPECT_EQ(Differences(Image(), want), "");
    EXPECT_EQ(Differences(Backup(), want), "");
  }
}

// A twist whose library object cannot be made changes nothing, whichever
// apply asks for it, and says so.
TEST_F(ColortwistTest, ATwistThatCannotBeMadeChangesNothing) {
  form->MakeLibraryTwist = [](const int*, int) -> IplColorTwist* { return nullptr; };
  form->LoadTwistPreset(4);  // "Kill green channel"
  ExpectEveryApplyRefused(amTwist, &TBrevantForm::TwistAppClick);
}

// ---- The tool form ----------------------------------------------------------

using TwistFormTest = ColortwistTest;

TEST_F(TwistFormTest, ThePresetsFillTheGridAndTheCellsWriteTheMatrix) {
  TMenuTwist tool(form.get(), nullptr);
  ASSERT_EQ(tool.Twist_LB1->count(), 17);
  EXPECT_EQ(tool.Twist_LB1->item(16)->text(), "Go to black & white");
  tool.Twist_LB1->setCurrentRow(14);  // "Cast colors maximal"
  EXPECT_EQ(tool.Cell(0)->text(), "1.8");
  EXPECT_EQ(tool.Cell(3)->text(), "-128");
  EXPECT_EQ(tool.Cell(15)->text(), "1");
  EXPECT_TRUE(tool.Twist_rbt2->isChecked());
  EXPECT_EQ(form->TwistSpec.TwistPresetIndex, 14);
  EXPECT_FALSE(form->TwistSpec.TwistUserMode);

  tool.Cell(5)->setText("0.25");
  EXPECT_EQ(form->TwistSpec.TwistMatrix[1][1], 0.25);
  tool.Cell(6)->setText("no number");
  EXPECT_EQ(form->TwistSpec.TwistMatrix[1][2], 0.0);
  QTest::mouseClick(tool.Twist_rbt3, Qt::LeftButton);
  EXPECT_EQ(form->TwistSpec.TwistScaleIndex, 2);
  QTest::mouseClick(tool.Twist_rbt1, Qt::LeftButton);
  EXPECT_EQ(form->TwistSpec.TwistScaleIndex, 0);
}

// The fourth row's first three cells are red and take no typing; what they
// show goes into the matrix whenever another cell changes.
TEST_F(TwistFormTest, ARedCellTakesNoInputYetItsValueIsStored) {
  form->TwistSpec.TwistPresetIndex = 16;  // row 3 = 1, 1, 1, 1
  form->LoadTwistPreset(16);
  TMenuTwist tool(form.get(), nullptr);
  tool.show();
  for (int i : {12, 13, 14}) {
    EXPECT_FALSE(tool.Cell(i)->isEnabled()) << "cell " << i;
    EXPECT_EQ(tool.Cell(i)->palette().color(QPalette::Base), QColor(Qt::red));
  }
  EXPECT_TRUE(tool.Cell(15)->isEnabled());
  QTest::keyClicks(tool.Cell(12), "7");
  EXPECT_EQ(tool.Cell(12)->text(), "1");
  form->TwistSpec.TwistMatrix[3][0] = 9;  // behind the grid's back
  tool.Cell(0)->selectAll();
  QTest::keyClicks(tool.Cell(0), "2");
  EXPECT_EQ(form->TwistSpec.TwistMatrix[0][0], 2.0);
  EXPECT_EQ(form->TwistSpec.TwistMatrix[3][0], 1.0);
}

// "Save" stores the grid as edited, with its scale, though never applied;
// the file loads back into the grid through the user list exactly.
TEST_F(TwistFormTest, SaveStoresTheEditedGridAndTheUserListLoadsItBack) {
  const QString folder = UserFolder();
  form->LoadTwistPreset(9);
  TMenuTwist tool(form.get(), nullptr);
  tool.Cell(2)->setText("-0.125");
  tool.Cell(11)->setText("17.5");
  QTest::mouseClick(tool.Twist_rbt3, Qt::LeftButton);
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<TUserSave*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->FileName->setCurrentText("mine");
    d->FilterName->setText("my twist");
    QTest::mouseClick(d->OKbtn, Qt::LeftButton);
  });
  QTest::mouseClick(tool.Twist_btn3, Qt::LeftButton);
  const QString file = folder + "/mine.C44";
  ASSERT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(QFileInfo(file).size(), 162);
  const TwistSpecStru edited = form->TwistSpec;

  form->LoadTwistPreset(0);  // TwistSpec and the twist block now hold a preset
  TMenuTwist again(form.get(), nullptr);
  ASSERT_EQ(again.Twist_LB2->count(), 1);
  EXPECT_EQ(again.Twist_LB2->item(0)->text().trimmed(), "my twist");
  QTest::mouseClick(again.Twist_btn2, Qt::LeftButton);
  EXPECT_TRUE(form->TwistSpec.TwistUserMode);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(form->TwistSpec.TwistMatrix[i / 4][i % 4], edited.TwistMatrix[i / 4][i % 4]) << "entry " << i;
  EXPECT_EQ(form->TwistSpec.TwistScaleIndex, 2);
  EXPECT_EQ(again.Cell(2)->text(), "-0.125");
  EXPECT_TRUE(again.Twist_rbt3->isChecked());
}

// A file that would drive the twist outside its tables (scale index 7, a
// NaN entry) is refused whole; a remembered entry beyond a shorter list
// selects and loads nothing, as an empty list does.
TEST_F(TwistFormTest, MalformedFilesAndStaleEntriesLoadNothing) {
  const QString folder = UserFolder();
  ColorTwistStru bad;
  bad.Matrix[0] = std::numeric_limits<double>::quiet_NaN();
  bad.ScaleIndex = 7;
  std::swap(form->ColorTwist, bad);
  ASSERT_EQ(SaveUserFile(folder, "bad", "bad twist", ".C44", form->Blocks()), UserSaveResult::Saved);
  std::swap(form->ColorTwist, bad);
  form->UserLists = ScanUserFiles(folder);
  form->LoadTwistPreset(12);
  {
    TMenuTwist tool(form.get(), nullptr);
    QTest::mouseClick(tool.Twist_btn2, Qt::LeftButton);
    tool.Twist_LB2->setCurrentRow(0);
    EXPECT_EQ(form->ColorTwist.ScaleIndex, colortwist::kPresets[12].ScaleIndex);
    EXPECT_FALSE(std::isnan(form->TwistSpec.TwistMatrix[0][0]));
    EXPECT_EQ(form->TwistSpec.TwistMatrix[0][3], -16.0);
  }
  form->TwistSpec.TwistUserMode = true;
  form->TwistSpec.TwistUserIndex = 4;
  const TwistSpecStru before = form->TwistSpec;
  TMenuTwist stale(form.get(), nullptr);
  EXPECT_TRUE(stale.Twist_LB2->selectedItems().isEmpty());
  EXPECT_EQ(form->TwistSpec.TwistUserIndex, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(form->TwistSpec.TwistMatrix[i / 4][i % 4], before.TwistMatrix[i / 4][i % 4]);
}

// A file that is refused says so and changes nothing: the grid keeps what
// it shows (edited since the last load), the twist block keeps the last
// file's, and the entry in force stays the selected one.
TEST_F(TwistFormTest, ARefusedFileSaysSoAndLeavesTheGridAsItWas) {
  const QString folder = UserFolder();
  form->LoadTwistPreset(9);  // "Lighten", 1.1 on the diagonal
  ASSERT_EQ(SaveUserFile(folder, "b-good", "good twist", ".C44", form->Blocks()), UserSaveResult::Saved);
  ColorTwistStru bad;
  bad.ScaleIndex = 7;
  std::swap(form->ColorTwist, bad);
  ASSERT_EQ(SaveUserFile(folder, "a-bad", "bad twist", ".C44", form->Blocks()), UserSaveResult::Saved);
  std::swap(form->ColorTwist, bad);
  form->UserLists = ScanUserFiles(folder);
  form->LoadTwistPreset(0);
  form->TwistSpec.TwistUserIndex = 1;
  TMenuTwist tool(form.get(), nullptr);
  tool.show();
  QTest::mouseClick(tool.Twist_btn2, Qt::LeftButton);
  ASSERT_EQ(tool.Cell(0)->text(), "1.1");
  tool.Cell(0)->setText("0.5");
  const ColorTwistStru loaded = form->ColorTwist;
  QListWidget* list = tool.Twist_LB2;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].text.contains("a-bad.C44")) << shown[0].text.toStdString();
  EXPECT_EQ(tool.Cell(0)->text(), "0.5");
  EXPECT_EQ(form->TwistSpec.TwistMatrix[0][0], 0.5);
  EXPECT_EQ(form->TwistSpec.TwistMatrix[0][1], 0.0);
  EXPECT_TRUE(form->ColorTwist == loaded);
  EXPECT_EQ(form->TwistSpec.TwistUserIndex, 1);
  EXPECT_EQ(list->currentRow(), 1);

  // A remembered entry that is refused as the form loads it is not shown
  // as the one in force.
  form->TwistSpec.TwistUserIndex = 0;
  TMenuTwist again(form.get(), nullptr);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_TRUE(again.Twist_LB2->selectedItems().isEmpty());
  EXPECT_EQ(again.Cell(0)->text(), "0.5");
}

// ---- From the action list ------------------------------------------------------

// "11. Color twisting" brings its form; a click in its list, the apply
// buttons and a drag on the page change the picture, each as one undo step.
TEST_F(ColortwistTest, TheActionListReachesTheTwistOnEveryRoad) {
  form->resize(900, 700);
  form->show();
  form->CloseAllPages();
  NewBlank(60, 40);
  PlainSettings();
  auto reset = [&] {
    FillPlane(form->CurrentDoc.ImageBmp, 120);
    form->CommitImage();
  };
  auto green = [&](int x, int y) { return int(form->CurrentDoc.ImageBmp->PictureRow(y)[3 * x + 1]); };
  ClickAction(10);
  auto* tool = qobject_cast<TMenuTwist*>(form->PanelState.ToolForm);
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->isVisible());
  QListWidget* list = tool->Twist_LB1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
  EXPECT_EQ(form->TwistSpec.TwistPresetIndex, 4);  // "Kill green channel"

  reset();
  QTest::mouseClick(form->AppImage, Qt::LeftButton);
  EXPECT_EQ(green(30, 20), 0);

  reset();
  DocumentStru& doc = *form->CurDoc;
  form->CurrentDoc.MaskBmp->Fill(255);
  doc.WorkY1 = 0, doc.WorkY2 = doc.Height, doc.WorkX1 = 0, doc.WorkX2 = doc.Width;  // as strokes leave it
  QTest::mouseClick(form->AppMask, Qt::LeftButton);
  EXPECT_EQ(green(5, 5), 0);

  reset();
  form->BrushSpec = RoundBrush(5);
  DragOnPage({10, 20}, {40, 20});
  EXPECT_EQ(green(20, 20), 0);
  EXPECT_EQ(green(20, 5), 120);

  // Last: a contour of strong edges everywhere stops strokes at once.
  reset();
  doc.ContourBmp = Plane::Create(doc.Width, doc.Height, Plane::Gray8);
  doc.ContourBmp->Fill(255);
  form->CurrentDoc.ContourBmp = doc.ContourBmp.get();
  form->CurrentDoc.ContourIpl = doc.ContourBmp->Ipl();
  QTest::mouseClick(form->AppConture, Qt::LeftButton);
  EXPECT_EQ(green(50, 30), 0);
}

}  // namespace
