// The restriction and channel dialogs, opened from their menu tags and driven
// through their controls: what OK, Cancel, the close box and Default write.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ShellFixture.h"
#include "forms/ChannelForm.h"
#include "forms/RestrictForm.h"
#include "shell/TxTrackBar.h"

namespace {

// Tags passed to SettingsClick; the tests expect 22 to open TRestrictForm and 23 to open
// TChannelForm.
constexpr int kRestrictTag = 22, kChannelTag = 23;

// The slider moved by the keys a user would press.
void PressKeys(TxTrackBar* t, std::initializer_list<Qt::Key> keys) {
  // The keys go to the slider one by one, in the order given, so {PageUp, Left} is a page step up
  // and then one step back. Callers give the slider focus first.
  for (Qt::Key k : keys) QTest::keyClick(t, k);
}

// The three ways out of a dialog that do not press OK.
enum class Leave { CancelButton, CloseBox, Escape };

// The cancel button is passed in because each dialog names its own. CloseBox is a plain close()
// rather than a click on the frame.
void LeaveBy(QDialog& d, Leave how, QPushButton* cancel) {
  switch (how) {
    case Leave::CancelButton: QTest::mouseClick(cancel, Qt::LeftButton); break;
    case Leave::CloseBox: d.close(); break;
    case Leave::Escape: QTest::keyClick(&d, Qt::Key_Escape); break;
  }
}

// Text for SCOPED_TRACE. The final return is reached only for a value outside the enum.
const char* Name(Leave how) {
  switch (how) {
    case Leave::CancelButton: return "Cancel button";
    case Leave::CloseBox: return "close box";
    case Leave::Escape: return "Escape";
  }
  return "";
}

// Checks the packed value and its three parts together. Red is the low byte and blue the high one,
// so r=10, g=20, b=30 must pack to 0x1E140A.
void ExpectSplit(const ColorStru& c, int r, int g, int b) {
  EXPECT_EQ(c.Color, TColor(b) << 16 | TColor(g) << 8 | TColor(r));
  EXPECT_EQ(c.R, r);
  EXPECT_EQ(c.G, g);
  EXPECT_EQ(c.B, b);
}

class RestrictChannelDialogTest : public ShellTest {};

}  // namespace

// ---- Restriction dialog -----------------------------------------------------

TEST_F(RestrictChannelDialogTest, RestrictOkWritesTheCheckedModeTheSliderAndTheStatus) {
  // One run: the group's starting mode and epsilon, the radio button to click, the keys for the
  // slider, and what OK must leave behind.
  struct Case {
    int startMode, startEpsilon;
    int clickMode;
    std::initializer_list<Qt::Key> keys;
    int wantEpsilon;
    const char* wantStatus;
  };
  // The slider moves by 1 per arrow key and by 10 per page key, within 0..128. So 10 plus three
  // Right presses gives 13, 5 plus PageUp then Left gives 14, and End gives 128.
  const Case cases[] = {
      {0, 10, 14, {Qt::Key_End}, 128, "Restrict: 14"},
      {3, 10, 5, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, 13, "Restrict: 5"},
      {16, 128, 16, {Qt::Key_Right}, 128, "Restrict: 16"},  // the slider stops at its end
      {7, 40, 0, {Qt::Key_Home}, 0, "Restrict: 0"},
      {2, 5, 13, {Qt::Key_PageUp, Qt::Key_Left}, 14, "Restrict: 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from mode " << c.startMode << " to " << c.clickMode);
    // The aggregate order is {Epsilon, RestrictionMode}.
    form->RestrictSpec = {c.startEpsilon, c.startMode};
    // The status field is emptied, so the check after OK sees only what OK wrote.
    form->SetStatusText(4, "");
    WhenShown<TRestrictForm>([&c](TRestrictForm& d) {
      // Opened on the group's values.
      EXPECT_TRUE(d.Rest[size_t(c.startMode)]->isChecked());
      EXPECT_EQ(d.TrackEpsi->value(), c.startEpsilon);
      EXPECT_EQ(d.LabEpsi->text(), QString::number(c.startEpsilon));
      // A different mode is clicked, so the result shows that OK reads the checked button and not
      // the mode it opened with.
      ClickBox(d.Rest[size_t(c.clickMode)]);
      // Without focus the key presses would not reach the slider.
      d.TrackEpsi->setFocus();
      PressKeys(d.TrackEpsi, c.keys);
      EXPECT_EQ(d.LabEpsi->text(), QString::number(c.wantEpsilon));
      QTest::mouseClick(d.RestOK, Qt::LeftButton);
    });
    // The dialog is opened through the menu tag, as the user opens it.
    form->SettingsClick(kRestrictTag);
    EXPECT_EQ(form->RestrictSpec.RestrictionMode, c.clickMode);
    EXPECT_EQ(form->RestrictSpec.Epsilon, c.wantEpsilon);
    // The status text is built from the clicked mode, not the starting one.
    EXPECT_EQ(form->StatusText(4), c.wantStatus);
  }
}

