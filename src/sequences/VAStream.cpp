// The frame-sequence panel: frames in, out and around the document's image,
// their delays, recording strokes as frames, and sequence files.
#include "sequences/VAStream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "image/Paste.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/PageView.h"
#include "sequences/SeqPlayer.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

// Copies any plane into a 24-bit one of its size (grey levels become equal channels).
void Put24(const Plane& src, Plane& dst) {
  // A plane of the same kind is copied whole. Any other plane is read one byte per pixel, and each
  // byte is written to all three channels of dst, which must be 24-bit and at least as large as
  // src.
  if (src.PlaneKind() == Plane::Rgb24) {
    dst.CopyFrom(src);
    return;
  }
  for (int r = 0; r < src.Height(); ++r) {
    const uint8_t* s = src.Row(r);
    uint8_t* d = dst.Row(r);
    for (int x = 0; x < src.Width(); ++x, d += 3) d[0] = d[1] = d[2] = s[x];
  }
}

// A 24-bit copy of any plane.
std::unique_ptr<Plane> Copy24(const Plane& src) {
  // Null when the plane cannot be made; nothing is copied then.
  auto copy = Plane::Create(src.Width(), src.Height(), Plane::Rgb24);
  if (copy) Put24(src, *copy);
  return copy;
}

// Draws src onto dst with both top left corners together, unscaled: what
// does not overlap stays as it was.
void DrawAtOrigin(const Plane& src, Plane& dst) {
  // Only the overlap is copied: an 800x600 frame drawn onto a 640x480 image writes its 640x480 top
  // left part. Rows are reached through PictureRow, so that row y counts from the picture's top in
  // both planes.
  const int w = std::min(src.Width(), dst.Width());
  const int h = std::min(src.Height(), dst.Height());
  for (int y = 0; y < h; ++y) std::memcpy(dst.PictureRow(y), src.PictureRow(y), size_t(w) * 3);
}

// The strip's frames: the thumbnail in its cell, the frame number below, the
// selected frame framed in red.
class FrameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // A cell is the thumbnail plus 4 pixels on each side across, and 4 above, 2 between and 16 for
  // the number below.
  static constexpr int kCellW = FrameModel::kThumbSize + 8, kCellH = FrameModel::kThumbSize + 22;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kCellW, kCellH}; }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect cell = option.rect;
    const QRect box(cell.left() + 4, cell.top() + 4, FrameModel::kThumbSize, FrameModel::kThumbSize);
    const QImage thumb = index.data(Qt::DecorationRole).value<QImage>();
    p->fillRect(box, option.palette.base());
    if (!thumb.isNull()) {
      // Thumbnails keep their aspect ratio, so they are centred in the square box.
      const QPoint at(box.left() + (box.width() - thumb.width()) / 2,
                      box.top() + (box.height() - thumb.height()) / 2);
      p->drawImage(at, thumb);
    }
    p->setPen(option.palette.color(QPalette::Text));
    p->drawText(QRect(cell.left(), box.bottom() + 2, cell.width(), 16), Qt::AlignCenter,
                index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_Selected) {
      p->setPen(QPen(Qt::red, 3));
      p->setBrush(Qt::NoBrush);
      // The red frame sits just outside the box, so it does not cover the thumbnail.
      p->drawRect(box.adjusted(-2, -2, 1, 1));
    }
  }
};

}  // namespace

// ---- FrameModel -----------------------------------------------------------------

FrameModel::FrameModel(QObject* parent, Account account)
    : QAbstractListModel(parent), account_(account ? std::move(account) : std::make_shared<int64_t>(0)) {}

// Each frame's bytes are returned to the account. The account may be shared with other models,
// such as the panel's copies, so it only ever holds what live frames take.
FrameModel::~FrameModel() {
  for (const Entry& e : frames_) *account_ -= int64_t(e.image->ByteSize());
}

// The total is the shared account plus bytes, so frames held by every model on the account count
// against one budget.
bool FrameModel::Fits(int64_t bytes) const { return imagefile::FitsMemoryBudget(*account_ + bytes); }

bool FrameModel::Admits(int width, int height) {
  if (Fits(Plane::BytesFor(width, height))) return true;
  // A refusal is signalled, so the panel can say why a frame was not added.
  emit overBudget();
  return false;
}

// Null for an index the model does not hold.
Plane* FrameModel::Image(int index) { return Valid(index) ? frames_[size_t(index)].image.get() : nullptr; }
const Plane* FrameModel::Image(int index) const {
  return Valid(index) ? frames_[size_t(index)].image.get() : nullptr;
}

// -1 for an index the model does not hold.
int FrameModel::DelayMs(int index) const { return Valid(index) ? frames_[size_t(index)].delayMs : -1; }

bool FrameModel::SetDelayMs(int index, int ms) {
  if (!Valid(index)) return false;
  // Negative delays are stored as 0.
  frames_[size_t(index)].delayMs = std::max(ms, 0);
  return true;
}

int FrameModel::Insert(int index, const Plane& image, int delayMs) {
  // index may equal Count(), which appends. The budget is checked before the copy is made, so
  // nothing is allocated when it is refused.
  if (index < 0 || index > Count() || !Admits(image.Width(), image.Height())) return -1;
  return InsertOwned(index, Copy24(image), delayMs);
}

