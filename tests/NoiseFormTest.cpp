// The noise tool form and the kernel dialog, driven through their widgets,
// and the noise action reached from the action list, the apply buttons, a
// drag on the page and the contour apply.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <vector>

#include "ShellFixture.h"
#include "effects/Noise.h"
#include "forms/NoiseForm.h"
#include "forms/NoiseKernelForm.h"
#include "platform/view/PageView.h"

namespace {

// Scrolls first so that the item's visual rect lies inside the viewport. A click at the center of
// a row that is scrolled out of view would land on another row, or on nothing.
void ClickRow(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// The kernel's values, for telling one kernel from another.
std::vector<float> KernelValues(const TBrevantForm& f) {
  // Reads row by row using widthStep rather than width, so any padding at the end of a row is
  // skipped. The data is read as floats, giving width*height values in row order.
  const IplImage* k = f.NoiseKernelSpec.NoiseKernelImage.get();
  std::vector<float> v;
  for (int y = 0; y < k->height; ++y) {
    const float* row = reinterpret_cast<const float*>(k->imageData + size_t(y) * k->widthStep);
    v.insert(v.end(), row, row + k->width);
  }
  return v;
}

// Runs `act` on the kernel dialog once it is up.
template <class Act>
void OnKernelDialog(Act act) {
  // A zero-delay timer fires only when the event loop runs. That happens inside the modal dialog's
  // own loop, which the caller's click starts. `act` is captured by value because the lambda
  // outlives this call. An ASSERT failure here leaves only the lambda, so the dialog then stays
  // open.
  QTimer::singleShot(0, [act] {
    auto* d = qobject_cast<TNoiseKernel*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Noise kernel...");
    act(*d);
  });
}

class NoiseFormTest : public ToolFormTest<TMenuNoise> {
protected:
  void SetUp() override {
    ToolFormTest::SetUp();
    // Index 12 is the same row that ClickAction(12) uses below to reach the noise action.
    form->SetToolDefaults(12, true);
  }
};

TEST_F(NoiseFormTest, TheFormShowsTheGroupAndWritesItsControls) {
  // The spec is filled before Make so that the form's constructor has these values to load into
  // its widgets.
  NoiseSpecStru& s = form->NoiseSpec;
  s.NoiseType = noise::ntSkin;
  s.NoiseScheme = noise::nsPalette;
  s.NoiseStep = 7;
  s.NoiseWalk = noise::nwTree;
  s.NoiseOctaves = 4;
  s.NoiseNormalize = false;
  auto tool = Make();
  EXPECT_EQ(tool->Noise_LB1->currentRow(), noise::ntSkin);
  EXPECT_EQ(tool->Noise_LB2->currentRow(), noise::nsPalette);
  // ntSkin is on book page 1. Lines (checked below) is on page 0 and Uniform on page 2, so the
  // page follows the noise type.
  EXPECT_EQ(tool->NoiseBook->currentIndex(), 1);
  EXPECT_EQ(tool->Noise_ed1->value(), 7);
  EXPECT_TRUE(tool->Noise_rbt3->isChecked());
  EXPECT_EQ(tool->Noise_ed21->value(), 4);
  EXPECT_FALSE(tool->Noise_chk24->isChecked());
  // Shown before any clicks, because mouse clicks on a widget that is not visible do not land on
  // its rows.
  tool->show();

  ClickRow(tool->Noise_LB1, noise::ntLines);
  EXPECT_EQ(s.NoiseType, noise::ntLines);
  EXPECT_EQ(tool->NoiseBook->currentIndex(), 0);
  tool->Noise_rbt2->click();
  EXPECT_EQ(s.NoiseWalk, noise::nwPropagate);
  tool->Noise_rbt1->click();
  EXPECT_EQ(s.NoiseWalk, noise::nwRepeat);
  tool->Noise_chk1->click();
  tool->Noise_chk2->click();
  EXPECT_TRUE(s.RangeDecrease);
  EXPECT_TRUE(s.LeavesOnly);
  // Each row pairs a spin box with a value and the spec field it must write. setValue raises the
  // change signal, and the form copies the value into the field at once.
  struct Spin {
    QSpinBox* box;
    int value;
    int32_t* field;
  } const spins[] = {{tool->Noise_ed1, 12, &s.NoiseStep},      {tool->Noise_ed2, 33, &s.NoiseRange},
                     {tool->Noise_ed3, 9, &s.NoiseIterations}, {tool->Noise_ed21, 6, &s.NoiseOctaves},
                     {tool->Noise_ed22, 5, &s.NoiseScale}};
  for (const Spin& sp : spins) {
    sp.box->setValue(sp.value);
    EXPECT_EQ(*sp.field, sp.value) << sp.box->objectName().toStdString();
  }
  ClickRow(tool->Noise_LB2, noise::nsSaveAsMask);
  EXPECT_EQ(s.NoiseScheme, noise::nsSaveAsMask);
  tool->Noise_chk25->click();
  EXPECT_TRUE(s.NoiseInvert);
}

// "Uniform" and "Gaussian" share the page-2 spins: switching relabels them
// and loads the other pair, whose ranges never clip a stored value, and an
// edit reaches the pair of the type shown.
TEST_F(NoiseFormTest, UniformAndGaussianShareThePageTwoSpins) {
  // A StDev of 9999 lies above Uniform's 255 ceiling. The test therefore shows that the spin's
  // maximum is switched to Gaussian's range before the stored value is loaded, rather than the
  // value being clipped.
  NoiseSpecStru& s = form->NoiseSpec;
  s.NoiseType = noise::ntUniform;
  s.UniformLow = -40;
  s.UniformHigh = 90;
  s.GaussMean = 12;
  s.GaussStDev = 9999;
  auto tool = Make();
  tool->show();
  EXPECT_EQ(tool->NoiseBook->currentIndex(), 2);
  EXPECT_EQ(tool->Noise_txt32->text(), "Low");
  EXPECT_EQ(tool->Noise_txt33->text(), "High");
  EXPECT_EQ(tool->Noise_ed32->value(), -40);
  EXPECT_EQ(tool->Noise_ed33->value(), 90);

  ClickRow(tool->Noise_LB1, noise::ntGaussian);
  EXPECT_EQ(tool->Noise_txt32->text(), "Mean");
  EXPECT_EQ(tool->Noise_txt33->text(), "StDev");
  EXPECT_EQ(tool->Noise_ed32->value(), 12);
  EXPECT_EQ(tool->Noise_ed33->value(), 9999);
  EXPECT_EQ(tool->Noise_ed33->maximum(), 9999);
  EXPECT_EQ(s.UniformHigh, 90) << "loading the other pair writes nothing back";
  tool->Noise_ed33->setValue(300);
  EXPECT_EQ(s.GaussStDev, 300);

  ClickRow(tool->Noise_LB1, noise::ntUniform);
  EXPECT_EQ(tool->Noise_ed33->value(), 90);
  EXPECT_EQ(tool->Noise_ed33->maximum(), 255);
  EXPECT_EQ(s.GaussStDev, 300);
  // -7 is accepted as Uniform's High, so the spin's minimum for Uniform reaches below zero. The
  // Gaussian StDev stays 300 because only the pair of the type shown is written.
  tool->Noise_ed33->setValue(-7);
  EXPECT_EQ(s.UniformHigh, -7);
  EXPECT_EQ(s.GaussStDev, 300);
}

// "Kernel" opens the dialog: Cancel keeps the kernel; OK with the same size
// makes a new one all the same.
TEST_F(NoiseFormTest, KernelDialogCancelKeepsOkRenews) {
  auto tool = Make();
  tool->show();
  // Snapshot of the default 40x40 kernel, against which Cancel and OK are compared.
  const std::vector<float> start = KernelValues(*form);
  OnKernelDialog([](TNoiseKernel& d) {
    d.Noise_ed1->setValue(60);
    d.Cancel_btn->click();
  });
  QTest::mouseClick(tool->Noise_btn21, Qt::LeftButton);
  EXPECT_EQ(KernelValues(*form), start);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelWidth, 40);

  OnKernelDialog([](TNoiseKernel& d) {
    EXPECT_EQ(d.Noise_ed1->value(), 40);
    d.OK_btn->click();
  });
  QTest::mouseClick(tool->Noise_btn21, Qt::LeftButton);
  const std::vector<float> renewed = KernelValues(*form);
  EXPECT_EQ(renewed.size(), start.size());
  // Same size, different values: OK rebuilds the kernel even when neither side has changed.
  EXPECT_NE(renewed, start);

  OnKernelDialog([](TNoiseKernel& d) {
    // Unchecking the square box unlinks the two spins, so 50x20 can be set. The periods then come
    // out one less than each side: 49 and 19.
    d.Noise_chk1->setChecked(false);
    d.Noise_ed1->setValue(50);
    d.Noise_ed2->setValue(20);
    d.OK_btn->click();
  });
  QTest::mouseClick(tool->Noise_btn21, Qt::LeftButton);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelImage->width, 50);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelImage->height, 20);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelPeriodX, 49);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelPeriodY, 19);
}

