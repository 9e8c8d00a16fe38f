// Dialogs opened by number: made, shown modally and destroyed in one call.
#include "shell/Resourcecontrol.h"

#include <QDialog>

#include "forms/NewImageForm.h"
#include "shell/SDIMain.h"

bool IsDialogCode(int code) { return code >= dlgRestrict && code <= dlgZPIbrowser && code != 11; }

namespace {

// The dialogs that exist so far; the others arrive with their tools.
std::unique_ptr<QDialog> MakeDialog(DialogCode code, TBrevantForm* form) {
  switch (code) {
    case dlgNewImage: return std::make_unique<TNewImage>(form);
    default: return nullptr;
  }
}

}  // namespace

bool TBrevantForm::ShowDialog(DialogCode code) {
  if (!IsDialogCode(code)) return false;
  std::unique_ptr<QDialog> dialog = DialogFactory ? DialogFactory(code) : MakeDialog(code, this);
  if (!dialog) return false;
  // The unique_ptr deletes the form on every way out, exceptions included.
  return dialog->exec() == QDialog::Accepted;
}
