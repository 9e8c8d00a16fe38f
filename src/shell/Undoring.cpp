// The undo ring of each document, commit and restore, and the progress step
// that long loops call to show their progress and to stop on Esc, and the
// wait for the work of another thread.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "platform/PixelMemory.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/WaitCursor.h"

namespace {

int PngLevel(int bufferType) { return bufferType == 2 ? 4 : 1; }

// Frees every entry, not only the first MaxBuff: the limit may have shrunk
// since the ring filled.
void EmptyRing(UndoRingStru& ring, int maxStrokes) {
  for (int i = 0; i < UndoRingStru::kEntries; ++i) {
    ring.Streams[i].clear();
    ring.Streams[i].shrink_to_fit();
    ring.Clones[i].reset();
    ring.Valid[i] = false;
  }
  ring.Position = -1;
  ring.Count = 0;
  ring.StrokeCounter = maxStrokes;
}

// The ring laid out again for `now` entries where it was filled for `was`:
// the newest snapshots that can still be undone, as many as `now` holds,
// walked back as Undo walks them and put oldest first from entry 0; the
// others are freed. Undo then steps through the same pictures in the same
// order, and the next snapshot replaces the oldest kept.
void KeepNewest(UndoRingStru& ring, int was, int now) {
  std::vector<int> newestFirst;
  for (int pos = ring.Position; int(newestFirst.size()) < std::min(ring.Count, now);) {
    if (pos < 0 || pos >= was || !ring.Valid[pos]) break;
    newestFirst.push_back(pos);
    if (--pos < 0 && ring.Valid[was - 1]) pos = was - 1;
  }
  UndoRingStru old = std::move(ring);
  ring = UndoRingStru{};
  ring.StrokeCounter = old.StrokeCounter;
  const int kept = int(newestFirst.size());
  for (int i = 0; i < kept; ++i) {
    const int from = newestFirst[size_t(kept - 1 - i)];
    ring.Streams[i] = std::move(old.Streams[from]);
    ring.Clones[i] = std::move(old.Clones[from]);
    ring.Valid[i] = true;
    ring.Width[i] = old.Width[from];
    ring.Height[i] = old.Height[from];
    ring.Kind[i] = old.Kind[from];
  }
  ring.Position = kept - 1;
  ring.Count = kept;
}

int ClampedMaxBuff(int maxBuff) { return std::clamp(maxBuff, UndoSpecStru::kMaxBuffMin, UndoSpecStru::kMaxBuffMax); }

}  // namespace

void TBrevantForm::InitUndo() {
  FinishUndoSnapshot();
  for (auto& ring : UndoRings) EmptyRing(ring, UndoSpec.MaxStrokes);
  UndoItem->setEnabled(false);
}

int TBrevantForm::NextUndoPosition() const {
  const int maxBuff = ClampedMaxBuff(UndoSpec.MaxBuff);
  const UndoRingStru& ring = UndoRings[DocTable.CurrentSlot];
  // Wrap at the MaxBuff in force now: it may have shrunk since the ring filled.
  return ring.Position + 1 >= maxBuff ? 0 : ring.Position + 1;
}

void TBrevantForm::SnapshotMade(int pos) {
  const int maxBuff = ClampedMaxBuff(UndoSpec.MaxBuff);
  UndoRingStru& ring = UndoRings[DocTable.CurrentSlot];
  ring.Position = pos;
  ring.Count = std::min(ring.Count + 1, maxBuff);
  ring.Kind[pos] = UndoSpec.BufferType;
  ring.Width[pos] = CurDoc->Width;
  ring.Height[pos] = CurDoc->Height;
  ring.Valid[pos] = true;
  UndoItem->setEnabled(true);
}

void TBrevantForm::SetUndoBuffers(int count) {
  FinishUndoSnapshot();
  const int was = ClampedMaxBuff(UndoSpec.MaxBuff), now = ClampedMaxBuff(count);
  UndoSpec.MaxBuff = count;
  if (now == was) return;
  for (UndoRingStru& ring : UndoRings) KeepNewest(ring, was, now);
}

void TBrevantForm::SaveUndo() { MakeUndoSnapshot(false); }

void TBrevantForm::StartUndoSnapshot() { MakeUndoSnapshot(true); }