int FrameModel::InsertOwned(int index, std::unique_ptr<Plane> image, int delayMs) {
  // The check uses the 24-bit size that BytesFor gives for the width and height, which is the size
  // the stored plane will have once converted.
  if (!image || index < 0 || index > Count() || !Admits(image->Width(), image->Height())) return -1;
  // Frames are always stored as 24-bit planes, so other code can read them as three bytes per
  // pixel.
  if (image->PlaneKind() != Plane::Rgb24) {
    image = Copy24(*image);
    if (!image) return -1;
  }
  *account_ += int64_t(image->ByteSize());
  // The vector changes only between the begin and end calls, so attached views learn of the new
  // row.
  beginInsertRows({}, index, index);
  Entry e;
  e.image = std::move(image);
  e.delayMs = std::max(delayMs, 0);
  frames_.insert(frames_.begin() + index, std::move(e));
  endInsertRows();
  return index;
}

bool FrameModel::Replace(int index, const Plane& image) {
  if (!Valid(index)) return false;
  std::unique_ptr<Plane>& frame = frames_[size_t(index)].image;
  // A same-size picture needs no new memory and so no budget check.
  if (frame->Width() == image.Width() && frame->Height() == image.Height()) {
    // Same size: the frame's own memory takes the picture.
    Put24(image, *frame);
  } else {
    // The old frame is freed only once the new one is made: both count.
    if (!Admits(image.Width(), image.Height())) return false;
    auto copy = Copy24(image);
    if (!copy) return false;
    *account_ += int64_t(copy->ByteSize()) - int64_t(frame->ByteSize());
    frame = std::move(copy);
  }
  // Changed drops the cached thumbnail, so the strip draws the new picture.
  Changed(index);
  return true;
}

bool FrameModel::Remove(int index) {
  if (!Valid(index)) return false;
  *account_ -= int64_t(frames_[size_t(index)].image->ByteSize());
  beginRemoveRows({}, index, index);
  frames_.erase(frames_.begin() + index);
  endRemoveRows();
  return true;
}

void FrameModel::Clear() {
  // An empty model sends no reset to its views.
  if (frames_.empty()) return;
  for (const Entry& e : frames_) *account_ -= int64_t(e.image->ByteSize());
  beginResetModel();
  frames_.clear();
  endResetModel();
}

void FrameModel::Changed(int index) {
  if (!Valid(index)) return;
  // The thumbnail is rebuilt the next time it is asked for.
  frames_[size_t(index)].thumb = QImage();
  const QModelIndex i = this->index(index);
  emit dataChanged(i, i);
}

QImage FrameModel::Thumbnail(int index) const {
  if (!Valid(index)) return {};
  const Entry& e = frames_[size_t(index)];
  // Thumbnails are built on first request and cached in the entry until Changed clears them.
  if (e.thumb.isNull()) {
    // The plane is bottom-up: scale first (smaller), then turn the right way up.
    e.thumb = e.image->View()
                  .scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .mirrored(false, true)
                  .convertToFormat(QImage::Format_RGB32);
  }
  return e.thumb;
}

// Only the invisible root has rows: the model is a flat list.
int FrameModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant FrameModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Valid(index.row())) return {};
  if (role == Qt::DecorationRole) return Thumbnail(index.row());
  if (role == Qt::DisplayRole) return QString::number(index.row());
  // Integer division of the milliseconds: a 155 ms delay shows as "15 / 100 s".
  if (role == Qt::ToolTipRole) return QString("%1 / 100 s").arg(DelayMs(index.row()) / 10);
  return {};
}

// ---- TVAStream: controls ------------------------------------------------------------

TVAStream::TVAStream(TBrevantForm* owner, DocumentStru* doc, QWidget* parent)
    : QWidget(parent), owner_(owner), doc_(doc), frames_(new FrameModel(this)) {
  // The panel owns its frame model as a child object, so the frames go when the panel goes.
  BuildControls();
  connect(frames_, &FrameModel::overBudget, this, &TVAStream::NoteOverBudget);
  if (owner_) {
    SaveInitialDir = owner_->SaveDir;
    // The transition and morph buttons stay disabled unless the owner's extension list names an
    // editor.
    BindEditors(owner_->PlugInExtensions);
  }
}

TVAStream::~TVAStream() {
  // The document's pointer is cleared only while it still names this panel, so a newer panel on
  // the same document is left in place.
  if (doc_ && doc_->VAPanel == this) doc_->VAPanel = nullptr;
}

