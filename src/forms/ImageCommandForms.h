// The dialogs of the Image menu's commands: rotate, resize, canvas (enlarge or
// cut margins), tile, grey scale, fewer colours and fewer colour bits. Each
// shows its group of the main window and writes it back on OK; those with
// nothing to do end as Cancel.
#pragma once

#include <QDialog>
#include <cstdint>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class PageView;
class TBrevantForm;
class TxTrackBar;

// "Rotate image...".
class TRotateForm : public QDialog {
  Q_OBJECT
public:
  explicit TRotateForm(TBrevantForm* form);
  QDoubleSpinBox* EdAngle = nullptr;
  QSpinBox *EdXcent = nullptr, *EdYcent = nullptr;
  QRadioButton *InterNN = nullptr, *InterCubic = nullptr, *InterLinear = nullptr;
  QPushButton *OKbtn = nullptr, *CancelBtn = nullptr;
  void OKbtnClick();

private:
  TBrevantForm* form_;
};

// "Resize image...": zooms the page view live and gives it back its zoom on
// closing.
class TResizeForm : public QDialog {
  Q_OBJECT
public:
  explicit TResizeForm(TBrevantForm* form);
  QSpinBox *EdXord = nullptr, *EdYord = nullptr;
  TxTrackBar* TrackZoom = nullptr;
  QLabel* LabZoom = nullptr;
  QPushButton *Div2 = nullptr, *Reset = nullptr, *Mult2 = nullptr;
  QCheckBox* Ratio = nullptr;
  QRadioButton *InterNN = nullptr, *InterCubic = nullptr, *InterLinear = nullptr, *InterSuper = nullptr;
  QPushButton *OKbtn = nullptr, *CancelBtn = nullptr;
  void TrackZoomChange(int value);
  void EdXordChange(int value);
  void EdYordChange(int value);
  void OKbtnClick();
  void done(int result) override;

private:
  TBrevantForm* form_;
  PageView* view_;
  double zoom_ = 100;  // the view's zoom when the dialog opened
  int width_, height_;
  double ratio_;
};

// "Canvas actions...": enlarge the canvas about an anchor, or cut margins.
class TEnlargeForm : public QDialog {
  Q_OBJECT
public:
  explicit TEnlargeForm(TBrevantForm* form);
  QSpinBox *EdXord = nullptr, *EdYord = nullptr;
  QCheckBox* Ratio = nullptr;
  QPushButton *Reset = nullptr, *Mult2 = nullptr;
  QButtonGroup* CanBox1 = nullptr;  // the nine anchors, ids = Tags 0..8
  QToolButton *PosUL = nullptr, *PosUU = nullptr, *PosUR = nullptr, *PosLL = nullptr, *PosCC = nullptr,
              *PosRR = nullptr, *PosBL = nullptr, *PosBB = nullptr, *PosBR = nullptr;
  QPushButton *EnlargeBtn = nullptr, *CancelBtn1 = nullptr;
  QSpinBox *EdLeft = nullptr, *EdRight = nullptr, *EdTop = nullptr, *EdBottom = nullptr;
  QCheckBox* MarginBox = nullptr;
  QPushButton *MarginBtn = nullptr, *CancelBtn2 = nullptr;
  void EnlargeBtnClick();
  void MarginBtnClick();
  void MarginChange(QSpinBox* edit, int value);

private:
  // "Cut Margins" only while the margins leave at least one pixel.
  void UpdateMarginBtn();
  TBrevantForm* form_;
  int width_, height_;
  double ratio_;
};

// "Image tilling".
class TTileForm : public QDialog {
  Q_OBJECT
public:
  explicit TTileForm(TBrevantForm* form);
  QSpinBox *EditWidth = nullptr, *EditHeight = nullptr;
  TxTrackBar *TrackWidth = nullptr, *TrackHeight = nullptr;
  QPushButton *OKbtn = nullptr, *CancelBtn = nullptr;
  void OKbtnClick();
  // Above this many pixels the result is confirmed first (message 14).
  static constexpr int64_t kConfirmPixels = 2'000'000;

private:
  TBrevantForm* form_;
};

// "Convert to GrayScale", or "Auto mask image" once when the auto mask asks.
class TGrayScaleForm : public QDialog {
  Q_OBJECT
public:
  explicit TGrayScaleForm(TBrevantForm* form);
  TxTrackBar *TrackRed = nullptr, *TrackGreen = nullptr, *TrackBlue = nullptr;
  QLabel *LabRed = nullptr, *LabGreen = nullptr, *LabBlue = nullptr;
  QToolButton *Luminance = nullptr, *Equalchan = nullptr, *Customchan = nullptr;
  QPushButton *Gray_OK = nullptr, *Gray_NOK = nullptr;
  // A slider of Tag `tag` (0 red, 1 green, 2 blue) moved to v.
  void TrackChange(int tag, int v);
  void Gray_OKClick();
  // The three sliders for a slider of Tag `tag` at v under the luminance
  // rule: red, green, blue in the ratio 30 : 59 : 11, green never above 100.
  struct Weights {
    int red, green, blue;
  };
  static Weights LuminanceWeights(int tag, int v);

private:
  void SetSliders(int red, int green, int blue);
  TBrevantForm* form_;
};

// "Decrease colors number".
class TDecrColors : public QDialog {
  Q_OBJECT
public:
  explicit TDecrColors(TBrevantForm* form);
  QSpinBox* Colors_ed1 = nullptr;
  QCheckBox* Colors_chk1 = nullptr;
  QPushButton *Decr_OK = nullptr, *Decr_NOK = nullptr;
  void Decr_OKClick();

private:
  TBrevantForm* form_;
};

// "Reduce Color Bits".
class TReduceBits : public QDialog {
  Q_OBJECT
public:
  explicit TReduceBits(TBrevantForm* form);
  QRadioButton *Reduce_rbt1 = nullptr, *Reduce_rbt2 = nullptr, *Reduce_rbt3 = nullptr, *Reduce_rbt4 = nullptr;
  QSpinBox *Reduce_ed1 = nullptr, *Reduce_ed2 = nullptr;
  QPushButton *Reduce_OK = nullptr, *Reduce_NOK = nullptr;
  void Reduce_OKClick();

private:
  TBrevantForm* form_;
};