void TBrevantForm::FinishUndoSnapshot() {
  if (snapshotCopy_.valid()) snapshotCopy_.get();
}

void TBrevantForm::MakeUndoSnapshot(bool aside) {
  FinishUndoSnapshot();
  if (!HasImage() || !CurDoc) return;
  UndoRingStru& ring = UndoRings[DocTable.CurrentSlot];
  const int pos = NextUndoPosition();
  const Plane& backup = *CurrentDoc.BackupBmp;
  // The snapshot is made aside and takes its entry only when complete: a
  // failure leaves the ring as it was, the oldest snapshot it would have
  // replaced included, so the next undo still has somewhere to go.
  bool made;
  if (UndoSpec.BufferType != 0) {
    const int level = PngLevel(UndoSpec.BufferType);
    made = SnapshotEncoder ? SnapshotEncoder(backup, level, snapshotSpare_)
                           : imagefile::EncodePng(backup, level, snapshotSpare_);
    if (made) {
      // The replaced stream's memory serves the next snapshot.
      ring.Streams[pos].swap(snapshotSpare_);
      ring.Clones[pos].reset();
    }
  } else {
    // Only taking the memory can fail; once it is there, the copy cannot.
    const IplImage* source = backup.Ipl();
    IplImagePtr& clone = ring.Clones[pos];
    const bool reuse = clone && clone->width == backup.Width() && clone->height == backup.Height() &&
                       clone->widthStep == source->widthStep;
    if (source->imageData && !reuse) {
      IplImagePtr fresh(iplCreateImageHeader(3, IplDepth::U8, "RGB", "BGR", backup.Width(), backup.Height()));
      if (fresh && fresh->widthStep == source->widthStep &&
          iplAllocateImage(fresh.get(), false, 0) == IplStatus::Ok)
        clone = std::move(fresh);
    }
    made = source->imageData && clone && clone->imageData && clone->widthStep == source->widthStep &&
           clone->width == backup.Width() && clone->height == backup.Height();
    if (made) {
      ring.Streams[pos].clear();
      uint8_t* to = reinterpret_cast<uint8_t*>(clone->imageData);
      const uint8_t* from = reinterpret_cast<const uint8_t*>(source->imageData);
      const size_t bytes = size_t(source->widthStep) * size_t(source->height);
      if (aside) {
        // Until FinishUndoSnapshot the entry and the backup are the copy's.
        snapshotCopy_ = std::async(std::launch::async, [to, from, bytes, hold = SnapshotCopyStarts] {
          if (hold) hold();
          // Half the cores: the stroke's dabs keep the others.
          pixelmem::CopyOnOwnThreads(to, from, bytes, std::max(1, int(std::thread::hardware_concurrency()) / 2));
        });
      } else {
        pixelmem::Copy(to, from, bytes);
      }
    }
  }
  if (!made) {
    SetStatusText(0, "Undo snapshot failed: the change that follows cannot be undone.");
    return;
  }
  SnapshotMade(pos);
}

IplImage* TBrevantForm::DueSnapshotClone() {
  FinishUndoSnapshot();
  if (!SnapshotDue || UndoSpec.BufferType != 0 || !HasImage() || !CurDoc) return nullptr;
  const IplImage* backup = CurrentDoc.BackupIpl;
  IplImage* clone = UndoRings[DocTable.CurrentSlot].Clones[size_t(NextUndoPosition())].get();
  if (!clone || !backup || clone->width != backup->width || clone->height != backup->height ||
      clone->nChannels != backup->nChannels || clone->depth != backup->depth)
    return nullptr;
  return clone;
}

void TBrevantForm::DueSnapshotFilled() {
  FinishUndoSnapshot();
  SnapshotDue = false;
  const int pos = NextUndoPosition();
  UndoRings[DocTable.CurrentSlot].Streams[size_t(pos)].clear();
  SnapshotMade(pos);
}

