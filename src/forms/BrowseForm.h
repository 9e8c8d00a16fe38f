// The image browser: a folder tree and the thumbnails of the pictures of the
// chosen folder; a double click opens one as a new page. Thumbnails load a
// piece per event-loop turn, visible ones first, so the window (and the main
// window) keep answering while a large folder loads.
#pragma once

#include <QAbstractListModel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/imagefile/Thumbnail.h"

class QFileSystemModel;
class QListView;
class QSplitter;
class QStatusBar;
class QTreeView;
class TBrevantForm;

// The thumbnails of one folder: a path and an icon per row.
class TThumbnailModel : public QAbstractListModel {
  Q_OBJECT
public:
  using QAbstractListModel::QAbstractListModel;
  enum State { Pending, Loaded, Placeholder };
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  void Clear();
  // The rows of a folder, all at once.
  void Reset(const QStringList& paths);
  void SetIcon(int row, const QPixmap& icon, State state);
  const QString& Path(int row) const { return rows_[size_t(row)].path; }
  State StateOf(int row) const { return rows_[size_t(row)].state; }

private:
  struct Row {
    QString path;
    QPixmap icon;
    State state = Pending;
  };
  std::vector<Row> rows_;
};

class TBrowseForm : public QWidget {
  Q_OBJECT
public:
  // The thumbnails fit a box of this side.
  static constexpr int kThumbSide = 96;
  // A turn of the loader decodes for about this long at most.
  static constexpr int kTurnBudgetMs = 20;

  explicit TBrowseForm(TBrevantForm* form);
  ~TBrowseForm() override;

  QTreeView* TreeView = nullptr;
  QFileSystemModel* Folders = nullptr;
  QSplitter* dfsSplitter1 = nullptr;
  QListView* MView = nullptr;
  TThumbnailModel* Thumbs = nullptr;
  QStatusBar* StatusBar = nullptr;

  // The folder the tree shows.
  QString CurrentFolder() const { return folder_; }
  // The tree's selection made the current folder (and the strip refilled).
  void SelectFolder(const QString& folder);
  void TreeViewChange(const QString& folder);
  void MViewImageSelect();
  void MViewDblClick();
  // One turn of the thumbnail loader: a piece of one thumbnail, a visible
  // one first. False when nothing is left to load.
  bool LoadStep();
  bool Loading() const { return loader_.isActive(); }
  // Raised by every folder change: work of an older folder is dropped.
  uint64_t Generation() const { return generation_; }

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  int NextRowToLoad() const;
  TBrevantForm* form_;
  QString folder_;
  QTimer loader_;
  uint64_t generation_ = 0;
  std::unique_ptr<imagefile::ThumbnailJob> job_;
  int jobRow_ = -1;
  uint64_t jobGeneration_ = 0;
  bool shown_ = false;
};
