// The masquerade's tool form and the road from the action list to the
// floating piece, on the real widgets.
#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "FakeClipboard.h"
#include "ShellFixture.h"
#include "forms/ControlForm.h"

namespace {

using TB = TBrevantForm;

// Fixture: each test starts on a blank 60 by 40 page with a fake clipboard, fixed brush, channel
// and shadow settings, a known picture committed and the control tool form open; `before` keeps
// the committed bytes so that tests can compare any pixel with what it was.
class ControlFormTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    ShowWithBlankPage(60, 40);
    clip = InstallFakeClipboard(form->Clipboard);
    form->BrushSpec = RoundBrush(5);
    form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
    form->ShadowSpec.Type = 0;
    form->SetToolDefaults(3, true);
    View()->SetZoom(100);
    form->ViewSpec.Zoom = 100;
    // A picture whose pixels tell their places apart.
    Plane& img = *form->CurrentDoc.ImageBmp;
    // Blue is x*4, green r*6 and red x+r, so neighbouring pixels differ; pixel x 5, row 2 gets 20,
    // 12, 7. The largest values, 236 for x 59 and 234 for row 39, fit a byte without wrapping.
    for (int r = 0; r < img.Height(); ++r)
      for (int x = 0; x < img.Width(); ++x) {
        uint8_t* p = img.Row(r) + 3 * x;
        p[0] = uint8_t(x * 4), p[1] = uint8_t(r * 6), p[2] = uint8_t(x + r);
      }
    form->CommitImage();
    const Plane& committed = *form->CurrentDoc.ImageBmp;
    // The snapshot is taken after the commit; later tests copy it back and commit again to start
    // each case from the same picture.
    before.assign(committed.Bits(), committed.Bits() + committed.ByteSize());
    ClickAction(3);
    // qobject_cast yields null if the form opened by the action is of another type, which the
    // first test checks.
    tool = qobject_cast<TMenuControl*>(form->PanelState.ToolForm);
  }
  PageView* View() { return form->CurDoc->View; }

  // The list has 17 items, so the item is scrolled into view first; its visual rect is only a
  // clickable place inside the viewport once it is shown.
  void Choose(int op) {
    QListWidgetItem* item = tool->Mov_LB1->item(op);
    tool->Mov_LB1->scrollToItem(item);
    QTest::mouseClick(tool->Mov_LB1->viewport(), Qt::LeftButton, {}, tool->Mov_LB1->visualItemRect(item).center());
  }
  // A drag whose last move is where the button is let go.
  void Drag(QPoint from, QPoint to) {
    QWidget* vp = View()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, ScreenOf(View(), from.x(), from.y()));
    // Four steps end exactly on `to`: from (10,20) to (30,20) the moves go to (15,20), (20,20),
    // (25,20), (30,20).
    for (int i = 1; i <= 4; ++i) {
      const QPoint b = from + (to - from) * i / 4;
      const QPoint at = ScreenOf(View(), b.x(), b.y());
      // The event carries LeftButton as a held button, so the view sees a drag and not a hover.
      QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
      QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, ScreenOf(View(), to.x(), to.y()));
  }
  const uint8_t* Before(int x, int y) const {
    const Plane& img = *form->CurrentDoc.ImageBmp;
    // The snapshot is kept bottom-up: picture row y is storage row Height-1-y, so on the 40-row
    // page y 5 is storage row 34, and Stride counts any row padding.
    return before.data() + size_t(img.Height() - 1 - y) * size_t(img.Stride()) + size_t(3 * x);
  }
  // PictureRow takes picture coordinates, so Now(x,y) and Before(x,y) name the same pixel while
  // the page keeps its size.
  const uint8_t* Now(int x, int y) const { return form->CurrentDoc.ImageBmp->PictureRow(y) + 3 * x; }
  uint8_t MaskAt(int x, int y) const { return form->CurrentDoc.MaskBmp->PictureRow(y)[x]; }
  bool Unchanged() const {
    const Plane& img = *form->CurrentDoc.ImageBmp;
    // Compares the whole buffer, padding included, which only means anything while the page is
    // still 60 by 40.
    return std::memcmp(img.Bits(), before.data(), before.size()) == 0;
  }

  TMenuControl* tool = nullptr;
  FakeClipboard* clip = nullptr;
  std::vector<uint8_t> before;
};