void TVAStream::BuildControls() {
  setFixedHeight(kPanelHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(2);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(1);
  // Each button's command code is kept in its Tag property and read back when it is clicked. Held
  // repeating buttons fire after 500 ms, and then every 100 ms.
  auto button = [&](const QString& text, const QString& hint, int tag, bool repeating) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setToolTip(hint);
    b->setProperty("Tag", tag);
    b->setAutoRaise(true);
    if (repeating) {
      b->setAutoRepeat(true);
      b->setAutoRepeatDelay(500);
      b->setAutoRepeatInterval(100);
    }
    buttons->addWidget(b);
    return b;
  };
  auto command = [&](QToolButton* b) {
    connect(b, &QToolButton::clicked, this, [this, b] { FrameCommand(b->property("Tag").toInt()); });
  };
  // Tags 0 to 5 are the FrameCommand cases for stepping back and forth, get, replace, append and
  // delete.
  command(VA_backward = button("<", "Backward to IMA", 0, true));
  command(VA_forward = button(">", "Forward to IMA", 1, true));
  command(VA_up = button("Get", "Get into IMA", 2, true));
  command(VA_down = button("Repl", "Replace from IMA", 3, true));
  command(VA_append = button("App", "Append from IMA", 4, true));
  command(VA_delete = button("Del", "Delete current frame", 5, true));
  command(VA_invertm = button("Inv", "Invert marked frames", 12, false));
  command(VA_pasteR = button("PsR", "Clipboard paste resized", 13, false));
  command(VA_pasteP = button("PsP", "Clipboard paste positioned", 14, false));
  command(VA_appblank = button("Blank", "Append blank frame", 15, false));
  // Tag 0 here is not read by FrameCommand: this button has its own handler.
  VA_delayall = button("=Dly", "All frames to current delay", 0, true);
  connect(VA_delayall, &QToolButton::clicked, this, &TVAStream::VA_delayallClick);
  VA_player = button("Play", "Video player", 0, false);
  connect(VA_player, &QToolButton::clicked, this, &TVAStream::VA_playerClick);
  VA_save = button("Save", "Save sequence", 0, false);
  connect(VA_save, &QToolButton::clicked, this, [this] { SaveSequence(false); });
  // Tag 1 marks save-as for VA_saveClick, which reads the Tag of its sender.
  VA_saveas = button("As", "Save sequence as", 1, false);
  connect(VA_saveas, &QToolButton::clicked, this, [this] { SaveSequence(true); });
  VA_recstrokes = button("Rec", "Record strokes", 0, false);
  VA_recstrokes->setCheckable(true);
  connect(VA_recstrokes, &QToolButton::clicked, this, &TVAStream::VA_recstrokesClick);
  // Disabled until BindEditors finds an editor, and then its Tag holds the plug-in's menu index.
  VA_trans_ppe = button("Trans", "Transition editor N/A", 0, false);
  VA_trans_ppe->setEnabled(false);
  connect(VA_trans_ppe, &QToolButton::clicked, this, &TVAStream::VA_trans_ppeClick);
  VA_morph_ppe = button("Morph", "Morph editor N/A", 0, false);
  VA_morph_ppe->setEnabled(false);
  connect(VA_morph_ppe, &QToolButton::clicked, this, &TVAStream::VA_morph_ppeClick);
  VA_close = button("Close", "Close sequence", 0, false);
  connect(VA_close, &QToolButton::clicked, this, &TVAStream::VA_closeClick);
  buttons->addStretch(1);
  outer->addLayout(buttons);

  auto* fields = new QHBoxLayout;
  auto spin = [&](const QString& label, int lo, int hi, int value) {
    fields->addWidget(new QLabel(label, this));
    auto* s = new QSpinBox(this);
    s->setRange(lo, hi);
    s->setValue(value);
    fields->addWidget(s);
    return s;
  };
  fields->addWidget(new QLabel("Frame:", this));
  VA_lab1 = new QLabel("-", this);
  VA_lab1->setMinimumWidth(36);
  fields->addWidget(VA_lab1);
  // The marks' upper limit is kMarkMax. The mark handlers pull them back inside the present frame
  // count.
  VA_mark_start = spin("Mark frames from: ", 0, kMarkMax, 0);
  VA_mark_end = spin("to:", 0, kMarkMax, 0);
  // The delay is edited in hundredths of a second; CurrentDelayMs turns it into milliseconds.
  VA_delay = spin("Delay (1/100s):", kDelayMin, kDelayMax, kDelayDefault);
  VA_recspeed = spin("Record every:", kRecSpeedMin, kRecSpeedMax, kRecSpeedDefault);
  VA_recspeed->setToolTip("Record a frame every so many stroke steps");
  fields->addStretch(1);
  outer->addLayout(fields);
  connect(VA_mark_start, &QSpinBox::valueChanged, this, &TVAStream::VA_mark_startChange);
  connect(VA_mark_end, &QSpinBox::valueChanged, this, &TVAStream::VA_mark_endChange);
  connect(VA_delay, &QSpinBox::valueChanged, this, &TVAStream::VA_delayChange);
  // The recording speed is read at each tick; it changes no frame.

  VA_MView = new QListView(this);
  VA_MView->setViewMode(QListView::IconMode);
  VA_MView->setFlow(QListView::LeftToRight);
  VA_MView->setWrapping(false);
  VA_MView->setMovement(QListView::Static);
  VA_MView->setUniformItemSizes(true);
  VA_MView->setSelectionMode(QAbstractItemView::SingleSelection);
  VA_MView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  VA_MView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  VA_MView->setItemDelegate(new FrameDelegate(VA_MView));
  VA_MView->setModel(frames_);
  VA_MView->setContextMenuPolicy(Qt::CustomContextMenu);
  outer->addWidget(VA_MView, 1);
  connect(VA_MView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) {
            // Only a new selection is followed; a selection cleared to nothing changes no label or
            // field.
            if (!selected.indexes().isEmpty()) VA_MViewImageSelect(selected.indexes().first().row());
          });

  VA_Pop1 = new QMenu(this);
  struct Item {
    const char* text;
    int tag;  // -1: a separator
  };
  // Tags 6 to 11 are reached only from this menu; entries with tag -1 become separators.
  static constexpr Item kPopup[] = {
      {"Get into IMA", 2}, {nullptr, -1}, {"Replace ", 3}, {"Delete ", 5}, {nullptr, -1},
      {"Append from IMA", 4}, {"Append blank", 15}, {"Insert before", 6}, {"Insert after", 7},
      {nullptr, -1}, {"Copy marked frames before", 8}, {"Copy marked frames after", 9}, {nullptr, -1},
      {"Invert marked frames and copy before", 10}, {"Invert marked frames and copy after", 11},
      {nullptr, -1}, {"Clipboard paste resized", 13}, {"Clipboard paste positioned", 14},
  };
  for (const Item& it : kPopup) {
    if (it.tag < 0) {
      VA_Pop1->addSeparator();
      continue;
    }
    QAction* a = VA_Pop1->addAction(it.text);
    a->setProperty("Tag", it.tag);
    const int tag = it.tag;
    connect(a, &QAction::triggered, this, [this, tag] { FrameCommand(tag); });
  }
  connect(VA_MView, &QListView::customContextMenuRequested, this,
          [this](const QPoint& at) { VA_Pop1->popup(VA_MView->viewport()->mapToGlobal(at)); });
}

