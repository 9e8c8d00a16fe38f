// The slider: no selection band unless asked for, minimum at the top of a
// vertical bar.
#include <QSlider>
#include <QStyleOptionSlider>

#include "ShellFixture.h"
#include "shell/TxTrackBar.h"

// The bar and a plain QSlider get the same range, value and size, so their grabbed images can be
// compared pixel for pixel. A selection range set while the band is off must leave the picture
// identical, and only turning the band on may change it.
TEST(TxTrackBar, ShowsNoBandByDefault) {
  TxTrackBar bar(Qt::Horizontal);
  QSlider plain(Qt::Horizontal);
  for (QSlider* s : {static_cast<QSlider*>(&bar), &plain}) {
    s->setRange(0, 100);
    s->setValue(10);
    s->resize(200, 30);
  }
  bar.SetSelRange(20, 80);
  EXPECT_FALSE(bar.EnableSelRange());
  EXPECT_EQ(bar.grab().toImage(), plain.grab().toImage());
  bar.SetEnableSelRange(true);
  EXPECT_NE(bar.grab().toImage(), plain.grab().toImage());
}

// Recreations counts how often the bar rebuilds itself. Asking twice for the same state must cost
// one rebuild, and only a real change (true to false) adds a second.
TEST(TxTrackBar, SettingTheSameValueTwiceRepaintsOnce) {
  TxTrackBar bar;
  bar.SetEnableSelRange(true);
  bar.SetEnableSelRange(true);
  EXPECT_EQ(bar.Recreations(), 1);
  bar.SetEnableSelRange(false);
  EXPECT_EQ(bar.Recreations(), 2);
}

namespace {
// Handle() fills a style option through the protected initStyleOption and asks the current style
// for the handle rectangle, so tests can read where the handle is drawn.
struct Probe : TxTrackBar {
  using TxTrackBar::TxTrackBar;
  QRect Handle() {
    QStyleOptionSlider o;
    initStyleOption(&o);
    return style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, this);
  }
};
}  // namespace

TEST(TxTrackBar, AVerticalBarHasItsMinimumAtTheTop) {
  Probe bar(Qt::Vertical);
  bar.setRange(-100, 100);
  bar.resize(30, 200);
  bar.setValue(-100);
  const int atMin = bar.Handle().center().y();
  bar.setValue(100);
  const int atMax = bar.Handle().center().y();
  // On a 200-pixel-high bar with range -100..100, the handle at -100 must have the smaller y,
  // nearer the top. The horizontal bar below checks the usual left-to-right direction as a
  // baseline.
  EXPECT_LT(atMin, atMax);
  Probe flat(Qt::Horizontal);
  flat.setRange(0, 10);
  flat.resize(200, 30);
  flat.setValue(0);
  const int left = flat.Handle().center().x();
  flat.setValue(10);
  EXPECT_LT(left, flat.Handle().center().x());
}