TEST_F(ControlFormTest, TheEntryShowsTheFormAndTheListChoosesTheButtons) {
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->parentWidget(), form->APageAction);
  // Checks the count of 17 and a sample of labels at their indices.
  ExpectListItems(tool->Mov_LB1, 17, {{0, "Clone"}, {5, "Paste"}, {6, "Copy"}, {12, "Paste as new"}, {16, "Mirror inside"}});
  EXPECT_TRUE(tool->Mov_btn1->isChecked());
  EXPECT_TRUE(tool->Mov_chk1->isChecked());
  EXPECT_TRUE(tool->Mov_rbt1->isChecked());
  const struct {
    int op;
    bool perform, apply;
  } cases[] = {{TB::mvCopy, false, true}, {TB::mvClone, true, false}, {TB::mvMirrorInside, false, true},
               {TB::mvPaste, true, false}};
  // In the table, Clone and Paste enable only Perform (btn2), while Copy and Mirror inside enable
  // only Apply (btn3); the Marker button (btn1) stays enabled for all four.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Choose(c.op);
    EXPECT_EQ(form->ControlSpec.MoverOperation, c.op);
    EXPECT_TRUE(tool->Mov_btn1->isEnabled());
    EXPECT_EQ(tool->Mov_btn2->isEnabled(), c.perform);
    EXPECT_EQ(tool->Mov_btn3->isEnabled(), c.apply);
  }
  // The second radio button switches ClipboardMode off, the second box switches PasteTransparent
  // on, and the spin box value goes straight into Tolerance.
  ClickBox(tool->Mov_rbt2);
  ClickBox(tool->Mov_chk2);
  tool->Mov_ed1->setValue(12);
  EXPECT_FALSE(form->ControlSpec.ClipboardMode);
  EXPECT_TRUE(form->ControlSpec.PasteTransparent);
  EXPECT_EQ(form->ControlSpec.Tolerance, 12);
}

TEST_F(ControlFormTest, TheMarkerPaintsThePieceIntoTheMaskOnly) {
  // The fixture leaves MarkMode on, so a drag on the page marks rather than moves.
  ASSERT_TRUE(form->ControlSpec.MarkMode);
  EXPECT_EQ(form->PanelState.CurrentPopup, form->PMenu12);
  Drag({10, 20}, {30, 20});
  // The stroke runs along y 20, so its middle is marked and y 5 is not, while the picture bytes
  // stay as they were.
  EXPECT_EQ(MaskAt(20, 20), 255);
  EXPECT_EQ(MaskAt(20, 5), 0);
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(form->CurDoc->PreviewState, 2);
  EXPECT_LE(form->CurDoc->WorkX1, 10);
  // "Clear mask" drops it, and a Clone drag then finds no piece.
  QTest::mouseClick(tool->Mov_btn4, Qt::LeftButton);
  EXPECT_EQ(MaskAt(20, 20), 0);
  EXPECT_EQ(form->CurDoc->PreviewState, 0);
  Choose(TB::mvClone);
  // With the mask cleared, Perform and a drag have no piece to carry; the picture stays unchanged
  // and the mouse state falls back to idle.
  QTest::mouseClick(tool->Mov_btn2, Qt::LeftButton);
  Drag({20, 20}, {40, 30});
  EXPECT_TRUE(Unchanged());
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
}