// ---- Frame access -------------------------------------------------------------------

int TVAStream::InsertFrame(int index, const Plane& image, int delayMs) {
  // Returns the new frame's index, or -1 when the model refused it.
  const int at = frames_->Insert(index, image, delayMs);
  if (at >= 0) VA_MView->viewport()->update();
  return at;
}

int TVAStream::AppendFrame(const Plane& image, int delayMs) { return InsertFrame(FrameCount(), image, delayMs); }

bool TVAStream::DeleteFrame(int index) { return frames_->Remove(index); }

void TVAStream::ClearFrames() {
  frames_->Clear();
  VA_lab1->setText("-");
}

int TVAStream::SelectedIndex() const {
  const QModelIndexList sel = VA_MView->selectionModel()->selectedIndexes();
  // The view allows a single selection, so the first selected index is the only one.
  return sel.isEmpty() ? -1 : sel.first().row();
}

void TVAStream::SelectFrame(int n) {
  if (!frames_->Valid(n)) return;
  // Selecting an index that is already selected changes no selection, and so sends no
  // selectionChanged; the handler is called directly instead.
  if (SelectedIndex() == n) {
    // Selecting the selected frame again still updates the caption and fields.
    VA_MViewImageSelect(n);
  } else {
    VA_MView->selectionModel()->setCurrentIndex(frames_->index(n), QItemSelectionModel::ClearAndSelect);
  }
  VA_MView->scrollTo(frames_->index(n));
}

// Example: 15 hundredths gives 150 ms.
int TVAStream::CurrentDelayMs() const { return VA_delay->value() * 10; }

// ---- Handlers ----------------------------------------------------------------------

void TVAStream::VA_MViewImageSelect(int n) {
  if (owner_ && doc_ && doc_->Page) {
    // The page's tab shows the frame number, as in "frame-3".
    const int page = owner_->PaintBook->indexOf(doc_->Page);
    if (page >= 0) owner_->PaintBook->setTabText(page, QString("frame-%1").arg(n));
  }
  VA_lab1->setText(QString::number(n));
  // Showing a frame's delay must not write it back: 155 ms stays 155 ms.
  const QSignalBlocker block(VA_delay);
  // Integer division: a 155 ms delay shows as 15.
  VA_delay->setValue(frames_->DelayMs(n) / 10);
}

void TVAStream::VA_delayChange() {
  const int sel = SelectedIndex();
  // The field's value goes to the selected frame only; with none selected, it changes no frame.
  if (sel >= 0) frames_->SetDelayMs(sel, CurrentDelayMs());
}

void TVAStream::VA_mark_startChange() {
  const int count = FrameCount();
  // With no frames, count - 1 is -1, and the spin box's minimum keeps the mark at 0.
  if (VA_mark_start->value() >= count) {
    const QSignalBlocker self(VA_mark_start);
    VA_mark_start->setValue(count - 1);
  }
  // Each clamp is made with the signals of the box it sets blocked, so the two mark handlers never
  // call each other.
  if (VA_mark_end->value() < VA_mark_start->value()) {
    const QSignalBlocker other(VA_mark_end);
    VA_mark_end->setValue(VA_mark_start->value());
  }
}

void TVAStream::VA_mark_endChange() {
  const int count = FrameCount();
  // The same rules as for the start, mirrored: end at most the last frame, start at most end.
  if (VA_mark_end->value() >= count) {
    const QSignalBlocker self(VA_mark_end);
    VA_mark_end->setValue(count - 1);
  }
  if (VA_mark_start->value() > VA_mark_end->value()) {
    const QSignalBlocker other(VA_mark_start);
    VA_mark_start->setValue(VA_mark_end->value());
  }
}

// Switching recording on or off restarts the step count.
void TVAStream::VA_recstrokesClick() { recCounter_ = 0; }

