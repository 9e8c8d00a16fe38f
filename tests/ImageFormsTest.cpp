// The Image menu's dialogs, the zoom dialog and the magic wand's settings,
// driven through their real controls: what they propose, what they keep
// equal, what they store, and when they end as Cancel.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include "PixelCompare.h"
#include "ShellFixture.h"
#include "forms/ImageCommandForms.h"
#include "forms/ViewForms.h"
#include "shell/TxTrackBar.h"

namespace {

class ImageFormsTest : public ShellTest {
protected:
  PageView* View() { return form->CurDoc->View; }
};

void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

// What to do with the modal dialog of class D; another one is a failure.
template <class D, class Fn>
std::function<void(QWidget*)> Answer(Fn fn) {
  return [fn](QWidget* w) {
    if (auto* d = qobject_cast<D*>(w)) {
      fn(*d);
    } else {
      ADD_FAILURE() << "another dialog";
      w->close();
    }
  };
}

// The Resize dialog shows the view at zoom 100 while it is open, moves the view's zoom live with
// its slider, and gives back the zoom of 200 when it closes. Example: 400 x 300 at a slider of 50
// proposes 200 x 150.
TEST_F(ImageFormsTest, ResizeProposesByTheSliderKeepsTheRatioAndGivesTheViewItsZoomBack) {
  NewBlank(400, 300);
  View()->SetZoom(200);
  // Interpolation 3 opens the dialog with InterSuper checked, as the check inside the dialog and
  // the last block below both show.
  form->ResizeSpec.Interpolation = 3;
  WhenShown<TResizeForm>([this](TResizeForm& d) {
    EXPECT_EQ(View()->Zoom(), 100);
    EXPECT_EQ(d.EdXord->value(), 400);
    d.TrackZoom->setValue(50);
    EXPECT_EQ(d.EdXord->value(), 200);
    EXPECT_EQ(d.EdYord->value(), 150);
    EXPECT_EQ(d.LabZoom->text(), "50%");
    EXPECT_EQ(View()->Zoom(), 50);  // live
    d.Ratio->setChecked(true);
    // With Ratio checked, a width of 100 on a 400 x 300 picture gives a height of 100 x 300 / 400
    // = 75.
    d.EdXord->setValue(100);
    EXPECT_EQ(d.EdYord->value(), 75);
    Click(d.Mult2);
    EXPECT_EQ(d.TrackZoom->value(), 100);
    // An enlargement cannot super-sample: nearest neighbour is stored.
    d.EdXord->setValue(500);
    EXPECT_EQ(d.EdYord->value(), 375);
    EXPECT_TRUE(d.InterSuper->isChecked());
    Click(d.OKbtn);
  });
  EXPECT_TRUE(form->ShowDialog(dlgResize));
  EXPECT_EQ(form->ResizeSpec.Width, 500);
  EXPECT_EQ(form->ResizeSpec.Height, 375);
  EXPECT_EQ(form->ResizeSpec.Interpolation, 0);
  EXPECT_EQ(View()->Zoom(), 200);

  // The same size is nothing to do: Cancel, and the view's zoom back too.
  WhenShown<TResizeForm>([](TResizeForm& d) { Click(d.OKbtn); });
  // ShowDialog only fills ResizeSpec, so the picture is still 400 x 300. The dialog proposes that
  // size, and OK on it returns false.
  EXPECT_FALSE(form->ShowDialog(dlgResize));
  EXPECT_EQ(View()->Zoom(), 200);
  // A reduction keeps super-sampling.
  WhenShown<TResizeForm>([](TResizeForm& d) {
    d.InterSuper->setChecked(true);
    // Div2 halves 400 to 200. That is a reduction, so the checked InterSuper is stored as 3.
    Click(d.Div2);
    Click(d.OKbtn);
  });
  EXPECT_TRUE(form->ShowDialog(dlgResize));
  EXPECT_EQ(form->ResizeSpec.Width, 200);
  EXPECT_EQ(form->ResizeSpec.Interpolation, 3);
}

// For 101 x 51, the proposed centre is the truncated half, (50, 25). The centre boxes stop at
// width - 1 and height - 1. An angle left at 0 makes OK return false.
TEST_F(ImageFormsTest, RotateProposesTheMiddleAndAnAngleOfZeroIsCancel) {
  NewBlank(101, 51);
  // Whatever centre this preset holds, the dialog proposes the picture's middle. The preset's
  // interpolation opens the dialog with InterCubic checked.
  form->RotateSpec = {7, 9, 2, 0.0};
  WhenShown<TRotateForm>([](TRotateForm& d) {
    EXPECT_EQ(d.EdXcent->value(), 50);
    EXPECT_EQ(d.EdYcent->value(), 25);
    EXPECT_EQ(d.EdXcent->maximum(), 100);
    EXPECT_EQ(d.EdYcent->maximum(), 50);
    EXPECT_TRUE(d.InterCubic->isChecked());
    Click(d.OKbtn);
  });
  EXPECT_FALSE(form->ShowDialog(dlgRotate));
  WhenShown<TRotateForm>([](TRotateForm& d) {
    // After the change, the stored spec holds the angle, the proposed middle as the centre, and
    // Interpolation 1 for InterLinear.
    d.EdAngle->setValue(-12.5);
    d.InterLinear->setChecked(true);
    Click(d.OKbtn);
  });
  EXPECT_TRUE(form->ShowDialog(dlgRotate));
  EXPECT_EQ(form->RotateSpec.Angle, -12.5);
  EXPECT_EQ(form->RotateSpec.CentreX, 50);
  EXPECT_EQ(form->RotateSpec.CentreY, 25);
  EXPECT_EQ(form->RotateSpec.Interpolation, 1);
}

// The old picture's offset is the growth times 0, 1/2 or 1 on each axis, truncated. The anchor ids
// run row by row over a 3 x 3 grid: 1 is UpperCenter, 3 LeftCenter, 4 the centre, 8 BottomRight.
// Example: 100 to 150 centred gives 50 / 2 = 25, and 10 to 11 centred gives 0.
TEST_F(ImageFormsTest, EnlargePlacesTheOldPictureByTheAnchorWithHalvesTruncated) {
  struct Case {
    int w, h, toW, toH, anchor, x, y;
  };
  const Case cases[] = {
      {10, 10, 11, 11, 4, 0, 0},       // centred, halves truncated
      {100, 100, 150, 120, 8, 50, 20},  // BottomRight
      {100, 100, 150, 120, 4, 25, 10},
      {100, 100, 150, 120, 1, 25, 0},   // UpperCenter
      {100, 100, 150, 120, 3, 0, 10},   // LeftCenter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " -> " << c.toW << " anchor " << c.anchor);
    NewBlank(c.w, c.h);
    WhenShown<TEnlargeForm>([&c](TEnlargeForm& d) {
      // The width box cannot go below the current width.
      EXPECT_EQ(d.EdXord->minimum(), c.w);
      // With Ratio off, width and height are set on their own, as the cases need.
      d.Ratio->setChecked(false);
      d.EdXord->setValue(c.toW);
      d.EdYord->setValue(c.toH);
      Click(qobject_cast<QToolButton*>(d.CanBox1->button(c.anchor)));
      Click(d.EnlargeBtn);
    });
    EXPECT_TRUE(form->ShowDialog(dlgEnlarge));
    const EnlargeSpecStru& e = form->EnlargeSpec;
    EXPECT_TRUE(e.Enlarge);
    EXPECT_EQ(e.PosX, c.x);
    EXPECT_EQ(e.PosY, c.y);
    EXPECT_EQ(e.Anchor, c.anchor);
    EXPECT_EQ(e.CanvasWidth, c.toW);
    EXPECT_EQ(e.CanvasHeight, c.toH);
  }
  // And the command puts it there: BottomRight on a 100 x 100 picture.
  NewBlank(100, 100);
  // The old picture is filled with 40 and committed. BPick white gives 255 in the new margin, so
  // the placement can be read byte by byte.
  FillPlane(form->CurrentDoc.ImageBmp, 40);
  form->CommitImage();
  form->BPick.Color = 0xFFFFFF;
  WhenShown<TEnlargeForm>([](TEnlargeForm& d) {
    d.Ratio->setChecked(false);
    d.EdXord->setValue(150);
    d.EdYord->setValue(120);
    Click(d.PosBR);
    Click(d.EnlargeBtn);
  });
  // Tag 77 is the Enlarge item: the dialog stores the spec and the command then enlarges the
  // picture.
  form->SettingsClick(77);
  const Plane& image = *form->CurrentDoc.ImageBmp;
  ASSERT_EQ(image.Width(), 150);
  ASSERT_EQ(image.Height(), 120);
  // Only the first byte of each pixel is checked. BottomRight puts the old 100 x 100 at x >= 50
  // and y >= 20 of the 150 x 120 result.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 150; ++x)
      ASSERT_EQ(image.PictureRow(y)[3 * x], x >= 50 && y >= 20 ? 40 : 255) << x << ", " << y;
}

// The dialog opens with the stored KeepRatio and PosCC checked. Toggling Ratio and MarginBox
// inside it leaves both stored flags as they were.
TEST_F(ImageFormsTest, EnlargeToTheSameSizeIsCancelAndTheRatioAndMarginChoicesAreNotStored) {
  NewBlank(30, 20);
  form->EnlargeSpec.KeepRatio = true;
  form->EnlargeSpec.ProportionalMargins = false;
  WhenShown<TEnlargeForm>([](TEnlargeForm& d) {
    EXPECT_TRUE(d.Ratio->isChecked());
    EXPECT_TRUE(d.PosCC->isChecked());
    d.Ratio->setChecked(false);
    d.MarginBox->setChecked(true);
    d.EdXord->setValue(60);
    // Reset brings the width back to 30. Enlarge at the same size then ends as Cancel.
    Click(d.Reset);
    EXPECT_EQ(d.EdXord->value(), 30);
    Click(d.EnlargeBtn);
  });
  EXPECT_FALSE(form->ShowDialog(dlgEnlarge));
  EXPECT_TRUE(form->EnlargeSpec.KeepRatio);
  EXPECT_FALSE(form->EnlargeSpec.ProportionalMargins);
}

// Pictures wider or higher than 20000 open up to the plane limit: the
// resize and canvas dialogs propose their size untouched, so OK changes
// nothing, and their boxes reach that limit.
TEST_F(ImageFormsTest, UntouchedResizeAndCanvasDialogsChangeNothingUpToThePlaneLimit) {
  struct Case {
    int tag, w, h;
  };
  // Tag 75 is Resize and tag 77 is Enlarge. Each size lies above 20000 on one side, up to
  // Plane::kMaxSide.
  const Case cases[] = {{75, 20001, 2}, {75, 3, 25000}, {75, Plane::kMaxSide, 2},
                        {77, 25000, 2}, {77, 2, Plane::kMaxSide}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.w << " x " << c.h);
    NewBlank(c.w, c.h);
    Plane& image = *form->CurrentDoc.ImageBmp;
    // A hashed pattern, so any shift or resampling shows up in Differences.
    FillBytes(image, [](int x, int y, int ch) { return PlaceHash(x, y, ch, 5) & 255; });
    form->CommitImage();
    const Img before = FromPlane(image);
    // Undo count at the start: an untouched OK must add no undo step.
    const int undo = form->UndoRings[form->DocTable.CurrentSlot].Count;
    auto untouched = [&c](QSpinBox* width, QSpinBox* height) {
      EXPECT_EQ(width->value(), c.w);
      EXPECT_EQ(height->value(), c.h);
      EXPECT_EQ(width->maximum(), Plane::kMaxSide);
      EXPECT_EQ(height->maximum(), Plane::kMaxSide);
    };
    if (c.tag == 75)
      WhenShown<TResizeForm>([&](TResizeForm& d) {
        untouched(d.EdXord, d.EdYord);
        Click(d.OKbtn);
      });
    else
      WhenShown<TEnlargeForm>([&](TEnlargeForm& d) {
        untouched(d.EdXord, d.EdYord);
        Click(d.EnlargeBtn);
      });
    form->SettingsClick(c.tag);
    ASSERT_EQ(form->CurDoc->Width, c.w);
    ASSERT_EQ(form->CurDoc->Height, c.h);
    EXPECT_EQ(Differences(*form->CurrentDoc.ImageBmp, before), "");
    EXPECT_EQ(form->UndoRings[form->DocTable.CurrentSlot].Count, undo);
    form->CloseImagePage();
  }
}

