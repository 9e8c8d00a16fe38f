// The recent-file list of the File menu: a "Reopen" submenu of full paths,
// newest first, kept in the settings group "MRU Items" as F0, F1, ...
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QSettings;

class RecentFiles : public QObject {
  Q_OBJECT
public:
  static constexpr int kCaptionWidth = 50;
  static constexpr int kMaxItems = 255;

  // The submenu goes into menu before `before`.
  RecentFiles(QMenu* menu, QAction* before, QObject* parent);

  void SetMaxItems(int n);
  int MaxItems() const { return max_; }
  // Puts the full path of `name` (relative names are taken from the working
  // folder) first, once, dropping the oldest beyond the maximum.
  void Add(const QString& name);
  const QStringList& Items() const { return items_; }
  void Load(QSettings& settings);
  void Save(QSettings& settings) const;
  // A caption of at most kCaptionWidth characters, shortened in the middle.
  static QString Caption(const QString& path);

  std::function<void(const QString&)> OnClick;

private:
  void Rebuild();
  QMenu* submenu_ = nullptr;
  QAction* submenuAction_ = nullptr;
  QStringList items_;
  int max_ = 4;
};