// A kernel whose memory cannot be had (here: larger than the work-image
// limit) leaves the old kernel and the sizes it has, says so, and the next
// dialog shows the old sizes.
TEST_F(NoiseFormTest, AKernelThatCannotBeHadKeepsTheOldOneAndItsSizes) {
  auto tool = Make();
  tool->show();
  const std::vector<float> start = KernelValues(*form);
  // 40000 bytes. A 150x150 float kernel needs 90000 bytes and is refused. Height follows width to
  // 150 because the square box is still checked, which is why the message reads "150 x 150".
  form->WorkImageLimit = 100 * 100 * sizeof(float);
  OnKernelDialog([](TNoiseKernel& d) {
    d.Noise_ed1->setValue(150);
    d.OK_btn->click();
  });
  QTest::mouseClick(tool->Noise_btn21, Qt::LeftButton);
  ASSERT_EQ(shown.size(), 1u) << "the refusal says so";
  EXPECT_TRUE(shown[0].text.contains("150 x 150")) << shown[0].text.toStdString();
  EXPECT_EQ(KernelValues(*form), start);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelWidth, 40);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelHeight, 40);
  int next = 0;
  OnKernelDialog([&next](TNoiseKernel& d) {
    next = d.Noise_ed1->value();
    d.Cancel_btn->click();
  });
  QTest::mouseClick(tool->Noise_btn21, Qt::LeftButton);
  EXPECT_EQ(next, 40);
}

