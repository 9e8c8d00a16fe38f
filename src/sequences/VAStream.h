// The frame-sequence panel of a document: its frames (24-bit planes with
// their delays), the strip that shows them, and the commands that move
// pictures between the document's image and the frames, time, play, record
// and save them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include "platform/Plane.h"

class QLabel;
class QListView;
class QMenu;
class QSpinBox;
class QToolButton;
class TBrevantForm;
struct DocumentStru;

// The frames of a sequence, in order. Every frame is a 24-bit plane of its
// own size with a delay in milliseconds. The strip view reads thumbnails
// through the list model; the player reads the planes directly.
//
// The frames of one sequence keep within the file layer's memory budget:
// their bytes are counted in an account that the models holding them share
// (the strip and the copies a command makes), and a frame that would pass
// the budget is refused before it is made.
class FrameModel : public QAbstractListModel {
  Q_OBJECT

public:
  static constexpr int kThumbSize = 100;
  using Account = std::shared_ptr<int64_t>;

  // A model with an account of its own, or sharing `account`.
  explicit FrameModel(QObject* parent = nullptr, Account account = nullptr);
  ~FrameModel() override;

  const Account& SharedAccount() const { return account_; }
  // The bytes of every frame on the account.
  int64_t AccountBytes() const { return *account_; }
  // True when frames of `bytes` more keep the account within the budget.
  bool Fits(int64_t bytes) const;