TEST_F(ControlFormTest, PerformWithASelectionAndADragMovesACopy) {
  Choose(TB::mvClone);
  // Perform turns the selection, x 5..14 and y 5..12, into the mask and drops the selection and
  // the marker.
  View()->SetSelectionRect({5, 5}, {14, 12});
  QTest::mouseClick(tool->Mov_btn2, Qt::LeftButton);
  EXPECT_FALSE(form->ControlSpec.MarkMode);
  EXPECT_FALSE(View()->HasSelection());
  EXPECT_EQ(View()->CurrentSelectionTool(), PageView::SelectionTool::None);
  EXPECT_EQ(form->CurDoc->PreviewState, 2);
  EXPECT_EQ(MaskAt(5, 5), 255);
  EXPECT_EQ(MaskAt(15, 5), 0);
  EXPECT_TRUE(Unchanged());
  // The drag moves by (30,20), so the piece lands at x 35..44, y 25..32; (35,25) must hold the old
  // (5,5) and (44,32) the old (14,12).
  Drag({8, 8}, {38, 28});
  for (auto [x, y] : {std::pair{35, 25}, {44, 32}, {40, 28}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(0, std::memcmp(Now(x, y), Before(x - 30, y - 20), 3));
    EXPECT_EQ(MaskAt(x, y), 255);
  }
  // The source keeps its pixels but loses its mask, so the clone leaves the original in place and
  // unmarked.
  EXPECT_EQ(0, std::memcmp(Now(5, 5), Before(5, 5), 3));
  EXPECT_EQ(MaskAt(5, 5), 0);
}

TEST_F(ControlFormTest, PerformWithoutASelectionEndsTheMarker) {
  ClickAction(0);
  form->SettingsClick(204);  // selections instead of brush shapes
  ClickAction(3);
  // The tool is looked up again after the action is reopened.
  tool = qobject_cast<TMenuControl*>(form->PanelState.ToolForm);
  ASSERT_NE(tool, nullptr);
  EXPECT_NE(View()->CurrentSelectionTool(), PageView::SelectionTool::None);
  // Perform with no selection and nothing marked only ends the marker: MarkMode goes off, the
  // popup goes and no selection kind is left.
  QTest::mouseClick(tool->Mov_btn2, Qt::LeftButton);
  EXPECT_FALSE(form->ControlSpec.MarkMode);
  EXPECT_EQ(form->PanelState.CurrentPopup, nullptr);
  EXPECT_EQ(View()->CurrentSelectionTool(), PageView::SelectionTool::None);
  EXPECT_TRUE(Unchanged());
  // "Marker" takes the selection kinds back.
  QTest::mouseClick(tool->Mov_btn1, Qt::LeftButton);
  EXPECT_TRUE(form->ControlSpec.MarkMode);
  EXPECT_EQ(form->PanelState.CurrentPopup, form->PMenu17);
}

TEST_F(ControlFormTest, ApplyRunsTheImmediateOperationsOnTheSelection) {
  // BPick is stored in B, G, R order, the byte order Now returns.
  const uint8_t back[3] = {form->BPick.B, form->BPick.G, form->BPick.R};
  const struct {
    const char* name;
    int op;
    bool copied;
    bool cleared;  // the piece became the background
    bool mirrored;
  } cases[] = {
      {"Copy", TB::mvCopy, true, false, false},
      {"Cut", TB::mvCut, true, true, false},
      {"Mirror", TB::mvMirror, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form->RestoreImage();
    // Restore, overwrite and commit put the snapshot back, so one case's changes do not leak into
    // the next.
    std::memcpy(form->CurrentDoc.ImageBmp->Bits(), before.data(), before.size());
    form->CommitImage();
    clip->Clear();
    Choose(c.op);
    // The corners are inclusive, so the piece is 10 pixels wide; row 0 of the clipboard picture is
    // 30 bytes, that is 10 pixels of 3, from (10,10).
    View()->SetSelectionRect({10, 10}, {19, 14});
    QTest::mouseClick(tool->Mov_btn3, Qt::LeftButton);
    EXPECT_FALSE(View()->HasSelection());
    EXPECT_EQ(clip->picture != nullptr, c.copied);
    if (c.copied) {
      ASSERT_EQ(clip->picture->Width(), 10);
      EXPECT_EQ(0, std::memcmp(clip->picture->PictureRow(0), Before(10, 10), 30));
    }
    if (c.cleared) {
      EXPECT_EQ(0, std::memcmp(Now(12, 12), back, 3));
    }
    if (c.mirrored) {
      // Mirroring is horizontal about the piece: x 10 takes the pixel from x 19, since 10 + 19 =
      // 29.
      EXPECT_EQ(0, std::memcmp(Now(10, 12), Before(19, 12), 3));
    }
    if (!c.cleared && !c.mirrored) {
      EXPECT_TRUE(Unchanged());
    }
    // Pixel (30,30) lies outside the selection and must stay as it was in every case.
    EXPECT_EQ(0, std::memcmp(Now(30, 30), Before(30, 30), 3));
    EXPECT_EQ(form->CurDoc->PreviewState, 2) << "View mask shows the piece";
  }
}

// Each item of the list that "Apply" runs, on a piece marked in the mask
// (x 10..19, y 10..15, its top-left pixel left out so that the mask is not
// symmetric): the whole picture afterwards, worked out from the picture
// before, and what went to the clipboard.
TEST_F(ControlFormTest, ApplyRunsEachListedOperationOnTheMarkedPiece) {
  using Px = std::array<uint8_t, 3>;
  // Every snapshot blue value is a multiple of 4, so the pasted colour 1, 2, 3 can never be
  // mistaken for a picture pixel.
  const Px back{form->BPick.B, form->BPick.G, form->BPick.R}, pasted{1, 2, 3};
  // The picture before, read with the page's first size (Crop changes it).
  const size_t stride = size_t(form->CurrentDoc.ImageBmp->Stride());
  // Height 40 and the stride are fixed here because Crop shrinks the page, after which the live
  // image no longer matches the snapshot's layout.
  auto was = [&, stride](int x, int y) {
    const uint8_t* p = before.data() + size_t(40 - 1 - y) * stride + size_t(3 * x);
    return Px{p[0], p[1], p[2]};
  };
  auto inPiece = [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 16; };
  auto marked = [&](int x, int y) { return inPiece(x, y) && !(x == 10 && y == 10); };
  // A piece turned over: its pixel from the mirror place, through the mask
  // turned with it or (inside only) the mask as it was.
  auto turned = [&](bool flip, bool inside) {
    return [=](int x, int y) {
      if (!inPiece(x, y)) return was(x, y);
      // Flip maps y to 25-y within rows 10..15 and Mirror maps x to 29-x within x 10..19. For
      // Mirror at (19,10) the source (10,10) is unmarked, so the old pixel stays; Mirror inside
      // tests (19,10) itself, which is marked, so it takes the old (10,10).
      const int sx = flip ? x : 29 - x, sy = flip ? 25 - y : y;
      return (inside ? marked(x, y) : marked(sx, sy)) ? was(sx, sy) : was(x, y);
    };
  };
  struct Case {
    const char* name;
    int op;
    bool copies;
    std::function<Px(int, int)> want;
    // Only Crop changes the page size; the others keep 60 by 40.
    int w = 60, h = 40;
  };
  const Case cases[] = {
      {"Copy", TB::mvCopy, true, was},
      {"Cut", TB::mvCut, true, [&](int x, int y) { return marked(x, y) ? back : was(x, y); }},
      {"Clear", TB::mvClear, false, [&](int x, int y) { return marked(x, y) ? back : was(x, y); }},
      {"Clear out", TB::mvClearOut, false, [&](int x, int y) { return marked(x, y) ? was(x, y) : back; }},
      {"Paste into", TB::mvPasteInto, false, [&](int x, int y) { return marked(x, y) ? pasted : was(x, y); }},
      {"Flip", TB::mvFlip, false, turned(true, false)},
      {"Flip inside", TB::mvFlipInside, false, turned(true, true)},
      {"Mirror", TB::mvMirror, false, turned(false, false)},
      {"Mirror inside", TB::mvMirrorInside, false, turned(false, true)},
      // Last, as it leaves a smaller page.
      {"Crop", TB::mvCrop, false, [&](int x, int y) { return marked(x + 10, y + 10) ? was(x + 10, y + 10) : back; }, 10, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->RestoreImage();
    std::memcpy(form->CurrentDoc.ImageBmp->Bits(), before.data(), before.size());
    form->CommitImage();
    // The marking below stands for the masquerade's own marker, whose first
    // stroke on a page clears what other tools left in the masks.
    form->ClaimMoverMask();
    Plane& mask = *form->CurrentDoc.MaskBmp;
    // Each case claims the mask and empties it, so no earlier case's marking is left.
    mask.Fill(0);
    for (int y = 10; y < 16; ++y)
      for (int x = 10; x < 20; ++x) mask.PictureRow(y)[x] = marked(x, y) ? 255 : 0;
    DocumentStru& d = *form->CurDoc;
    // Work rows count from the bottom with exclusive ends: picture rows 10..15 become 24..30 on
    // the 40-row page, and columns are 10 up to 20.
    d.WorkX1 = 10, d.WorkX2 = 20, d.WorkY1 = 40 - 16, d.WorkY2 = 40 - 10;
    clip->Clear();
    // For Paste into, the clipboard holds a 10 by 6 picture of the pasted colour, the size of the
    // piece.
    if (c.op == TB::mvPasteInto) clip->Put(10, 6, [&](int, int, uint8_t* p) { std::memcpy(p, pasted.data(), 3); });
    Choose(c.op);
    QTest::mouseClick(tool->Mov_btn3, Qt::LeftButton);

    EXPECT_EQ(d.Width, c.w);
    EXPECT_EQ(d.Height, c.h);
    // With the wrong size, reading every pixel would use the wrong layout, so only the size
    // failure is reported.
    if (d.Width != c.w || d.Height != c.h) continue;
    std::string wrong;
    // The scan stops at the first wrong pixel, so a failure gives one message instead of up to
    // 2400.
    for (int y = 0; y < c.h && wrong.empty(); ++y)
      for (int x = 0; x < c.w && wrong.empty(); ++x)
        if (std::memcmp(Now(x, y), c.want(x, y).data(), 3) != 0)
          wrong = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(Now(x, y)[0]) + " " +
                  std::to_string(Now(x, y)[1]) + " " + std::to_string(Now(x, y)[2]);
    EXPECT_EQ(wrong, "");
    // Paste into starts with a clipboard picture put there by this test, so it is not counted as a
    // copy.
    const bool copied = c.op != TB::mvPasteInto && clip->picture;
    EXPECT_EQ(copied, c.copies);
    if (c.copies && copied) {
      ASSERT_EQ(clip->picture->Width(), 10);
      ASSERT_EQ(clip->picture->Height(), 6);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
          EXPECT_EQ(0, std::memcmp(clip->picture->PictureRow(y) + 3 * x, (marked(x + 10, y + 10) ? was(x + 10, y + 10) : back).data(), 3))
              << "clipboard pixel " << x << "," << y;
    }
  }
}

TEST_F(ControlFormTest, ApplyPasteAsNewTurnsTheSelectionIntoTheMaskBeforeAsking) {
  Choose(TB::mvPasteAsNew);
  // The selection covers x 3..7 and y 3..9, so (5,5) must be marked even though the queued No
  // stops a new page.
  View()->SetSelectionRect({3, 3}, {7, 9});
  answers.push_back(MessageAnswer::No);
  const int pages = form->PaintBook->count();
  QTest::mouseClick(tool->Mov_btn3, Qt::LeftButton);
  EXPECT_EQ(CountShown(msgPasteAsNew), 1);
  EXPECT_EQ(MaskAt(5, 5), 255);
  EXPECT_EQ(form->PaintBook->count(), pages);
}

TEST_F(ControlFormTest, ThePasteAsNewItemPastesFromTheClipboard) {
  // The clipboard picture is 9 by 4, so the new page is 9 wide, and ClipboardMode, set false
  // beforehand, must come back unchanged.
  form->ControlSpec.ClipboardMode = false;
  clip->Put(9, 4, [](int, int, uint8_t* p) { p[0] = 1, p[1] = 2, p[2] = 3; });
  const int pages = form->PaintBook->count();
  form->SettingsClick(121);
  EXPECT_EQ(form->PaintBook->count(), pages + 1);
  EXPECT_EQ(form->CurDoc->Width, 9);
  EXPECT_FALSE(form->ControlSpec.ClipboardMode) << "the choice of the tool form comes back";
}

TEST_F(ControlFormTest, TheHandlersLeaveAPagelessWindowAlone) {
  // With no page open, none of the four buttons may create an image or show a message.
  form->CloseAllPages();
  ASSERT_FALSE(form->HasImage());
  for (QPushButton* b : {tool->Mov_btn1, tool->Mov_btn2, tool->Mov_btn3, tool->Mov_btn4})
    QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_FALSE(form->HasImage());
  EXPECT_TRUE(shown.empty());
}

// "View mask" unticked hides the marking at once and ticked shows it again:
// the view shows the picture's own colours where the piece is, then the
// inverted ones.
TEST_F(ControlFormTest, TheMarkingFollowsTheViewMaskBoxAtOnce) {
  Drag({10, 20}, {30, 20});
  ASSERT_EQ(MaskAt(20, 20), 255);
  const uint8_t* p = Now(20, 20);
  // Pixels are stored B, G, R, so QColor takes bytes 2, 1, 0 for red, green, blue.
  const QColor own(p[2], p[1], p[0]), inverted(255 - p[2], 255 - p[1], 255 - p[0]);
  auto shown = [&] { return View()->viewport()->grab().toImage().pixelColor(ScreenOf(View(), 20, 20)); };
  EXPECT_EQ(shown(), inverted);
  ClickBox(tool->Mov_chk1);
  EXPECT_FALSE(form->ControlSpec.ViewMask);
  EXPECT_EQ(shown(), own);
  ClickBox(tool->Mov_chk1);
  EXPECT_TRUE(form->ControlSpec.ViewMask);
  EXPECT_EQ(shown(), inverted);
  EXPECT_EQ(MaskAt(20, 20), 255);
  EXPECT_TRUE(Unchanged());
}

// The automatic brush paints through the mask the masquerade shares, and
// an undo brings back only the picture. The masquerade's first marking on
// the page then starts from a clear mask: a short marker stroke marks only
// itself, and a Cut from "Apply" clears only that.
TEST_F(ControlFormTest, AfterTheAutomaticBrushAShortMarkerStrokeMarksOnlyItself) {
  ClickAction(7);
  // The assert checks that action 7 is the retouch action before its settings are used.
  ASSERT_EQ(form->EngineSpec.CurrentAction, amRetouch);
  form->RtchSpec.Tool = 3;  // Darken
  form->SetDialogDefaults(dlgABrush, true);
  form->P11Abrush->trigger();
  DragOnPage({30, 20}, {36, 20});
  // A place the rendering left in the mask, away from the marker's stroke.
  QPoint left(-1, -1);
  // Scans x 40..59, y 30..39, well away from the marker stroke at y 10, for a mask value the
  // automatic brush left.
  for (int y = 30; y < 40 && left.x() < 0; ++y)
    for (int x = 40; x < 60 && left.x() < 0; ++x)
      if (MaskAt(x, y) > 0) left = QPoint(x, y);
  ASSERT_GE(left.x(), 0) << "the rendering left nothing in the mask";
  // The undo must restore the picture exactly while the brush's mask values stay behind.
  form->Undo();
  ASSERT_TRUE(Unchanged());

  ClickAction(3);
  tool = qobject_cast<TMenuControl*>(form->PanelState.ToolForm);
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(form->ControlSpec.MarkMode);
  // Being the first marking on the page, this stroke starts from a clear mask, so only the stroke
  // is marked and the work rectangle stays within x 20 and 16 rows from the top.
  Drag({10, 10}, {14, 10});
  EXPECT_EQ(MaskAt(12, 10), 255);
  EXPECT_EQ(MaskAt(left.x(), left.y()), 0) << "the rendering's mask is no piece";
  EXPECT_LE(form->CurDoc->WorkX2, 20);
  EXPECT_LE(form->CurDoc->MaxY - form->CurDoc->WorkY1, 16);

  Choose(TB::mvCut);
  QTest::mouseClick(tool->Mov_btn3, Qt::LeftButton);
  const uint8_t back[3] = {form->BPick.B, form->BPick.G, form->BPick.R};
  EXPECT_EQ(0, std::memcmp(Now(12, 10), back, 3));
  // Cut must leave the brush's leftover mask place and (40,20) as they were.
  EXPECT_EQ(0, std::memcmp(Now(left.x(), left.y()), Before(left.x(), left.y()), 3));
  EXPECT_EQ(0, std::memcmp(Now(40, 20), Before(40, 20), 3));
}

}  // namespace

namespace {

// The marking as the view paints it: over the work rectangle the picture
// inverted by the mask level; nothing outside it, nothing in the planes.
TEST_F(ControlFormTest, TheOverlayShowsTheMarkingInverted) {
  Drag({10, 20}, {30, 20});
  ASSERT_EQ(MaskAt(20, 20), 255);
  // A half-level mask value checks that the drawn alpha follows the mask level.
  form->CurrentDoc.MaskBmp->PictureRow(20)[22] = 128;
  QImage screen(View()->viewport()->size(), QImage::Format_ARGB32);
  // The image starts transparent, so any pixel DrawMaskMarking does not paint keeps alpha 0.
  screen.fill(Qt::transparent);
  {
    QPainter painter(&screen);
    TBrevantForm::DrawMaskMarking(painter, *View(), *form->CurDoc);
  }
  auto at = [&](int x, int y) { return screen.pixelColor(ScreenOf(View(), x, y)); };
  const uint8_t* p = Now(20, 20);
  // A fully marked pixel is drawn opaque in the inverted picture colour.
  EXPECT_EQ(at(20, 20), QColor(255 - p[2], 255 - p[1], 255 - p[0]));
  EXPECT_EQ(at(22, 20).alpha(), 128);
  EXPECT_EQ(at(20, 5).alpha(), 0) << "outside the work rectangle nothing is drawn";
  EXPECT_TRUE(Unchanged());
}

}  // namespace