TEST_F(NoiseFormTest, SquareKernelMirrorsTheSidesAndDefaultRestoresForty) {
  form->NoiseKernelSpec.NoiseKernelWidth = 50;
  form->NoiseKernelSpec.NoiseKernelHeight = 20;
  // The dialog is built directly, without exec. It reads its sides from the spec, and its widgets
  // can be driven without any modal loop.
  TNoiseKernel d(form.get());
  EXPECT_EQ(d.Noise_ed1->value(), 50);
  EXPECT_EQ(d.Noise_ed2->value(), 20);
  EXPECT_TRUE(d.Noise_chk1->isChecked());
  // While the square box is checked, an edit to either spin copies the value into the other.
  d.Noise_ed1->setValue(33);
  EXPECT_EQ(d.Noise_ed2->value(), 33);
  d.Noise_ed2->setValue(7);
  EXPECT_EQ(d.Noise_ed1->value(), 7);
  d.Noise_chk1->setChecked(false);
  d.Noise_ed1->setValue(120);
  EXPECT_EQ(d.Noise_ed2->value(), 7);
  d.Default_btn->click();
  EXPECT_EQ(d.Noise_ed1->value(), 40);
  EXPECT_EQ(d.Noise_ed2->value(), 40);
  EXPECT_EQ(form->NoiseKernelSpec.NoiseKernelWidth, 50) << "only OK writes";
}