  int Count() const { return int(frames_.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  // The frame's plane, lent for reading or drawing; null out of range.
  // After drawing, call Changed(index) so the thumbnail follows.
  Plane* Image(int index);
  const Plane* Image(int index) const;
  // Milliseconds; -1 out of range.
  int DelayMs(int index) const;
  bool SetDelayMs(int index, int ms);

  // A new frame at index (0..Count(); Count() appends) holding a 24-bit
  // copy of image. Returns the new frame's index, or -1 when the index is
  // out of range, the budget would be passed or memory is short.
  int Insert(int index, const Plane& image, int delayMs);
  int Append(const Plane& image, int delayMs) { return Insert(Count(), image, delayMs); }
  // Takes over a plane (a grey one is turned into 24-bit first).
  int InsertOwned(int index, std::unique_ptr<Plane> image, int delayMs);
  // Frame index takes a copy of image (at image's size); the delay stays.
  bool Replace(int index, const Plane& image);
  bool Remove(int index);
  void Clear();
  // The thumbnail of frame index is out of date.
  void Changed(int index);

  // The frame's picture scaled into kThumbSize x kThumbSize, aspect kept.
  QImage Thumbnail(int index) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

signals:
  // A frame was refused: it would have passed the memory budget.
  void overBudget();

private:
  // True when a frame of width x height fits the account's budget; false,
  // with overBudget, when it would pass it.
  bool Admits(int width, int height);
  Account account_;
  struct Entry {
    std::unique_ptr<Plane> image;
    int delayMs = 0;
    mutable QImage thumb;  // made on first use, dropped on change
  };
  std::vector<Entry> frames_;
};

class TVAStream : public QWidget {
  Q_OBJECT

public:
  static constexpr int kPanelHeight = 194;
  // Delays are entered and shown in hundredths of a second, kept in ms.
  static constexpr int kDelayMin = 0, kDelayMax = 999, kDelayDefault = 100;  // hundredths
  static constexpr int kRecSpeedMin = 10, kRecSpeedMax = 999, kRecSpeedDefault = 50;
  static constexpr int kMarkMax = 9999;
  // The delay of the frame a new sequence starts with.
  static constexpr int kFirstFrameDelayMs = 100;

  // A panel for doc, placed at the bottom of doc's page (parent).
  TVAStream(TBrevantForm* owner, DocumentStru* doc, QWidget* parent);
  ~TVAStream() override;

  // ---- Frame access (the plug-in host, the player, tests) ----------------
  FrameModel& Frames() { return *frames_; }
  const FrameModel& Frames() const { return *frames_; }
  int FrameCount() const { return frames_->Count(); }
  // A frame's plane lent out; after drawing on it, ReleaseFrame redraws the
  // thumbnail. Null out of range.
  Plane* GetFrame(int index) { return frames_->Image(index); }
  void ReleaseFrame(int index) { frames_->Changed(index); }
  int FrameDelay(int index) const { return frames_->DelayMs(index); }  // ms, -1 out of range
  bool SetFrameDelay(int index, int ms) { return frames_->SetDelayMs(index, ms); }
  // A copy of image as a new frame at index (0..FrameCount()), or at the
  // end. The new frame's index, or -1. Selection stays where it was.
  int InsertFrame(int index, const Plane& image, int delayMs);
  int AppendFrame(const Plane& image, int delayMs);
  bool DeleteFrame(int index);
  void ClearFrames();
  // The selected frame, -1 for none.
  int SelectedIndex() const;
  // Selects frame n as a click would (tab caption, label, delay field).
  void SelectFrame(int n);

  // The delay field in ms (shown x 10).
  int CurrentDelayMs() const;

  // ---- Commands --------------------------------------------------------------
  // Frame command by number (see the buttons' tags): 0 backward, 1 forward,
  // 2 get into image, 3 replace from image, 4 append from image, 5 delete,
  // 6 insert before, 7 insert after, 8/9 copy marked before/after, 10/11 the
  // same reversed, 12 invert marked, 13/14 paste resized/positioned,
  // 15 append blank.
  void FrameCommand(int tag);
  void VA_fbClick();  // the sender's "Tag" property
  // The marked range, clamped, into copied_; false (nothing copied) when it
  // holds fewer than two frames.
  bool CopyMarkedFrames();
  // Called by the stroke engine on every handled mouse move.
  void RecordStrokeTick();
  int RecordCounter() const { return recCounter_; }

  // Save (saveAs false) or save as. True when the frames were written.
  bool SaveSequence(bool saveAs);
  void VA_saveClick();  // sender Tag 0 save, 1 save as
  // Writes every frame to path (format by extension) through a temporary
  // file; an existing file is replaced only when the write succeeded.
  bool WriteFrames(const QString& path, QString* error) const;

  void VA_delayallClick();
  void VA_playerClick();
  void VA_closeClick();
  // Closes without asking: the document forgets the panel, which is freed
  // once control is back in the event loop.
  void CloseSequence();
  void VA_trans_ppeClick();
  void VA_morph_ppeClick();
  // Binds the editor buttons from "kind-code-index" entries.
  void BindEditors(const QStringList& extensions);

  // Test hooks: the save dialog (returns the chosen name, empty on cancel)
  // and the player (instead of showing it modally).
  std::function<QString(const QString& proposed)> AskSaveName;
  std::function<void(TVAStream&)> RunPlayer;

  // ---- Published components ----------------------------------------------
  QListView* VA_MView = nullptr;
  QMenu* VA_Pop1 = nullptr;
  QToolButton *VA_backward = nullptr, *VA_forward = nullptr, *VA_up = nullptr, *VA_down = nullptr,
              *VA_append = nullptr, *VA_delete = nullptr, *VA_invertm = nullptr, *VA_pasteR = nullptr,
              *VA_pasteP = nullptr, *VA_appblank = nullptr, *VA_delayall = nullptr, *VA_player = nullptr,
              *VA_save = nullptr, *VA_saveas = nullptr, *VA_recstrokes = nullptr, *VA_trans_ppe = nullptr,
              *VA_morph_ppe = nullptr, *VA_close = nullptr;
  QSpinBox *VA_mark_start = nullptr, *VA_mark_end = nullptr, *VA_delay = nullptr, *VA_recspeed = nullptr;
  QLabel* VA_lab1 = nullptr;
  QString SaveInitialDir;

  DocumentStru* Document() const { return doc_; }

private:
  void BuildControls();
  void VA_MViewImageSelect(int n);
  void VA_delayChange();
  void VA_mark_startChange();
  void VA_mark_endChange();
  void VA_recstrokesClick();
  void FrameIntoImage(int n);
  std::unique_ptr<Plane> ImageCopy() const;
  void InsertCopies(int p, bool reversed);
  void AfterCommand();
  // Says on the status bar that a frame was refused for memory.
  void NoteOverBudget();

  TBrevantForm* owner_;
  DocumentStru* doc_;
  FrameModel* frames_;
  // The marked range copied for one command, then emptied.
  std::unique_ptr<FrameModel> copied_;
  int recCounter_ = 0;
  bool closing_ = false;
};
