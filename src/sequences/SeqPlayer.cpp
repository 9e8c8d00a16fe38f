// The sequence player: one frame at a time, at the frames' own delays, looping.
#include "sequences/SeqPlayer.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "sequences/VAStream.h"
#include "shell/TxTrackBar.h"

// The widget keeps only a reference to the frame model, so the model must outlive it; the
// opaque-paint attribute holds because paintEvent always fills its whole rectangle black before
// anything else.
FrameDisplay::FrameDisplay(const FrameModel& frames, QWidget* parent) : QWidget(parent), frames_(frames) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Any index is stored unchecked: the model's Image returns null for an index it does not hold, and
// paintEvent then leaves the area black.
void FrameDisplay::SetFrame(int index) {
  frame_ = index;
  update();
}

void FrameDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const Plane* plane = frames_.Image(frame_);
  if (!plane || plane->Width() <= 0 || plane->Height() <= 0) return;
  // Example: a 640x480 frame in a 300x100 display fits as 133x100, and the centring puts its left
  // edge at (300 - 133) / 2 = 83.
  const QSize fitted = QSize(plane->Width(), plane->Height()).scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  // The plane is bottom-up: draw it through a flip rather than copying it.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Translating by top + bottom + 1 and then mirroring maps the target rectangle onto itself
  // upside down. With top 0 and height 100, y 0 goes to 100 and y 100 goes to 0, so the bottom-up
  // rows show the right way up without copying the plane.
  p.translate(0, target.top() + target.bottom() + 1);
  p.scale(1, -1);
  p.drawImage(target, plane->View());
}

// The widgets and connections are made first, then the sizes from frame 0, and frame 0 is shown
// last, once the slider's range is known.
TVAPlayer::TVAPlayer(const FrameModel& frames, QWidget* parent, QSize screen)
    : QDialog(parent), frames_(frames) {
  setWindowTitle("Video sequence player");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kBorder / 2, kBorder / 2, kBorder / 2, kBorder / 2);
  outer->setSpacing(0);
  VA_play_pan = new QWidget(this);
  auto* panLayout = new QVBoxLayout(VA_play_pan);
  panLayout->setContentsMargins(0, 0, 0, 0);
  Display = new FrameDisplay(frames_, VA_play_pan);
  panLayout->addWidget(Display);
  outer->addWidget(VA_play_pan, 1);

  auto* bottom = new QWidget(this);
  bottom->setFixedHeight(kBottomHeight);
  auto* row = new QHBoxLayout(bottom);
  auto tool = [&](const QString& text, const QString& hint) {
    auto* b = new QToolButton(bottom);
    b->setText(text);
    b->setToolTip(hint);
    row->addWidget(b);
    return b;
  };
  VA_begin = tool("|<", "First frame");
  VA_play = tool(">", "Play");
  VA_play->setCheckable(true);
  VA_end = tool(">|", "Last frame");
  VA_track = new TxTrackBar(Qt::Horizontal, bottom);
  VA_track->setCursor(Qt::PointingHandCursor);
  VA_track->setTickPosition(QSlider::NoTicks);
  row->addWidget(VA_track, 1);
  row->addWidget(new QLabel("Current frame:", bottom));
  VA_lab = new QLabel("0", bottom);
  VA_lab->setMinimumWidth(40);
  row->addWidget(VA_lab);
  outer->addWidget(bottom);

  connect(VA_begin, &QToolButton::clicked, this, &TVAPlayer::VA_beginClick);
  connect(VA_end, &QToolButton::clicked, this, &TVAPlayer::VA_endClick);
  connect(VA_play, &QToolButton::clicked, this, &TVAPlayer::VA_playClick);
  connect(VA_track, &QSlider::valueChanged, this, &TVAPlayer::VA_trackChange);
  // Single shot: StartTimer re-arms the timer for each frame with that frame's own delay, so
  // frames with different delays each last as long as their own.
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &TVAPlayer::Advance);

  // The frame area takes frame 0's size within the limits, aspect not kept.
  if (screen.isEmpty()) {
    // With no screen to ask, the frame area is bounded by 1024x768.
    const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen();
    screen = s ? s->geometry().size() : QSize(1024, 768);
  }
  const Plane* first = frames_.Image(0);
  const int w0 = first ? first->Width() : kMinWidth, h0 = first ? first->Height() : kMinHeight;
  // Example: a 2000x1500 frame on a 1920x1080 screen gives 1820x980, and a 50x50 frame gives
  // 300x100. The std::max keeps clamp's upper bound at or above its lower one on screens smaller
  // than the margin.
  area_ = QSize(std::clamp(w0, kMinWidth, std::max(kMinWidth, screen.width() - kScreenMargin)),
                std::clamp(h0, kMinHeight, std::max(kMinHeight, screen.height() - kScreenMargin)));
  Display->setFixedSize(area_);
  setFixedSize(area_.width() + kBorder, area_.height() + kBottomHeight + kBorder);

  {
    // Blocked so that setting the range and value does not run VA_trackChange before the first
    // frame is shown.
    const QSignalBlocker block(VA_track);
    // With no frames the range is 0..0, not 0..-1.
    VA_track->setRange(0, std::max(0, frames_.Count() - 1));
    VA_track->setValue(0);
  }
  ShowFrame(0);
}

