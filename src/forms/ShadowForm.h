// "Shadow settings...": the drop shadow's type, offset, blur, colour and
// capacity, with a preview of the offset.
#pragma once

#include <QColor>
#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QPushButton;
class QSpinBox;
class TColorShape;
class TxTrackBar;
class TBrevantForm;

// Two squares: the shape (Shape2) fixed in the middle and its shadow
// (Shape1) moved by the offset, drawn beneath it.
class TShadowPreview : public QWidget {
public:
  static constexpr int kSquare = 40;
  explicit TShadowPreview(QWidget* parent = nullptr);
  void SetOffset(int x, int y);
  void SetShadowColor(const QColor& c);
  QRect Shape1() const { return Shape2().translated(x_, y_); }
  QRect Shape2() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int x_ = 0, y_ = 0;
  QColor color_ = Qt::black;
};

class TShadowForm : public QDialog {
  Q_OBJECT
public:
  static constexpr int kOffsetMin = -100, kOffsetMax = 100;
  static constexpr int kKernelMin = 3, kKernelMax = 9;
  static constexpr int kCapacityMin = 0, kCapacityMax = 100;

  explicit TShadowForm(TBrevantForm* form);

  QRadioButton* ShNOP = nullptr;
  QRadioButton* ShDrop = nullptr;
  QRadioButton* ShBDrop = nullptr;
  QButtonGroup* TypeGroup = nullptr;  // ids: the types 0, 1, 2
  QSpinBox* XEdit = nullptr;
  TxTrackBar* X_track = nullptr;
  QSpinBox* YEdit = nullptr;
  TxTrackBar* Y_track = nullptr;
  QCheckBox* BlurChk = nullptr;
  QSpinBox* BlurEdit = nullptr;
  TxTrackBar* Blur_track = nullptr;
  TColorShape* Shape3 = nullptr;  // the shadow colour
  QSpinBox* QpctEdit = nullptr;
  TxTrackBar* Qpct_track = nullptr;
  TShadowPreview* Preview = nullptr;  // Shape1 over Shape2
  QPushButton* OK_btn = nullptr;
  QPushButton* Default_btn = nullptr;

  // The controls from the shadow group.
  void FormCreate();
  // The colour dialog from the swatch's colour; on OK the swatch shows the
  // choice (the group takes it on OK).
  void Shape3MouseDown();
  // The controls into the shadow group, the colour's bytes with them.
  void OK_bntClick();
  void Default_btnClick();

private:
  // The preview follows the offsets and the colour.
  void UpdatePreview();
  TBrevantForm* form_;
};