void TVAStream::RecordStrokeTick() {
  if (!VA_recstrokes->isChecked()) return;
  ++recCounter_;
  // Example: with "Record every" at 3, steps 1 and 2 return here, and step 3 records a frame and
  // starts the count again.
  if (VA_recspeed->value() > recCounter_) return;
  recCounter_ = 0;
  auto image = ImageCopy();
  if (!image) return;
  // A copy of the image is appended at the current delay and selected; a refusal by the budget is
  // reported through overBudget.
  const int at = frames_->InsertOwned(FrameCount(), std::move(image), CurrentDelayMs());
  if (at >= 0) SelectFrame(at);
}

void TVAStream::VA_delayallClick() {
  if (FrameCount() == 0) return;
  // With an owner, the change needs the user's confirmation.
  if (owner_ && !owner_->ShowMessageBox(msgEqualDelay)) return;
  const int ms = CurrentDelayMs();
  for (int i = 0; i < FrameCount(); ++i) frames_->SetDelayMs(i, ms);
}

void TVAStream::VA_playerClick() {
  if (FrameCount() < 1) return;
  // A RunPlayer hook, when set, takes the place of the modal player.
  if (RunPlayer) {
    RunPlayer(*this);
    return;
  }
  // The player holds a reference to the frames and lives only while exec runs.
  TVAPlayer player(*frames_, this);
  player.exec();
}

void TVAStream::VA_closeClick() {
  if (owner_ && !owner_->ShowMessageBox(msgConfirmCloseSequence)) return;
  CloseSequence();
}

void TVAStream::CloseSequence() {
  // A second call returns at once, so a panel closed twice is scheduled for deletion once.
  if (closing_) return;
  closing_ = true;
  // doc_ is cleared, so neither this panel nor its destructor touches the document afterwards.
  if (doc_ && doc_->VAPanel == this) doc_->VAPanel = nullptr;
  doc_ = nullptr;
  hide();
  // The caller may be one of this panel's own handlers: free it later.
  deleteLater();
}

void TVAStream::VA_trans_ppeClick() {
  // Tag is the plug-in's menu index set by BindEditors.
  if (owner_) owner_->ExecutePlugIn(VA_trans_ppe->property("Tag").toInt(), TBrevantForm::pkZPV);
}

void TVAStream::VA_morph_ppeClick() {
  if (owner_) owner_->ExecutePlugIn(VA_morph_ppe->property("Tag").toInt(), TBrevantForm::pkZPV);
}

void TVAStream::BindEditors(const QStringList& extensions) {
  // Sequence plug-ins (kind 1) announce editors by code: 1010 transitions, 1011 morphs.
  for (const QString& entry : extensions) {
    // Entries are "kind-code-index": "1-1010-2" binds the transition button to the sequence
    // plug-in at index 2.
    const QStringList parts = entry.split('-');
    if (parts.size() != 3) continue;
    bool okKind = false, okCode = false, okIndex = false;
    const int kind = parts[0].toInt(&okKind), code = parts[1].toInt(&okCode), index = parts[2].toInt(&okIndex);
    if (!okKind || !okCode || !okIndex || kind != 1) continue;
    // A later entry with the same code overrides an earlier one.
    QToolButton* b = code == 1010 ? VA_trans_ppe : code == 1011 ? VA_morph_ppe : nullptr;
    if (!b) continue;
    b->setProperty("Tag", index);
    b->setToolTip(code == 1010 ? "Transition editor" : "Morph editor");
    b->setEnabled(true);
  }
}

// ---- Frame commands -----------------------------------------------------------------

std::unique_ptr<Plane> TVAStream::ImageCopy() const {
  // Null without a document or an image.
  if (!doc_ || !doc_->ImageBmp) return nullptr;
  return Copy24(*doc_->ImageBmp);
}

void TVAStream::FrameIntoImage(int n) {
  const Plane* frame = frames_->Image(n);
  // Nothing happens for an index the model does not hold.
  if (!frame || !doc_ || !doc_->ImageBmp) return;
  DrawAtOrigin(*frame, *doc_->ImageBmp);
  // The image is scratch for the frames: committed, with no undo snapshot.
  if (owner_) owner_->FinishUndoSnapshot();
  // The backup is made equal to the image just drawn.
  if (doc_->BackupBmp) doc_->BackupBmp->CopyFrom(*doc_->ImageBmp);
}

void TVAStream::NoteOverBudget() {
  if (!owner_) return;
  // The shift by 20 turns the budget's bytes into whole megabytes, rounded down.
  owner_->SetStatusText(0, QString("Not enough memory for another frame: a sequence may take %1 MB.")
                               .arg(imagefile::MemoryBudget() >> 20));
}

void TVAStream::AfterCommand() {
  // Every command repaints the document's view and the strip.
  if (owner_ && doc_ && doc_->View) doc_->View->UpdateAll();
  VA_MView->viewport()->update();
}

void TVAStream::VA_fbClick() {
  const QObject* s = sender();
  // Called directly, with no sender, it does nothing.
  if (s) FrameCommand(s->property("Tag").toInt());
}