// With MarginBox checked, one edit sets all four margins. Unchecked, each box moves alone.
// MarginBtn ends the dialog as true with Enlarge false and the margins stored.
TEST_F(ImageFormsTest, ProportionalMarginsFollowOneEditAndCutMarginsNeedsAPixelLeft) {
  NewBlank(100, 100);
  WhenShown<TEnlargeForm>([](TEnlargeForm& d) {
    d.MarginBox->setChecked(true);
    d.EdTop->setValue(7);
    for (QSpinBox* e : {d.EdLeft, d.EdRight, d.EdTop, d.EdBottom}) EXPECT_EQ(e->value(), 7);
    d.MarginBox->setChecked(false);
    d.EdLeft->setValue(2);
    EXPECT_EQ(d.EdRight->value(), 7);
    Click(d.MarginBtn);
  });
  EXPECT_TRUE(form->ShowDialog(dlgEnlarge));
  const EnlargeSpecStru& e = form->EnlargeSpec;
  EXPECT_FALSE(e.Enlarge);
  EXPECT_EQ(e.MarginLeft, 2);
  EXPECT_EQ(e.MarginRight, 7);
  EXPECT_EQ(e.MarginTop, 7);
  EXPECT_EQ(e.MarginBottom, 7);

  // A 2 x 2 picture: margins of 1 and 1 leave no column.
  NewBlank(2, 2);
  // Zero margins, so the 2 x 2 dialog opens with every margin at 0.
  form->EnlargeSpec.MarginLeft = form->EnlargeSpec.MarginRight = 0;
  form->EnlargeSpec.MarginTop = form->EnlargeSpec.MarginBottom = 0;
  // MarginBtn is enabled only while at least one column and one row stay. Left 1 plus right 1 on a
  // width of 2 leaves none, and a bottom of 10 exceeds the height of 2.
  WhenShown<TEnlargeForm>([](TEnlargeForm& d) {
    EXPECT_TRUE(d.MarginBtn->isEnabled());
    d.EdLeft->setValue(1);
    EXPECT_TRUE(d.MarginBtn->isEnabled());
    d.EdRight->setValue(1);
    EXPECT_FALSE(d.MarginBtn->isEnabled());
    d.EdRight->setValue(0);
    d.EdBottom->setValue(10);
    EXPECT_FALSE(d.MarginBtn->isEnabled());
    Click(d.CancelBtn2);
  });
  EXPECT_FALSE(form->ShowDialog(dlgEnlarge));
}

