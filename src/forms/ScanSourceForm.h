// "Select source...": which scanner "Acquire" reads from.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "platform/scan/Scanner.h"

class QListWidget;
class QPushButton;

// Declares no signals or slots of its own, so it carries no Q_OBJECT and
// builds without moc wherever it is compiled.
class TScanSource : public QDialog {
public:
  // Lists `devices` (or `error` when the list could not be read) and selects
  // the one named `current`, else the first.
  TScanSource(QWidget* parent, const std::vector<ScanDevice>& devices, const QString& current,
              const QString& error = {});

  // The device name of the selected line; empty when there is none.
  QString SelectedName() const;

  QListWidget* ListSources = nullptr;
  QPushButton* ButOK = nullptr;
  QPushButton* ButCancel = nullptr;
};

// Shows the chooser over the devices SANE finds (read once, see
// scanner::ListDevices) and returns the chosen device name, or an empty
// string when the user cancels.
QString ChooseScanSource(QWidget* parent, const QString& current);
// The same over a given list, for callers that have one already.
QString ChooseScanSource(QWidget* parent, const QString& current, const std::vector<ScanDevice>& devices,
                         const QString& error = {});
