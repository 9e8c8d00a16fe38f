// "Load cells...".
#include "forms/LoadCellsForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/SDIMain.h"

TLoadCellsForm::TLoadCellsForm(TBrevantForm* form, const QStringList& files) : QDialog(form) {
  setObjectName("LoadCellsForm");
  setWindowTitle("Load cells...");
  auto* v = new QVBoxLayout(this);
  Cells_LB1 = new QListWidget(this);
  Cells_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Each file adds one row, in the order of files, so a row's index is that file's index in files,
  // which SelectedIndex relies on.
  for (const QString& path : files) Cells_LB1->addItem(LoadUserFile(path, ".CEL", false, form->Blocks()));
  v->addWidget(Cells_LB1);
  auto* row = new QHBoxLayout;
  Btn_OK = new QPushButton("OK", this);
  Btn_NOK = new QPushButton("Cancel", this);
  row->addStretch();
  row->addWidget(Btn_OK);
  row->addWidget(Btn_NOK);
  v->addLayout(row);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_NOK, &QPushButton::clicked, this, &QDialog::reject);
  // A double click accepts like OK, with the clicked row already selected.
  connect(Cells_LB1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// With single selection at most one item is selected, so the first selected item is the chosen
// one; OK with nothing selected gives -1.
int TLoadCellsForm::SelectedIndex() const {
  const QList<QListWidgetItem*> chosen = Cells_LB1->selectedItems();
  return chosen.isEmpty() ? -1 : Cells_LB1->row(chosen.front());
}