void TBrevantForm::Undo() {
  FinishUndoSnapshot();
  if (!HasImage() || !CurDoc) return;
  const int slot = DocTable.CurrentSlot;
  UndoRingStru& ring = UndoRings[slot];
  if (ring.Count <= 0) return;
  const int maxBuff = ClampedMaxBuff(UndoSpec.MaxBuff);
  const int pos = ring.Position;
  if (pos < 0 || pos >= UndoRingStru::kEntries || !ring.Valid[pos]) {
    ClearUndo(slot);
    return;
  }
  const int width = ring.Width[pos], height = ring.Height[pos];
  // The snapshot is read into a plane of its own (a raw one already is) and
  // checked before the document changes: a damaged snapshot leaves the
  // picture whole, never blank or half overwritten.
  std::unique_ptr<Plane> decoded;
  const IplImage* source = nullptr;
  if (ring.Kind[pos] != 0) {
    const auto& s = ring.Streams[pos];
    decoded = Plane::Create(width, height, Plane::Rgb24);
    if (decoded && imagefile::DecodePngInto(s.data(), s.size(), *decoded)) source = decoded->Ipl();
  } else {
    const IplImage* clone = ring.Clones[pos].get();
    if (clone && clone->imageData && clone->width == width && clone->height == height && clone->nChannels == 3 &&
        clone->depth == IplDepth::U8)
      source = clone;
  }
  if (!source) {
    // A damaged snapshot is treated like a missing one.
    ClearUndo(slot);
    SetStatusText(0, "Undo failed: the snapshot could not be read; the picture is kept.");
    return;
  }
  if (width != CurDoc->Width || height != CurDoc->Height) {
    // Without planes of the snapshot's size the ring stays where it is.
    if (!ResizeDocumentBuffers(width, height)) return;
  }
  iplCopy(source, CurrentDoc.BackupIpl);
  ring.Position = pos - 1;
  ring.Count = ring.Count - 1;
  if (ring.Position < 0 && ring.Valid[maxBuff - 1]) ring.Position = maxBuff - 1;
  if (ring.Count == 0) UndoItem->setEnabled(false);
  iplCopy(CurrentDoc.BackupIpl, CurrentDoc.ImageIpl);
  CancelShapeDrag();
  RefreshHistogramChartIfShown();
  ring.StrokeCounter = UndoSpec.MaxStrokes;
  RefreshView();
}

void TBrevantForm::ClearUndo(int slot) {
  FinishUndoSnapshot();
  if (slot < 0 || slot >= int(UndoRings.size())) return;
  EmptyRing(UndoRings[slot], UndoSpec.MaxStrokes);
  UndoItem->setEnabled(false);
}

void TBrevantForm::CommitImage() {
  FinishUndoSnapshot();
  if (CurrentDoc.BackupHandle) iplCopy(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl);
}

void TBrevantForm::RestoreImage() {
  if (CurrentDoc.ImageHandle) iplCopy(CurrentDoc.BackupIpl, CurrentDoc.ImageIpl);
}

void TBrevantForm::RefreshView() {
  // After dabs only their rectangle is repainted; anything else repaints all.
  RoiStru& d = ViewDirty;
  const bool partial = d.y1 < d.y2 && d.x1 < d.x2 && CurDoc;
  if (DocTable.CurrentView) {
    if (partial)
      DocTable.CurrentView->UpdateBitmapRect(QRect(d.x1, CurDoc->MaxY - (d.y2 - 1), d.x2 - d.x1, d.y2 - d.y1));
    else
      DocTable.CurrentView->UpdateAll();
  }
  d = {0, 0, 0, 0};
}

// While a long loop runs, the window keeps repainting but takes no other
// input: the one GUI thread must not re-enter a command. Esc is watched:
// whether it is held, and whether it was pressed while a loop ran. Events
// are pumped only a few times a second, so a quick tap arrives as a press
// and its release in one pump; the press is kept until a step sees it.
class ProgressInputFilter : public QObject {
public:
  explicit ProgressInputFilter(QObject* parent) : QObject(parent) {}
  bool active = false;
  bool escDown = false;
  bool escPressed = false;
  QPointer<QWidget> exempt;
  void ForgetEsc() { escDown = escPressed = false; }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (active && exempt && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == exempt)
      return QObject::eventFilter(watched, e);
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && !k->isAutoRepeat()) {
          escDown = e->type() == QEvent::KeyPress;
          escPressed = escPressed || (active && escDown);
        }
        return active;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::Close:
        return active;
      default:
        return QObject::eventFilter(watched, e);
    }
  }
};

