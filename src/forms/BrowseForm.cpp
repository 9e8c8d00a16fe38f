// The image browser. Which files appear is the file layer's detection (the
// content names a format and the extension belongs to it); their thumbnails
// come through the file layer's checked readers on worker threads.
#include "forms/BrowseForm.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// What a file shows while it loads, and when it cannot be shown.
QPixmap PlaceholderIcon(bool failed) {
  QPixmap pm(TBrowseForm::kThumbSide, TBrowseForm::kThumbSide * 3 / 4);
  pm.fill(QColor(235, 235, 235));
  QPainter p(&pm);
  p.setPen(QColor(160, 160, 160));
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  if (failed) {
    p.setPen(QPen(QColor(190, 80, 80), 2));
    p.drawLine(pm.rect().topLeft() + QPoint(8, 8), pm.rect().bottomRight() - QPoint(8, 8));
    p.drawLine(pm.rect().topRight() + QPoint(-8, 8), pm.rect().bottomLeft() + QPoint(8, -8));
  }
  return pm;
}

// Every thumbnail in a box as high as the tallest: the strip sizes its
// items as its first one, and a picture taller than that one's would cover
// the captions.
class ThumbnailDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationSize = QSize(TBrowseForm::kThumbSide, TBrowseForm::kThumbSide);
  }
};

// The tree lists folders only, all with one icon. Qt's own provider looks
// every entry's type up in the MIME database on the GUI thread each time a
// watched folder changes (every entry of it, files too): a busy parent folder
// such as /tmp held that thread 70-130 ms per change, and thumbnails waited.
class FolderIcons final : public QAbstractFileIconProvider {
public:
  FolderIcons() : folder_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {}
  QIcon icon(IconType) const override { return folder_; }
  QIcon icon(const QFileInfo&) const override { return folder_; }
  QString type(const QFileInfo&) const override { return {}; }

private:
  QIcon folder_;
};

}  // namespace

// What the workers hand back to the window: the thumbnails they finished
// (a null image when the file gave none), and the folder change they watch.
struct TBrowseForm::Finished {
  struct Thumb {
    int row;
    uint64_t generation;
    QImage image;
  };
  std::atomic<uint64_t> generation{0};
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Thumb> thumbs;
};

// ---- The thumbnails ------------------------------------------------------------

QVariant TThumbnailModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DecorationRole: return r.icon;
    case Qt::ToolTipRole: return r.path;
    case Qt::DisplayRole: return QFileInfo(r.path).fileName();
    default: return {};
  }
}

void TThumbnailModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TThumbnailModel::Reset(const QStringList& paths) {
  static const QPixmap waiting = PlaceholderIcon(false);
  beginResetModel();
  rows_.clear();
  rows_.reserve(size_t(paths.size()));
  for (const QString& p : paths) rows_.push_back({p, waiting, Pending});
  endResetModel();
}

