// The recent-file list.
#include "shell/RecentFiles.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

RecentFiles::RecentFiles(QMenu* menu, QAction* before, QObject* parent) : QObject(parent) {
  submenu_ = new QMenu("Reopen", menu);
  submenuAction_ = menu->insertMenu(before, submenu_);
  Rebuild();
}

void RecentFiles::SetMaxItems(int n) {
  // The maximum is held to 0..kMaxItems; because the newest path is first, trimming from the end
  // drops the oldest entries.
  max_ = std::clamp(n, 0, kMaxItems);
  while (items_.size() > max_) items_.removeLast();
  Rebuild();
}

void RecentFiles::Add(const QString& name) {
  // A maximum of 0 turns the list off, so nothing is added.
  if (name.isEmpty() || max_ == 0) return;
  // A name relative to the working folder would lead elsewhere, or nowhere,
  // once the program runs from another folder.
  const QString path = QFileInfo(name).absoluteFilePath();  // also without "." and ".."
  // Removing the path before prepending it moves a reopened file to the top and keeps each path in
  // the list once.
  items_.removeAll(path);
  items_.prepend(path);
  while (items_.size() > max_) items_.removeLast();
  Rebuild();
}

void RecentFiles::Load(QSettings& settings) {
  items_.clear();
  settings.beginGroup("MRU Items");
  // Only keys F0 up to F(max_-1) are read, so SetMaxItems has to run before Load. Empty values and
  // repeated paths are skipped.
  for (int i = 0; i < max_; ++i) {
    const QString path = settings.value(QString("F%1").arg(i)).toString();
    if (!path.isEmpty() && !items_.contains(path)) items_ << path;
  }
  settings.endGroup();
  Rebuild();
}

void RecentFiles::Save(QSettings& settings) const {
  // The group is cleared first so that higher-numbered keys left by a longer list are not read
  // back later.
  settings.remove("MRU Items");
  settings.beginGroup("MRU Items");
  for (int i = 0; i < items_.size(); ++i) settings.setValue(QString("F%1").arg(i), items_[i]);
  settings.endGroup();
}

QString RecentFiles::Caption(const QString& path) {
  if (path.size() <= kCaptionWidth) return path;
  // With kCaptionWidth 50, keep is 47: the first 23 and last 24 characters around "..." make
  // exactly 50.
  const int keep = kCaptionWidth - 3;
  return path.left(keep / 2) + "..." + path.right(keep - keep / 2);
}

void RecentFiles::Rebuild() {
  submenu_->clear();
  for (const QString& path : items_) {
    // Doubling '&' stops the menu from taking it as a shortcut marker.
    QAction* a = submenu_->addAction(QString(Caption(path)).replace('&', "&&"));
    a->setData(path);
    a->setToolTip(path);
    // The path is captured by value; OnClick is checked when the item is clicked, so it may be set
    // after Rebuild.
    connect(a, &QAction::triggered, this, [this, path] {
      if (OnClick) OnClick(path);
    });
  }
  submenuAction_->setEnabled(!items_.isEmpty());
}