TEST_F(RestrictChannelDialogTest, RestrictLeftWithoutOkKeepsTheGroupAndTheStatus) {
  for (Leave how : {Leave::CancelButton, Leave::CloseBox, Leave::Escape}) {
    SCOPED_TRACE(Name(how));
    // The status already matches the mode, so any rewrite of it would show.
    form->RestrictSpec = {20, 4};
    form->SetStatusText(4, "Restrict: 4");
    WhenShown<TRestrictForm>([how](TRestrictForm& d) {
      ClickBox(d.Rest[9]);
      // setValue moves the slider without keys; the value must still be dropped.
      d.TrackEpsi->setValue(77);
      LeaveBy(d, how, d.RestNOK);
    });
    // ShowDialog reports false for every way out except OK.
    EXPECT_FALSE(form->ShowDialog(dlgRestrict));
    EXPECT_EQ(form->RestrictSpec.RestrictionMode, 4);
    EXPECT_EQ(form->RestrictSpec.Epsilon, 20);
    EXPECT_EQ(form->StatusText(4), "Restrict: 4");
  }
}

// The cases above use 16 as the highest mode. Any number outside 0..16 opens with button 0
// checked, and OK then stores 0 with the epsilon unchanged.
TEST_F(RestrictChannelDialogTest, RestrictModeNoButtonStandsForOpensOnModeZero) {
  // A damaged settings file can hold any number; OK then writes a valid one.
  for (int bad : {-1, 17, 99, 100}) {
    SCOPED_TRACE(testing::Message() << "mode " << bad);
    form->RestrictSpec = {3, bad};
    WhenShown<TRestrictForm>([](TRestrictForm& d) {
      EXPECT_TRUE(d.Rest[0]->isChecked());
      EXPECT_EQ(d.CheckedMode(), 0);
      QTest::mouseClick(d.RestOK, Qt::LeftButton);
    });
    EXPECT_TRUE(form->ShowDialog(dlgRestrict));
    EXPECT_EQ(form->RestrictSpec.RestrictionMode, 0);
    EXPECT_EQ(form->RestrictSpec.Epsilon, 3);
  }
}

TEST_F(RestrictChannelDialogTest, RestrictColourPicksHoldEvenWhenTheDialogIsCancelled) {
  // Packed values are split into R, G and B by SplitColor before the dialog shows them. So
  // 0x010203 becomes the swatch QColor(3, 2, 1).
  form->ColorLow.Color = 0x010203;
  form->ColorHigh.Color = 0xF0F1F2;
  TBrevantForm::SplitColor(form->ColorLow);
  TBrevantForm::SplitColor(form->ColorHigh);
  std::vector<QColor> starts;
  // An invalid QColor is the dialog's "declined" answer.
  std::deque<QColor> picks = {QColor(10, 20, 30), QColor()};  // the second pick is declined
  // The stub records the colour each pick starts from and hands back the queued answers in order.
  form->ColorDialog = [&](const QColor& start) {
    starts.push_back(start);
    QColor c = picks.front();
    picks.pop_front();
    return c;
  };
  WhenShown<TRestrictForm>([](TRestrictForm& d) {
    // The swatches open on the records.
    EXPECT_EQ(d.ColorLow->Color(), QColor(0x03, 0x02, 0x01));
    EXPECT_EQ(d.ColorHigh->Color(), QColor(0xF2, 0xF1, 0xF0));
    QTest::mouseClick(d.ColorLow, Qt::LeftButton);
    EXPECT_EQ(d.ColorLow->Color(), QColor(10, 20, 30));
    QTest::mouseClick(d.ColorHigh, Qt::LeftButton);
    // After a declined pick the swatch keeps its colour.
    EXPECT_EQ(d.ColorHigh->Color(), QColor(0xF2, 0xF1, 0xF0));
    QTest::mouseClick(d.RestNOK, Qt::LeftButton);
  });
  // The dialog is cancelled, yet the accepted pick below stays in ColorLow: a pick is written to
  // its record at once, not at OK.
  EXPECT_FALSE(form->ShowDialog(dlgRestrict));
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], QColor(0x03, 0x02, 0x01));
  EXPECT_EQ(starts[1], QColor(0xF2, 0xF1, 0xF0));
  {
    SCOPED_TRACE("ColorLow: the accepted pick");
    ExpectSplit(form->ColorLow, 10, 20, 30);
  }
  {
    SCOPED_TRACE("ColorHigh: the declined pick");
    ExpectSplit(form->ColorHigh, 0xF2, 0xF1, 0xF0);
  }
}