bool TVAStream::CopyMarkedFrames() {
  // Both handlers are run first, so the marks are pulled back inside the present frame count.
  VA_mark_startChange();
  VA_mark_endChange();
  const int start = VA_mark_start->value(), end = VA_mark_end->value();
  // A range of one frame is refused as well: marks 2 to 2 copy nothing.
  if (end - start <= 0) return false;
  // The copies count against the sequence's memory as its frames do.
  copied_ = std::make_unique<FrameModel>(nullptr, frames_->SharedAccount());
  connect(copied_.get(), &FrameModel::overBudget, this, &TVAStream::NoteOverBudget);
  for (int i = start; i <= end; ++i)
    if (copied_->Append(*frames_->Image(i), frames_->DelayMs(i)) < 0) {
      // When one copy fails, the copies already made are dropped as well.
      copied_.reset();
      return false;
    }
  return true;
}

// Example: copies A, B and C at p = 2. Visited C, B, A, each going in at 2, they end up A, B, C;
// visited A, B, C, they end up C, B, A.
void TVAStream::InsertCopies(int p, bool reversed) {
  // p stays put, so each copy lands before the one placed just before it:
  // visiting last to first keeps the range's order, first to last reverses it.
  const int n = copied_->Count();
  // The whole range goes in, or none of it.
  int64_t bytes = 0;
  // The copies are already on the account, so the check asks room for them twice: the copies and
  // the inserted frames both exist until copied_ is reset.
  for (int k = 0; k < n; ++k) bytes += int64_t(copied_->Image(k)->ByteSize());
  if (!frames_->Fits(bytes)) {
    copied_.reset();
    NoteOverBudget();
    return;
  }
  for (int k = 0; k < n; ++k) {
    const int i = reversed ? k : n - 1 - k;
    // p is kept within the frame count.
    frames_->Insert(std::min(p, FrameCount()), *copied_->Image(i), copied_->DelayMs(i));
  }
  // Resetting returns the copies' bytes to the account.
  copied_.reset();
}

void TVAStream::FrameCommand(int tag) {
  const int count = FrameCount();
  // Only appending works on an empty sequence.
  if (count == 0 && tag != 4 && tag != 15) return;
  const int sel = SelectedIndex();
  switch (tag) {
    case 0: {
      // Stepping back wraps: with 5 frames and frame 0 or none selected, frame 4 comes next.
      const int n = sel <= 0 ? count - 1 : sel - 1;
      SelectFrame(n);
      FrameIntoImage(n);
      break;
    }
    case 1: {
      // Stepping forward wraps: from the last frame, or with none selected, frame 0 comes next.
      const int n = sel < 0 || sel >= count - 1 ? 0 : sel + 1;
      SelectFrame(n);
      FrameIntoImage(n);
      break;
    }
    case 2:
      if (sel < 0) return;
      FrameIntoImage(sel);
      break;
    case 3: {
      if (sel < 0) return;
      auto image = ImageCopy();
      // When the budget refuses a frame, overBudget reports it and nothing is redrawn.
      if (!image || !frames_->Replace(sel, *image)) return;
      break;
    }
    case 4:
    case 15: {
      auto image = ImageCopy();
      if (!image) return;
      if (tag == 15) {
        // Without an owner, the colour is a value-initialised ColorStru.
        const ColorStru c = owner_ ? owner_->BPick : ColorStru{};
        for (int r = 0; r < image->Height(); ++r) {
          uint8_t* p = image->Row(r);
          for (int x = 0; x < image->Width(); ++x, p += 3) {
            // Pixels are stored in blue, green, red byte order.
            p[0] = c.B;
            p[1] = c.G;
            p[2] = c.R;
          }
        }
      }
      const int at = frames_->InsertOwned(count, std::move(image), CurrentDelayMs());
      if (at < 0) return;
      SelectFrame(at);
      break;
    }
    case 5:
      if (sel < 0) return;
      frames_->Remove(sel);
      // The next frame takes the place, so a held button deletes on.
      if (FrameCount() > 0)
        SelectFrame(std::min(sel, FrameCount() - 1));
      else
        VA_lab1->setText("-");
      break;
    case 6:
    case 7: {
      if (sel < 0) return;
      auto image = ImageCopy();
      if (!image) return;
      // Tag 6 inserts before the selected frame, tag 7 after it.
      const int at = tag == 6 ? sel : sel + 1;
      const int made = frames_->InsertOwned(at, std::move(image), CurrentDelayMs());
      if (made < 0) return;
      // Only a frame put after the last one is selected.
      if (tag == 7 && sel == count - 1) SelectFrame(made);
      break;
    }
    case 8:
    case 9:
    case 10:
    case 11:
      if (sel < 0 || !CopyMarkedFrames()) return;
      // Tags 8 and 10 insert before the selected frame, 9 and 11 after it, and 10 and 11 reverse
      // the copied range.
      InsertCopies(tag == 8 || tag == 10 ? sel : sel + 1, tag >= 10);
      break;
    case 12: {
      if (!CopyMarkedFrames()) return;
      const int start = VA_mark_start->value(), end = VA_mark_end->value();
      // Frame start + k takes the copy of frame end - k. With marks 1 to 3, frame 1 takes the old
      // frame 3, frame 2 keeps its picture, and frame 3 takes the old frame 1, each with its
      // delay.
      for (int k = 0; k <= end - start; ++k) {
        frames_->Replace(start + k, *copied_->Image(end - start - k));
        frames_->SetDelayMs(start + k, copied_->DelayMs(end - start - k));
      }
      copied_.reset();
      break;
    }
    case 13:
    case 14:
      // The paste dialog works on the selected frame's plane; Changed then rebuilds its thumbnail.
      if (sel < 0 || !owner_ || !owner_->ShowPasteDialog(frames_->Image(sel), tag == 13, ptFrame)) return;
      frames_->Changed(sel);
      break;
    default:
      return;
  }
  // Only commands that got this far repaint: every early return leaves the view as it was.
  AfterCommand();
}

