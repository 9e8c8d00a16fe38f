// The numbered messages and the message box that shows them.
#include "shell/Msgunit.h"

#include <QMessageBox>

#include "shell/SDIMain.h"

namespace {

using K = MessageKind;
using B = MessageButtons;

// The texts are the program's own, typos included: users and documents quote them.
constexpr MessageEntry kMessages[msgCount] = {
    {"msgNoDirectory", K::Error, B::Ok, "Nonexisting directory specified under Preferences->Directories!"},
    {"msgConfirmExit", K::Warning, B::OkCancel,
     "Press OK to exit Calvorine 24. All changes since your last save will be lost!"},
    {"msgConfirmRevert", K::Warning, B::OkCancel, "Press OK to lose all changes since your last save!"},
    {"msgPrinterFault", K::Error, B::Ok, "Printer not installed, off-line or corrupted!"},
    {"msgConfirmClose", K::Warning, B::OkCancel,
     "Press OK to close current image. All changes since your last save will be lost!"},
    {"msgConfirmDefaults", K::Warning, B::OkCancel, "Press OK to set all parameters to default!"},
    {"msgWrongFormat", K::Error, B::Ok, "Image error: Wrong image format!"},
    {"msgScanError", K::Error, B::Ok, "Scan error: image not acquired!"},
    {"msgNothingToSave", K::Error, B::Ok, "Save error: Nothing loaded, nothing to save!"},
    {"msgSaveChanges", K::Confirmation, B::YesNo, "Save all changes made on current image?"},
    {"msgIplVersion", K::Error, B::Ok, "This action requires new IPL library version!"},
    {"msgWarpFailed", K::Error, B::Ok,
     "Qudrangle concave, or degradation to line/point occured.\nWarping not performed!"},
    {"msgPasteAsNew", K::Confirmation, B::YesNo, "Do you want to paste clipboard/buffer content as new image?"},
    {"msgNoCloneSource", K::Error, B::Ok,
     "You must specify a clone source by ctrl+shift+left_click on some image!"},
    {"msgResultSize", K::Warning, B::YesNo,
     "Resulting image size is: %1 X %2! Press OK if you want to proceed!"},
    {"msgPrintTerminated", K::Information, B::Ok,
     "Current printing job terminated by user or because of some printer error!"},
    {"msgNoPrinter", K::Error, B::Ok,
     "Printer error!\nThere is no printer installed on your system, image printing suspended!"},
    {"msgPlugInError", K::Error, B::Ok, "Plug-in error, operation canceled!"},
    {"msgNoImage", K::Error, B::Ok, "No image loaded/created, action disabled!"},
    {"msgConfirmCloseSequence", K::Warning, B::OkCancel,
     "Press OK to close current video/animation sequence.\nAll changes since your last save will be lost!"},
    {"msgNoSequence", K::Error, B::Ok, "There is no V/A sequence loaded/created, action disabled!"},
    {"msgEqualDelay", K::Confirmation, B::YesNo, "Set equal delay vaule for all frames?"},
    {"msgCellsToForeground", K::Confirmation, B::YesNo, "Reset all cells to foreground color?"},
    {"msgCellsToBrush", K::Confirmation, B::YesNo, "Reset all cells to current brush?"},
    {"msgRenderObjects", K::Confirmation, B::YesNo,
     "Render/rasterize vectorial objects over current image?\nNote: all objects will be deleted after rendering!"},
    {"msgDeleteSelectedObjects", K::Confirmation, B::YesNo, "Delete selected vectorial objects?"},
    {"msgDeleteAllObjects", K::Confirmation, B::YesNo, "Delete all vectorial objects?"},
};

// Builds a modal box from the request's kind and buttons, runs it and maps the pressed standard
// button back to a MessageAnswer. The request's code is never read here, so free-text requests
// from ShowError are shown the same way as numbered ones.
MessageAnswer ShowRealMessageBox(const MessageRequest& r) {
  QMessageBox box;
  switch (r.kind) {
    case K::Error: box.setIcon(QMessageBox::Critical); box.setWindowTitle("Error"); break;
    case K::Warning: box.setIcon(QMessageBox::Warning); box.setWindowTitle("Warning"); break;
    case K::Information: box.setIcon(QMessageBox::Information); box.setWindowTitle("Information"); break;
    case K::Confirmation: box.setIcon(QMessageBox::Question); box.setWindowTitle("Confirm"); break;
  }
  box.setText(r.text);
  // Plain text keeps a file name or reason containing "<" from being read as rich text, while the
  // table's "\n" breaks still show as line breaks.
  box.setTextFormat(Qt::PlainText);
  switch (r.buttons) {
    case B::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case B::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case B::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
  }
  // Any result other than Ok, Yes or No falls to Cancel, which AnswerIsYes counts as false.
  switch (box.exec()) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    default: return MessageAnswer::Cancel;  // Cancel, Escape and the close box
  }
}

}  // namespace

