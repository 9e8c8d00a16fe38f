// "Save 3x3 filter...": saves the main window's block of one kind under a
// name and a description in the user folder.
#pragma once

#include <QDialog>
#include <functional>

#include "shell/Userfiles.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TUserSave : public QDialog {
  Q_OBJECT
public:
  // kind selects caption, extension and the names listed; a kind outside the
  // table keeps the plain caption and saves the description alone. lists is
  // the main window's, rescanned after a save.
  TUserSave(QWidget* parent, int kind, const QString& folder, const UserBlocks& blocks, UserFileLists& lists);

  QComboBox* FileName = nullptr;
  QLineEdit* FilterName = nullptr;
  QLabel* NameProblem = nullptr;  // says why a name was not taken
  QPushButton* OKbtn = nullptr;
  QPushButton* Cancelbtn = nullptr;

  // Called when the file was not written, with the result (NoFolder: the
  // user folder does not exist and cannot be made; NotWritten: the write
  // failed) and what to tell the user. The main window shows message 0 for
  // the first and its save error for the second; without it a plain message
  // box shows the text.
  std::function<void(UserSaveResult result, const QString& text)> OnNotWritten;

  QString Extension() const { return extension_; }

  // Saves and rescans; the dialog closes only when the file was written.
  void OKbtnClick();

private:
  QString folder_;
  QString extension_;
  UserBlocks blocks_;
  UserFileLists& lists_;
};
