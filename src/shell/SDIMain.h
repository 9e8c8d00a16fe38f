// The main window: the single owner of the program's state. Its methods live
// in the units named above each group below.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QStringList>

#include "shell/BrushRecord.h"
#include "shell/Groups.h"
#include "shell/Msgunit.h"
#include "shell/Records.h"
#include "shell/RecentFiles.h"
#include "shell/Resourcecontrol.h"
#include "shell/Userfiles.h"
#include "platform/scan/Scanner.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QFrame;
class ProgressInputFilter;
class TBrushForm;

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
          *ExitItem = nullptr;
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
  void SaveSettings();
  void FileFormatsToParams();
  void FileFormatsFromParams();
  // The settings file; tests point it elsewhere before the set-up runs.
  QString SettingsPath;
  QString HelpFile;
  // The swatches show FPick and BPick.
  void UpdateSwatches();
  bool ToolPanelRight() const;
  void SetToolPanelRight(bool right);

  // ---- Records.cpp: colours ---------------------------------------------
  static void SplitColor(ColorStru& c);
  static void JoinColor(ColorStru& c);

  // ---- Documents.cpp: slots and planes ----------------------------------
  bool HasImage() const { return CurrentDoc.ImageHandle != nullptr; }
  void InitDocumentSlots();
  int FindFreeSlot() const;
  int PageToSlot(int pageIndex) const;
  bool AddImagePage(const QString& name);
  int LoadIntoDocument(const QString& name, int source);
  static int DibRowPadding(const DibInfoStru& info);
  void StoreDocument(int slot);
  void ActivateDocument(int pageIndex);
  void CloseImagePage();
  void FreeDocumentBuffers();
  void CloseAllPages();
  bool ResizeDocumentBuffers(int width, int height);
  void ClearCloneSource();
  // Fills the image plane with a colour (0x00BBGGRR).
  void FillBitmap(TColor color);
  void PaintBookPageChanged(int pageIndex);
  void UpdateCaption();

  // ---- Undoring.cpp: undo, commit, progress -----------------------------
  void InitUndo();
  void SaveUndo();
  void Undo();
  void ClearUndo(int slot);
  void CommitImage();
  void RestoreImage();
  void RefreshView();
  // Shows the progress of a long loop; true when the user pressed Esc.
  bool ProgressStep(int done, int total);
  // Esc as the progress step sees it; tests may replace the source.
  std::function<bool()> EscapeDown;
  void CancelShapeDrag() {}

  // ---- Msgunit.cpp, Resourcecontrol.cpp: numbered messages and dialogs ---
  bool ShowMessageBox(MessageCode code, int width = 0, int height = 0);
  bool ShowDialog(DialogCode code);
  // An error that no numbered message covers (a failed save): shown as an
  // error box, through the same sink as the numbered messages (code msgCount).
  void ShowError(const QString& text);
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
  // The scanners there are, asked once, when the File menu first opens (the
  // question can take seconds); tests may replace the source.
  std::function<std::vector<ScanDevice>()> ScanDevices;
  std::function<ScanResult(const std::string& device)> ScanAcquire;
  void CheckScanSources();
  QString ScanSource;  // the device "Acquire" reads from; empty: the first found
  // Asks for a file name; tests may replace it. Empty: cancelled.
  std::function<QString(bool save, const QString& proposed)> FileNameDialog;
  QString OpenDir, SaveDir;

  // ---- Viewcontrol.cpp: mouse routing, pan, zoom, colour under the cursor -
  enum MouseStateCode : int { msIdle = 0, msPan = 20 };
  void Paint1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint xy);
  void Paint1MouseMove(Qt::KeyboardModifiers shift, QPoint xy);
  void Paint1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint xy);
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
  bool NewStroke = false;
  // The swatches and the swap button.
  void ReverseFBClick();
  void ColorForgMouseDown();
  void ColorBackMouseDown();
  // The colour dialog; tests may replace it. An invalid colour: cancelled.
  std::function<QColor(const QColor& start)> ColorDialog;

  // ---- Commands.cpp: menu and button tags --------------------------------
  void SettingsClick(int tag);

private:
  void BuildMenus();
  void BuildToolPanel();
  void BuildStatusBar();
  QAction* AddItem(QMenu* menu, const QString& caption, int tag, const QKeySequence& key = {});
  QString AskFileName(bool save, const QString& proposed);
  // A file (source 1) or a blank image (source 0) as a new page or into the current one.
  bool LoadPage(const QString& name, bool newPage, int source);
  void SetDocumentName(const QString& path);

  bool pageChangeAttached_ = true;
  bool scanSourcesChecked_ = false;
  QPoint panStart_, panDown_;  // the pan's start in bitmap and in view coordinates
  std::vector<ScanDevice> scanDevices_;
  // Progress of long loops.
  ProgressInputFilter* progressFilter_ = nullptr;  // a child of the window
  QString progressSavedText_;
  QElapsedTimer progressClock_;
  qint64 progressLastPump_ = 0;
  qint64 progressShown_ = -1;  // percentage and seconds last painted

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

// The one main window of the program.
extern TBrevantForm* BrevantForm;
