// The progress step: its texts, Esc, and the wait for an Esc still held.
#include "ShellFixture.h"

TEST_F(ShellTest, ProgressShowsPercentagesThenThePreviousText) {
  form->SetStatusText(0, "Drawing ...");
  form->EscapeDown = [] { return false; };
  std::vector<QString> texts;
  for (int row = 0; row < 100; ++row) {
    EXPECT_FALSE(form->ProgressStep(row, 100));
    texts.push_back(form->StatusText(0));
  }
  EXPECT_EQ(texts[0], "Working ... 0 %    0 sec");
  EXPECT_EQ(texts[1], "Working ... 1 %    0 sec");
  EXPECT_EQ(texts[99], "Working ... 99 %    0 sec");
  EXPECT_FALSE(form->ProgressStep(100, 100));
  EXPECT_EQ(form->StatusText(0), "Drawing ...");
}

TEST_F(ShellTest, EscStopsTheLoopAndRestoresTheText) {
  form->SetStatusText(0, "Drawing ...");
  int row = 0;
  bool esc = false;
  form->EscapeDown = [&] { return esc; };
  bool stopped = false;
  for (; row < 100 && !stopped; ++row) {
    esc = row == 40;
    stopped = form->ProgressStep(row, 100);
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(row, 41);
  EXPECT_EQ(form->StatusText(0), "Drawing ...");
}

TEST_F(ShellTest, AnEscStillHeldAtTheStartIsWaitedOut) {
  int polls = 0;
  form->EscapeDown = [&] { return ++polls < 5; };  // released after a few polls
  EXPECT_FALSE(form->ProgressStep(0, 10));
  EXPECT_GE(polls, 5);
  EXPECT_FALSE(form->ProgressStep(10, 10));
}

TEST_F(ShellTest, AZeroTotalCountsAsDone) {
  form->SetStatusText(0, "x");
  form->EscapeDown = [] { return false; };
  EXPECT_FALSE(form->ProgressStep(0, 0));
  EXPECT_EQ(form->StatusText(0), "x");
}

TEST_F(ShellTest, RealEscKeyPressesReachTheProgressStep) {
  form->show();
  EXPECT_FALSE(form->ProgressStep(0, 100));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &press);
  EXPECT_TRUE(form->ProgressStep(50, 100));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &release);
}