// ---- Saving -----------------------------------------------------------------------

bool TVAStream::WriteFrames(const QString& path, QString* error) const {
  std::vector<const Plane*> planes;
  std::vector<int> delays;
  // The planes and delays are gathered in frame order, so index i of each describes the same
  // frame.
  for (int i = 0; i < FrameCount(); ++i) {
    planes.push_back(frames_->Image(i));
    delays.push_back(frames_->DelayMs(i));
  }
  std::string why;
  bool ok = false;
  try {
    const std::string name = path.toStdString();
    imagefile::FormatParams params;
    // The file's format is taken from the extension of the name.
    params.format = imagefile::FormatFromExtension(name);
    // Sequence files are written LZW-compressed, as GIF always is.
    if (params.format == imagefile::Format::Tiff) params.tiffCompression = imagefile::kTiffLzw;
    ok = imagefile::SaveFrames(name, planes, delays, params, &why);
  } catch (const std::exception& e) {
    // An exception from the writer ends in the same error text as a refused save.
    why = e.what();
    ok = false;
  }
  // The error is written only when the save failed.
  if (!ok && error) *error = QString::fromStdString(why);
  return ok;
}

bool TVAStream::SaveSequence(bool saveAs) {
  // Returns false, writing nothing, without a document or with no frames.
  if (!doc_ || FrameCount() == 0) return false;
  QString name = doc_->FilePath;
  // An untitled document always asks for a name, so it is never saved under its untitled name.
  const bool ask = saveAs || doc_->Untitled;
  if (ask) {
    const QString proposed = QFileInfo(doc_->FilePath).fileName();
    if (AskSaveName) {
      name = AskSaveName(proposed);
    } else {
      QString filter;
      name = QFileDialog::getSaveFileName(
          this, "Save sequence", QDir(SaveInitialDir).filePath(proposed),
          "CompuServe Bitmap (GIF) (*.gif);;Video for Windows (AVI) (*.avi);;TIFF Bitmap (TIF) (*.tif)", &filter);
      // A name typed without a suffix gets one from the chosen filter: ".avi", ".tif", or ".gif"
      // otherwise.
      if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += filter.contains("avi") ? ".avi" : filter.contains("tif") ? ".tif" : ".gif";
    }
    if (name.isEmpty()) return false;
    // The window is repainted after the dialog goes and before the wait cursor and the write.
    if (owner_) owner_->repaint();
  }
  QString error;
  bool ok;
  {
    WaitCursor wait;
    ok = WriteFrames(name, &error);
  }
  if (!ok) {
    // The old file, if any, is as it was: the frames went to a temporary file first.
    if (owner_) owner_->ShowError(QString("Save error: %1 was not written (%2).").arg(name, error));
    return false;
  }
  // The folder, path and title change only after a save that asked for a name and then succeeded.
  if (ask) {
    SaveInitialDir = QFileInfo(name).absolutePath();
    doc_->FilePath = name;
    doc_->Untitled = false;
    if (owner_) owner_->setWindowTitle(owner_->Title + " - " + name);
  }
  return true;
}

void TVAStream::VA_saveClick() {
  const QObject* s = sender();
  // Tag 1, the "As" button, asks for a name.
  SaveSequence(s && s->property("Tag").toInt() == 1);
}

// ---- The main window's sequence operations ------------------------------------------

TVAStream* TBrevantForm::VAStream() const { return CurDoc ? CurDoc->VAPanel : nullptr; }

namespace {

// Puts a new panel at the bottom of its document's page, across its width,
// hidden until its frames are in.
TVAStream* MakePanel(TBrevantForm* owner, DocumentStru& doc) {
  // The panel is a child of the document's page and stays hidden until its frames are in.
  auto* panel = new TVAStream(owner, &doc, doc.Page);
  panel->hide();
  // On a grid page the panel takes a new bottom row across every column; on any other page it is
  // only parented.
  if (auto* grid = qobject_cast<QGridLayout*>(doc.Page ? doc.Page->layout() : nullptr))
    grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
  doc.VAPanel = panel;
  return panel;
}

// The document becomes untitled, named prefix + its untitled number + "." +
// ext, so that no save can write over the file it came from without asking.
void MakeUntitled(TBrevantForm& form, DocumentStru& doc, const QString& prefix, const QString& ext) {
  // A document gets its untitled number once. Example: with the counter at 4, the document takes
  // 4, the counter becomes 5, and the name is "VA_untitled4.gif".
  if (!doc.Untitled) {
    doc.UntitledNumber = form.DocTable.UntitledCounter++;
    doc.Untitled = true;
  }
  doc.FilePath = QString("%1%2.%3").arg(prefix).arg(doc.UntitledNumber).arg(ext);
  form.setWindowTitle(form.Title + " - " + doc.FilePath);
}

// Why a load took only `read` of a file's `total` frames, in the words of
// the message that says so.
QString PartialLoadText(size_t read, size_t total, imagefile::FrameLimit limit) {
  QString why;
  switch (limit) {
    case imagefile::FrameLimit::Count:
      why = QString("a sequence holds at most %1 frames").arg(imagefile::kMaxFrames);
      break;
    case imagefile::FrameLimit::Memory:
      why = QString("the others need more than the %1 MB of memory a sequence may take")
                .arg(imagefile::MemoryBudget() >> 20);
      break;
    case imagefile::FrameLimit::None:
      why = "the rest of the file cannot be read";
      break;
  }
  // Example: 1 of 10 frames read gives "only 1 of 10 frames was read" and calls the document a
  // picture.
  return QString("Sequence error: only %1 of %2 frames %3 read, as %4.\n"
                 "The %5 is untitled: save it under a new name to keep it.")
      .arg(read)
      .arg(total)
      .arg(read == 1 ? "was" : "were")
      .arg(why)
      .arg(read == 1 ? "picture" : "sequence");
}

}  // namespace

