// The sequence player: its size, playback at the frames' delays, looping.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "sequences/SeqPlayer.h"
#include "sequences/VAStream.h"
#include "shell/TxTrackBar.h"

namespace {

// Frames of w x h, frame i filled with level i.
void AddFrames(FrameModel& model, int w, int h, const std::vector<int>& delays) {
  // Frame i is filled with level i, so a frame's content tells its index. Append must return i, so
  // the model numbers frames in append order from 0. A failed ASSERT only leaves this helper, not
  // the calling test.
  for (size_t i = 0; i < delays.size(); ++i) {
    auto p = Plane::Create(w, h, Plane::Rgb24);
    p->Fill(uint8_t(i));
    ASSERT_EQ(model.Append(*p, delays[i]), int(i));
  }
}

}  // namespace

TEST(SeqPlayerTest, TheFrameAreaTakesFrameZerosSizeWithinLimits) {
  struct Case {
    int w, h;
    QSize screen;
    QSize area, client;
  };
  // Worked from the table with a 1024x768 screen: 40x30 is raised to 300x100, a width of 2000 is
  // held to 924 (1024 less 100), and a height of 5000 is held to 668 (768 less 100). In every row
  // the client size is the area plus 8 across and 68 down.
  const Case cases[] = {
      {40, 30, {1024, 768}, {300, 100}, {308, 168}},
      {500, 400, {1024, 768}, {500, 400}, {508, 468}},
      {2000, 50, {1024, 768}, {924, 100}, {932, 168}},
      {320, 5000, {1024, 768}, {320, 668}, {328, 736}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    FrameModel frames;
    AddFrames(frames, c.w, c.h, {100, 100});
    // The third argument is the screen size that bounds the frame area.
    TVAPlayer player(frames, nullptr, c.screen);
    EXPECT_EQ(player.FrameArea(), c.area);
    EXPECT_EQ(player.size(), c.client);
    EXPECT_EQ(player.Display->size(), c.area);
    EXPECT_EQ(player.windowTitle(), "Video sequence player");
  }
}

TEST(SeqPlayerTest, PlaysEachFrameForItsDelayAndLoops) {
  FrameModel frames;
  // Frame 2's zero delay is where the minimum delay has to apply.
  AddFrames(frames, 40, 30, {30, 70, 0, 250});
  TVAPlayer player(frames, nullptr, {1024, 768});
  EXPECT_EQ(player.VA_track->minimum(), 0);
  EXPECT_EQ(player.VA_track->maximum(), 3);
  EXPECT_FALSE(player.PlayTimer().isActive());

  player.VA_play->click();
  ASSERT_TRUE(player.Playing());
  // Each step: the frame shown, then how long it stays (a zero delay gets the floor).
  struct Step {
    int shown, intervalMs;
  };
  // Steps 4 and 5 show the wrap from frame 3 back to 0, with the delays starting over at 30 ms.
  const Step steps[] = {{0, 30}, {1, 70}, {2, TVAPlayer::kMinDelayMs}, {3, 250}, {0, 30}, {1, 70}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    // Advance is called directly instead of waiting on the timer, so the steps do not depend on
    // real time. Each step then checks that the timer was re-armed single-shot with the shown
    // frame's delay.
    if (i > 0) player.Advance();
    EXPECT_EQ(player.ShownFrame(), steps[i].shown);
    EXPECT_EQ(player.Display->Frame(), steps[i].shown);
    EXPECT_EQ(player.VA_track->value(), steps[i].shown);
    EXPECT_EQ(player.VA_lab->text(), QString::number(steps[i].shown));
    EXPECT_TRUE(player.PlayTimer().isActive());
    EXPECT_TRUE(player.PlayTimer().isSingleShot());
    EXPECT_EQ(player.PlayTimer().interval(), steps[i].intervalMs);
  }

  player.VA_play->click();  // up: stops
  EXPECT_FALSE(player.PlayTimer().isActive());
  // The last step left frame 1 shown, and with the timer stopped Advance must leave it there.
  player.Advance();
  EXPECT_EQ(player.ShownFrame(), 1) << "a stopped player does not move";
}

TEST(SeqPlayerTest, TheTimerDrivesPlaybackInTheEventLoop) {
  FrameModel frames;
  AddFrames(frames, 8, 8, {10, 10, 10});
  TVAPlayer player(frames, nullptr, {1024, 768});
  player.VA_play->click();
  // Waits for events, not for a time: the frames come round to 0 again.
  bool sawLast = false;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The latch makes the wait need frame 2 before a return to 0, so the starting frame 0
        // alone cannot end it. The 10000 ms is only a ceiling.
        sawLast = sawLast || player.ShownFrame() == 2;
        return sawLast && player.ShownFrame() == 0;
      },
      10000));
}

