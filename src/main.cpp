// The entry point: one application, one main window, the message loop.
#include <QApplication>

#include "shell/SDIMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Calvorine_24");
  QApplication::setOrganizationName("Calvorine_24");
  TBrevantForm form;
  BrevantForm = &form;
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) form.CommandLineFile = args[1];
  form.resize(1024, 720);  // the size without a window manager to maximise it
  form.showMaximized();
  const int rc = app.exec();
  BrevantForm = nullptr;
  return rc;
}