ProgressInputFilter& TBrevantForm::ProgressFilter() {
  if (!progressFilter_) {
    progressFilter_ = new ProgressInputFilter(this);
    qApp->installEventFilter(progressFilter_);
  }
  return *progressFilter_;
}

TBrevantForm::InputLock::InputLock(TBrevantForm& form, QWidget* exempt) : form_(form) {
  if (form_.inputLocks_++ == 0) {
    // A press from before the loop (one that closed a dialog) stops nothing.
    form_.ProgressFilter().escPressed = false;
    form_.ProgressFilter().active = true;
  }
  if (exempt) form_.ProgressFilter().exempt = exempt;
}

TBrevantForm::InputLock::~InputLock() {
  if (--form_.inputLocks_ > 0) return;
  ProgressInputFilter& filter = form_.ProgressFilter();
  filter.active = false;
  filter.ForgetEsc();
  filter.exempt = nullptr;
  // A loop left without its last step (an exception) leaves no progress
  // text behind.
  if (form_.progressShowing_) {
    form_.progressShowing_ = false;
    form_.SetStatusText(0, form_.progressSavedText_);
  }
}

bool TBrevantForm::WaitUntil(const std::function<bool()>& done) {
  if (done()) return true;
  WaitCursor wait;
  const InputLock lock(*this);
  ProgressInputFilter& filter = ProgressFilter();
  // An Esc reported by EscapeDown comes with no event to end the wait for
  // events: the timer looks again a few times a second.
  QTimer tick;
  tick.start(50);
  while (!done()) {
    if (EscapeDown ? EscapeDown() : filter.escPressed) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool TBrevantForm::ReportedProgress::Report(int done, int total) {
  // A step at 0 starts a new loop (the clock, the wait for Esc's release),
  // and the party may report 0 for a long time: only the first report is
  // step 0, the rest are counted from 1 in a thousand steps. A length not
  // known shows 0 % and the seconds that pass.
  constexpr int kSteps = 1000;
  const int64_t at = total > 0 ? std::clamp<int64_t>(int64_t(done) * kSteps / total, 0, kSteps - 1) : 0;
  if (!started_) {
    started_ = true;
    form_.ProgressStep(0, kSteps + 1);
  }
  return !form_.ProgressStep(int(at) + 1, kSteps + 1);
}

bool TBrevantForm::ProgressStep(int done, int total) {
  ProgressInputFilter& filter = ProgressFilter();
  auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  auto escDown = [&] { return EscapeDown ? EscapeDown() : filter.escDown; };
  auto escPressed = [&] { return EscapeDown ? EscapeDown() : filter.escDown || filter.escPressed; };
  if (done == 0) {
    // The Esc that ended the last operation must not stop this one; a release
    // that never comes (focus moved away) must not hang the program.
    QElapsedTimer wait;
    wait.start();
    pump();
    while (escDown() && wait.elapsed() < 3000) {
      QThread::msleep(2);
      pump();
    }
    filter.ForgetEsc();
    progressSavedText_ = StatusText(0);
    progressShowing_ = true;
    progressClock_.start();
    progressLastPump_ = 0;
    progressShown_ = -1;
  }
  int p = total <= 0 ? 100 : int(int64_t(done) * 100 / total);
  const qint64 ms = progressClock_.isValid() ? progressClock_.elapsed() : 0;
  // Loops call once per row: the text is made and painted only when the
  // percentage or the seconds change, at most a few hundred times.
  const qint64 shown = qint64(p) * 1000000 + ms / 1000;
  const bool changed = shown != progressShown_;
  if (changed) {
    progressShown_ = shown;
    SetStatusText(0, QString("Working ... %1 %    %2 sec").arg(p).arg(ms / 1000));
  }
  // Events are pumped a few times a second, not for every row.
  if (ms - progressLastPump_ >= 30) {
    progressLastPump_ = ms;
    pump();
  }
  bool stop = false;
  if (escPressed()) {
    stop = true;
    p = 100;
    RefreshView();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  if (p >= 100) {
    SetStatusText(0, progressSavedText_);
    progressShowing_ = false;
    filter.ForgetEsc();
  }
  if (changed || p >= 100) StatusPanels[0]->repaint();
  return stop;
}
