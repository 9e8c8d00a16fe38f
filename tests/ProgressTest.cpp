// The progress step: its texts, Esc, the wait for an Esc still held, and the
// input lock of the loops that call it; the wait cursor a long command shows
// meanwhile.
#include <functional>
#include <new>

#include "ShellFixture.h"
#include "effects/RowPass.h"
#include "shell/WaitCursor.h"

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

// Real key events through the input lock's filter: a press held over a step,
// and a tap whose press and release both arrive between two steps (events
// are pumped only a few times a second, so a quick tap comes as a pair).
TEST_F(ShellTest, RealEscKeyPressesReachTheProgressStep) {
  form->show();
  auto key = [&](QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &e);
  };
  for (const bool tap : {false, true}) {
    SCOPED_TRACE(tap ? "tapped between two steps" : "held over a step");
    const TBrevantForm::InputLock lock(*form);
    EXPECT_FALSE(form->ProgressStep(0, 100));
    EXPECT_FALSE(form->ProgressStep(10, 100));
    key(QEvent::KeyPress);
    if (tap) key(QEvent::KeyRelease);
    EXPECT_TRUE(form->ProgressStep(50, 100));
    if (!tap) key(QEvent::KeyRelease);
    EXPECT_FALSE(form->ProgressStep(0, 100)) << "the next loop starts afresh";
    EXPECT_FALSE(form->ProgressStep(50, 100));
    form->ProgressStep(100, 100);
  }
}

namespace {

// The shape of the override cursor on top, or -1 when there is none.
int TopCursor() {
  const QCursor* c = QGuiApplication::overrideCursor();
  return c ? int(c->shape()) : -1;
}

}  // namespace

// The wait cursor takes back its own cursor and nothing else: not another's
// beneath it, and not one another set after Esc cleared the override cursors
// in the middle of the command.
TEST_F(ShellTest, TheWaitCursorTakesBackOnlyTheCursorItSet) {
  struct Case {
    const char* name;
    int before;         // another's cursor set before the command, -1 none
    bool esc;           // Esc pressed while the command runs
    int setAfterEsc;    // another's cursor set after that, -1 none
    int during, after;  // the top cursor while the wait cursor lives and after it
  };
  const Case cases[] = {
      {"alone", -1, false, -1, Qt::WaitCursor, -1},
      {"over another's cursor", Qt::CrossCursor, false, -1, Qt::WaitCursor, Qt::CrossCursor},
      {"Esc, then nothing", -1, true, -1, -1, -1},
      {"Esc, then another's cursor", Qt::CrossCursor, true, Qt::OpenHandCursor, Qt::OpenHandCursor,
       Qt::OpenHandCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool esc = false;
    form->EscapeDown = [&] { return esc; };
    if (c.before >= 0) QGuiApplication::setOverrideCursor(Qt::CursorShape(c.before));
    {
      WaitCursor wait;
      EXPECT_FALSE(form->ProgressStep(0, 100));
      esc = c.esc;
      EXPECT_EQ(form->ProgressStep(50, 100), c.esc);
      if (!c.esc) form->ProgressStep(100, 100);
      if (c.setAfterEsc >= 0) QGuiApplication::setOverrideCursor(Qt::CursorShape(c.setAfterEsc));
      EXPECT_EQ(TopCursor(), c.during);
    }
    EXPECT_EQ(TopCursor(), c.after);
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  }
}

namespace {

// Whether a key press reaches an object: while a long loop runs, the
// window's input filter swallows it.
bool TakesInput() {
  struct Probe : QObject {
    int keys = 0;
    bool event(QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++keys;
      return QObject::event(e);
    }
  } probe;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(&probe, &press);
  return probe.keys == 1;
}

// The pixel function of a loop that runs out of memory on its third pixel.
int pixelsBeforeFailing = 0;
void FailingPixel(const PixelContext&, uint8_t*, ColorStru*, bool) {
  if (--pixelsBeforeFailing < 0) throw std::bad_alloc();
}
void QuietPixel(const PixelContext&, uint8_t*, ColorStru*, bool) {}

}  // namespace

// Input is locked for as long as a long loop runs, and given back on every
// way out of it: its end, Esc, and an exception; the progress text goes too.
TEST_F(ShellTest, EveryWayOutOfALongLoopGivesTheInputBack) {
  enum class Way { End, Esc, Throw };
  struct Loop {
    const char* name;
    std::function<void(TBrevantForm&, Way)> run;
  } const loops[] = {
      {"the per-pixel pass",
       [](TBrevantForm& f, Way way) {
         f.PixelOpProc = way == Way::Throw ? FailingPixel : QuietPixel;
         f.ApplyKernelToImage();
       }},
      {"the shift pass",
       [](TBrevantForm& f, Way way) {
         f.PixelOpProc = way == Way::Throw ? FailingPixel : QuietPixel;
         f.ShiftWholeImage();
       }},
      {"rows in parallel",
       [](TBrevantForm& f, Way way) {
         rowpass::ParallelBlocks(f, 300, 64, 8, [way](int, int) {
           if (way == Way::Throw) throw std::bad_alloc();
         });
       }},
  };
  NewBlank(9, 7);
  for (const Loop& loop : loops)
    for (const Way way : {Way::End, Way::Esc, Way::Throw}) {
      SCOPED_TRACE(testing::Message() << loop.name << ", way out " << int(way));
      form->SetStatusText(0, "Drawing ...");
      int polls = 0, lockedPolls = 0;
      form->EscapeDown = [&] {
        ++polls;
        lockedPolls += !TakesInput();
        return way == Way::Esc && polls >= 2;
      };
      pixelsBeforeFailing = 2;
      try {
        loop.run(*form, way);
        EXPECT_NE(way, Way::Throw);
      } catch (const std::exception&) {
        EXPECT_EQ(way, Way::Throw);
      }
      EXPECT_GT(polls, 0);
      EXPECT_EQ(lockedPolls, polls) << "input taken while the loop ran";
      EXPECT_TRUE(TakesInput());
      EXPECT_EQ(form->StatusText(0), "Drawing ...");
    }
  form->EscapeDown = nullptr;
}
