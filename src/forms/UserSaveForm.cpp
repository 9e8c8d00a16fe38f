// The save dialog of user parameter files: a name from the kind's list or a
// new one, and the description stored in the file.
#include "forms/UserSaveForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "shell/Msgunit.h"

// Fills the name list with FillUserSaveList for the kind and starts the name at "MyFile". Only a
// kind that UserKindIndex finds in kUserFileKinds replaces the generic title and sets extension_;
// any other kind keeps "Save 3x3 filter..." and an empty extension.
TUserSave::TUserSave(QWidget* parent, int kind, const QString& folder, const UserBlocks& blocks,
                     UserFileLists& lists)
    : QDialog(parent), folder_(folder), blocks_(blocks), lists_(lists) {
  setWindowTitle("Save 3x3 filter...");
  auto* layout = new QFormLayout(this);
  FileName = new QComboBox(this);
  FileName->setObjectName("FileName");
  FileName->setEditable(true);
  // Enter in the box must not add the typed name to the list of saved files.
  FileName->setInsertPolicy(QComboBox::NoInsert);
  // The description is passed to SaveUserFile to be stored in the file; the text here is only its
  // starting value.
  FilterName = new QLineEdit("user description", this);
  FilterName->setObjectName("FilterName");
  NameProblem = new QLabel(this);
  NameProblem->setStyleSheet("color: red");
  // Hidden until SaveUserFile rejects a name; OKbtnClick shows or hides it.
  NameProblem->hide();
  layout->addRow("File name:", FileName);
  layout->addRow("Description:", FilterName);
  layout->addRow(NameProblem);
  auto* buttons = new QHBoxLayout;
  OKbtn = new QPushButton("OK", this);
  Cancelbtn = new QPushButton("Cancel", this);
  OKbtn->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(OKbtn);
  buttons->addWidget(Cancelbtn);
  layout->addRow(buttons);
  connect(OKbtn, &QPushButton::clicked, this, &TUserSave::OKbtnClick);
  connect(Cancelbtn, &QPushButton::clicked, this, &QDialog::reject);

  // Items are added before the text is set. Adding the first item to an empty editable combo makes
  // that item current and puts its text in the edit field, which would replace "MyFile".
  FileName->addItems(FillUserSaveList(lists_, kind));
  FileName->setEditText("MyFile");
  if (const int row = UserKindIndex(kind); row >= 0) {
    setWindowTitle(kUserFileKinds[row].caption);
    extension_ = kUserFileKinds[row].extension;
  }
}

void TUserSave::OKbtnClick() {
  QString path, why;
  // SaveUserFile fills path and why, and NotWrittenText uses them to build its failure message.
  const UserSaveResult result =
      SaveUserFile(folder_, FileName->currentText(), FilterName->text(), extension_, blocks_, &path, &why);
  switch (result) {
    case UserSaveResult::Saved:
      // lists_ refers to the main window's lists, so the rescan makes the new file show there
      // before the dialog closes.
      lists_ = ScanUserFiles(folder_);
      accept();
      return;
    case UserSaveResult::InvalidName:
      // The dialog stays open so the user can correct the name, with focus back in the name box.
      NameProblem->setText("A file name cannot contain / or \\, nor be . or ..");
      NameProblem->show();
      FileName->setFocus();
      return;
    case UserSaveResult::NoFolder:
    case UserSaveResult::NotWritten: {
      // The name was accepted this time, so an earlier name message would be out of date.
      NameProblem->hide();
      const QString text =
          result == UserSaveResult::NoFolder ? MessageText(msgNoDirectory) : NotWrittenText("Save", path, why);
      // A set OnNotWritten hook replaces the message box. In both cases the dialog stays open.
      if (OnNotWritten)
        OnNotWritten(result, text);
      else
        QMessageBox::critical(this, windowTitle(), text);
      return;
    }
  }
}
