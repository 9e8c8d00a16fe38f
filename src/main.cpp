// The entry point: one application, one main window, the message loop.
#include <QApplication>

#include "shell/SDIMain.h"
#include "shell/Startup.h"

int main(int argc, char** argv) {
  startup::Mark("main");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Calvorine_24");
  QApplication::setOrganizationName("Calvorine_24");
  startup::Mark("application made");
  startup::WatchPaints(app);
  const QStringList args = QApplication::arguments();
  // The command line's picture is read while the window is built.
  if (args.size() > 1) startup::ReadAhead(args[1]);
  TBrevantForm form;
  BrevantForm = &form;
  if (args.size() > 1) form.CommandLineFile = args[1];
  startup::Mark("window built");
  form.resize(1024, 720);  // the size without a window manager to maximise it
  form.showMaximized();
  startup::Mark("window shown");
  const int rc = app.exec();
  BrevantForm = nullptr;
  return rc;
}