// From the window: "13. Noise" in the action list shows the form; the apply
// button, a drag on the page and the contour apply each change the picture
// as one undo step.
class NoiseReachTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The picture is filled with mid-gray 128, so that Uniform noise of -50..50 moves bytes in
    // both directions without leaving 0..255. CommitImage makes that fill the undo baseline.
    ShowWithBlankPage(60, 40);
    form->BrushSpec = RoundBrush(7);
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->RestrictSpec = RestrictSpecStru{};
    form->CurDoc->View->SetZoom(100);
    form->ViewSpec.Zoom = 100;
    FillPlane(form->CurrentDoc.ImageBmp, 128);
    form->CommitImage();
  }
  // Counts the entries in the undo ring of the current document slot. Each apply path below must
  // add exactly one.
  int Undos() const { return form->UndoRings[size_t(form->DocTable.CurrentSlot)].Count; }
  std::vector<uint8_t> Picture() const {
    const Plane& p = *form->CurrentDoc.ImageBmp;
    // Copies every byte of the plane, stride padding included, so two snapshots can be compared as
    // whole vectors.
    return {p.Bits(), p.Bits() + p.ByteSize()};
  }
  QPoint At(int bx, int by) {
    // Adding 0.5 aims at the center of the bitmap pixel. At zoom 100 the floored screen point then
    // falls inside that pixel.
    const QPointF p = form->CurDoc->View->BitmapToScreen(QPointF(bx + 0.5, by + 0.5));
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
  }
};

TEST_F(NoiseReachTest, TheActionListAppliesAndStrokesReachTheNoise) {
  // Row 12 of the action list is "13. Noise". Clicking it must make the noise form the current
  // tool form.
  ClickAction(12);
  auto* tool = qobject_cast<TMenuNoise*>(form->PanelState.ToolForm);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(form->EngineSpec.CurrentAction, amNoise);
  ClickRow(tool->Noise_LB1, noise::ntUniform);
  tool->Noise_ed32->setValue(-50);
  tool->Noise_ed33->setValue(50);

  std::vector<uint8_t> before = Picture();
  int undos = Undos();
  QTest::mouseClick(form->AppImage, Qt::LeftButton);
  EXPECT_NE(Picture(), before) << "the apply button";
  EXPECT_EQ(Undos(), undos + 1);

  before = Picture();
  undos = Undos();
  QWidget* vp = form->CurDoc->View->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, At(10, 20));
  for (int x = 12; x <= 40; x += 2) {
    // Move events are built by hand so that each one carries the held left button in its buttons
    // state, as a real drag does.
    QMouseEvent move(QEvent::MouseMove, At(x, 20), vp->mapToGlobal(At(x, 20)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
  }
  QTest::mouseRelease(vp, Qt::LeftButton, {}, At(40, 20));
  EXPECT_NE(Picture(), before) << "a drag on the page";
  const Plane& image = *form->CurrentDoc.ImageBmp;
  // By the row comment, storage row 37 is picture row 2 (40 - 1 - 37 = 2). The comparison covers
  // 60 pixels at 3 bytes each, well outside a 7-wide brush dragged along row 20.
  const int farRow = 37;  // picture row 2, far from the drag along row 20
  EXPECT_EQ(std::memcmp(image.Row(farRow), before.data() + size_t(farRow) * image.Stride(), 60 * 3), 0)
      << "rows far from the drag stay";

  // Inside the contour: a contour over the whole picture.
  DocumentStru& d = *form->CurDoc;
  // A gray contour plane filled with 255 marks the whole page as inside. The current document's
  // raw pointer and image view must both point at this same plane, or the contour apply would not
  // see it.
  d.ContourBmp = Plane::Create(d.Width, d.Height, Plane::Gray8);
  d.ContourBmp->Fill(255);
  form->CurrentDoc.ContourBmp = d.ContourBmp.get();
  form->CurrentDoc.ContourIpl = d.ContourBmp->Ipl();
  before = Picture();
  undos = Undos();
  QTest::mouseClick(form->AppConture, Qt::LeftButton);
  EXPECT_NE(Picture(), before) << "inside the contour";
  EXPECT_EQ(Undos(), undos + 1);
}

}  // namespace
