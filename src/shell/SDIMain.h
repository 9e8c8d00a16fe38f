// The main window: the single owner of the program's state. Its methods live
// in the units named above each group below.
#pragma once

#include <array>
#include <functional>
#include <future>
#include <memory>

#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include "shell/BrushRecord.h"
#include "shell/Groups.h"
#include "shell/Msgunit.h"
#include "shell/Records.h"
#include "shell/RecentFiles.h"
#include "shell/Resourcecontrol.h"
#include "shell/Userfiles.h"
#include "painting/AutoBrush.h"
#include "painting/Cells.h"
#include "painting/Engine.h"
#include "painting/Ornaments.h"
#include "painting/Pixellib.h"
#include "effects/Histogram.h"
#include "platform/scan/Scanner.h"
#include "sequences/PluginProbe.h"

class QAction;
class QPainter;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QUrl;
class QPrinter;
class QProgressDialog;
class PrintSurface;
class PrinterCatalog;
struct PrintRect;
struct SheetMetrics;
enum class PrintOutcome;
class TBrowseForm;
class QToolButton;
class QFrame;
class ProgressInputFilter;
class TBrushForm;
class ObjectLayer;
struct SourceSampler;
struct WarpLineStru;
struct MeshStru;
class TBackForm;
class TTextureForm;
class THelpForm;
class ImageClipboard;
namespace iev {
struct Contents;
}

class TBrevantForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TBrevantForm(QWidget* parent = nullptr);
  ~TBrevantForm() override;

  // ---- SDIMain.cpp: composition, start-up and close --------------------
  void FormCreate();
  void FormActivate();  // the one-time set-up; later calls do nothing
  // The close: true when the user confirmed and the program may end.
  bool FormClose();
  // The command line's first argument, opened at the end of the set-up.
  QString CommandLineFile;

  // Published components.
  QTabWidget* PaintBook = nullptr;
  QMenu* PMenu15 = nullptr;
  QWidget* PanelTool = nullptr;
  QWidget* PanelTU = nullptr;
  QPushButton* action_btn = nullptr;
  // The toggles among the tool buttons: down while "Center image", and "Use
  // selections instead of brush shapes", are checked.
  QToolButton *ImgCtrlRePan = nullptr, *marquee = nullptr;
  QStackedWidget* ActionBook = nullptr;
  QWidget* APageSelect = nullptr;
  QWidget* APageAction = nullptr;
  QListWidget* Actions_LB1 = nullptr;
  QWidget* PanelTD = nullptr;
  QFrame* ColorForg = nullptr;
  QFrame* ColorBack = nullptr;
  QFrame* ColorPass = nullptr;
  QLabel *ColorRed = nullptr, *ColorGreen = nullptr, *ColorBlue = nullptr;
  QPushButton *ReverseFB = nullptr, *AppImage = nullptr, *AppConture = nullptr, *AppMask = nullptr,
              *GradientSF = nullptr;
  std::array<QLabel*, 7> StatusPanels{};
  QMenu *FileMenu = nullptr, *EditMenu = nullptr, *ImageMenu = nullptr, *SettingsMenu = nullptr,
        *ViewMenu = nullptr, *ImagesMenu = nullptr, *MiscMenu = nullptr, *HelpMenu = nullptr;
  QMenu *PMenu11 = nullptr, *PMenu12 = nullptr, *PMenu13 = nullptr, *PMenu14 = nullptr,
        *PMenu16 = nullptr, *PMenu17 = nullptr, *WarpFields_pop = nullptr, *WarpMesh_pop = nullptr;
  QAction *UndoItem = nullptr, *AcquireItem = nullptr, *SourceItem = nullptr, *HDataItem = nullptr,
          *ScrollItem = nullptr, *HRulerItem = nullptr, *VRulerItem = nullptr, *CenterItem = nullptr,
          *SyncItem = nullptr, *ToolbarItem = nullptr, *PageTabsItem = nullptr, *N13 = nullptr,
          *ExitItem = nullptr, *MarqueeItem = nullptr;
  QString OpenFilter, SaveFilter;  // in the class library's "caption|patterns|..." form

  // Status bar panel i (0..6).
  void SetStatusText(int panel, const QString& text);
  QString StatusText(int panel) const;

  // The brush dialog, made with the window and kept until exit.
  TBrushForm* BrushForm = nullptr;

  // ---- Field groups ------------------------------------------------------
  CurrentDocStru CurrentDoc;
  QString Title;
  std::array<DibInfoStru, diCount> DibInfo{};
  ViewSpecStru ViewSpec;
  EngineSpecStru EngineSpec;
  NoiseKernelSpecStru NoiseKernelSpec;
  DocTableStru DocTable;
  UndoSpecStru UndoSpec;
  IplVersionSpecStru IplVersionSpec;
  NewImageSpecStru NewImageSpec;
  PanelStateStru PanelState;
  std::array<DocumentStru, 32> Documents;
  DocumentStru* CurDoc = nullptr;
  ColorStru WorkColor, FPick, BPick, DPick, LPick, HPick, ColorLow, ColorHigh;
  float ShiftBumpScale = 0;
  std::array<UndoRingStru, 32> UndoRings;
  CloneSourceStru CloneSource;
  std::array<QRgb, 256> GrayPalette{};
  static constexpr int32_t One = 0x400000;  // strengths are fixed point with this unit
  static constexpr int32_t Shift = 22;

  // Dialog groups.
  RestrictSpecStru RestrictSpec;
  ChannelSpecStru ChannelSpec;
  DirectorySpecStru DirectorySpec;
  App2SpecStru App2Spec;
  RotateSpecStru RotateSpec;
  ResizeSpecStru ResizeSpec;
  EnlargeSpecStru EnlargeSpec;
  GrayScaleSpecStru GrayScaleSpec;
  TileSpecStru TileSpec;
  DecrColorsSpecStru DecrColorsSpec;
  ReduceBitsSpecStru ReduceBitsSpec;
  MagicWandSpecStru MagicWandSpec;
  ContourSpecStru ContourSpec;
  PrintSpecStru PrintSpec;
  ShadowSpecStru ShadowSpec;
  TextSpecStru TextSpec;
  ABrushSpecStru ABrushSpec;
  // Tool groups, by action-list index.
  DrawSpecStru DrawSpec;
  AdjustSpecStru AdjustSpec;
  ColorsSpecStru ColorsSpec;
  ControlSpecStru ControlSpec;
  WarpSpecStru WarpSpec;
  ShiftSpecStru ShiftSpec;
  FilterASpecStru FilterASpec;
  RtchSpecStru RtchSpec;
  FilterBSpecStru FilterBSpec;
  ConvSpecStru ConvSpec;
  TwistSpecStru TwistSpec;
  HistoSpecStru HistoSpec;
  NoiseSpecStru NoiseSpec;
  OrnaSpecStru OrnaSpec;
  APaintSpecStru APaintSpec;
  VectSpecStru VectSpec;
  // The brush.
  BrushSpecStru BrushSpec;
  BrushTypesSpecStru BrushTypesSpec;
  BumpSpecStru BumpSpec;
  // User parameter blocks, the lists of user files, and the kind the save
  // dialog saves.
  FilterKernelStru FilterKernel;
  LutTable LutTableBlock{};
  ColorTwistStru ColorTwist;
  PaletteStru Palette;
  CellsStru Cells;
  UserFileLists UserLists;
  int32_t UserSaveKind = 0;
  UserBlocks Blocks() { return {FilterKernel, LutTableBlock, ColorTwist, Palette, Cells}; }
  // Files: the save options as stored, the image I/O parameters in force, the
  // recent-file list, the text font.
  FileFormatsStru file_formats;
  imagefile::FormatParams ImageIOParams;
  int32_t RUF_Value = 0;
  RecentFiles* MRUList = nullptr;
  QFont FontDialogFont;

  // ---- Resourcecontrol.cpp: defaults of the groups ----------------------
  void SetDialogDefaults(int code, bool onlyThis);
  void SetToolDefaults(int toolIndex, bool onlyThis);
  void SetBrushDefaults();

  // ---- Fileandregistry.cpp: settings -------------------------------------
  void LoadSettings();
  // False when the settings file could not be written (a full disk, a path
  // that cannot be made): the values are then lost.
  bool SaveSettings();
  void FileFormatsToParams();
  void FileFormatsFromParams();
  // The settings file; tests point it elsewhere before the set-up runs.
  QString SettingsPath;
  // The folder of the help pages (its contents page "index.html"), beside
  // the executable; tests point it elsewhere after the set-up.
  QString HelpFile;
  // The swatches show FPick and BPick.
  void UpdateSwatches();
  bool ToolPanelRight() const;
  void SetToolPanelRight(bool right);

  // ---- forms/GeneralParamsForm.cpp, forms/AboutForm.cpp: preferences, tutorial and About
  // "SaveAs dialog with preview": the save dialog shows the file under the
  // cursor beside the list.
  bool SaveDialogPreview = true;
  // The folder picker of the preferences, starting at start; the answer is
  // start when the user cancels. Tests replace the dialog (FolderDialog).
  QString AskFolder(const QString& start);
  std::function<QString(const QString& start)> FolderDialog;
  // Opens a link of the About and tutorial boxes: web and mail addresses and
  // local files only. A local file that is missing, or a link that nothing
  // could open, is reported in a message. Tests replace the opening
  // (LinkOpener, true when the link was opened).
  void OpenLink(const QUrl& url);
  std::function<bool(const QUrl&)> LinkOpener;

  // ---- Records.cpp: colours ---------------------------------------------
  static void SplitColor(ColorStru& c);
  static void JoinColor(ColorStru& c);

  // ---- Documents.cpp: slots and planes ----------------------------------
  bool HasImage() const { return CurrentDoc.ImageHandle != nullptr; }
  void InitDocumentSlots();
  int FindFreeSlot() const;
  // Whether a page can still be made; when all slots are taken it says so in
  // an error box, so that no refused open or new image looks like success.
  bool SlotAvailable();
  int PageToSlot(int pageIndex) const;
  bool AddImagePage(const QString& name);
  // Reads a picture into the current document from source 0 (blank), 1 (a
  // file) or 2 (the scanner): 0, or -1 unreadable, -2 no memory, -3
  // cancelled, -4 and -5 the scanner failed, -6 the renderer's time limit,
  // -7 the renderer's memory limit.
  int LoadIntoDocument(const QString& name, int source);
  static int DibRowPadding(const DibInfoStru& info);
  void StoreDocument(int slot);
  void ActivateDocument(int pageIndex);
  void CloseImagePage();
  void FreeDocumentBuffers();
  void CloseAllPages();
  // Blank planes of a size for the current document, not yet its own, made
  // over the memory of its old planes where that has room (the backup's
  // only when `backupDonates`; the old planes keep their pixels until the
  // new ones are installed): a caller has them all before anything of the
  // document changes. All empty when any of them could not be had.
  struct DocumentPlanes {
    std::unique_ptr<Plane> image, backup, mask, stroke;
    bool maskOver = false, strokeOver = false;  // made over an old mask's memory
    bool Complete() const { return image && backup && mask && stroke; }
  };
  DocumentPlanes MakeDocumentPlanes(int width, int height, bool backupDonates);
  // The planes put in place of the current document's, which go (the masks
  // and the contour cleared, the view and the status following the size).
  void InstallDocumentPlanes(DocumentPlanes planes);
  // Both: false, and the document unchanged, when the planes cannot be had.
  bool ResizeDocumentBuffers(int width, int height);
  void ClearCloneSource();
  // Fills the image plane with a colour (0x00BBGGRR).
  void FillBitmap(TColor color);
  void PaintBookPageChanged(int pageIndex);
  void UpdateCaption();

  // ---- Undoring.cpp: undo, commit, progress -----------------------------
  void InitUndo();
  // A new number of snapshots per document (the preferences): each ring
  // keeps its newest snapshots that can still be undone, in their order,
  // as many as the new number holds, and frees the others.
  void SetUndoBuffers(int count);
  void SaveUndo();
  // The snapshot a stroke's press takes: a raw one is copied from the
  // backup on other threads while the stroke goes on (the backup holds
  // still until the commit).
  void StartUndoSnapshot();
  // Waits for a snapshot still being copied. Whatever reads or writes the
  // undo ring or the backup plane (and each of the undo unit's own
  // functions) calls it first.
  void FinishUndoSnapshot();
  // The ring entry the next snapshot takes, and its bookkeeping once made.
  int NextUndoPosition() const;
  void SnapshotMade(int pos);
  void Undo();
  void ClearUndo(int slot);
  void CommitImage();
  void RestoreImage();
  void RefreshView();
  // Shows the progress of a long loop; true when the user pressed Esc.
  bool ProgressStep(int done, int total);
  // Waits for what another thread does, until `done` (asked on this thread
  // whenever events have come) is true: with the wait cursor, the window
  // repainting and taking no input but Esc. False when Esc ended the wait.
  bool WaitUntil(const std::function<bool()>& done);
  // The input lock of a long loop, for as long as it lives: the window takes
  // no input but Esc, so no command can re-enter the one thread. However
  // the loop is left, an exception included, input comes back, and a
  // progress text still showing gives way to the text from before. Locks
  // held inside one another are one lock.
  class InputLock {
  public:
    // exempt: a window of the operation's own (an abort dialog) that keeps
    // taking input meanwhile.
    explicit InputLock(TBrevantForm& form, QWidget* exempt = nullptr);
    ~InputLock();
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

  private:
    TBrevantForm& form_;
  };
  // The progress of work that another party reports while the window waits
  // for it (a scanner, a picture's renderer in a process of its own), under
  // the input lock for as long as this lives; the progress step starts at
  // the first report. Report is true while the work may go on; total 0
  // when its length is not known.
  class ReportedProgress {
  public:
    explicit ReportedProgress(TBrevantForm& form) : form_(form), lock_(form) {}
    bool Report(int done, int total);

  private:
    TBrevantForm& form_;
    InputLock lock_;
    bool started_ = false;
  };
  // Esc as the progress step sees it; tests may replace the source.
  std::function<bool()> EscapeDown;
  // The PNG encoder of the undo snapshots (imagefile::EncodePng when null);
  // tests make it fail.
  std::function<bool(const Plane& plane, int level, std::vector<uint8_t>& out)> SnapshotEncoder;
  // Runs on the copying thread before a snapshot started by a press is
  // copied; tests hold the copy open with it.
  std::function<void()> SnapshotCopyStarts;
  // Ends a shape drag that an undo interrupts.
  void CancelShapeDrag();
  // Drops an uncommitted preview (the masquerade marking) and ends it.
  void CancelPreview();

  // ---- Msgunit.cpp, Resourcecontrol.cpp: numbered messages and dialogs ---
  bool ShowMessageBox(MessageCode code, int width = 0, int height = 0);
  // Message 0 with a line of its own after it: `where` says which folder or
  // file was looked for, so that no missing folder goes unnamed.
  void ShowNoDirectory(const QString& where);
  bool ShowDialog(DialogCode code);
  // An error that no numbered message covers (a failed save): shown as an
  // error box, through the same sink as the numbered messages (code msgCount).
  void ShowError(const QString& text);
  // A refusal for want of memory, naming the size that could not be had.
  void ShowNotEnoughMemory(int64_t width, int64_t height);
  MessageSink Messages;  // null: real message boxes
  // Tests replace the dialog of a code; null: the program's own.
  std::function<std::unique_ptr<QDialog>(DialogCode)> DialogFactory;

  // ---- Imagefiles.cpp: open, new, save, revert --------------------------
  bool OpenImageFile(const QString& name, bool newPage);
  bool NewImagePage(const QString& name, bool newPage);
  bool SaveImageFile(const QString& name);
  void OpenCommand();
  void SaveCommand(bool saveAs);
  void NewCommand();
  void RevertCommand();
  void CloseCommand();
  bool AcquireImagePage(const QString& name, bool newPage);
  void AcquireCommand();
  void SelectSourceCommand();
  // The scanners there are, asked once at start-up on a thread of the
  // scanner layer (the question can take seconds, far longer with network
  // scanners): "Acquire" and "Select source..." follow the answer when it
  // comes. Asks unless asked already.
  void AskScanSources();
  // True once the answer is in; before it, waits for it with the wait cursor
  // and returns false when Esc ends the wait.
  bool WaitForScanSources();
  std::function<ScanResult(const std::string& device)> ScanAcquire;
  QString ScanSource;  // the device "Acquire" reads from; empty: the first found
  // Asks for a file name; tests may replace it. Empty: cancelled.
  std::function<QString(bool save, const QString& proposed)> FileNameDialog;
  QString OpenDir, SaveDir;

  // ---- Printing.cpp: the printers, the printer in use and the print job ----
  // The printers of the system (tests install their own) and whether any
  // exists; the "Print to file (PDF)" entry always does.
  std::unique_ptr<PrinterCatalog> Printers;
  PrinterCatalog& PrinterList();
  bool PrinterPresent();
  // The printer the print dialog sets up (the entry, paper, orientation and
  // resolution): made at its first use on the default printer, at high
  // resolution, drawing from the paper's corner. No job prints on it: each
  // job prints on a printer (or a PDF writer) of its own made from it, so
  // no output file or error state of one job reaches the next.
  std::unique_ptr<QPrinter> Printer;
  QPrinter& PrinterInUse();
  // The file the next job writes when the PDF entry is chosen: set by the
  // print dialog's "Print!", taken by the job.
  QString PrintFile;
  // The Print command: the print dialog, then the job.
  void PrintCommand();
  // Prints the committed picture by PrintSpec: one sheet by its placement, or
  // a poster sheet by sheet with the abort dialog; says why when it did not.
  void PrintImage();
  // The PDF entry's job: the document is written beside the file and
  // replaces it only when complete; a failed write names the file and why.
  void PrintToPdf(const QString& file);
  // The image's rectangle in printer pixels: on the poster area for a
  // poster, on the sheet otherwise.
  PrintRect PrintedRect(const SheetMetrics& sheet) const;
  PrintOutcome PrintJob(PrintSurface& surface);
  PrintOutcome PrintSheet(PrintSurface& surface, const SheetMetrics& sheet);
  PrintOutcome PrintPoster(PrintSurface& surface, const SheetMetrics& sheet);
  void ReportPrintOutcome(PrintOutcome end, const SheetMetrics& sheet);
  // Between bands of a poster sheet: the abort dialog's text and value; false
  // when the user cancelled (the dialog or Esc).
  bool PrintProgressCallback(int64_t done, int64_t total, int col, int row, QProgressDialog& abortDialog);
  // The surface a printer's job draws on, given the job's own printer; null:
  // a painter on it. Tests record.
  std::function<std::unique_ptr<PrintSurface>(QPrinter& job)> PrintSurfaceFactory;

  // ---- forms/BrowseForm.cpp: the image browser ------------------------------
  // The one browser while PanelState.BrowserOpen: the Browse command shows it
  // again (restored when minimised) or makes a new one.
  QPointer<TBrowseForm> BrowseForm;
  void BrowseCommand();

  // ---- forms/HelpForm.cpp: the help window ----------------------------------
  // "Help Topics": the help window (made once, then shown again) at the
  // contents page of HelpFile; a missing page is named in a message.
  QPointer<THelpForm> HelpForm;
  void HelpCommand();

  // ---- Viewcontrol.cpp: mouse routing, pan, zoom, colour under the cursor -
  void Paint1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint xy);
  void Paint1MouseMove(Qt::KeyboardModifiers shift, QPoint xy);
  void Paint1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint xy);
  // The hand over a warp control object that a drag would move, else the
  // cross.
  void ShowWarpHoverCursor(int bx, int by);
  void BeginPan(int bx, int by, QPoint xy);
  void PanView(int bx, int by);
  void EndPan(Qt::MouseButton button, QPoint xy);
  void ImgCtrlZoomInClick();
  void ImgCtrlZoomOutClick();
  void ImgCtrlResetClick();
  void ImgCtrlRePanClick();
  // The colour shown at a bitmap point: the image's pixel, or the view's
  // margin outside the image. 0x00BBGGRR.
  TColor ColorAt(int bx, int by) const;
  // The swatches and the swap button.
  // The view's selection tool from the checked selection-kind item, with the
  // magic wand's settings.
  void SetSelectionMode();
  // The current view as the current popup wants it, for a view just made or
  // brought back: its selection tools take the left button exactly while the
  // selection popup is current, and the magic wand has its settings.
  void UpdateViewSelectionMode();
  // The current view's magic wand takes MagicWandSpec.
  void ApplyMagicWandSpec();
  // "Use selections instead of brush shapes": the popup of the current tool
  // becomes the selection kinds or the brush shapes.
  void marqueeClick();
  void ReverseFBClick();
  void ColorForgMouseDown();
  void ColorBackMouseDown();
  // The colour dialog; tests may replace it. An invalid colour: cancelled.
  std::function<QColor(const QColor& start)> ColorDialog;

  // Rubber bands: the shape being dragged, drawn over the page by the view
  // (never into the image). Kind is the document's MouseState it stands for.
  struct RubberBandStru {
    QPoint Anchor, End;
    int Kind = 0;
    int Width = 1;
    bool Drawn = false;
  };
  RubberBandStru RubberBand;
  int RubberBandWidth = 1;
  void BeginRubberBand(int x, int y);
  void RubberBandLine(int x, int y, int width);
  void RubberBandRect(int x, int y, int width);
  void RubberBandEllipse(int x, int y, int width);
  void RubberBandCircle(int x, int y, int width);
  void EraseRubberBand(int x, int y, bool erase, int penWidth);
  // The view's overlay: the automatic brush's seed grid of the view's
  // document, the text stamp's preview and the rubber band.
  void PaintOverlay(QPainter& painter, const PageView& view);
  // The text stamp inverted over the view's document while it is in msText.
  void PaintStampPreview(QPainter& painter, const PageView& view);
  // Lines one screen pixel wide, in XOR, through the pixel rows and columns
  // 0, spacing + 1, 2 (spacing + 1), ... of a width x height picture.
  static void DrawAutoBrushGrid(QPainter& painter, const PageView& view, int spacing, int width, int height);
  // The masquerade's marking of a document (preview state 2): over its work
  // rectangle the picture inverted, mixed in by the mask level.
  static void DrawMaskMarking(QPainter& painter, const PageView& view, const DocumentStru& d);

  // ---- Regionapply.cpp: applying the action inside the contour or through the mask
  void ApplyThroughRegion(bool throughContour);
  void CopyContourToStroke();
  // Every pixel of the picture through proc, a row at a time with progress
  // (Esc stops it), the stroke's pointers on imageSide and backupSide.
  void WholePicturePixelPass(Plane& imageSide, Plane& backupSide, void (TBrevantForm::*proc)());
  // The apply buttons and items: the whole image (or the selection), and the
  // contour (tag 16) or the mask (any other tag).
  void AppImageClick();
  void AppContureClick(int tag);
  // The prepare step of a pixel action that paints under the brush; null
  // for the others.
  auto PrepareOf(int mode) -> void (TBrevantForm::*)();

  // ---- Contour.cpp: contour masks (begin) -----------------------------------
  // The edge chain of a style code (1..7, painting/Contour.h; 0 runs none)
  // from the backup into the image, the image made grey by grayFactor x
  // (B + G + R), its blue channel the document's new contour and the
  // contour's maximum; then the image is restored from the backup. Work
  // planes that cannot be had are reported with message 0; Esc between the
  // stages stops it. Either way the old contour stays.
  void CreateContour(int code, double grayFactor);
  // Hit latch 0, threshold and maximum 255, grid spacing 1, preview state 0.
  void ResetContourState();
  // Drops the document's contour (when it has one).
  void FreeContour();
  // Status panel 3: "Contour: CLIP", "Contour: ON" or "Contour: OFF".
  void UpdateContourStatus();
  // Wholeimage.cpp. Every channel of every image pixel := factor x (B + G + R),
  // through the colour twist, saturated.
  void GrayByChannelSum(double factor);
  // ---- Contour.cpp: contour masks (end) -------------------------------------

  // ---- Wholeimage.cpp: the Image menu's commands (begin) --------------------
  // Each does nothing without an image or when its dialog is cancelled;
  // otherwise one undo snapshot, the work, the commit and a repaint.
  void DecreaseColors();
  void ReduceColorBits();
  // axis 0: upside down, 1: left to right (as seen on the screen).
  void MirrorImage(int axis);
  void ResizeImage();
  void RotateImage();
  void EnlargeOrCropCanvas();
  void TileImage();
  void InvertImage();
  void GrayScaleImage();
  // Every channel of every image pixel := (wB x blue + wG x green + wR x red)
  // / 100 with the weights of GrayScaleSpec, in place, saturated.
  void GrayScaleByWeights();
  // The document remade at width x height, `draw` putting the old picture
  // (the old backup) into the new image plane, then the commit; the undo
  // snapshot is taken once the new planes are had. A size beyond the plane
  // limit ("Image too large: W x H"), or planes that cannot be had (not
  // enough memory), change nothing (the document, its undo ring) and say
  // so in an error box; then false.
  // With drawCommits, draw leaves the new picture in the backup as well
  // and the commit's copy is not made.
  bool RemakeDocument(int64_t width, int64_t height,
                      const std::function<void(const Plane& old, Plane& image)>& draw, bool drawCommits = false);
  // The auto mask's fill: the image made grey by GrayScaleByWeights, its
  // blue channel into `mask`, the image restored from the backup.
  void AutoMaskFromGrey(Plane& mask);
  // ---- Wholeimage.cpp: the Image menu's commands (end) ----------------------

  // ---- Shadow.cpp: the drop shadow ------------------------------------------
  // The shadow of what the mask plane says was painted inside the work
  // rectangle, in the shadow colour at the offset, laid onto the target (the
  // image) under the painted pixels. The caller commits.
  void DrawShadow(IplImage* target);
  // The shadow's work planes, kept between calls since a shadow follows
  // every stroke: grown to the largest rectangle asked for, freed at close.
  // Only their lower-left corner of the rectangle's size is in use.
  struct ShadowWorkStru {
    std::unique_ptr<Plane> Colour, Alpha, Saved, Uncovered;
  };
  ShadowWorkStru ShadowWork;
  void FreeShadowWork();

  // ---- TextStamp.cpp: the text stamp ------------------------------------------
  // The stamp: 8-bit, glyphs 255 on 0, rows bottom-up like every plane; null
  // when none is ready. TextSpec's sizes describe it while it lives.
  std::unique_ptr<Plane> TextBmp;
  // Renders `typed` (trimmed, one blank either side) in FontDialogFont into
  // the stamp: aliased, or supersampled by `factor` and area-averaged back;
  // turned by `angle` degrees (clockwise on screen) when `rotate`. On success
  // the stamp is placed, its preview starts at the click and the document's
  // MouseState is msText. An empty text or a font that measures nothing
  // leaves no stamp; so does a plane that cannot be had (too large for a
  // plane, or memory short), which also says why in *refusal. Returns
  // whether a stamp is placed.
  bool RenderTextStamp(const QString& typed, bool superSample, int factor, bool rotate, int angle,
                       QString* refusal = nullptr);
  // A stamp is placed and still the page's drag, so that the next "Text"
  // click puts it down rather than opening the dialog.
  bool TextStampReady() const;
  // The side of the square a w x h stamp turns in: its diagonal plus 10 %.
  static int TextRotationSide(int w, int h);
  // The font the supersampled text is drawn in: `font` `factor` times as large.
  static QFont SuperSampleFont(const QFont& font, int factor);
  // Drops the stamp; nothing is placed any more.
  void FreeTextBitmap();
  // The click with the "Text" brush kind: the dialog at the click, or, with
  // a stamp placed, the click that puts it down.
  void OpenTextDialogAt(int x, int y);
  // Set while the press that opened the dialog lasts: its release is not the
  // placing click.
  bool TextDialogPress = false;
  // The stamp's inverted preview in the view's overlay, centred on (x, y).
  void BeginStampPreview(int x, int y);
  void DragStampPreview(int x, int y);
  // Footprint kind 6: the stamp ORed into the stroke mask around the band's
  // anchor, scratches and blur as for the other tips; then the stamp is used
  // up.
  void StampTextBitmap();

  // ---- image/Imagemover.cpp: the floating image piece (begin) -------------
  // The masquerade action: a piece of the picture marked in the mask plane
  // (by the marker's strokes or a selection) is dragged as a copy, resized,
  // rotated, pasted, copied, cut, cleared, cropped to, flipped or mirrored,
  // each result mixed into the image by the mask level and committed.
  enum MoverOperation : int {
    mvClone = 0, mvResize, mvResizeInside, mvRotate, mvRotateInside, mvPaste,  // with the mouse
    mvCopy, mvCut, mvClear, mvClearOut, mvCrop, mvPasteInto, mvPasteAsNew,    // from "Apply"
    mvFlip, mvFlipInside, mvMirror, mvMirrorInside,
  };
  // Rectangles are plane columns and memory rows (bottom-up), x, y the
  // lower-left corner; the mouse points are picture coordinates.
  struct MoverStateStru {
    int32_t Operation = 0, PreviousOperation = 0;
    int32_t StartX = 0, StartY = 0, DX = 0, DY = 0;
    int32_t PieceX = 0, PieceY = 0, PieceW = 0, PieceH = 0;  // the piece's rectangle
    int32_t DestX = 0, DestY = 0, DestW = 0, DestH = 0;      // where the drag puts it
    double CentreX = 0, CentreY = 0, Angle = 0;
    // Pages (a bit per slot) whose masks may still hold what another tool
    // left there: the masquerade's first work on such a page starts it
    // from clear masks.
    uint32_t StaleMasks = 0;
  };
  MoverStateStru MoverState;
  // A drag of the piece: alive from a successful mouse down to the mouse up
  // (or to whatever ends the drag first), so that a drag is running exactly
  // while it exists. Work is the work image of resize, rotate and paste.
  struct MoverDragStru {
    std::unique_ptr<Plane> Work;
  };
  std::unique_ptr<MoverDragStru> MoverDrag;
  // The internal buffer of "Copy" without the clipboard: the piece's pixels
  // and mask levels, each of the piece's size; null until the first copy.
  std::unique_ptr<Plane> PieceBuffer, PieceBufferMask;
  // The clipboard of every copy and paste; null: the system's. Tests put a
  // fake in.
  std::unique_ptr<ImageClipboard> Clipboard;
  ImageClipboard& ClipboardInUse();
  // The prepare step: the marker writes the stroke's levels into the mask
  // and nothing into the picture (MarkMaskPixel); the marking is shown by
  // the view's overlay while the preview state is 2.
  void PrepareMover();
  void MarkMaskPixel();
  void MoverMaskMouseDown(int x, int y);
  void MoverMaskMouseUp(int x, int y);
  // False when there is no piece (or nothing to paste): no drag begins.
  bool MoverMouseDown(int x, int y);
  void MoverMouseMove(int x, int y);
  void MoverMouseUp(int x, int y);
  // Ends a drag without committing it: the picture back from the backup.
  void CancelMoverDrag();
  // The immediate operations; each does nothing without a piece (or
  // without something to paste).
  void CopyPiece();
  void ClearPiece(int mode);  // 0 Cut, 1 Clear, 2 Clear out
  void CropToPiece();
  void PasteIntoPiece(bool transparent);
  void PasteAsNewImage();
  void MirrorPiece(int axis, bool insideOnly);  // 0 upside down, 1 left to right
  // "View mask": the piece's marking shown over the picture (preview 2).
  void ShowMoverMarking();
  // The marking shown or hidden as "View mask" now says, at once.
  void FollowViewMask();
  // The action chosen: on every page the piece starts from clear masks.
  void StartMasquerade();
  // The current page's masks cleared if another tool may have left
  // something in them since the action was chosen.
  void ClaimMoverMask();
  // No piece on the current page: mask, stroke mask and work rectangle empty.
  void ClearMoverMask();
  // ---- image/Imagemover.cpp: the floating image piece (end) ---------------

  // ---- Commands.cpp: menu and button tags --------------------------------
  void SettingsClick(int tag);
  // The MouseState value of the checked brush-kind item (22 for both hands,
  // 0 when none is checked), and whether that item is "Jitter Hand".
  int CheckedBrushKind() const;
  bool JitterHandChecked() const;
  // Whether "Jitter Hand" of the retouch popup is checked.
  bool RetouchJitterChecked() const;
  // Whether "Jitter Hand" and "Line" of the ornament and cell popup are checked.
  bool StrokesJitterChecked() const;
  bool StrokesLineChecked() const;
  // The brush-kind popup: an item checked shows its caption in panel 5.
  void P12Click(QAction* item);
  QAction *FreeHandItem = nullptr, *JitterHandItem = nullptr;
  // ---- Commands.cpp: command dispatcher (begin) ----------------------------
  // The items of the popups other than the brush kinds: every item carries its
  // tag (data); radio items of one popup are one exclusive group.
  void BuildPopupMenus();
  // Status panel 5 := the caption of the popup's first checked item; "..."
  // when popup is null.
  void ShowCheckedItemCaption(QMenu* popup);
  // Popup handlers, item = the clicked item. Each ends by showing its popup's
  // checked caption in panel 5.
  void P11Click(QAction* item);
  void P13Click(QAction* item);
  void P14Click(QAction* item);
  void PMenu16Click(QAction* item);
  void PMenu17Click(QAction* item);
  void WarpFields_popClick(QAction* item);
  void WarpMesh_popClick(QAction* item);
  // Popup items the tools read by name.
  QAction *P11Hand = nullptr, *P11Abrush = nullptr, *P11HandDisc = nullptr;
  QAction *P13Vertical = nullptr;
  QAction *P14Hand = nullptr, *P14HandDisc = nullptr, *P14Line = nullptr;
  // The font dialog, starting at FontDialogFont; accepted: FontDialogFont :=
  // the choice (what the text tool draws with). Returns the dialog's result.
  bool ChooseTextFont();
  // Tests replace the font dialog: false is Cancel.
  std::function<bool(QFont& font)> FontChooser;
  // Whether any printer is installed; tests may replace the question.
  std::function<bool()> PrinterAvailable;
  // ---- Commands.cpp: command dispatcher (end) ------------------------------

  // ==== The painting engine ================================================
  // Per-pixel slots, filled by the prepare steps and called once per pixel
  // (BrushPixelProc, PixelOpProc) or once per dab (DabProc).
  using EngineProc = void (TBrevantForm::*)();
  using LineProc = void (TBrevantForm::*)(int x, int y);
  EngineProc BrushPixelProc = nullptr;
  PaintModeFn PixelOpProc = PaintModeKeep;
  EngineProc DabProc = nullptr;
  EngineProc AutoStrokeProc = nullptr;
  // The line callbacks the gated line-engine callbacks call at every
  // Step-th point.
  LineProc LinePointProc = nullptr;
  LineProc LineDabProc = nullptr;
  StrokeStru Stroke;
  FootprintState Footprint;
  StrokeRulesState StrokeRules;
  // The per-pixel library's view of the pixel-operation settings, colours,
  // channels, variation and random source; PrepareAction brings it up to date.
  PixelContext PixelOp;
  PixelOpSpecStru& PixelOpSpec() { return PixelOp.Spec; }
  // Background tile (8-bit levels) and texture (24-bit); null when none is loaded.
  std::unique_ptr<Plane> TileBmp, TextureBmp;

  // ---- Tiles.cpp: the background tile and the texture ---------------------
  // The tile becomes the nearest grey of the colour table for every pixel of
  // `image`, the texture a copy of it; null chooses none. False (and none
  // chosen) when memory is short.
  bool ChooseTile(const Plane* image);
  bool ChooseTexture(const Plane* image);
  // Their pickers, made second and third at start-up (after the window,
  // before the brush dialog), alive as long as the window.
  TBackForm* BackForm = nullptr;
  TTextureForm* TextureForm = nullptr;
  // "Mask image with background tile": enabled while a tile is chosen.
  QAction* MaskTile = nullptr;

  // ---- Actionframe.cpp: the frame every pixel action runs on ---------------
  // A percentage in fixed point: trunc(p x 0.01 x One).
  static int32_t PercentToOne(int percent);
  void PrepareAction();
  void ApplyKernelToImage();
  // Every pixel of the image, rows in memory order behind the progress step
  // (Esc stops at once, without a final step), those the restriction test
  // refuses skipped; fn(pixel) runs with CurY and CurX set.
  template <class Fn>
  void WholeImagePass(Fn&& fn);
  static int SafeToInt(const QString& text, int def);
  static double SafeToFloat(const QString& text, double def);
  // The two shapes of a whole-image apply. Direct: prepare, then the
  // selection through the brush engine, or `pass` straight into the image
  // followed by the transparency blend, then snapshot and commit. Work
  // buffer: snapshot, then `effect` computes into the backup, which is then
  // blended or copied into the image (a selection goes as in the direct
  // shape). Work that cannot have its memory is reported with message 0 and
  // leaves the picture, the backup and the undo ring as they were.
  // ApplyWorkBuffer is true when the effect ran over the whole image.
  void ApplyDirect(EngineProc prepare, EngineProc pass);
  // effectIntoBoth, where given, leaves the effect's result in the backup and
  // the image at once, for an apply without a blend; it takes the due
  // snapshot itself (rowpass::IntoBothPlanesAfterSnapshot).
  bool ApplyWorkBuffer(EngineProc prepare, EngineProc effect, EngineProc effectIntoBoth = nullptr);
  // The undo snapshot of an apply whose work reads the backup and writes the
  // image (a region effect may change the backup in place): due while it
  // lives, taken once, as soon as the work has its memory and before the
  // effect runs, else at the commit; never when the work lacked its memory.
  class ApplySnapshot {
  public:
    explicit ApplySnapshot(TBrevantForm& form);
    ~ApplySnapshot();
    ApplySnapshot(const ApplySnapshot&) = delete;
    ApplySnapshot& operator=(const ApplySnapshot&) = delete;
    // The snapshot if still due, and the commit; false when the work lacked
    // its memory, having put the picture back (the caller reports it, with
    // ReportWorkMemoryShort, once its wait cursor is gone).
    bool Commit();

  private:
    TBrevantForm& form_;
  };
  // An apply whose work memory could not be had says so, naming the
  // picture's size.
  void ReportWorkMemoryShort();
  // Takes the snapshot of the apply under way, when one is due.
  void TakeDueSnapshot();
  bool SnapshotDue = false;
  // The raw snapshot the due one would be copied into, when the ring has
  // one of the backup's size to reuse (else nullptr: TakeDueSnapshot). A
  // pass that sweeps the backup anyway copies it there band by band before
  // writing over it, then calls DueSnapshotFilled.
  IplImage* DueSnapshotClone();
  void DueSnapshotFilled();
  // The transparency blend of the direct shape.
  void BlendByTransparency();
  // The region effects of the library actions (nothing for the others); the
  // begin and end are paired by RegionScope.
  void ApplyEffectInRoi(int y1, int y2, int x1, int x2);
  void EndEffectRoi();
  bool RegionActive = false;
  // The selection turned into stroke levels and the prepared action applied
  // through it; false when the view has no selection.
  bool SelectionToMask(bool setWorkRect, bool clearMasks, PageView* view);
  // The same for a selection held outside any view (the automatic brush's wand).
  bool SelectionToMask(bool setWorkRect, bool clearMasks, const Selection& sel);

  // ---- Brushblend.cpp: mixing a colour into a pixel by its stroke level ----
  void BrushBlendColor();
  void BrushBlendMixed(bool solid, ColorStru second);
  void BrushBlendPalette(bool solid);
  void BrushBlendSource();
  // BrushBlendColor of a colour taken from the pixel itself into all three
  // channels, whatever the channels of interest, without mutation.
  void BrushBlendOwnColor(const uint8_t (&colour)[3]);
  void BumpStep(uint8_t level, int strength);
  ColorStru JitterColor(ColorStru colour);
  void WeightMaskLevels(uint8_t* bits);
  void TexturePixel(bool aligned);
  void CloneSourcePixel();
  void SampleSourcePixel(const uint8_t* source, uint8_t* destination, double x, double y, bool interpolate);
  // SampleSourcePixel's settings for a source plane of the active document.
  SourceSampler MakeSourceSampler(const uint8_t* source) const;
  void BlendWorkIntoImage(uint8_t* image, const uint8_t* work, int transparency);
  void ColorsBrushPixel();
  void AdjustBrushPixel();
  void Filter3x3BrushPixel();
  void ShiftBrushPixel();

  // ---- Strokes.cpp: the stroke engine and the Draw action -------------------
  void PrepareDraw();
  // A colour scheme (0..9) made current: the working colour, the brush-pixel
  // function, and the work rectangle emptied when the stroke starts afresh.
  void UseColorScheme(int scheme);
  int StrokeBegin(int x, int y);
  void StrokeMove(int x, int y);
  // The parts of a stroke's begin that every brush stroke shares: the line
  // step counter and brush points reset, the stroke mask current at level
  // 255 with the brush's tip; and the undo stroke counter, a snapshot every
  // MaxStrokes strokes.
  void ReadyStrokeMask();
  void CountStrokeForUndo();
  // Both masks back to 0 at a press: only what was written since the last
  // clear (Plane::ClearWritten), so a press costs the last stroke's size,
  // not the picture's.
  void ClearStrokeMasks();
  // ApplyInRoi's rows without a call per pixel where the per-pixel
  // function is a plain blend of one colour, the clone source or the linear
  // 3x3 filter; false (nothing done) for every other case.
  bool PlainRows(int y1, int y2, int x1, int x2);
  // ApplyInRoi's rows through BrushPixelProc, pixel by pixel: every case,
  // and the reference of PlainRows.
  void ApplyPixelByPixel(int y1, int y2, int x1, int x2);
  // One free-hand move to (x, y): its dabs, the stroke rules' step, the
  // sequence's frame tick and the repaint; jitterHand scatters the dabs.
  void MoveStroke(int x, int y, bool jitterHand);
  void StrokeEnd(int x, int y);
  int BeginShape(int kind, int x, int y);
  int EndShape(int x, int y);
  void StrokeDab();
  bool ComputeDabRoi();
  void ApplyInRoi(int y1, int y2, int x1, int x2);
  bool WrapStrokeToTile();
  void DrawPixelColor();
  void DrawPixelMixed();
  void DrawPixelPalette();
  void DrawPixelTexture();
  void DrawPixelImage();
  void ImgDrawClick();
  void DrawWholeImage();
  // The pixel of `image` at column x, plane row y (bottom-up) into WorkColor;
  // nothing outside the image.
  void PickImagePixel(const IplImage* image, int x, int y);
  // The rectangle (plane rows and columns, half-open) that the next
  // RefreshView repaints; empty: the whole view.
  RoiStru ViewDirty{0, 0, 0, 0};
  void MarkViewDirty(int y1, int y2, int x1, int x2);

  // ---- Footprints.cpp: what one dab draws into the stroke mask --------------
  void DrawStrokeSegment(int style, int x1, int y1, int x2, int y2, int size, double fallFraction);
  void StampCircleTip(int style, int cx, int cy, int r, int size, double fallFraction, bool outline);
  void StampRectTip(int style, int x1, int y1, int x2, int y2, int r, int size, double fallFraction, bool outline);
  void StampEllipseTip(int style, int x1, int y1, int x2, int y2, int r, int size, double fallFraction,
                       bool outline);
  double FalloffLevel(double a, double b, double c, double d) const;
  void DrawScratches(int kind, int x1, int y1, int x2, int y2);
  void BlurStrokeMask();
  void ClearLastDabArea(int x1, int y1, int x2, int y2, int size, uint8_t level);
  static void OrderedRectWithMargin(rect_t& rect, int x1, int y1, int x2, int y2, int maxY, int margin);
  void MakeBrushPoints();
  void StrokeSoftLine(int x1, int y1, int x2, int y2);
  void SoftLineField(int x1, int y1, int x2, int y2, int w, int last, const uint32_t* levels);
  void StrokeHardLine(int x1, int y1, int x2, int y2);
  void StrokeSpray(int x1, int y1, int x2, int y2);
  void StrokeHairLines(int x1, int y1, int x2, int y2);
  void StrokePointPattern(int x1, int y1, int x2, int y2);
  void StrokePointTrack(int x1, int y1, int x2, int y2);
  void StrokeChords(int x1, int y1, int x2, int y2);
  // Spray passes along a line (drawing coordinates), the pen narrowing by
  // one pixel a pass; each pass starts from the same step phase, and with
  // keepLastStep the last pass leaves the step counter where it ended.
  void SprayPasses(int xa, int ya, int xb, int yb, int diameter, int points, bool keepLastStep = false);
  // Line-engine callbacks, in drawing coordinates.
  void PlotPixelFast(int x, int y);
  void PlotPixel(int x, int y);
  void PlotDabEllipse(int x, int y);
  void PlotDabSquare(int x, int y);
  void StepDabEllipse(int x, int y);
  void StepDabSquare(int x, int y);
  void StepSprayDots(int x, int y);
  void StepHairLines(int x, int y);
  void StepScratchLines(int x, int y);
  void StepBrushPoints(int x, int y);
  void RecordBrushPoint(int x, int y);
  void StepOrnamentDab(int x, int y);
  void StepStrokeRuleDab(int x, int y);
  // Runs the line engine from (x1, y1) to (x2, y2), drawing coordinates in
  // whole pixels, with a member callback.
  void RunLine(int x1, int y1, int x2, int y2, LineProc proc);
  // The contour as a clipping edge: true once a segment met a strong edge.
  bool ContourHit(int x, int y);

  // ---- Strokerules.cpp: fades, jitter and the clone source ------------------
  void BeginStrokeRules(bool shape);
  void StepStrokeRules();
  void EndStrokeRules();
  bool BeginLineStrokeRules(bool shape);
  void StepLineStrokeRules(int x, int y);
  void PlaceDab(bool jitterHand);
  // False when the image schemes have no clone source (message 13): the
  // stroke must not begin, the message box has taken the mouse release.
  bool TrackCloneSource(int x, int y);
  // Whether a stroke shows the clone marker: the one guard of its drawing
  // and its hiding.
  bool CloneMarkerShown() const;
  // The marker is the view's marker, never its selection.
  void DrawCloneMarker(int x, int y);
  void HideCloneMarker();
  void SaturateMaskRect(int y1, int y2, int x1, int x2);

  // ---- Retouch.cpp: the retouch action (begin) ------------------------------
  // What a retouch tool puts in the slots; kRetouchTools holds the nineteen,
  // in the order of the tool form's list.
  enum class RetouchCarry : uint8_t { None, Push, Smudge };
  static constexpr int32_t kRetouchModeKept = INT32_MIN;
  struct RetouchTool {
    const char* Caption;
    EngineProc BrushPixel;
    PaintModeFn PixelOp;   // null: the slot keeps what it holds
    int32_t PaintMode;     // kRetouchModeKept: the mode, complement and shift stay
    int32_t AdjustKind;    // -1: stays
    bool NegateAmounts;    // the three amounts are -Capacity instead of Capacity
    int32_t Preset;        // the 3x3 preset loaded, -1: none
    int32_t ColorScheme;
    RetouchCarry Carry;
  };
  static constexpr int kRetouchToolCount = 19;
  static const RetouchTool kRetouchTools[kRetouchToolCount];
  // The prepare step: RtchSpec and the tool's row into the slots.
  void PrepareRetouch();
  // The mouse of the retouch action (bitmap coordinates). A stroke is not
  // committed, and takes no undo snapshot, with "Update on demand".
  void RetouchMouseDown(int x, int y);
  void RetouchMouseMove(int x, int y);
  void RetouchMouseUp(int x, int y);
  // The dab of every tool but PUSH and SMUDGE: footprint kinds 0, 1 and 3.
  void RetouchDab();
  // The largest byte of the backup pixel, or its negative, blended into all
  // three channels.
  void RetouchGrayPixel();
  void RetouchNegativePixel();
  // PUSH and SMUDGE: the tip's levels and the backup under it are picked up
  // at mouse down and laid down at every Step-th point of each move.
  void PushPickUp();
  void PushCarry(int x, int y);
  void RetouchPushDab();
  void RetouchPushPoint(int x, int y);  // drawing coordinates
  // The carried piece released.
  void FreeStrokeRois();
  // The retouch state of the stroke under way, from its prepare step.
  struct RetouchStateStru {
    int32_t Tool = 6;
    bool PickAtStart = true;        // not "Move color"
    bool SnapshotPerStroke = true;  // not "Update on demand"
    RetouchCarry Carry = RetouchCarry::None;
  };
  RetouchStateStru RetouchState;
  // The piece PUSH and SMUDGE carry: the backup's pixels and the tip's levels
  // over the dab rectangle of the pick-up, made at mouse down and released
  // at mouse up. Source is where the next carry copies it from.
  struct CarriedPieceStru {
    std::unique_ptr<Plane> Rgb, Alpha;
    RoiStru Source;
    bool Carried = false;  // copied from the backup at least once
  };
  CarriedPieceStru Piece;
  // The automatic brush's seed grid (preview state 1): drawn by the page
  // view's overlay from the spacing stored in the document, never into a
  // plane. Showing does nothing while it shows, changing and hiding do
  // nothing while it does not.
  void ShowAutoBrushGrid(int spacing);
  void ChangeAutoBrushGrid(int spacing);
  void HideAutoBrushGrid();
  // ---- Retouch.cpp: the retouch action (end) --------------------------------

  // ---- Ornaments.cpp: ornaments (begin) ---------------------------------------
  // The prepare step: the Normal paint mode or the Draw tool's settings, and
  // the colour scheme of OrnaSpec.
  void OrnamentBegin();
  // The mouse of the ornaments (bitmap coordinates). A press that cannot
  // begin (no clone source) leaves MouseState idle.
  void OrnamentMouseDown(int x, int y);
  void OrnamentMouseMove(int x, int y);
  // The figure of the mode drawn, then the shadow and the commit (with
  // "demand", Closer and Repeater only commit).
  void OrnamentMouseUp(int x, int y);
  // The tool form's "Draw": the recorded Closer or Repeater figure drawn
  // and committed at the document's current point, then a new path at its
  // last point. Nothing without an image.
  void DrawOrnamentOnDemand();
  // An empty path starting at (x, y); no polar copies; the running scale 1.
  void ResetOrnamentPath(int x, int y);
  // Two branches turned by +-step about base from (x, y), and below them
  // level - 1 more levels.
  void DrawTreeBranch(int x, int y, int level, double step, double base);
  // The path replayed from (x, y) turned by angle degrees (and scaled with
  // "Length decr"); (x, y) becomes where it ends.
  void ReplayOrnamentPath(int& x, int& y, double angle);
  // The tiling: the path repeated in cells of w x h over the image, with
  // progress by cells; Esc stops it (DrawTileColumn is then false).
  void DrawTiles(int w, int h);
  bool DrawTileColumn(int dx, int h, bool flip, bool mirror);
  void ReplayPathShifted(int dx, int dy, bool flip, bool mirror);
  // The point callback of the recording modes: counts the line's points.
  void CountPathPoint(int x, int y);
  // One segment through PlaceDab, with the popup's jitter hand.
  void PaintOrnamentSegment(int x1, int y1, int x2, int y2);
  orna::StateStru Orna;
  // ---- Ornaments.cpp: ornaments (end) -----------------------------------------
  // ---- AutoBrush.cpp: the automatic brush (begin) ---------------------------
  // The retouch drag from the last point to the current one, repeated at
  // every seed of the grid in the stroke style of ABrushSpec with the colour
  // under the seed and the prepared retouch tool; DabRadius and
  // AutoDirectPaint as the retouch release set them. Esc between seed rows
  // stops it, the painted part kept uncommitted.
  void RenderAutoBrush();
  // The stroke generators, one call per seed (AutoStrokeProc).
  void AutoDirectedStroke();
  void AutoCurvedStroke();
  void AutoCircle();
  void AutoRectangle();
  void AutoFloodFill();
  // One stroke from the last point to the current one, or at the pick point.
  void DrawAutoStroke();
  // The centroid of the grey differences to the pixel at column x, plane row
  // y (bottom-up) of the backup inside the window of radius r, the centre's
  // row and column left out: a = Sy / Sd, b = Sx / Sd (rows up positive),
  // 0 and 0 when nothing differs.
  void ColorEdgeCentroid(int x, int y, double& a, double& b, int r) const;
  // Strokes go in colour straight into the image's context.
  bool AutoDirectPaint = false;
  // The rendering's working values: the drag, half the brush size S, the
  // drag length L in S, the start direction and the tracking's step, window
  // and segment count; the draw-over flag; whether the masks are known to
  // hold only zeros (so clearing them can be left out).
  struct AutoStrokeStateStru {
    double DX = 0, DY = 0, S = 1, L = 0, DirX = 0, DirY = 0, StepLen = 0;
    int Window = 0, Segments = 0;
    bool DrawOver = false, MasksClean = false;
  };
  AutoStrokeStateStru AutoStroke;
  // The flood fill's wand, alive only while a flood fill renders.
  std::unique_ptr<AutoWandStru> AutoWand;
  // ---- AutoBrush.cpp: the automatic brush (end) -----------------------------

  // ---- Cells.cpp: cell painting (begin) ------------------------------------
  // The preparation at mouse down: the plain colour blend, the enabled cells
  // and their colours and places, and the displacement maps when an effect
  // is on (a map that cannot have its memory leaves the effects off).
  void APaintStrokeBegin();
  // The main brush saved, the stroke mask made ready, the undo count, the
  // masks cleared on a new stroke, and the band: the line with "Line"
  // checked, else the cells' own drag.
  void APaintMouseDown(int x, int y, Qt::KeyboardModifiers shift);
  // One move: the colours passed round, the pattern turned, each enabled
  // cell's segment placed with its own brush and colour (the main brush
  // back after the last), then the remap around the last point.
  void APaintStrokeMove(int x, int y);
  // The line of line mode, the shadow and the commit; the main brush and
  // the maps go back on every way out.
  void APaintStrokeEnd(int x, int y);
  // The square of side 2R around the last point, its corner raised to 0 and
  // clipped at the right and top edges, remapped through the maps; nothing
  // when nothing of it lies on the image.
  void ApplyDisplacementMap();
  // APaintSpec into the cell settings block of a .CEL file, and back (a
  // radius of 0 from a file becomes 1).
  void CellSettingsToBuffer();
  void CellSettingsFromBuffer();
  // Reads a .CEL file into the cells and the settings; a damaged one (short,
  // or refused) changes nothing.
  UserLoadStatus LoadCellSet(const QString& path);
  CellStrokeStru CellStroke;
  // ---- Cells.cpp: cell painting (end) --------------------------------------

  // ---- Actionlist.cpp: action list and tool panel (begin) -----------------
  // The index of the list's first selected item; with none selected, the last
  // item becomes selected and is returned. An empty list gives -1, selects
  // nothing and stores nothing: every caller does nothing on -1. With
  // storeInTag the index also goes into the list's Tag.
  static int SelectedListIndex(QListWidget* list, bool storeInTag);
  // The Tag of a widget (its "Tag" property, 0 when never set).
  static int WidgetTag(const QObject* widget);
  static void SetWidgetTag(QObject* widget, int tag);
  // Fills the action list and connects the panel's list, notebook and button
  // (at construction).
  void BuildActionList();
  // The start-up step: item 0 selected, the notebook's Tag -1, the button's
  // caption, and the notebook turned to the tool page, which makes the first
  // tool form.
  void ShowFirstToolForm();
  void Common_LBClick(QListWidget* list);
  void ActionBookPageChanged(int page);
  // The tool of an action-list index made current as by a click in the
  // list: a page brings back the tool of its document.
  void BringBackTool(int listIndex);
  void action_btnClick();
  // Replaces the tool form by the one of an action-list index and makes that
  // action current.
  void SelectToolPanel(int listIndex);
  // The page view's popup and mouse interaction for an action-list index.
  void SetToolPopup(int listIndex);
  // Hides every object of the current view's object layer.
  void ClearObjectStyles();
  // Makes the tool form of an action-list index inside parent; null for an
  // action whose form does not exist. Tests may replace it; null: the
  // program's own (MakeToolForm).
  std::function<QWidget*(int listIndex, QWidget* parent)> ToolFormFactory;
  QWidget* MakeToolForm(int listIndex, QWidget* parent);
  // ---- Actionlist.cpp: action list and tool panel (end) -------------------

  // ---- warps/: the warp action, its control objects and the warps (begin) ---
  // WarpObjects.cpp. The working values of the warp about to run: the kind
  // (WarpSpec's, taken at the list click and at the press), the strength,
  // the coefficient and the factor strength x coefficient x 0.01 that
  // ApplyWarp computes; the quadrangle's direction (0 rectangle to
  // quadrangle, 1 back), "Full House", the library's refusal, and the
  // quadrangle handed to the library (memory rows).
  int32_t WarpWorkKind = 0;
  int32_t WarpWorkStrength = 100;
  double WarpCoefficient = 1.0;
  double WarpFactor = 1.0;
  int32_t QuadWarpFlag = 0;
  bool QuadFullHouse = false;
  bool WarpFailed = false;
  double QuadPoints[4][2] = {};
  // The working values and the view's popup for WarpSpec's kind.
  void WarpLineClick();
  // Runs the working kind on the current image with undo and commit.
  void ApplyWarp();
  // The warp action's mouse, picture coordinates. The release runs a drag
  // kind; the control objects are made and moved by the others.
  void WarpMouseDown(int x, int y);
  void WarpMouseMove(int x, int y);
  void WarpMouseUp(int x, int y);
  // The hover tests: whether (x, y) is within 9 pixels of a corner, a used
  // control point or an inner mesh node in both axes; the first found in
  // index order is kept in the record for the drag that follows.
  bool HitWarpCorner(int x, int y);
  bool HitWarpFieldPoint(int x, int y);
  bool HitWarpMeshNode(int x, int y);
  // The document's record, made when missing; the quadrangle, the control
  // points and the mesh forgotten.
  void AllocWarpObjects();
  // A 10 x 10 marker centred on (x, y), in front of all objects.
  void AddWarpMarker(int32_t* id, int x, int y, TColor brush, TColor pen);
  // The edges and corner markers follow the corners.
  void PlaceQuadObjects();
  // Moves the hovered corner (and others, by QuadCornerMode) to (x, y).
  void MoveQuadCorner(int x, int y);
  // Point sets of the field warp and the mesh: 0 source, 1 destination.
  enum WarpPointSet : int { wsSource = 0, wsDestination = 1 };
  // Marker i and the control lines that end at point i follow the point.
  void PlaceFieldPoint(int i, int set);
  void ShowWarpFieldSet(int set);
  // A regular mesh of v x h inner lines replaces the old one.
  void NewWarpMesh(int v, int h);
  void PlaceMeshNode(int i, int j, int set);
  void ShowWarpMeshSet(int set);
  // The tool form's buttons by their Tag: 0 quadrangle "Clear", 1
  // "Corners", 2 field "Clear", 3 "Undo last", 4 "New mesh" (of meshV x
  // meshH inner lines).
  void WROIReset(int tag, int meshV = 0, int meshH = 0);
  // 0 "Rect2Quad", 1 "Quad2Rect", 2 "Full House", 3 field "Warp It!", 4
  // mesh "Warp It!": the warp from the committed picture, taken back when
  // the library refuses it.
  void WROIApply(int tag);
  // The warp side of the field and mesh popups: the edit mode chosen by tag.
  void WarpFieldsPopupChosen(int tag);
  void WarpMeshPopupChosen(int tag);
  // The tool form's list: the control objects of a kind shown again (all
  // are hidden first), and the quadrangle's source rectangle shown or not.
  void ShowWarpControlObjects(int kind);
  void ShowWarpRegion(bool visible);
  // The object layer of the current view; null without one.
  ObjectLayer* WarpLayer() const;
  // The tool form shows the number of control points used; null: no form.
  std::function<void(int used)> WarpPointsShown;
  void ShowWarpPointCount();

  // AnalyticWarps.cpp: inverse mappings from the backup into the image over
  // a box, drawn from the press and release points.
  void WarpMoveSmear(int mode, const uint8_t* source, double factor, uint8_t* destination);
  void WarpRipples(int mode);
  void WarpSplash(int mode);
  void WarpTwirl(int mode);

  // QuadWarps.cpp: the quadrangle through the image layer, and the remaps of
  // "Explode", "Motion" and "Waves" (modes 0-3).
  void WarpQuadrangle();
  void WarpQuadOnce(bool smooth);
  void WarpRemap(int mode);

  // FieldWarp.cpp: the control lines as line pairs, and the pixels moved
  // by them (rows from the bottom; Esc keeps the rows done).
  void FieldWarp();
  void FieldWarpPixels(const uint8_t* source, uint8_t* destination, const WarpLineStru* sourceLines,
                       const WarpLineStru* destLines, int count, int height, int width, bool interpolate);

  // MeshWarp.cpp: the two-pass mesh warp and its curves and resampler.
  void MeshWarp();
  // False when Esc stopped it or its work memory could not be had.
  bool MeshWarpTwoPass(const uint8_t* source, uint8_t* destination, int height, int width, const MeshStru& src,
                       const MeshStru& dst, bool linear);
  // y2[i] on the curve through (x1[k], y1[k]) at x2[i].
  static void InterpolateLinear(const double* x1, const double* y1, int length1, const double* x2, double* y2,
                                int length2);
  // False (nothing written) when x2 runs beyond the curve's direction.
  static bool InterpolateCatmullRom(const double* x1, const double* y1, int length1, const double* x2,
                                    double* y2, int length2);
  // One line of one channel resampled by the map (destination position of
  // source sample k, k = 0..length); offset is the byte step between samples.
  static void ResampleLine(const uint8_t* source, uint8_t* destination, int length, int offset, const double* map);
  // The three channels of a line of pixels in one walk: ResampleLine's bytes.
  static void ResamplePixelLine(const uint8_t* source, uint8_t* destination, int length, int offset,
                                const double* map);
  // Up to eight lines of pixels walked together, as the passes walk them.
  static void ResamplePixelLineSet(const uint8_t* const* sources, uint8_t* const* destinations, int lines,
                                   int length, int offset, const double* const* maps);
  // ---- warps/: the warp action, its control objects and the warps (end) -----

  // ---- vectors/: the vector objects panel's work on the object layer (begin) ---
  // The panel's own objects carry this ID; loading, saving, rendering and
  // deleting touch only them.
  static constexpr int32_t kOwnObjectID = 999;
  // The font the next text object takes (its pixel size is the one last
  // chosen; "Stretch" draws with height 0 instead).
  QFont VectFont;
  // VectSpec's kind to the current view's mouse (putting that kind, or
  // selecting) and its settings to the layer's template and to the selected
  // objects of that kind; the ruler's number format to the whole layer.
  void ApplyVectSettings();
  // All own objects removed, or, while any object is selected, the first
  // selected one removed when it is own and unselected otherwise.
  void RemoveOwnVectorObjects(bool all);
  // The speed buttons: render (asks), load, save, delete selected (asks),
  // delete all (asks). Nothing without an open image.
  void RenderVectorObjects();
  void LoadVectorObjectsCommand();
  void SaveVectorObjectsCommand();
  void DeleteSelectedVectorObjects();
  void DeleteAllVectorObjects();
  // Load and save of a named file: a refused file keeps the own objects
  // and is named in an error; a failed save is reported. True on success.
  bool LoadVectorObjects(const QString& path);
  bool SaveVectorObjects(const QString& path);
  // A read file's objects handed over to the page in steps, with the
  // progress in the status bar and Esc heard between them (the index of
  // many objects is made on another thread meanwhile); they replace the
  // own objects at the end, in one go. False, the page as it was, when Esc
  // stopped it. Runs inside the caller's progress: it takes the share of
  // the progress from `from` to its end (per mille).
  bool HandOverVectorObjects(iev::Contents&& file, int from = 0);
  // The open and save dialogs of .iev files; tests may replace them. Empty:
  // cancelled.
  std::function<QString(bool save)> VectFileDialog;
  // ---- vectors/: the vector objects panel's work on the object layer (end) -----

  // ---- Pixelshift.cpp: pixel shifting (begin) -------------------------------
  // Every pixel combined by a paint mode with its source: the backup's pixel
  // (ShiftDX, ShiftDY) back along the shift (x right, y up as the plane rows
  // run), or, with a zero shift, the most or least similar of its eight
  // neighbours.
  void PrepareShift();
  // The address of the source pixel (x, y) in the plane at base, a plane of
  // the active document's size and stride (24-bit, or 8-bit when gray).
  // neighbourMode > 0: the ExtremeNeighbour cell of (x, y) in that mode.
  // Otherwise, with wrap, the picture repeats with the period Width (Height)
  // for any offset; without, the coordinate is held to the edge. Never an
  // address outside the plane; null without an open image or base.
  const uint8_t* ShiftSourceAddress(int64_t x, int64_t y, int neighbourMode, bool wrap, bool gray,
                                    const uint8_t* base);
  // The whole-image pass: the backup's sources combined into the image.
  void ShiftWholeImage();
  // The whole-image apply (direct shape).
  void ImgShiftClick();
  // 0: the fixed shift; 1: the most similar neighbour; 2: the least similar.
  int32_t ShiftNeighbourMode = 0;
  // ---- Pixelshift.cpp: pixel shifting (end) ---------------------------------

  // ---- image/Multipleimages.cpp: operations with a second image -------------
  // The second operand into the current backup: the page of `slot` (its
  // committed picture) scaled to the current size with an interpolation code
  // of the image layer, or copied when the sizes are equal; an undo snapshot
  // first. False (nothing changed) without two images or the slot's page,
  // and when the scaled picture cannot be had (which it says).
  bool SecondImageIntoBackup(int slot, int interpolation);
  // The current action (pixel shifting or Draw) with the backup as its
  // second operand over the whole image (53), inside the contour (54) or
  // through the mask (55), mixed with the unchanged image by
  // App2Spec.App2Transparency, then committed. Other actions leave the
  // picture as it was and still commit.
  void ApplyWithSecondImage(int command);
  // The brush-pixel routine it installs: the second image's pixel, combined
  // by the paint mode with the image pixel and blended against it.
  void SecondImagePixel();
  // The weight of the new pixels: trunc(255 - t x 255 x 0.01).
  static int SecondImageAlpha(int transparency);
  // The clipboard picture into `target` (the current backup for ptImage,
  // a sequence frame for ptFrame) through "Paste Resized" (resized) or
  // "Paste positioned"; false without a picture on the clipboard, a 24-bit
  // target, or when the user cancels. For ptImage the paste is one undo step.
  bool ShowPasteDialog(Plane* target, bool resized, int destination);

  // ---- Adjustcolors.cpp, Colormanip.cpp: adjust colours and colour manipulation (begin)
  // Adjustcolors.cpp. The prepare step: AdjustSpec into the pixel-operation
  // settings, the operation of its Kind into PixelOpProc (Brightness for a
  // Kind out of range), AdjustBrushPixel under the brush. Paints nothing.
  void PrepareAdjustColors();
  // The whole-image apply (the selection, when the page has one).
  void ImgAppClick();
  // Its pass: by rows in parallel where that gives the general pass's bytes.
  void AdjustWholeImagePass();
  // The operations, in the paint-mode form of Pixellib.h. They read the
  // pixel's own bytes, Spec.AdjustOfMax and Spec.Amount (One units, raw
  // percentages for HSV), never the colour record.
  static void AdjustBrightness(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void AdjustColorStretch(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void AdjustMinMedMax(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void AdjustHsv(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void AdjustLmh(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void AdjustGamma(const PixelContext&, uint8_t*, ColorStru*, bool);
  // Index = AdjustSpec Kind = the tool form's list index.
  static constexpr int kAdjustOpCount = 6;
  static const PaintModeEntry kAdjustOps[kAdjustOpCount];
  // The gamma exponent of a slider amount (-100..100, clamped): 0.2 .. 5.2.
  static double AdjustGammaOf(int value);

  // Colormanip.cpp. The prepare step: ColorsSpec into ColorsWork, the
  // operation of its Kind into PixelOpProc (exchange red and green for a Kind
  // out of range), ColorsBrushPixel under the brush. Paints nothing.
  void PrepareColorManipulation();
  // The whole-image apply (the selection, when the page has one).
  void ExchAppClick();
  // Its pass: by rows in parallel where that gives the general pass's bytes.
  void ColorsWholeImagePass();
  // The operations, in the paint-mode form; the foreground and background
  // exchanges read FPick and BPick of the context, the cast and threshold
  // ColorsWork.
  static void ColorsExchRG(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsExchGB(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsExchBR(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMaxRG(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMaxGB(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMaxBR(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMaxRGB(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMinRG(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMinGB(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMinBR(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMinRGB(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsMinMax(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsCircular(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsExchFBBytes(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsExchFBColors(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsCast(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void ColorsThreshold(const PixelContext&, uint8_t*, ColorStru*, bool);
  // Index = ColorsSpec Kind = the tool form's list index.
  static constexpr int kColorsOpCount = 17;
  static const PaintModeEntry kColorsOps[kColorsOpCount];
  // The working copies of the last colour-manipulation prepare step. The
  // operations see only the pixel context, so these live beside them (one
  // GUI thread; one prepared action at a time).
  struct ColorsWorkStru {
    int32_t Kind = 0;
    int32_t Tolerance = 0;
    ColorStru Lower, Upper, Cast, UpperValue;  // the four colours, split
  };
  static ColorsWorkStru ColorsWork;
  // ---- Adjustcolors.cpp, Colormanip.cpp: adjust colours and colour manipulation (end)

  // ---- FastFilters.cpp: fast filters and the region effects (begin) ---------
  // A region effect computes its result for one rectangle of the image at a
  // time (a dab, the work rectangle of a contour or mask apply, the
  // selection's bounds) before the brush engine walks over its pixels, and
  // releases it after. Its source is the backup, which holds the pixels from
  // before the stroke or apply; the effect reads the real neighbours around
  // the rectangle (the backup's region, not a copy of it), so the inside of
  // a dab equals the whole-image result and dabs show no seams.
  //
  // Frames: the rectangle is plane rows y1..y2-1 (bottom-up, as the planes
  // store them) and columns x1..x2-1, clipped to the image (RegionRect).
  // RegionImage and the two maps have the clipped rectangle's size and are
  // indexed in memory rows like every plane: their row r, column c stands
  // for plane row y1 + r, column x1 + c, with no flip.
  using RegionProc = void (TBrevantForm::*)(int y1, int y2, int x1, int x2);
  // For the prepare step of a region effect, after PrepareAction: turns
  // RegionEffect on with the two work-image flags, and names the effect that
  // ApplyEffectInRoi runs for each rectangle (with RegionRoi attached to the
  // backup and the work images allocated). The effect belongs to the action
  // current at the prepare: it runs only while that action is current.
  void UseRegionEffect(RegionProc effect, bool rgbImage, bool floatMaps);
  RegionProc RegionEffectProc = nullptr;
  int32_t RegionEffectAction = -1;
  IplROI* RegionRoi = nullptr;  // attached to the backup while a rectangle is worked on
  IplImage* RegionImage = nullptr;  // 3 x 8-bit BGR, constant-0 border
  IplImage *RegionMapX = nullptr, *RegionMapY = nullptr;  // 1 x f32
  RoiStru RegionRect{0, 0, 0, 0};
  // The colour result image and the float maps of a size (any earlier ones
  // freed first); the contour builder and the whole-image 3x3 filter use
  // them outside a region effect too. False when memory is short: they stay
  // null and WorkMemoryShort is set.
  bool AllocRoiImage(int width, int height);
  void FreeRoiImage();
  bool AllocRoiMaps(int width, int height);
  void FreeRoiMaps();
  // Set when an effect could not have its work images; an ApplySnapshot
  // clears it at its start and looks at it at its commit.
  bool WorkMemoryShort = false;
  // The largest work image, in bytes; a larger one counts as memory short.
  // Tests lower it.
  size_t WorkImageLimit = SIZE_MAX;
  // The brush-pixel function of the region effects that leave a colour
  // result: RegionImage's pixel over the current one, blended by
  // BrushBlendColor.
  void RoiResultPixel();
  // The fast filters: the working filter index that PrepareIplFilter copies
  // from FilterBSpec, the prepare step, the whole-image apply (Image
  // button) and one row of the filter table with FilterBSpec's values
  // (kernel sizes, anchors and iterations clamped into their ranges first).
  // An index outside the table copies src into dst.
  int32_t FilterBIndex = 0;
  void PrepareIplFilter();
  void IPLApplyClick();
  IplStatus RunIplFilter(int filter, IplImage* src, IplImage* dst);
  void FilterBInRoi(int y1, int y2, int x1, int x2);
  void FilterBWholeImage();
  // Whether the library offers "Color Median" (else it copies); tests lower
  // IplVersionSpec.Record to see the older behaviour.
  bool ColorMedianAvailable() const;
  // ---- FastFilters.cpp: fast filters and the region effects (end) -----------

  // ---- Colortwist.cpp, Histogram.cpp: colour twisting and the histogram (begin)
  // Colortwist.cpp. The prepare step: TwistSpec into ColorTwist, each entry
  // scaled to a 32-bit integer by its scale (colortwist::EntryToInt) into a
  // new library twist that replaces the last; the twist works as a region
  // effect under the brush. A twist that cannot be made sets
  // WorkMemoryShort, and the apply under way changes nothing.
  void PrepareColorTwist();
  // The whole-image apply (the selection, when the page has one).
  void TwistAppClick();
  // The work-buffer effect: the image twisted into the backup.
  void ApplyTwistWhole();
  // The same into the backup and the image at once, by bands of rows.
  void ApplyTwistIntoBoth();
  static constexpr int kTwistBandRows = 16;
  // src twisted into dst; without a twist dst takes src.
  void TwistInto(const IplImage* src, IplImage* dst);
  // The region effect: the backup's region twisted into RegionImage.
  void TwistInRoi(int y1, int y2, int x1, int x2);
  // Preset 0..16 into ColorTwist; then, for any value, ColorTwist's matrix
  // and scale into TwistSpec (-1 takes over a twist loaded from a file).
  void LoadTwistPreset(int preset);
  // The library twist of the last prepare; freed at the close.
  std::unique_ptr<IplColorTwist, void (*)(IplColorTwist*)> ColorTwistIpl{nullptr, iplDeleteColorTwist};
  void FreeColorTwist();
  // Makes the library twist: null when it cannot be had. Tests make it fail.
  IplColorTwist* (*MakeLibraryTwist)(const int data[16], int scalingValue) = iplCreateColorTwist;

  // Histogram.cpp. The tables exist while the histogram tool form does: it
  // allocates them as it is made (and refreshes the chart when an image is
  // open) and frees them as it goes.
  std::unique_ptr<HistoLutsStru> HistoLuts;
  void AllocHistogramLuts();
  void FreeHistogramLuts();
  // Transform 0..10, or 999 for LutTableBlock (held to 0..255), into the
  // tables and HistoTransform; any other value builds nothing.
  void BuildHistogramLut(int transform);
  // The prepare step: in user mode the table in force (LutTableBlock, read
  // anew from the selected .LUT file when one is selected) built, else the
  // preset built; the tables work as a region effect under the brush.
  // Without the tables (their tool form could not be made) it sets
  // WorkMemoryShort, and the apply under way changes nothing.
  void PrepareHistogram();
  // The whole-image apply (the selection, when the page has one); the
  // chart follows a whole-image apply.
  void HistoApplyClick();
  void ApplyHistogramWhole();
  // The same into the backup and the image at once, by bands of rows.
  void ApplyHistogramIntoBoth();
  static constexpr int kHistogramBandRows = 32;
  void HistogramInRoi(int y1, int y2, int x1, int x2);
  // src mapped into dst by the transform in force: a curve through table 3,
  // or an equalisation by the histograms the tables hold, after which the
  // transform is built again. Without built tables dst takes src.
  void ApplyHistogramLut(IplImage* src, IplImage* dst);
  // The mapping alone; true when it was an equalisation (whose transform is
  // then to be built again).
  bool HistogramTablesInto(const IplImage* src, IplImage* dst);
  // The counts of the backup into tables 2, 1, 0 (blue, green, red), table 3
  // := (largest + smallest) / 2 at each level, then the chart redrawn by
  // HistogramChartShow. Nothing without an image or the tables.
  void RefreshHistogramChart();
  // Set by the histogram tool form while it lives: draws its chart from the
  // tables.
  std::function<void()> HistogramChartShow;
  // The chart follows undo, a page change and a histogram stroke while the
  // histogram tool (ActionBook Tag 11) is shown.
  static constexpr int kHistogramToolIndex = 11;
  void RefreshHistogramChartIfShown();
  // ---- Colortwist.cpp, Histogram.cpp: colour twisting and the histogram (end)

  // ---- Noise.cpp, NoiseTextures.cpp: the noise action (begin) ----------------
  // Noise.cpp. Every noise is made in the backup, the work image, and then
  // brought into the image: on the whole image by the work-buffer apply,
  // under the brush and through a region by the region effect (the strokes
  // and the library noises) or per pixel (the textures). The prepare step
  // holds NoiseSpec to the tool form's ranges in NoiseWork, which the
  // routines read, so a change in the form counts from the next prepare.
  void PrepareNoise();
  void NoiseAppClick();
  // The random strokes (types 0-2) from start points in plane rows y0..y1-1
  // and columns x0..x1-1 (held to the image), drawn into the backup through
  // its drawing context; points outside the image are not drawn. With
  // progress: a step per grid row, and Esc stops the strokes.
  void StrokeNoise(int y0, int y1, int x0, int x1, bool progress);
  // The uniform or gaussian noise of NoiseParam over the whole backup.
  void LibraryNoiseImage();
  // The brush-pixel function of types 0-4: the noisy backup pixel blended in.
  void NoisePixel();
  // The region effect: the strokes or the library noise in the rectangle.
  void NoiseInRoi(int y1, int y2, int x1, int x2);
  // The work-buffer effect of the whole-image apply, by type.
  void NoiseWholeImage();
  NoiseSpecStru NoiseWork;
  float NoiseScaleWork = 1.0f;
  // The library noise block: seeded with 23 at every prepare of types 3
  // and 4, its sequence then runs on from one call to the next.
  IplNoiseParam NoiseParam;
  // The kernel of the textures from NoiseKernelWidth and NoiseKernelHeight
  // (held to 3..200), with new random values; FreeNoiseKernel drops it.
  // False when its memory cannot be had (or it would pass WorkImageLimit):
  // the old kernel stays, and the two sizes go back to the old kernel's.
  bool BuildNoiseKernel();
  void FreeNoiseKernel();
  // NoiseTextures.cpp. The kernel sampled bilinearly and periodically, and
  // its fractal sum over `octaves`; 0 without a kernel.
  float SampleNoiseKernel(float x, float y);
  float FractalNoise(int octaves, bool normalize, float x, float y);
  // The texture functions of types 5-9 at texture point (x, y): the value s
  // into NoiseValue, then the pixel's channels (3, or 1 for a mask byte)
  // multiplied by the colour scheme's factor and held to the limits.
  using NoiseTextureFn = void (TBrevantForm::*)(uint8_t* pixel, int channels, float x, float y, bool invert);
  void NoiseLinear2D(uint8_t* pixel, int channels, float x, float y, bool invert);
  void NoiseTurbulence(uint8_t* pixel, int channels, float x, float y, bool invert);
  void NoiseMarble(uint8_t* pixel, int channels, float x, float y, bool invert);
  void NoiseSkin(uint8_t* pixel, int channels, float x, float y, bool invert);
  void NoiseWoodrings(uint8_t* pixel, int channels, float x, float y, bool invert);
  // The function of a texture type; null for the other types.
  static NoiseTextureFn NoiseTextureOf(int type);
  // The whole-image texture into the backup (or, "Save as mask", into the
  // stroke mask, then blended through it), rows in parallel.
  void KernelNoiseImage();
  // The brush-pixel function of types 5-9.
  void NoiseKernelPixel();
  // ---- Noise.cpp, NoiseTextures.cpp: the noise action (end) ------------------

  // ---- Filter3x3.cpp, Convolve7x7.cpp: 3x3 filters and the 7x7 convolution (begin)
  // Filter3x3.cpp. The byte offsets, from the start of the active document's
  // 24-bit plane, of the 3x3 neighbourhood of plane column x, row y into
  // NeighbourOffsets: cells 0..2 on row y + 1 (above in the picture), 3..5 on
  // row y, 6..8 on row y - 1, columns x - 1, x, x + 1. Beyond an edge the
  // opposite edge (wrap) or the edge itself.
  void FetchNeighbourhood(int x, int y, bool wrap);
  // FilterASpec into FilterKernel (divisor 0 as 1, kind = KindIndex + 1),
  // the kind's function into PixelOpProc; Dislocate works as a region effect.
  void PrepareFilter3x3();
  // The Dislocate region effect of a dab's rectangle: the two maps filled
  // from the backup's gradients, then the backup remapped into RegionImage.
  void Filter3x3InRoi(int y1, int y2, int x1, int x2);
  // The whole-image pass of the prepared kind, backup -> image (no blend).
  void Filter3x3WholeImage();
  // The whole-image apply (the selection, when the page has one).
  void ImgFlt3Click();
  // Preset 0..28 into FilterKernel; then, for any index, FilterKernel into
  // FilterASpec (-1 takes over a kernel loaded from a user file).
  void LoadFilter3x3Preset(int index);
  // The kinds read this window's backup through PixelOp from now on.
  void BindFilter3x3();
  // The kinds, in the paint-mode form. They read the neighbourhood of
  // (Stroke.CurX, Stroke.CurY) in the backup of the window that prepared
  // them, never the pixel they are handed; Dislocate writes only the maps.
  static void Filter3x3Linear(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void Filter3x3ClosestColor(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void Filter3x3Difference(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void Filter3x3MinMax(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void Filter3x3ArithBool(const PixelContext&, uint8_t*, ColorStru*, bool);
  static void Filter3x3Dislocate(const PixelContext&, uint8_t*, ColorStru*, bool);
  // Index = kind - 1 = the tool form's kind-list index.
  static constexpr int kFilter3x3KindCount = 6;
  static const PaintModeEntry kFilter3x3Kinds[kFilter3x3KindCount];
  struct Filter3x3Preset {
    const char* Caption;
    int32_t Coef[9];  // rows from the top of the picture
    int32_t Divisor, Bias, Kind;
  };
  static constexpr int kFilter3x3PresetCount = 29;
  static const Filter3x3Preset kFilter3x3Presets[kFilter3x3PresetCount];
  // What the kinds read besides the pixel context: the window that prepared
  // them (one GUI thread, one prepared action at a time) and, for Dislocate,
  // the maps of the region being computed (memory rows, relative to Roi).
  struct Filter3x3WorkStru {
    const PixelContext* Ctx = nullptr;
    TBrevantForm* Owner = nullptr;
    float *MapX = nullptr, *MapY = nullptr;
    int MapStride = 0;  // floats per map row
    RoiStru Roi;
  };
  static Filter3x3WorkStru Filter3x3Work;

  // Convolve7x7.cpp. ConvSpec into FilterKernel (anchors held to 0..6);
  // the convolution works as a region effect under the brush.
  void PrepareConvolution7x7();
  // The region of src convolved with FilterKernel into dst (from its region
  // or its corner): each sum of the 49 products divided by the divisor
  // (<= 0 taken and stored as 1) with the floor, so that a divisor 2^k is a
  // shift right by k, held to 0..255, then the bias added and held again.
  // Neighbours beyond the region are read from src, beyond the image
  // through src's border mode.
  void Convolve7x7(const IplImage* src, IplImage* dst);
  // The region effect under the brush: the backup's region into RegionImage.
  void Convolve7x7InRoi(int y1, int y2, int x1, int x2);
  // The work-buffer effect of the whole-image apply: the image convolved into
  // the backup (wrap or constant-0 borders; both planes end with constant 0).
  void Convolve7x7WholeImage();
  // The whole-image apply (the selection, when the page has one).
  void ImgFlt7Click();
  // Preset 0..10 into FilterKernel; then, for any index, FilterKernel into
  // ConvSpec (-1 takes over a kernel loaded from a user file).
  void LoadConvolution7x7Preset(int index);
  struct Conv7x7Preset {
    const char* Caption;
    int32_t Coef[49];  // rows from the top of the picture
    int32_t Divisor;
  };
  static constexpr int kConv7x7PresetCount = 11;
  static const Conv7x7Preset kConv7x7Presets[kConv7x7PresetCount];
  // ---- Filter3x3.cpp, Convolve7x7.cpp: 3x3 filters and the 7x7 convolution (end)

  // ---- Selections, gradient masks and the palette (begin) -------------------
  // Gradientmask.cpp. The linear-gradient ramp of a drag into the current
  // drawing context (the stroke mask): level 0 on the line through the
  // drag's start, rising to 255 on the parallel through its end, 255 beyond;
  // pixels behind the start are not touched. A drag of 0.1 pixel or less
  // draws nothing.
  void DrawAngledGradientMask(const SegmentStru& seg);
  // The built-in palette (red, green, purple ramps) and PaletteFileIndex -1.
  void SetDefaultGradientPalette();
  // The 3x3 cell (0..8, 4 the centre) closest in value to the centre's
  // (mode 1) or farthest from it (any other mode); gray reads the stroke
  // mask, else the backup. (x, y) is a plane column and row; the nine byte
  // offsets are left in NeighbourOffsets, cells 0..2 on plane row y + 1.
  int ExtremeNeighbour(int x, int y, bool gray, int mode, bool wrap);
  std::array<int32_t, 9> NeighbourOffsets{};
  // The .KVP file of the user lists last confirmed in the palette dialog;
  // -1: the built-in palette. Not kept in the settings.
  int32_t PaletteFileIndex = -1;
  // ---- Selections, gradient masks and the palette (end) ---------------------

  // ---- sequences/: frame-sequence panel and player (begin) ------------------
  // VAStream.cpp. The active document's sequence panel, null when it has none.
  TVAStream* VAStream() const;
  // Opens a multi-frame GIF or TIFF, or an AVI, into the current document's
  // sequence panel; false (nothing changed) for any other file. A file that
  // passes the frame limit or the memory budget opens with the frames that
  // fit, and one whose frames cannot be read leaves its first picture alone:
  // either way a message says how many frames of how many were read and
  // why, and the document becomes untitled.
  bool LoadMultiImage(const QString& name);
  // The current image becomes the first frame of a new sequence.
  bool CreateVASequence();
  // Closes the current document's panel after message 19.
  void CloseVASequenceCommand();
  // ---- sequences/: frame-sequence panel and player (end) --------------------

  // ---- sequences/: plug-in host and browser (begin) -------------------------
  // Plugins.cpp: libraries of two kinds in the program's folder, listed in
  // the Miscellaneous menu and run against the current image and sequence
  // through the records and the callback of sequences/brevant_plugin.h.
  enum PlugInKind : int { pkZPI = 0, pkZPV = 1 };
  QMenu *ZPI_item = nullptr, *ZPV_item = nullptr;
  QAction *ZPI_browse = nullptr, *ZPV_browse = nullptr;  // data: the kind
  // Library file names (no folder) of each kind in name order; a position is
  // the plug-in's index and its menu item's data. Null while the kind's scan
  // has found no plug-in.
  std::unique_ptr<QStringList> ZPINames, ZPVNames;
  // "kind-code-index" for every library that names an extension code.
  QStringList PlugInExtensions;
  // The folder scanned and loaded from; empty: the executable's folder.
  QString PlugInFolder;
  QString PlugInDirectory() const;
  void BuildPlugInMenus();
  // The extension list cleared, then both kinds scanned (start-up): every
  // file is probed in a child process, never loaded here; those that fail
  // their probe are named in one error message and not listed.
  void ScanAllPlugIns();
  // One kind's menu, names and extension entries from the probes of its
  // files (results[i] for files[i]).
  void ListPlugIns(int kind, const QStringList& files, const plugins::ProbeResult* results);
  // The plug-in files that passed their probe; nothing else is loaded.
  plugins::ProbedFiles ProbedPlugIns;
  // True when the library's ZPI_Execute was called and returned.
  bool ExecutePlugIn(int index, int kind);
  // The records of the run in progress, filled from the current state.
  struct PlugInRootStru* FillPlugInRecords();
  void FreePlugInLists();
  void PlugInsClick(QAction* item);
  void PlugInsBrowseClick(int kind);
  // One callback code against the current document; the callback's TRUE.
  bool PlugInCallback(int code);
  struct PlugInRecords;
  PlugInRecords* PlugInBlocks = nullptr;  // owned by the ExecutePlugIn running
  // ---- sequences/: plug-in host and browser (end) ---------------------------

private:
  void BuildMenus();
  void BuildBrushKindMenu();
  void BuildToolPanel();
  // The toggle buttons made to follow their check items.
  void FollowChecks();
  void BuildStatusBar();
  QAction* AddItem(QMenu* menu, const QString& caption, int tag, const QKeySequence& key = {});
  // The file dialog, in `folder` (empty: the last folder opened from or
  // saved to) with `proposed` as the name.
  QString AskFileName(bool save, const QString& proposed, const QString& folder = {});
  // A file (source 1) or a blank image (source 0) as a new page or into the current one.
  bool LoadPage(const QString& name, bool newPage, int source);
  void SetDocumentName(const QString& path);

  bool pageChangeAttached_ = true;
  // The answer of the scanner question, on the window's thread.
  void TakeScanSources(std::vector<ScanDevice> devices);
  bool scanSourcesChecked_ = false;
  std::unique_ptr<scanner::DevicesWatch> scanWatch_;
  QPoint panStart_, panDown_;  // the pan's start in bitmap and in view coordinates
  std::vector<ScanDevice> scanDevices_;
  // Progress of long loops.
  ProgressInputFilter& ProgressFilter();
  ProgressInputFilter* progressFilter_ = nullptr;  // a child of the window
  int inputLocks_ = 0;  // InputLocks alive
  bool progressShowing_ = false;  // a progress text in place of progressSavedText_
  QString progressSavedText_;
  QElapsedTimer progressClock_;
  qint64 progressLastPump_ = 0;
  qint64 progressShown_ = -1;  // percentage and seconds last painted
  // What the next PNG snapshot is encoded into before it takes its entry.
  std::vector<uint8_t> snapshotSpare_;
  void MakeUndoSnapshot(bool aside);
  // The copy of a snapshot still under way. Declared after the documents
  // and the rings so that it is waited for before their planes go.
  std::future<void> snapshotCopy_;

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

// The one main window of the program.
extern TBrevantForm* BrevantForm;

template <class Fn>
void TBrevantForm::WholeImagePass(Fn&& fn) {
  if (!HasImage()) return;
  Plane& image = *CurrentDoc.ImageBmp;
  const int width = image.Width(), height = image.Height();
  const bool restrict = PixelOp.Spec.RestrictMode > 0;
  const InputLock lock(*this);
  for (int y = 0; y < height; ++y) {
    if (ProgressStep(y, height)) return;
    Stroke.CurY = y;
    uint8_t* p = image.Row(y);
    for (int x = 0; x < width; ++x, p += 3) {
      if (restrict && !PixelOp.PassesRestriction(p)) continue;
      Stroke.CurX = x;
      fn(p);
    }
  }
  ProgressStep(100, 100);
}