// A 600 x 400 picture tiled 3 x 3 gives 1800 x 1200 and asks first, and No returns false without
// storing. At 2 x 2 (1200 x 800) the question does not appear.
TEST_F(ImageFormsTest, TileAsksBeforeALargeResultAndNoStoresNothing) {
  NewBlank(600, 400);
  form->TileSpec = {2, 2};
  struct Case {
    int fx, fy;
    bool asked;
    MessageAnswer answer;
    bool stored;
  };
  const Case cases[] = {
      {3, 3, true, MessageAnswer::No, false},
      {3, 3, true, MessageAnswer::Yes, true},
      {2, 2, false, MessageAnswer::Yes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fx << " x " << c.fy);
    // TileSpec is reset each case, so "not stored" means still 1 x 1.
    form->TileSpec = {1, 1};
    shown.clear();
    // The queued answer replies to the result-size message box.
    answers = {c.answer};
    WhenShown<TTileForm>([&c](TTileForm& d) {
      // The slider and its edit box follow each other in both directions.
      d.TrackWidth->setValue(c.fx);
      EXPECT_EQ(d.EditWidth->value(), c.fx);
      d.EditHeight->setValue(c.fy);
      EXPECT_EQ(d.TrackHeight->value(), c.fy);
      Click(d.OKbtn);
    });
    EXPECT_EQ(form->ShowDialog(dlgTile), c.stored);
    ASSERT_EQ(CountShown(msgResultSize), c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_TRUE(shown[0].text.contains("1800 X 1200")) << shown[0].text.toStdString();
    }
    EXPECT_EQ(form->TileSpec.FactorX, c.stored ? c.fx : 1);
    EXPECT_EQ(form->TileSpec.FactorY, c.stored ? c.fy : 1);
    answers.clear();
  }
}