TVAPlayer::~TVAPlayer() { timer_.stop(); }

bool TVAPlayer::Playing() const { return VA_play->isChecked(); }

void TVAPlayer::ShowFrame(int n) {
  // An empty model returns early, because clamp with an upper bound of -1 would be below its lower
  // bound.
  if (frames_.Count() == 0) return;
  shown_ = std::clamp(n, 0, frames_.Count() - 1);
  Display->SetFrame(shown_);
  VA_MViewImageDraw(shown_);
}

// The slider's signals are blocked, so showing a frame moves the slider without re-entering
// VA_trackChange and restarting the timer.
void TVAPlayer::VA_MViewImageDraw(int n) {
  const QSignalBlocker block(VA_track);
  VA_track->setValue(n);
  VA_lab->setText(QString::number(n));
}

void TVAPlayer::VA_trackChange(int value) {
  // Moving the slider shows that frame; while playing, it lasts its own delay.
  shown_ = std::clamp(value, 0, std::max(0, frames_.Count() - 1));
  Display->SetFrame(shown_);
  VA_lab->setText(QString::number(shown_));
  // The timer restarts, so the frame picked with the slider lasts its own full delay.
  if (Playing()) StartTimer();
}

void TVAPlayer::VA_beginClick() {
  ShowFrame(0);
  if (Playing()) StartTimer();
}

void TVAPlayer::VA_endClick() {
  ShowFrame(frames_.Count() - 1);
  if (Playing()) StartTimer();
}

void TVAPlayer::VA_playClick() {
  // The play button is checkable, so by the time clicked arrives, Playing already reports the new
  // state.
  if (Playing())
    StartTimer();
  else
    timer_.stop();
}

void TVAPlayer::StartTimer() {
  if (frames_.Count() == 0) {
    Stop();
    return;
  }
  // Example: a frame with a 0 ms delay still shows for 10 ms.
  timer_.start(std::max(kMinDelayMs, frames_.DelayMs(shown_)));
}

void TVAPlayer::Advance() {
  if (!Playing() || frames_.Count() == 0) return;
  // Example: with three frames, frame 2 is followed by frame 0.
  ShowFrame(shown_ + 1 < frames_.Count() ? shown_ + 1 : 0);
  StartTimer();
}

void TVAPlayer::Stop() {
  timer_.stop();
  // Unchecking is done with the button's signals blocked, so the player stops without a toggle
  // reaching other handlers.
  const QSignalBlocker block(VA_play);
  VA_play->setChecked(false);
}

void TVAPlayer::closeEvent(QCloseEvent* event) {
  // Every way the dialog closes stops the timer, so no Advance runs after the window is gone.
  Stop();
  QDialog::closeEvent(event);
}

void TVAPlayer::done(int r) {
  Stop();
  QDialog::done(r);
}
