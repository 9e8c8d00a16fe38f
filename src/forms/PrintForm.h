// "Print Image...": the printer, the paper, the orientation, where and how
// large the image lands and how many sheets a poster spans, with a preview.
// Every control writes its field of PrintSpec as it changes.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPageSize>

#include "shell/Printing.h"

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TBrevantForm;

// The preview: the page (white) and the image on it, clipped to the page.
class TPrintPreview : public QWidget {
  Q_OBJECT
public:
  TPrintPreview(QWidget* parent, QImage picture);
  QRect PageRect;   // in the widget; empty: nothing shows
  QRect ImageRect;  // relative to the page's corner
  QSize sizeHint() const override { return {180, 180}; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QImage picture_;  // top-down, small
};

class TPrintForm : public QDialog {
  Q_OBJECT
public:
  explicit TPrintForm(TBrevantForm* form);

  QComboBox *Prt_combo1 = nullptr, *Prt_combo2 = nullptr;
  QRadioButton *Ori_rbt1 = nullptr, *Ori_rbt2 = nullptr;
  QRadioButton *Pos_rbt1 = nullptr, *Pos_rbt2 = nullptr, *Pos_rbt3 = nullptr, *Pos_rbt4 = nullptr;
  QSpinBox *Pos_ed1 = nullptr, *Pos_ed2 = nullptr, *Mult_ed1 = nullptr, *Mult_ed2 = nullptr;
  QDoubleSpinBox* IPV_ed1 = nullptr;
  QToolButton *zoomin = nullptr, *zoomout = nullptr;
  TPrintPreview* IPVPan = nullptr;
  QPushButton *PrinterBtn = nullptr, *OKbtn = nullptr, *CancelBtn = nullptr;

  // The handlers, as the controls call them.
  void Prt_combo1Change();
  void Prt_combo2Change();
  void PrinterBtnClick();
  void Ori_rbt1Click();
  void Pos_rbtClick(int tag);
  void Pos_edChange();
  void Mult_edChange();
  void IPV_ed1Change();
  void zoomClick(int tag);
  void OKbtnClick();

  const PrintLayout& Layout() const { return layout_; }

private:
  // The paper list of printer index into Prt_combo2; the index of the
  // printer's current paper in it, -1 when absent.
  int FillPaperList(int index);
  // The index of the printer's current paper; with apply, index becomes the
  // printer's paper first.
  int SelectPaper(int index, bool apply);
  void PageLayout();
  // After a change of printer or paper: the layout, the scale refitted for
  // "Fit to page" and "Stretch to fit", the preview.
  void PaperChanged();
  // After a change of orientation or poster size: the layout, the scale
  // refitted for "Fit to page" only, else the preview.
  void SheetsChanged();
  void PreviewUpdate();
  void Refit();
  int PositionTag() const;
  QRadioButton* PositionRadio(int tag) const;

  TBrevantForm* form_;
  QPrinter& printer_;
  PrinterCatalog& catalog_;
  QList<QPageSize> papers_;
  int printerIndex_ = -1;
  bool initialising_ = true;
  PrintLayout layout_;
  double s_ = 1.0;
  int imageW_ = 0, imageH_ = 0;
};