// Luminance keeps red, green and blue as 30 : 59 : 11 with green capped at 100, each value
// truncated. Example: blue 22 asks for green 59 x 22 / 11 = 118. That is capped to 100, giving red
// trunc(30 x 100 / 59) = 50 and blue trunc(11 x 100 / 59) = 18. Red 15 gives green trunc(29.5) =
// 29 and blue trunc(5.5) = 5.
TEST_F(ImageFormsTest, TheLuminanceRuleKeepsThirtyFiftyNineElevenAndGreenAtMostFull) {
  struct Case {
    int mode;  // 0 luminance, 1 equal
    int tag, v;
    int red, green, blue;
  };
  const Case cases[] = {
      {0, 2, 22, 50, 100, 18},  // blue to 22: capped at 100 / 59
      {0, 0, 15, 15, 29, 5},
      {0, 1, 100, 50, 100, 18},  // trunc(59 x 100 / 59) is 100
      {0, 1, 59, 30, 59, 11},
      {1, 0, 70, 70, 70, 70},
      {1, 2, 70, 70, 70, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " slider " << c.tag << " to " << c.v);
    // The mode is set before the dialog opens, so the dialog applies that rule from the start.
    form->GrayScaleSpec.Mode = c.mode;
    WhenShown<TGrayScaleForm>([&c](TGrayScaleForm& d) {
      TxTrackBar* const tracks[] = {d.TrackRed, d.TrackGreen, d.TrackBlue};
      tracks[c.tag]->setValue(c.v);
      EXPECT_EQ(d.TrackRed->value(), c.red);
      EXPECT_EQ(d.TrackGreen->value(), c.green);
      EXPECT_EQ(d.TrackBlue->value(), c.blue);
      EXPECT_EQ(d.LabGreen->text(), QString("%1%").arg(c.green));
      Click(d.Gray_OK);
    });
    EXPECT_TRUE(form->ShowDialog(dlgGrayScale));
    EXPECT_EQ(form->GrayScaleSpec.WeightRed, c.red);
    EXPECT_EQ(form->GrayScaleSpec.WeightGreen, c.green);
    EXPECT_EQ(form->GrayScaleSpec.WeightBlue, c.blue);
    EXPECT_EQ(form->GrayScaleSpec.Mode, c.mode);
  }
  // The buttons: Luminance 30 / 59 / 11, equal 33 each; Custom moves one.
  WhenShown<TGrayScaleForm>([](TGrayScaleForm& d) {
    // Luminance sets 30 / 59 / 11, Customchan lets one slider move alone, and Equalchan sets 33
    // each. Gray_NOK then makes ShowDialog return false.
    Click(d.Luminance);
    EXPECT_EQ(d.TrackRed->value(), 30);
    EXPECT_EQ(d.TrackGreen->value(), 59);
    EXPECT_EQ(d.TrackBlue->value(), 11);
    Click(d.Customchan);
    d.TrackBlue->setValue(90);
    EXPECT_EQ(d.TrackRed->value(), 30);
    EXPECT_EQ(d.LabBlue->text(), "90%");
    Click(d.Equalchan);
    EXPECT_EQ(d.TrackGreen->value(), 33);
    Click(d.Gray_NOK);
  });
  EXPECT_FALSE(form->ShowDialog(dlgGrayScale));
}