TEST_F(RestrictChannelDialogTest, RestrictDefaultResetsModeAndEpsilonButNotTheColourRange) {
  form->RestrictSpec = {90, 11};
  form->ColorLow.Color = 0x112233;
  form->ColorHigh.Color = 0x445566;
  WhenShown<TRestrictForm>([this](TRestrictForm& d) {
    QTest::mouseClick(d.RestDef, Qt::LeftButton);
    // Default resets the controls but leaves the dialog open.
    EXPECT_TRUE(d.isVisible());
    // The group takes the defaults at once, and the controls show them.
    EXPECT_EQ(form->RestrictSpec.RestrictionMode, 0);
    EXPECT_EQ(form->RestrictSpec.Epsilon, 0);
    EXPECT_TRUE(d.Rest[0]->isChecked());
    EXPECT_EQ(d.TrackEpsi->value(), 0);
    EXPECT_EQ(d.LabEpsi->text(), "0");
    // The colour swatches are not touched by Default.
    EXPECT_EQ(d.ColorLow->Color(), QColor(0x33, 0x22, 0x11));
    QTest::mouseClick(d.RestNOK, Qt::LeftButton);
  });
  // Cancel after Default does not bring the old mode back, because Default wrote the group
  // directly.
  EXPECT_FALSE(form->ShowDialog(dlgRestrict));
  EXPECT_EQ(form->RestrictSpec.RestrictionMode, 0);
  EXPECT_EQ(form->ColorLow.Color, 0x112233u);
  EXPECT_EQ(form->ColorHigh.Color, 0x445566u);
}

// ---- Channel dialog ---------------------------------------------------------