// Accepts 0 through msgCount - 1. msgCount itself is not a table code: ShowError uses it to mark
// free text.
bool IsMessageCode(int code) { return code >= 0 && code < msgCount; }

// There is no range check here. Callers pass a code already checked, as ShowMessageBox does, or a
// fixed constant, as ShowNoDirectory does.
const MessageEntry& MessageInfo(MessageCode code) { return kMessages[code]; }

// The table text is read as Latin-1. Only msgResultSize takes the numbers: width 800 and height
// 600 give "Resulting image size is: 800 X 600! ...". Every other code ignores width and height.
QString MessageText(MessageCode code, int width, int height) {
  QString text = QString::fromLatin1(kMessages[code].text);
  if (code == msgResultSize) text = text.arg(width).arg(height);
  return text;
}

// ("Save", "a.png", "disk full") gives "Save error: a.png was not written (disk full).". The
// three-argument arg fills all markers in one pass, so a "%1" inside the file name is not replaced
// again.
QString NotWrittenText(const QString& what, const QString& file, const QString& reason) {
  return QString("%1 error: %2 was not written (%3).").arg(what, file, reason);
}

// The sizes are 64-bit, so a request beyond the int range still prints its true numbers.
QString NotEnoughMemoryText(int64_t width, int64_t height) {
  return QString("Not enough memory for %1 x %2 pixels!").arg(width).arg(height);
}

// The double takes Qt's shortest form: 2.5 shows as "(2.5 s)" and 10.0 as "(10 s)".
QString RenderTooSlowText(double seconds) {
  return QString("Image error: The picture's renderer did not finish in time (%1 s)!").arg(seconds);
}

QString RenderNoMemoryText() { return "Image error: The picture needs more memory than its renderer may use!"; }

// Returns true only for an OK or Yes answer. An out-of-range code shows nothing and answers false,
// so a confirming caller reads it as a refusal. A sink installed in Messages takes the request in
// place of the real box.
bool TBrevantForm::ShowMessageBox(MessageCode code, int width, int height) {
  if (!IsMessageCode(code)) return false;
  const MessageEntry& e = MessageInfo(code);
  MessageRequest request{code, MessageText(code, width, height), e.kind, e.buttons};
  const MessageAnswer answer = Messages ? Messages(request) : ShowRealMessageBox(request);
  return AnswerIsYes(answer);
}

void TBrevantForm::ShowNoDirectory(const QString& where) {
  const MessageEntry& e = MessageInfo(msgNoDirectory);
  // The place that failed follows the table text after a blank line. The answer is dropped, since
  // the entry offers only OK.
  const MessageRequest request{msgNoDirectory, MessageText(msgNoDirectory) + "\n\n" + where, e.kind, e.buttons};
  Messages ? Messages(request) : ShowRealMessageBox(request);
}

void TBrevantForm::ShowError(const QString& text) {
  // Free text has no table entry. It is always an error with OK, and a sink can tell it from
  // numbered messages by its msgCount code.
  MessageRequest request{msgCount, text, MessageKind::Error, MessageButtons::Ok};
  if (Messages)
    Messages(request);
  else
    ShowRealMessageBox(request);
}

// The size goes through NotEnoughMemoryText, so the box reads, for 40000 x 30000, "Not enough
// memory for 40000 x 30000 pixels!".
void TBrevantForm::ShowNotEnoughMemory(int64_t width, int64_t height) { ShowError(NotEnoughMemoryText(width, height)); }