// With AutoMask set, the first showing carries the auto-mask caption and clears the flag, so the
// second showing has the plain caption.
TEST_F(ImageFormsTest, TheAutoMaskCaptionShowsOnce) {
  form->GrayScaleSpec.AutoMask = true;
  QString first, second;
  WhenShown<TGrayScaleForm>([&first](TGrayScaleForm& d) {
    first = d.windowTitle();
    d.reject();
  });
  form->ShowDialog(dlgGrayScale);
  WhenShown<TGrayScaleForm>([&second](TGrayScaleForm& d) {
    second = d.windowTitle();
    d.reject();
  });
  form->ShowDialog(dlgGrayScale);
  EXPECT_EQ(first, "Auto mask image");
  EXPECT_EQ(second, "Convert to GrayScale");
  EXPECT_FALSE(form->GrayScaleSpec.AutoMask);
}

// The colour count runs from 0 to 256 and accepts 0. Reduce_rbt4 is stored as Dither 3, and the
// levels box stops at 2.
TEST_F(ImageFormsTest, FewerColoursAndFewerBitsStoreTheirControls) {
  form->DecrColorsSpec = {16, false};
  WhenShown<TDecrColors>([](TDecrColors& d) {
    EXPECT_EQ(d.Colors_ed1->value(), 16);
    EXPECT_EQ(d.Colors_ed1->minimum(), 0);
    EXPECT_EQ(d.Colors_ed1->maximum(), 256);
    d.Colors_ed1->setValue(0);
    d.Colors_chk1->setChecked(true);
    Click(d.Decr_OK);
  });
  EXPECT_TRUE(form->ShowDialog(dlgDecrColors));
  EXPECT_EQ(form->DecrColorsSpec.Count, 0);
  EXPECT_TRUE(form->DecrColorsSpec.UsePalette);

  form->ReduceBitsSpec = {2, 5, 9};
  WhenShown<TReduceBits>([](TReduceBits& d) {
    EXPECT_TRUE(d.Reduce_rbt3->isChecked());
    EXPECT_EQ(d.Reduce_rbt2->text(), "Jarvice - Judice - Ninke");
    EXPECT_EQ(d.Reduce_ed2->minimum(), 2);
    d.Reduce_rbt4->setChecked(true);
    d.Reduce_ed1->setValue(40);
    d.Reduce_ed2->setValue(4);
    Click(d.Reduce_OK);
  });
  EXPECT_TRUE(form->ShowDialog(dlgReduceBits));
  EXPECT_EQ(form->ReduceBitsSpec.Dither, 3);
  EXPECT_EQ(form->ReduceBitsSpec.Noise, 40);
  EXPECT_EQ(form->ReduceBitsSpec.Levels, 4);
}