TEST(SeqPlayerTest, ASingleFrameRepeats) {
  FrameModel frames;
  AddFrames(frames, 40, 30, {50});
  TVAPlayer player(frames, nullptr, {1024, 768});
  // A single frame gives the slider a range of 0..0. Each Advance wraps from 0 to 0 and re-arms
  // the timer with that frame's own 50 ms.
  EXPECT_EQ(player.VA_track->maximum(), 0);
  player.VA_play->click();
  for (int i = 0; i < 3; ++i) {
    player.Advance();
    EXPECT_EQ(player.ShownFrame(), 0);
    EXPECT_TRUE(player.PlayTimer().isActive());
    EXPECT_EQ(player.PlayTimer().interval(), 50);
  }
}

TEST(SeqPlayerTest, SliderButtonsAndFrameFollowEachOther) {
  FrameModel frames;
  AddFrames(frames, 40, 30, {100, 200, 300, 400, 500});
  TVAPlayer player(frames, nullptr, {1024, 768});
  struct Case {
    const char* action;
    int shown;
  };
  // Setting the slider's value alone must move the player, the display and the label. The end and
  // begin buttons jump to frames 4 and 0.
  const Case cases[] = {{"slider to 2", 2}, {"end", 4}, {"begin", 0}, {"slider to 3", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const std::string a = c.action;
    if (a == "end")
      player.VA_end->click();
    else if (a == "begin")
      player.VA_begin->click();
    else
      player.VA_track->setValue(c.shown);
    EXPECT_EQ(player.ShownFrame(), c.shown);
    EXPECT_EQ(player.Display->Frame(), c.shown);
    EXPECT_EQ(player.VA_track->value(), c.shown);
    EXPECT_EQ(player.VA_lab->text(), QString::number(c.shown));
  }
  // Playing from the slider's frame: it lasts its own delay, then the next comes.
  player.VA_play->click();
  // The last case left frame 3 shown, so playback starts with its 400 ms delay, and Advance then
  // reaches frame 4.
  EXPECT_EQ(player.PlayTimer().interval(), 400);
  player.Advance();
  EXPECT_EQ(player.VA_track->value(), 4);
  // Closing stops playback.
  player.reject();
  EXPECT_FALSE(player.PlayTimer().isActive());
  EXPECT_FALSE(player.Playing());
}

TEST(SeqPlayerTest, PlayingChangesNoFrame) {
  FrameModel frames;
  AddFrames(frames, 40, 30, {10, 20, 30});
  std::vector<const Plane*> planes;
  // The plane pointers are taken before playing, so the checks below can tell whether any of the
  // model's frames were replaced.
  for (int i = 0; i < 3; ++i) planes.push_back(frames.Image(i));
  {
    // The player lives in this block, so its destructor has run before the model is checked.
    TVAPlayer player(frames, nullptr, {1024, 768});
    player.VA_play->click();
    for (int i = 0; i < 7; ++i) player.Advance();
    player.VA_end->click();
  }
  ASSERT_EQ(frames.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames.Image(i), planes[size_t(i)]);
    EXPECT_EQ(frames.DelayMs(i), 10 * (i + 1));
    // Each frame must still hold level i, as AddFrames filled it.
    EXPECT_EQ(frames.Image(i)->PictureRow(0)[0], i);
  }
}

TEST(SeqPlayerTest, ThePanelOpensThePlayerOnlyWithFrames) {
  // RunPlayer stands in for opening the dialog, so the test counts each opening and builds the
  // player itself.
  TVAStream panel(nullptr, nullptr, nullptr);
  int opened = 0;
  panel.RunPlayer = [&](TVAStream& p) {
    ++opened;
    TVAPlayer player(p.Frames(), nullptr, {1024, 768});
    EXPECT_EQ(player.VA_track->maximum(), p.FrameCount() - 1);
  };
  // With no frames, the click must not call RunPlayer.
  panel.VA_playerClick();
  EXPECT_EQ(opened, 0);
  auto p = Plane::Create(4, 4, Plane::Rgb24);
  panel.AppendFrame(*p, 100);
  panel.AppendFrame(*p, 100);
  // With two frames it is called once, and the player's slider ends at 1.
  panel.VA_playerClick();
  EXPECT_EQ(opened, 1);
}