void TThumbnailModel::SetIcon(int row, const QPixmap& icon, State state) {
  if (row < 0 || row >= rowCount()) return;
  rows_[size_t(row)].icon = icon;
  rows_[size_t(row)].state = state;
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

// ---- The window ----------------------------------------------------------------

TBrowseForm::TBrowseForm(TBrevantForm* form) : QWidget(form, Qt::Window | Qt::WindowStaysOnTopHint), form_(form) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Browse...");
  resize(760, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  dfsSplitter1 = new QSplitter(this);
  layout->addWidget(dfsSplitter1, 1);

  Folders = new QFileSystemModel(this);
  folderIcons_ = std::make_unique<FolderIcons>();
  Folders->setIconProvider(folderIcons_.get());
  Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Folders->setRootPath(QDir::rootPath());
  TreeView = new QTreeView(dfsSplitter1);
  TreeView->setModel(Folders);
  for (int c = 1; c < Folders->columnCount(); ++c) TreeView->hideColumn(c);
  TreeView->header()->hide();

  Thumbs = new TThumbnailModel(this);
  MView = new QListView(dfsSplitter1);
  MView->setModel(Thumbs);
  MView->setViewMode(QListView::IconMode);
  MView->setResizeMode(QListView::Adjust);
  MView->setMovement(QListView::Static);
  MView->setUniformItemSizes(true);
  MView->setIconSize(QSize(kThumbSide, kThumbSide));
  MView->setItemDelegate(new ThumbnailDelegate(MView));
  MView->setGridSize(QSize(kThumbSide + 24, kThumbSide + MView->fontMetrics().height() + 16));
  MView->setSelectionMode(QAbstractItemView::SingleSelection);
  MView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette pal = MView->palette();
  pal.setColor(QPalette::Highlight, Qt::red);
  MView->setPalette(pal);
  dfsSplitter1->setStretchFactor(1, 1);
  dfsSplitter1->setSizes({220, 540});

  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(true);
  layout->addWidget(StatusBar);

  connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) TreeViewChange(Folders->filePath(current));
          });
  connect(MView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { MViewImageSelect(); });
  connect(MView, &QListView::doubleClicked, this, [this] { MViewDblClick(); });
  // The tree lists folders as they load: each ancestor of the folder in
  // view that finishes loading moves it, so it is scrolled to again.
  connect(Folders, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    const QString folder = QDir(folder_).absolutePath();
    if (folder.startsWith(loaded) && TreeView->currentIndex().isValid()) TreeView->scrollTo(TreeView->currentIndex());
  });
  // A scroll changes which thumbnails are visible: they are handed out next.
  connect(MView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Dispatch(); });
  // One core stays with the windows.
  workers_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

TBrowseForm::~TBrowseForm() {
  // No worker may outlive the window it reports to.
  CancelDecodes();
  workers_.waitForDone();
  // The model's gatherer thread asks the icon provider: both go first.
  TreeView->setModel(nullptr);
  delete Folders;
}

void TBrowseForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (shown_) return;
  shown_ = true;
  SelectFolder(form_->DirectorySpec.Browse);
  setWindowTitle("Browse - " + folder_);
  form_->PanelState.BrowserOpen = true;
}

void TBrowseForm::SelectFolder(const QString& folder) {
  const QModelIndex index = Folders->index(QDir(folder).absolutePath());
  if (index.isValid()) {
    TreeView->setCurrentIndex(index);
    TreeView->scrollTo(index);
  }
  // A folder the tree cannot show (gone since) still gets its caption and
  // its empty strip.
  if (!index.isValid() || folder_ != Folders->filePath(index)) TreeViewChange(folder);
}

void TBrowseForm::TreeViewChange(const QString& folder) {
  folder_ = folder;
  setWindowTitle("Browse - " + folder);
  WaitCursor wait;
  CancelDecodes();
  // Ordinary files only; each is listed when its content and its name agree.
  const QDir dir(folder);
  QStringList pictures;
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
    const QString path = dir.filePath(name);
    if (imagefile::DetectFormat(path.toStdString(), true) != imagefile::Format::Unknown) pictures << path;
  }
  Thumbs->Reset(pictures);
  dispatched_.assign(size_t(pictures.size()), 0);
  if (Thumbs->rowCount() == 0) {
    StatusBar->showMessage("No images in directory!");
    return;
  }
  MView->setCurrentIndex(Thumbs->index(0));
  StatusBar->showMessage(Thumbs->Path(0));
  Dispatch();
}

void TBrowseForm::MViewImageSelect() {
  const QModelIndex current = MView->currentIndex();
  if (Thumbs->rowCount() > 0 && current.isValid()) StatusBar->showMessage(Thumbs->Path(current.row()));
}

void TBrowseForm::MViewDblClick() {
  const QModelIndex current = MView->currentIndex();
  if (Thumbs->rowCount() == 0 || !current.isValid()) return;
  const QString path = Thumbs->Path(current.row());
  form_->DirectorySpec.Browse = folder_;
  form_->OpenImageFile(path, true);
}

