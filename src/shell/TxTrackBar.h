// The slider of the dialogs and tool forms: a track bar whose selection band
// shows only when asked for. Vertical bars have their minimum at the top.
#pragma once

#include <QSlider>

class TxTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TxTrackBar(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

  bool EnableSelRange() const { return enableSelRange_; }
  // A change repaints once; the same value again does nothing.
  void SetEnableSelRange(bool enable);
  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }
  void SetSelRange(int start, int end);
  // Repaints since construction, for the tests of SetEnableSelRange.
  int Recreations() const { return recreations_; }

  void setOrientation(Qt::Orientation orientation);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void ApplyDirection();
  bool enableSelRange_ = false;
  int selStart_ = 0, selEnd_ = 0;
  int recreations_ = 0;
};
