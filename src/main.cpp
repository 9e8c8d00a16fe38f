// The entry point: one application, one main window, the message loop.
#include <QApplication>

#include "shell/SDIMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Calvorine_24");
  QApplication::setOrganizationName("Calvorine_24");
  TBrevantForm form;
  BrevantForm = &form;
  form.showMaximized();
  const int rc = app.exec();
  BrevantForm = nullptr;
  return rc;
}