// The dialog is reached from item 5 of the selection popup. OK stores the spec, and the current
// page view's wand parameters follow: Reduce-free mapping here is MW_rbt3 to Mode 2, which the
// view reads as Global.
TEST_F(ImageFormsTest, TheMagicWandSettingsReachTheCurrentPageView) {
  NewBlank(20, 20);
  form->MagicWandSpec = {false, 15, 0};
  // Reached from the selection popup.
  QAction* item = ItemWithTag(form->PMenu17, 5);
  ASSERT_NE(item, nullptr);
  WhenShown<TMagicWandForm>([](TMagicWandForm& d) {
    EXPECT_EQ(d.MW_ed1->value(), 15);
    EXPECT_TRUE(d.MW_rbt1->isChecked());
    d.MW_ed1->setValue(77);
    d.MW_chk1->setChecked(true);
    d.MW_rbt3->setChecked(true);
    Click(d.MW_OK);
  });
  item->trigger();
  EXPECT_EQ(form->MagicWandSpec.Tolerance, 77);
  EXPECT_TRUE(form->MagicWandSpec.MaxFilter);
  EXPECT_EQ(form->MagicWandSpec.Mode, 2);
  const MagicWandParams wand = View()->MagicWandSettings();
  EXPECT_EQ(wand.Tolerance, 77);
  EXPECT_TRUE(wand.MaxFilter);
  EXPECT_EQ(wand.WandMode, MagicWandParams::Global);
}