bool TBrevantForm::LoadMultiImage(const QString& name) {
  if (!CurDoc) return false;
  DocumentStru& doc = *CurDoc;
  const QString suffix = QFileInfo(name).suffix();
  const QString ext = suffix.toUpper();
  const std::string path = name.toStdString();
  std::vector<imagefile::Frame> frames;
  imagefile::FramesRead read;
  std::string error;
  try {
    if (ext == "GIF" || ext == "TIF" || ext == "TIFF") {
      read.total = size_t(imagefile::CountImages(path));
      // A file holding fewer than 2 images is not loaded as a sequence, and no panel is made for
      // it.
      if (read.total < 2) return false;
      imagefile::FormatParams params;
      // A failed load drops any frames it had read.
      if (!imagefile::LoadAllFrames(path, frames, params, &error, &read)) frames.clear();
    } else if (ext == "AVI") {
      std::vector<imagefile::VideoFrame> video;
      if (imagefile::LoadAviFrames(path, video, &error, imagefile::kMaxFrames, &read))
        for (auto& v : video) {
          imagefile::Frame f;
          f.image = std::move(v.image);
          // AVI durations are clamped to 0..1,000,000 ms so they fit an int.
          f.delayMs = int(std::clamp<int64_t>(v.durationMs, 0, 1'000'000));
          frames.push_back(std::move(f));
        }
    } else {
      return false;
    }
  } catch (const std::exception& e) {
    frames.clear();
    error = e.what();
  }
  TVAStream* panel = doc.VAPanel;
  if (!frames.empty()) {
    // An existing panel is hidden and emptied, then refilled.
    if (panel)
      panel->hide();
    else
      panel = MakePanel(this, doc);
    panel->ClearFrames();
    for (auto& f : frames)
      if (panel->Frames().InsertOwned(panel->FrameCount(), std::move(f.image), f.delayMs) < 0) {
        // The first frame the budget refuses ends the filling, and the message names memory as the
        // reason.
        read.limit = imagefile::FrameLimit::Memory;
        break;
      }
  }
  const size_t got = panel ? size_t(panel->FrameCount()) : 0;
  if (got == 0) {
    // An unreadable sequence leaves the document without a panel: the
    // picture already read stands alone.
    if (panel) {
      // The document's pointer is cleared before the panel closes.
      doc.VAPanel = nullptr;
      panel->CloseSequence();
    }
    // When the file held a sequence but no frame went in, the message counts the one picture
    // already read, and the document becomes untitled with the file's suffix.
    if (read.total >= 2) {
      ShowError(PartialLoadText(1, read.total, read.limit));
      MakeUntitled(*this, doc, "Untitled", suffix.toLower());
    }
    return false;
  }
  // A sequence cut short is said before it shows, and saved only under a new name.
  if (got < read.total) {
    // Example: 30 of 50 frames read makes the sequence untitled, named "VA_untitled" plus its
    // number, so it cannot overwrite the file it came from.
    ShowError(PartialLoadText(got, read.total, read.limit));
    MakeUntitled(*this, doc, "VA_untitled", suffix.toLower());
  }
  panel->SelectFrame(0);
  panel->show();
  return true;
}

bool TBrevantForm::CreateVASequence() {
  // Refused without a document or image, or while the document already has a panel.
  if (!CurDoc || !CurDoc->ImageBmp || CurDoc->VAPanel) return false;
  DocumentStru& doc = *CurDoc;
  MakeUntitled(*this, doc, "VA_untitled", "gif");
  TVAStream* panel = MakePanel(this, doc);
  // The first frame is a copy of the document's image with the default first-frame delay.
  panel->AppendFrame(*doc.ImageBmp, TVAStream::kFirstFrameDelayMs);
  panel->SelectFrame(0);
  panel->show();
  return true;
}

void TBrevantForm::CloseVASequenceCommand() {
  TVAStream* panel = VAStream();
  // Closing needs an image, a panel and the user's confirmation.
  if (!HasImage() || !panel || !ShowMessageBox(msgConfirmCloseSequence)) return;
  panel->CloseSequence();
}
