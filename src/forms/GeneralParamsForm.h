// "General Program Parameters...": the working folders, the save options of
// some formats, the undo buffers and the length of the recent-file list.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TBrevantForm;

class TGeneralParams : public QDialog {
  Q_OBJECT
public:
  explicit TGeneralParams(TBrevantForm* form);

  QTabWidget* GenBook = nullptr;
  QLineEdit *DirectoryEdit1 = nullptr, *DirectoryEdit2 = nullptr, *DirectoryEdit3 = nullptr,
            *DirectoryEdit4 = nullptr;
  QPushButton *SelDir1_btn = nullptr, *SelDir2_btn = nullptr, *SelDir3_btn = nullptr, *SelDir4_btn = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QComboBox *GIFCombo = nullptr, *BMPCombo = nullptr, *PCXCombo = nullptr;
  QSpinBox *UndoNumber = nullptr, *UndoStrokes = nullptr, *RUFList_ed = nullptr;
  QRadioButton *UndoBMP = nullptr, *UndoPNG1 = nullptr, *UndoPNG2 = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;

  // Fills the controls from the main window's groups.
  void FormActivate();
  // A folder button (tag 0..3): the picker starts at the folder and the
  // folder takes its answer at once, whatever happens to the dialog after.
  void SelDir_btnClick(int tag);
  void OKBtnClick();

protected:
  void showEvent(QShowEvent* e) override;

private:
  QString& FolderOfTag(int tag);
  QLineEdit* EditOfTag(int tag);
  TBrevantForm* form_;
};