// The zoom slider moves the view live. Closing by the box or by Reset leaves 100 stored and shown,
// while OK keeps 250. Each way leaves the view origin at (0, 0).
TEST_F(ImageFormsTest, TheZoomDialogZoomsLiveAndClosingByTheBoxGoesBack) {
  NewBlank(50, 40);
  form->ViewSpec.Zoom = 100;
  View()->SetZoom(100);
  struct Case {
    const char* how;
    double stored;
  };
  for (const Case c : {Case{"box", 100}, Case{"OK", 250}, Case{"reset", 100}}) {
    SCOPED_TRACE(c.how);
    const std::string how = c.how;
    WhenShown<TZoomForm>([this, how](TZoomForm& d) {
      // The slider opens at the stored zoom, which is 100 before every case.
      EXPECT_EQ(d.TrackZoom->value(), int(form->ViewSpec.Zoom));
      d.TrackZoom->setValue(250);
      EXPECT_EQ(View()->Zoom(), 250);
      EXPECT_EQ(d.LabZoom->text(), "250%");
      if (how == "box") d.close();
      if (how == "OK") Click(d.ZoomOK);
      if (how == "reset") Click(d.ZoomRes);
    });
    // The zoom item of the View menu.
    form->SettingsClick(38);
    EXPECT_EQ(form->ViewSpec.Zoom, c.stored);
    EXPECT_EQ(View()->Zoom(), c.stored);
    EXPECT_EQ(View()->ViewOrigin(), QPoint(0, 0));
  }
}

// Every item of the Image menu, from the menu, with its real dialog: the
// picture changes, and Ctrl+Z gives it back, size included.
TEST_F(ImageFormsTest, EveryImageMenuItemRunsItsCommandAndUndoTakesItBack) {
  // Each case opens its item from the Image menu on a fresh hashed 40 x 30 page. The command must
  // change the size or the pixels, and Undo must restore both.
  struct Case {
    int tag;
    std::function<void(QWidget*)> answer;  // null: the command has no dialog
  };
  const Case cases[] = {
      {71, Answer<TDecrColors>([](TDecrColors& d) {
         d.Colors_ed1->setValue(2);
         Click(d.Decr_OK);
       })},
      {72, Answer<TReduceBits>([](TReduceBits& d) {
         d.Reduce_ed2->setValue(2);
         Click(d.Reduce_OK);
       })},
      {701, Answer<TGrayScaleForm>([](TGrayScaleForm& d) { Click(d.Gray_OK); })},
      {73, nullptr},
      {74, nullptr},
      {75, Answer<TResizeForm>([](TResizeForm& d) {
         Click(d.Div2);
         Click(d.OKbtn);
       })},
      {76, Answer<TRotateForm>([](TRotateForm& d) {
         d.EdAngle->setValue(30);
         Click(d.OKbtn);
       })},
      {77, Answer<TEnlargeForm>([](TEnlargeForm& d) {
         d.EdXord->setValue(d.EdXord->value() + 10);
         Click(d.EnlargeBtn);
       })},
      {78, Answer<TTileForm>([](TTileForm& d) {
         d.EditWidth->setValue(2);
         Click(d.OKbtn);
       })},
      {79, nullptr},
  };
  // The Undo item carries Ctrl+Z. The loop below triggers the item directly.
  EXPECT_EQ(form->UndoItem->shortcut(), QKeySequence("Ctrl+Z"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    NewBlank(40, 30);
    FillBytes(*form->CurrentDoc.ImageBmp, [](int x, int y, int ch) { return PlaceHash(x, y, ch, 3) & 255; });
    form->CommitImage();
    const Img before = FromPlane(*form->CurrentDoc.ImageBmp);
    QAction* item = ItemWithTag(form->ImageMenu, c.tag);
    ASSERT_NE(item, nullptr);
    if (c.answer)
      QTimer::singleShot(0, [&c] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        c.answer(modal);
      });
    item->trigger();
    // No modal dialog is left open once the command returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const Plane& after = *form->CurrentDoc.ImageBmp;
    // The command counts as done if the size differs or any byte differs.
    EXPECT_TRUE(after.Width() != 40 || after.Height() != 30 || Differences(after, before) != "")
        << "nothing changed";
    // One Undo restores the 40 x 30 size and every byte.
    form->UndoItem->trigger();
    ASSERT_EQ(form->CurrentDoc.ImageBmp->Width(), 40);
    ASSERT_EQ(form->CurrentDoc.ImageBmp->Height(), 30);
    EXPECT_EQ(Differences(*form->CurrentDoc.ImageBmp, before), "");
  }
}

}  // namespace