TEST_F(RestrictChannelDialogTest, ChannelKeepsEveryChangeOnOkAndOnTheCloseBox) {
  struct Case {
    const char* name;
    std::function<void(TChannelForm&)> close;
    bool wantAccepted;
  };
  // OK returns true, and the close box and Escape return false. All three must keep every change
  // made in the dialog.
  const Case cases[] = {
      {"OK", [](TChannelForm& d) { QTest::mouseClick(d.Chann_OK, Qt::LeftButton); }, true},
      {"close box", [](TChannelForm& d) { d.close(); }, false},
      {"Escape", [](TChannelForm& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The aggregate order is {CBlue, CGreen, CRed, Transparency, Mutation, PixelVary}, matching
    // the labels checked below.
    form->ChannelSpec = {true, false, true, 30, 50, 70};
    form->DPick.Color = 0xFFFFFF;
    form->LPick.Color = 0;
    form->HPick.Color = 0xFFFFFF;
    form->ColorDialog = [](const QColor&) { return QColor(200, 100, 50); };
    WhenShown<TChannelForm>([&c](TChannelForm& d) {
      EXPECT_TRUE(d.CBlue->isChecked());
      EXPECT_FALSE(d.CGreen->isChecked());
      EXPECT_TRUE(d.CRed->isChecked());
      EXPECT_EQ(d.LabTrans->text(), "30");
      EXPECT_EQ(d.LabMutate->text(), "50");
      EXPECT_EQ(d.LabPixelVary->text(), "70");
      // Each click toggles its box: blue goes off and green comes on.
      ClickBox(d.CBlue);
      ClickBox(d.CGreen);
      d.TrackTrans->setFocus();
      PressKeys(d.TrackTrans, {Qt::Key_End});
      d.TrackMutate->setFocus();
      PressKeys(d.TrackMutate, {Qt::Key_Left, Qt::Key_Left});
      d.TrackPixelVary->setFocus();
      PressKeys(d.TrackPixelVary, {Qt::Key_Home});
      EXPECT_EQ(d.LabTrans->text(), "100");
      EXPECT_EQ(d.LabMutate->text(), "48");
      EXPECT_EQ(d.LabPixelVary->text(), "0");
      // Only the low swatch is picked, so DPick and HPick must stay white.
      QTest::mouseClick(d.ColorLow, Qt::LeftButton);
      c.close(d);
    });
    // The return value depends on the way out; the stored values below do not.
    EXPECT_EQ(form->ShowDialog(dlgChannel), c.wantAccepted);
    const ChannelSpecStru& s = form->ChannelSpec;
    EXPECT_FALSE(s.CBlue);
    EXPECT_TRUE(s.CGreen);
    EXPECT_TRUE(s.CRed);
    EXPECT_EQ(s.Transparency, 100);
    EXPECT_EQ(s.Mutation, 48);
    EXPECT_EQ(s.PixelVary, 0);
    ExpectSplit(form->LPick, 200, 100, 50);
    EXPECT_EQ(form->DPick.Color, 0xFFFFFFu);
    EXPECT_EQ(form->HPick.Color, 0xFFFFFFu);
  }
}

TEST_F(RestrictChannelDialogTest, ChannelDefaultResetsTheLimitsAndShowsThemAtOnce) {
  form->ChannelSpec = {false, false, true, 40, 60, 80};
  // Each record gets a packed colour and its split parts, as the program keeps them.
  const std::pair<ColorStru*, TColor> start[] = {
      {&form->DPick, 0x102030}, {&form->LPick, 0x404040}, {&form->HPick, 0x808080}};
  for (auto [record, color] : start) {
    record->Color = color;
    TBrevantForm::SplitColor(*record);
  }
  WhenShown<TChannelForm>([this](TChannelForm& d) {
    EXPECT_EQ(d.ColorDiv->Color(), QColor(0x30, 0x20, 0x10));
    // Default sets the divider and high swatches to white, the low swatch to black, ticks every
    // channel and zeroes the three sliders, and the dialog stays open.
    QTest::mouseClick(d.Chann_def, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    const std::pair<TColorShape*, QColor> shown[] = {
        {d.ColorDiv, Qt::white}, {d.ColorLow, Qt::black}, {d.ColorHigh, Qt::white}};
    for (auto [shape, color] : shown) EXPECT_EQ(shape->Color(), color);
    for (QCheckBox* b : {d.CBlue, d.CGreen, d.CRed}) EXPECT_TRUE(b->isChecked()) << b->text().toStdString();
    for (QLabel* l : {d.LabTrans, d.LabMutate, d.LabPixelVary}) EXPECT_EQ(l->text(), "0");
    // A change after Default is what OK keeps.
    d.TrackMutate->setFocus();
    // PageUp moves the mutation slider from 0 to 10. The group still holds 0 while the dialog is
    // open, and the 10 arrives only through OK.
    PressKeys(d.TrackMutate, {Qt::Key_PageUp});
    EXPECT_EQ(form->ChannelSpec.Mutation, 0);
    QTest::mouseClick(d.Chann_OK, Qt::LeftButton);
  });
  form->SettingsClick(kChannelTag);
  const ChannelSpecStru& s = form->ChannelSpec;
  // Default's ticks and zeroes survive OK, apart from the later mutation change.
  EXPECT_TRUE(s.CBlue && s.CGreen && s.CRed);
  EXPECT_EQ(s.Transparency, 0);
  EXPECT_EQ(s.Mutation, 10);
  EXPECT_EQ(s.PixelVary, 0);
  {
    SCOPED_TRACE("DPick");
    // The records take Default's limits packed and split: white is 255 in every part, black 0.
    ExpectSplit(form->DPick, 255, 255, 255);
  }
  {
    SCOPED_TRACE("LPick");
    ExpectSplit(form->LPick, 0, 0, 0);
  }
  {
    SCOPED_TRACE("HPick");
    ExpectSplit(form->HPick, 255, 255, 255);
  }
}
