// "Load cells...": the descriptions of the cell sets in the user folder, one
// of which the user picks to load.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class TBrevantForm;

class TLoadCellsForm : public QDialog {
  Q_OBJECT
public:
  // files: the .CEL files of the user lists; each is listed by its description.
  TLoadCellsForm(TBrevantForm* form, const QStringList& files);

  QListWidget* Cells_LB1 = nullptr;
  QPushButton* Btn_OK = nullptr;   // "OK"
  QPushButton* Btn_NOK = nullptr;  // "Cancel"

  // The chosen item's index in the files, -1 when none is chosen.
  int SelectedIndex() const;
};
