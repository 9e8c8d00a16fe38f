// "Edit Text": the text, its font, aliased or supersampled, and a turn; OK
// renders the stamp that the next click puts down.
#pragma once

#include <QDialog>

class QCheckBox;
class QFont;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TxTrackBar;
class TBrevantForm;

class TTextForm : public QDialog {
  Q_OBJECT
public:
  explicit TTextForm(TBrevantForm* form);

  QLineEdit* TextEdit = nullptr;
  QLabel* LabFont = nullptr;
  QRadioButton* PPNop = nullptr;
  QRadioButton* PPsuper = nullptr;
  QSpinBox* PPsuperEdit = nullptr;
  QCheckBox* PPRotoChk = nullptr;
  QSpinBox* PPRotoEdit = nullptr;
  TxTrackBar* PPRoto_track = nullptr;
  QPushButton* TextOK = nullptr;
  QPushButton* TextNOK = nullptr;
  QPushButton* TextFont = nullptr;

  // "Font:  " + family + " - " + style + " - " + point size, the style in
  // the words "regular ", "bold ", "italic ", "bold italic ", then
  // "underlined " and "strikeout " when set.
  static QString FontLabel(const QFont& font);

  // The controls from the text group; the dialog at the click, moved up by
  // its height when the click lies in the lower half of the page view.
  void FormCreate();
  // Renders the stamp and closes; a stamp that cannot be made (too large
  // for a plane, memory short) is refused with a message and the dialog
  // stays open, nothing changed.
  void TextOKClick();
  void TextNOKClick();
  void TextFontClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TBrevantForm* form_;
};