int TBrowseForm::NextRowToLoad() const {
  const QRect view = MView->viewport()->rect();
  int first = -1;
  for (int row = 0; row < Thumbs->rowCount(); ++row) {
    if (dispatched_[size_t(row)] || Thumbs->StateOf(row) != TThumbnailModel::Pending) continue;
    if (first < 0) first = row;
    if (MView->visualRect(Thumbs->index(row)).intersects(view)) return row;
  }
  return first;
}

void TBrowseForm::Dispatch() {
  if (!finished_) {
    // Made on the first dispatch, possibly after folder changes: it starts at
    // the generation in force, or every worker would take itself for stale.
    finished_ = std::make_shared<Finished>();
    finished_->generation.store(generation_);
  }
  while (inFlight_ < workers_.maxThreadCount()) {
    const int row = NextRowToLoad();
    if (row < 0) return;
    dispatched_[size_t(row)] = 1;
    ++inFlight_;
    workers_.start([this, finished = finished_, row, generation = generation_,
                    path = Thumbs->Path(row).toStdString()] {
      auto stale = [&finished, generation] { return finished->generation.load() != generation; };
      imagefile::ThumbnailJob job(path, kThumbSide, stale);
      while (job.Step(kTurnBudgetMs) == imagefile::ThumbnailJob::State::Working)
        if (stale()) return;
      {
        const std::lock_guard<std::mutex> lock(finished->mutex);
        if (finished->generation.load() != generation) return;
        finished->thumbs.push_back({row, generation, job.Result()});
      }
      finished->ready.notify_one();
      // The window outlives every worker (its destructor waits for them).
      QMetaObject::invokeMethod(this, [this] { LoadStep(0); }, Qt::QueuedConnection);
    });
  }
}

void TBrowseForm::CancelDecodes() {
  ++generation_;
  if (finished_) {
    const std::lock_guard<std::mutex> lock(finished_->mutex);
    finished_->generation.store(generation_);
    finished_->thumbs.clear();
  }
  workers_.clear();
  inFlight_ = 0;
  std::fill(dispatched_.begin(), dispatched_.end(), 0);
}

bool TBrowseForm::Loading() const {
  return inFlight_ > 0 || NextRowToLoad() >= 0;
}

bool TBrowseForm::LoadStep(int waitMs) {
  Dispatch();
  std::optional<Finished::Thumb> thumb;
  {
    std::unique_lock<std::mutex> lock(finished_->mutex);
    auto take = [&] {
      auto& q = finished_->thumbs;
      while (!q.empty() && q.front().generation != generation_) q.pop_front();
      if (q.empty()) return false;
      thumb = std::move(q.front());
      q.pop_front();
      return true;
    };
    if (!take() && inFlight_ > 0 && waitMs > 0) finished_->ready.wait_for(lock, std::chrono::milliseconds(waitMs), take);
  }
  if (thumb) {
    --inFlight_;
    if (!thumb->image.isNull()) {
      Thumbs->SetIcon(thumb->row, QPixmap::fromImage(thumb->image), TThumbnailModel::Loaded);
    } else {
      static const QPixmap failed = PlaceholderIcon(true);
      Thumbs->SetIcon(thumb->row, failed, TThumbnailModel::Placeholder);
    }
    Dispatch();
  }
  return Loading();
}

void TBrowseForm::closeEvent(QCloseEvent* e) {
  form_->DirectorySpec.Browse = folder_;
  CancelDecodes();
  Thumbs->Clear();
  dispatched_.clear();
  form_->PanelState.BrowserOpen = false;
  QWidget::closeEvent(e);
}

// ---- The Browse command --------------------------------------------------------

void TBrevantForm::BrowseCommand() {
  if (PanelState.BrowserOpen && BrowseForm) {
    BrowseForm->show();
    BrowseForm->setWindowState(BrowseForm->windowState() & ~Qt::WindowMinimized);
    BrowseForm->raise();
    BrowseForm->activateWindow();
    return;
  }
  BrowseForm = new TBrowseForm(this);
  BrowseForm->show();
}
