// The sequence player: shows a panel's frames one at a time in a modal
// window, plays them at their own delays and loops. It reads the panel's
// frame model and never changes frames, delays or order.
#pragma once

#include <QDialog>
#include <QSize>
#include <QTimer>

class FrameModel;
class QLabel;
class QToolButton;
class TxTrackBar;

// Draws one frame scaled into its rectangle, aspect kept, centred.
class FrameDisplay : public QWidget {
  Q_OBJECT
public:
  explicit FrameDisplay(const FrameModel& frames, QWidget* parent = nullptr);
  void SetFrame(int index);
  int Frame() const { return frame_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const FrameModel& frames_;
  int frame_ = 0;
};

class TVAPlayer : public QDialog {
  Q_OBJECT

public:
  static constexpr int kMinWidth = 300, kMinHeight = 100;
  static constexpr int kScreenMargin = 100;  // the frame area stays this far inside the screen
  static constexpr int kBottomHeight = 60;
  static constexpr int kBorder = 8;
  // A zero delay would spin the timer: no frame shows for less than this.
  static constexpr int kMinDelayMs = 10;

  // Sizes itself from frame 0 of frames, which must hold a frame; screen is
  // the size the frame area must stay inside (the window's screen when empty).
  explicit TVAPlayer(const FrameModel& frames, QWidget* parent = nullptr, QSize screen = {});
  ~TVAPlayer() override;

  // The frame area's size: frame 0's, clamped, aspect not kept.
  QSize FrameArea() const { return area_; }
  int ShownFrame() const { return shown_; }
  bool Playing() const;
  // The timer that ends the shown frame while playing (single shot).
  const QTimer& PlayTimer() const { return timer_; }

  void VA_beginClick();
  void VA_endClick();
  void VA_playClick();
  // The timer's end: the next frame (frame 0 after the last) for its delay.
  void Advance();

  QWidget* VA_play_pan = nullptr;
  FrameDisplay* Display = nullptr;
  QToolButton *VA_begin = nullptr, *VA_play = nullptr, *VA_end = nullptr;
  TxTrackBar* VA_track = nullptr;
  QLabel* VA_lab = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int r) override;

private:
  void VA_MViewImageDraw(int n);
  void VA_trackChange(int value);
  void ShowFrame(int n);
  void StartTimer();
  void Stop();

  const FrameModel& frames_;
  QSize area_;
  int shown_ = 0;
  QTimer timer_;
};
