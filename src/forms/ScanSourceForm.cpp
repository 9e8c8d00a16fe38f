// The scanner chooser: the devices as "vendor model — name", OK with one chosen.
#include "forms/ScanSourceForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TScanSource::TScanSource(QWidget* parent, const std::vector<ScanDevice>& devices, const QString& current,
                         const QString& error)
    : QDialog(parent) {
  setWindowTitle("Select source...");
  auto* layout = new QVBoxLayout(this);
  ListSources = new QListWidget(this);
  ListSources->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(ListSources);
  auto* buttons = new QHBoxLayout;
  ButOK = new QPushButton("OK", this);
  ButCancel = new QPushButton("Cancel", this);
  ButOK->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(ButOK);
  buttons->addWidget(ButCancel);
  layout->addLayout(buttons);

  for (const ScanDevice& d : devices) {
    auto* item = new QListWidgetItem(QString::fromStdString(scanner::DeviceCaption(d)), ListSources);
    item->setData(Qt::UserRole, QString::fromStdString(d.name));
    if (item->data(Qt::UserRole).toString() == current) ListSources->setCurrentItem(item);
  }
  if (devices.empty()) {
    // A line that cannot be chosen says why the list is empty.
    auto* item = new QListWidgetItem(error.isEmpty() ? QString("No scanners were found.") : error, ListSources);
    // With no flags the line can be neither selected nor activated, so SelectedName stays empty
    // and OK stays disabled.
    item->setFlags(Qt::NoItemFlags);
  } else if (!ListSources->currentItem()) {
    // When no device's name matches `current`, the first device is chosen.
    ListSources->setCurrentRow(0);
  }
  // Set once here because the selection signal is connected only below, after the rows above were
  // already chosen.
  ButOK->setEnabled(!SelectedName().isEmpty());

  connect(ListSources, &QListWidget::itemSelectionChanged, this,
          [this] { ButOK->setEnabled(!SelectedName().isEmpty()); });
  connect(ListSources, &QListWidget::itemDoubleClicked, this, [this] {
    // The same test as OK's enabling, so a double-click on the unselectable error line does
    // nothing.
    if (!SelectedName().isEmpty()) accept();
  });
  connect(ButOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TScanSource::SelectedName() const {
  const QList<QListWidgetItem*> selected = ListSources->selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString();
}

QString ChooseScanSource(QWidget* parent, const QString& current, const std::vector<ScanDevice>& devices,
                         const QString& error) {
  TScanSource dialog(parent, devices, current, error);
  // exec blocks until the dialog closes; a rejected dialog, by Cancel or by closing the window,
  // gives an empty name.
  return dialog.exec() == QDialog::Accepted ? dialog.SelectedName() : QString();
}

QString ChooseScanSource(QWidget* parent, const QString& current) {
  std::string error;
  // ListDevices fills `error` when it cannot read the devices; an empty error lets the dialog show
  // its own "No scanners were found." line.
  std::vector<ScanDevice> devices = scanner::ListDevices(&error);
  return ChooseScanSource(parent, current, devices, QString::fromStdString(error));
}
