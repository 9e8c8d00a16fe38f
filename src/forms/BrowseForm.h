// The image browser: a folder tree and the thumbnails of the pictures of the
// chosen folder; a double click opens one as a new page. Thumbnails decode on
// worker threads, visible ones first, and reach the strip one per event-loop
// turn, so the window (and the main window) keep answering while a large
// folder loads.
#pragma once

#include <QAbstractListModel>
#include <QPixmap>
#include <QThreadPool>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/imagefile/Thumbnail.h"

class QAbstractFileIconProvider;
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
  // A worker looks for a folder change this often while it decodes.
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
  // One turn of the thumbnail loader: idle workers are given the next
  // files, visible ones first, and at most one finished thumbnail goes into
  // the strip, waited for up to waitMs when none is ready. False when
  // nothing is left to load.
  bool LoadStep(int waitMs = kTurnBudgetMs);
  bool Loading() const;
  // Raised by every folder change: work of an older folder is dropped.
  uint64_t Generation() const { return generation_; }

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  struct Finished;
  int NextRowToLoad() const;
  // Hands the next files to idle workers.
  void Dispatch();
  // Drops the work of the folder in view: queued files are taken back, the
  // running decodes stop at their next look and their results are ignored.
  void CancelDecodes();
  TBrevantForm* form_;
  // The tree model's icons; the destructor deletes the model first.
  std::unique_ptr<QAbstractFileIconProvider> folderIcons_;
  QString folder_;
  uint64_t generation_ = 0;
  // Per row of the strip: handed to a worker (its thumbnail may be on its way).
  std::vector<char> dispatched_;
  int inFlight_ = 0;
  std::shared_ptr<Finished> finished_;
  QThreadPool workers_;
  bool shown_ = false;
};
