// The main window: its composition, the one-time set-up and the close.
#include "shell/SDIMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <ctime>

#include "forms/BrowseForm.h"
#include "forms/BrushForm.h"
#include "forms/PickerForm.h"
#include "image/Clipboard.h"
#include "platform/view/PageView.h"
#include "shell/Printing.h"
#include "shell/Startup.h"

TBrevantForm* BrevantForm = nullptr;

namespace {

// Pixel widths of the seven status panels, in panel order. BuildStatusBar gives each label its
// width from here, and SetStatusText and StatusText accept only panels 0..6 to match.
constexpr int kStatusWidths[7] = {150, 100, 80, 80, 65, 190, 50};

// A small glyph for a tool button: the design's bitmaps are not ours to use.
QIcon GlyphIcon(const QString& glyph, QColor color = QColor(30, 30, 120)) {
  // The glyph is drawn centred on a transparent 20x20 pixmap. A glyph of two or more characters,
  // such as "SA" or "Sel", drops to 9-pixel type so it fits; a single character uses 13.
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(color);
  QFont f = p.font();
  f.setPixelSize(glyph.size() > 1 ? 9 : 13);
  f.setBold(true);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, glyph);
  return QIcon(pm);
}

// A press on a swatch runs its command.
class SwatchClick : public QObject {
public:
  // The filter's parent is the swatch it watches, so the filter is destroyed with the swatch.
  SwatchClick(QObject* parent, std::function<void()> onPress) : QObject(parent), onPress_(std::move(onPress)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      onPress_();
      // Returning true consumes the press, so the frame itself never sees it. Any button fires the
      // command, because the button is not checked. Every other event passes on to the base
      // filter.
      return true;
    }
    return QObject::eventFilter(watched, e);
  }

private:
  std::function<void()> onPress_;
};

// The colour is shown through the palette's Window role together with autoFillBackground.
// UpdateSwatches later rewrites the same role, so both places must keep using QPalette::Window.
QFrame* Swatch(QWidget* parent, QColor c) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::Box);
  f->setAutoFillBackground(true);
  QPalette pal = f->palette();
  pal.setColor(QPalette::Window, c);
  f->setPalette(pal);
  return f;
}

}  // namespace

TBrevantForm::TBrevantForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Calvorine_24");
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  // PanelPaint: the document notebook.
  auto* panelPaint = new QFrame(central);
  panelPaint->setFrameShape(QFrame::StyledPanel);
  panelPaint->setFrameShadow(QFrame::Sunken);
  auto* paintLayout = new QVBoxLayout(panelPaint);
  paintLayout->setContentsMargins(0, 0, 0, 0);
  PaintBook = new QTabWidget(panelPaint);
  PaintBook->setObjectName("PaintBook");
  PaintBook->setDocumentMode(true);
  PaintBook->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  paintLayout->addWidget(PaintBook);
  // A stretch of 1 gives the notebook all spare width; the tool panel keeps its fixed 180 pixels.
  layout->addWidget(panelPaint, 1);

  BuildToolPanel();
  // BuildToolPanel creates PanelTool with the window as its parent. It is moved into the central
  // widget here, before the layout takes it.
  PanelTool->setParent(central);
  layout->addWidget(PanelTool);
  setCentralWidget(central);

  startup::Mark("tool panel built");
  BuildMenus();
  // FollowChecks must run after both BuildToolPanel and BuildMenus. It pairs the toggle buttons
  // (ImgCtrlRePan, marquee) with their check items (CenterItem, MarqueeItem), and each of those is
  // created by one of the two builders.
  FollowChecks();
  BuildStatusBar();
  startup::Mark("menus built");

  // The tab bar's context menu. Its tags 8 and 5 are those of File's Close and Revert, so AddItem
  // routes both items to the same commands through SettingsClick.
  PMenu15 = new QMenu(this);
  AddItem(PMenu15, "Close Image", 8);
  AddItem(PMenu15, "Revert Image", 5);
  // The position arrives in tab-bar coordinates, so it is mapped to global coordinates before the
  // popup opens.
  connect(PaintBook->tabBar(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PMenu15->popup(PaintBook->tabBar()->mapToGlobal(pos)); });
  // Page changes reach PaintBookPageChanged only while pageChangeAttached_ is true. The flag
  // starts true, and clearing it silences the handler without disconnecting the signal.
  connect(PaintBook, &QTabWidget::currentChanged, this, [this](int index) {
    if (pageChangeAttached_) PaintBookPageChanged(index);
  });

  // Popups without automatic popup; their items come with their tools.
  for (QMenu** m : {&PMenu11, &PMenu12, &PMenu13, &PMenu14, &PMenu16, &PMenu17, &WarpFields_pop, &WarpMesh_pop})
    *m = new QMenu(this);
  // This must follow the loop above, which creates PMenu12 empty; the brush kinds become its first
  // items.
  BuildBrushKindMenu();
  BuildPopupMenus();

  // The background and texture pickers are made before the brush dialog.
  BackForm = new TBackForm(this);
  TextureForm = new TTextureForm(this);
  BrushForm = new TBrushForm(this);
  startup::Mark("pickers and brush dialog built");
  // FormCreate clears EngineSpec.Activated, which is what arms showEvent to schedule FormActivate.
  FormCreate();
}

void TBrevantForm::BuildBrushKindMenu() {
  // Radio items; each carries the MouseState its strokes begin with.
  static constexpr struct {
    const char* caption;
    int kind;
  } kItems[] = {
      {"Free Hand", msHand}, {"Jitter Hand", msHand}, {"Line", msLine}, {"Rectangle Outlined", msRectO},
      {"Rectangle Filled  (border = brush size)", msRectF}, {"Rectangle Filled  (border = 1)", msRectF1},
      {"Ellipse Outlined", msEllipO}, {"Ellipse Filled  (border = brush size)", msEllipF},
      {"Ellipse Filled  (border = 1)", msEllipF1}, {"Circle Outlined", msCircleO},
      {"Circle Filled  (border = brush size)", msCircleF}, {"Circle Filled  (border = 1)", msCircleF1},
      {"Text", msText}, {"Linear Gradient", msGradL},
  };
  // The group makes the brush kinds mutually exclusive. "Free Hand" and "Jitter Hand" both carry
  // msHand, so the data alone cannot tell them apart; that is why their actions are kept in
  // FreeHandItem and JitterHandItem.
  auto* group = new QActionGroup(PMenu12);
  for (const auto& item : kItems) {
    QAction* a = PMenu12->addAction(item.caption);
    a->setData(item.kind);
    a->setCheckable(true);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { P12Click(a); });
  }
  // Indexes 0 and 1 are "Free Hand" and "Jitter Hand" only because PMenu12 held no actions before
  // the loop.
  FreeHandItem = PMenu12->actions().value(0);
  JitterHandItem = PMenu12->actions().value(1);
  FreeHandItem->setChecked(true);
}

void TBrevantForm::P12Click(QAction* item) {
  // The caption goes to panel 5, whose starting text "Free Hand" matches the item checked at
  // construction.
  item->setChecked(true);
  SetStatusText(5, item->text());
}

QAction* TBrevantForm::AddItem(QMenu* menu, const QString& caption, int tag, const QKeySequence& key) {
  QAction* a = menu->addAction(caption);
  // The tag travels both as the action's data and in the lambda's capture. SettingsClick receives
  // the captured copy.
  a->setData(tag);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    // Shortcuts belong to the main window only, so that Ctrl+A still selects
    // all in the text fields of dialogs.
    a->setShortcutContext(Qt::WindowShortcut);
  }
  // For example, with "Scroll bars" unchecked, a click makes Qt check it, this lambda unchecks it
  // again, and SettingsClick(31) then sees the state from before the click. toggled fires on both
  // flips, so a button tied by FollowChecks ends in step with the item.
  connect(a, &QAction::triggered, this, [this, a, tag] {
    // A checkable item has already toggled itself; the command toggles it.
    if (a->isCheckable()) a->setChecked(!a->isChecked());
    SettingsClick(tag);
  });
  return a;
}

void TBrevantForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  FileMenu = bar->addMenu("&File");
  AddItem(FileMenu, "&New...", 1, QKeySequence("Ctrl+N"));
  AddItem(FileMenu, "&Open...", 2, QKeySequence("Ctrl+O"));
  AddItem(FileMenu, "&Save", 3, QKeySequence("Ctrl+S"));
  AddItem(FileMenu, "Save &As...", 4, QKeySequence("Ctrl+A"));
  AddItem(FileMenu, "&Revert", 5, QKeySequence("Ctrl+R"));
  AddItem(FileMenu, "&Close", 8);
  FileMenu->addSeparator();
  AcquireItem = AddItem(FileMenu, "Acquire", 9);
  SourceItem = AddItem(FileMenu, "Select source...", 10);
  FileMenu->addSeparator();
  AddItem(FileMenu, "Print", 6, QKeySequence("Ctrl+P"));
  FileMenu->addSeparator();
  AddItem(FileMenu, "Create V/A sequence", 91);
  AddItem(FileMenu, "Close V/A sequence", 92);
  AddItem(FileMenu, "Browse...", 93);
  FileMenu->addSeparator();
  AddItem(FileMenu, "Preferences...", 7);
  N13 = FileMenu->addSeparator();
  // Exit is not an AddItem command. It closes the window, so the close goes through closeEvent and
  // FormClose with its confirmation.
  ExitItem = FileMenu->addAction("E&xit");
  connect(ExitItem, &QAction::triggered, this, &QWidget::close);
  MRUList = new RecentFiles(FileMenu, ExitItem, this);
  // A recent file is always opened as a new page.
  MRUList->OnClick = [this](const QString& path) { OpenImageFile(path, true); };

  EditMenu = bar->addMenu("&Edit");
  UndoItem = AddItem(EditMenu, "&Undo", 11, QKeySequence("Ctrl+Z"));
  EditMenu->addSeparator();
  AddItem(EditMenu, "Copy image to clipboard", 12, QKeySequence("Ctrl+C"));
  AddItem(EditMenu, "Empty clipboard", 13, QKeySequence("Ctrl+E"));
  AddItem(EditMenu, "Paste as new image", 121);
  AddItem(EditMenu, "Paste resized", 122);
  AddItem(EditMenu, "Paste positioned", 123);
  EditMenu->addSeparator();
  AddItem(EditMenu, "Clear Image", 14, QKeySequence("Ctrl+D"));
  AddItem(EditMenu, "Invert Mask", 18, QKeySequence("Ctrl+Alt+M"));
  AddItem(EditMenu, "Invert Contour", 19, QKeySequence("Ctrl+Alt+E"));
  EditMenu->addSeparator();
  AddItem(EditMenu, "Apply action on image", 15, QKeySequence("Ctrl+Ins"));
  AddItem(EditMenu, "Apply action on contour", 16, QKeySequence("Shift+Ins"));
  AddItem(EditMenu, "Apply action through mask", 17, QKeySequence("Ctrl+M"));
  MaskTile = AddItem(EditMenu, "Mask image with background tile", 101, QKeySequence("Ctrl+Alt+T"));
  // The item starts disabled; it is meant to be enabled only while a background tile is chosen.
  MaskTile->setEnabled(false);
  AddItem(EditMenu, "Auto mask image", 102, QKeySequence("Ctrl+Alt+A"));

  ImageMenu = bar->addMenu("&Image");
  AddItem(ImageMenu, "Decrease colors number (palette)...", 71);
  AddItem(ImageMenu, "Reduce color bits...", 72);
  AddItem(ImageMenu, "Grayscale (halftone) image...", 701);
  ImageMenu->addSeparator();
  AddItem(ImageMenu, "Flip image", 73);
  AddItem(ImageMenu, "Mirror image", 74);
  AddItem(ImageMenu, "Resize image...", 75);
  AddItem(ImageMenu, "Rotate image...", 76);
  AddItem(ImageMenu, "Enlarge canvas/margins cut-off...", 77);
  AddItem(ImageMenu, "Tile image...", 78);
  AddItem(ImageMenu, "Image negative", 79);

  SettingsMenu = bar->addMenu("&Settings");
  AddItem(SettingsMenu, "Brush specifications...", 21, QKeySequence("F2"));
  AddItem(SettingsMenu, "Restrictions... ", 22, QKeySequence("F3"));
  AddItem(SettingsMenu, "Transparency && channels...", 23, QKeySequence("F4"));
  AddItem(SettingsMenu, "Contour definition...", 24, QKeySequence("F5"));
  AddItem(SettingsMenu, "Autobrush parameters...", 25, QKeySequence("F6"));
  AddItem(SettingsMenu, "Shadow settings...", 26, QKeySequence("F7"));
  AddItem(SettingsMenu, "Background Tiles...", 29, QKeySequence("F8"));
  AddItem(SettingsMenu, "Textures...", 202, QKeySequence("Shift+F3"));  // as the "Textures" button
  AddItem(SettingsMenu, "Palette settings...", 201, QKeySequence("Shift+F2"));
  SettingsMenu->addSeparator();
  // SyncItem and the other items below are made checkable further down, after they are connected.
  // AddItem's lambda reads isCheckable at click time, so the toggle-back still applies to them.
  SyncItem = AddItem(SettingsMenu, "Synchronize Actions", 203);
  MarqueeItem = AddItem(SettingsMenu, "Use selections instead of brush shapes", 204);
  SettingsMenu->addSeparator();
  AddItem(SettingsMenu, "Reset all settings to default", 28);

  ViewMenu = bar->addMenu("&View");
  AddItem(ViewMenu, "Zoom In", 35, QKeySequence("F9"));
  AddItem(ViewMenu, "Zoom Out", 36, QKeySequence("F10"));
  AddItem(ViewMenu, "Reset to 1:1", 37, QKeySequence("F11"));
  AddItem(ViewMenu, "Float zooming...", 38, QKeySequence("F12"));
  CenterItem = AddItem(ViewMenu, "Center image", 39, QKeySequence("Ctrl+I"));
  ViewMenu->addSeparator();
  ScrollItem = AddItem(ViewMenu, "&Scroll bars", 31);
  HRulerItem = AddItem(ViewMenu, "&Horizontal ruller", 32);
  VRulerItem = AddItem(ViewMenu, "&Vertical ruller", 33);
  ToolbarItem = AddItem(ViewMenu, "Toolbar", 34, QKeySequence("Ctrl+Y"));
  AddItem(ViewMenu, "Toggle toolbar left/right", 310, QKeySequence("Ctrl+L"));
  PageTabsItem = AddItem(ViewMenu, "Page Tabs", 311);
  for (QAction* a : {SyncItem, MarqueeItem, CenterItem, ScrollItem, HRulerItem, VRulerItem, ToolbarItem, PageTabsItem})
    a->setCheckable(true);
  SyncItem->setChecked(true);
  ToolbarItem->setChecked(true);
  PageTabsItem->setChecked(true);

  ImagesMenu = bar->addMenu("Images");
  AddItem(ImagesMenu, "Next Image (forward)", 51, QKeySequence("Ctrl+F"));
  AddItem(ImagesMenu, "Previous Image (backward)", 52, QKeySequence("Ctrl+B"));
  ImagesMenu->addSeparator();
  AddItem(ImagesMenu, "Diadic on images", 53, QKeySequence("Ctrl+Alt+I"));
  AddItem(ImagesMenu, "Diadic through contour", 54, QKeySequence("Ctrl+Alt+J"));
  AddItem(ImagesMenu, "Diadic through mask", 55, QKeySequence("Ctrl+Alt+K"));
  // Both the menu and its menu-bar action are disabled, so the title greys out and the menu cannot
  // be opened at all.
  ImagesMenu->setEnabled(false);
  ImagesMenu->menuAction()->setEnabled(false);

  MiscMenu = bar->addMenu("Miscellaneous");
  HDataItem = AddItem(MiscMenu, "Image hidden data", 61, QKeySequence("Ctrl+H"));
  HDataItem->setEnabled(false);
  BuildPlugInMenus();

  HelpMenu = bar->addMenu("&Help");
  AddItem(HelpMenu, "&Help Topics", 43);
  AddItem(HelpMenu, "&Tutorial", 42);
  AddItem(HelpMenu, "&About...", 41);
}

void TBrevantForm::BuildToolPanel() {
  PanelTool = new QWidget(this);
  PanelTool->setObjectName("PanelTool");
  PanelTool->setFixedWidth(180);
  auto* v = new QVBoxLayout(PanelTool);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  PanelTU = new QWidget(PanelTool);
  PanelTU->setFixedHeight(140);
  auto* grid = new QGridLayout(PanelTU);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  // Each row of kButtons describes one tool button. toggle and click are pointers to members, so a
  // table entry can name a field to fill or a handler to call without knowing the object.
  struct ToolButton {
    const char* hint;
    const char* glyph;
    int tag;
    // A toggle's field, whose down state follows a check item (FollowChecks).
    QToolButton* TBrevantForm::*toggle = nullptr;
    // A click that goes to a handler of its own instead of the dispatcher.
    void (TBrevantForm::*click)() = nullptr;
  };
  // There are 22 buttons. With seven columns they fill rows 0 to 2 and column 0 of row 3.
  static constexpr ToolButton kButtons[] = {
      {"New", "N", 1},          {"Open", "O", 2},
      {"Save", "S", 3},         {"Save as", "SA", 4},
      {"Revert", "Rv", 5},      {"Print", "P", 6},
      {"Acquire", "Aq", 9},     {"Undo", "U", 11},
      {"Brushes", "Br", 21},    {"Restrictions", "Rs", 22},
      {"Transparency & channels", "Tc", 23}, {"Contour", "Co", 24},
      {"Autobrush parameters", "Ab", 25},    {"Shadow", "Sh", 26},
      {"Panic button", "!", 28}, {"Background tiles", "Ti", 29},
      {"Zoom float", "Z", 38},  {"Textures", "Tx", 202},
      {"Zoom in", "+", 35},     {"Zoom out", "-", 36},
      {"Center image on/off", "C", 39, &TBrevantForm::ImgCtrlRePan},
      {"Toggle brush/selection", "Sel", 26, &TBrevantForm::marquee, &TBrevantForm::marqueeClick},
  };
  constexpr int kButtonColumns = 7;
  int i = 0;
  for (const auto& b : kButtons) {
    auto* tb = new QToolButton(PanelTU);
    tb->setIcon(GlyphIcon(b.glyph));
    tb->setToolTip(b.hint);
    tb->setAutoRaise(true);
    tb->setFixedSize(24, 24);
    SetWidgetTag(tb, b.tag);
    if (b.toggle) {
      tb->setCheckable(true);
      // The new button is stored in the named member (ImgCtrlRePan or marquee). FollowChecks reads
      // those members later, so they must be set here.
      this->*b.toggle = tb;
    }
    // A button with a click member calls that handler; every other button dispatches its tag. The
    // "Center image" toggle has no handler and so sends tag 39, the same command as the View menu
    // item. The selection toggle's tag 26, shared with Shadow, is only stored as its Tag.
    if (const auto click = b.click)
      connect(tb, &QToolButton::clicked, this, [this, click] { (this->*click)(); });
    else
      connect(tb, &QToolButton::clicked, this, [this, tag = b.tag] { SettingsClick(tag); });
    grid->addWidget(tb, i / kButtonColumns, i % kButtonColumns);
    ++i;
  }
  action_btn = new QPushButton("Draw", PanelTU);
  action_btn->setCheckable(true);
  QFont bf = action_btn->font();
  bf.setBold(true);
  action_btn->setFont(bf);
  action_btn->setStyleSheet("color: red;");
  // The Draw button's row is (i + 6) / 7. With 22 buttons that is 28 / 7 = 4, the row after the
  // partly filled row 3. With 21 buttons it would be 27 / 7 = 3, the first free row. The button
  // spans all seven columns.
  grid->addWidget(action_btn, (i + kButtonColumns - 1) / kButtonColumns, 0, 1, kButtonColumns);
  v->addWidget(PanelTU);

  // The book has two pages: index 0 is the action list (APageSelect), and index 1 is the scroll
  // area holding the tool form's page (APageAction).
  ActionBook = new QStackedWidget(PanelTool);
  APageSelect = new QWidget(ActionBook);
  auto* selLayout = new QVBoxLayout(APageSelect);
  selLayout->setContentsMargins(0, 0, 0, 0);
  Actions_LB1 = new QListWidget(APageSelect);
  selLayout->addWidget(Actions_LB1);
  // A tool form taller than the panel scrolls inside it: the window keeps
  // its size whatever the action. Across, the form takes the panel's width,
  // as it would without the scrolling.
  auto* actionScroll = new QScrollArea(ActionBook);
  actionScroll->setObjectName("ActionScroll");
  actionScroll->setFrameShape(QFrame::NoFrame);
  actionScroll->setWidgetResizable(true);
  actionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // APageAction is created without a parent; setWidget makes the scroll area its owner.
  APageAction = new QWidget;
  APageAction->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Constructing the layout with APageAction as its parent installs it, which is why layout() can
  // be used on the next line.
  new QVBoxLayout(APageAction);
  APageAction->layout()->setContentsMargins(0, 0, 0, 0);
  actionScroll->setWidget(APageAction);
  ActionBook->addWidget(APageSelect);
  ActionBook->addWidget(actionScroll);
  v->addWidget(ActionBook, 1);
  // BuildActionList connects the list, the notebook and the Draw button, so it must run after all
  // three exist.
  BuildActionList();

  PanelTD = new QWidget(PanelTool);
  PanelTD->setFixedHeight(62);
  auto* td = new QGridLayout(PanelTD);
  td->setContentsMargins(0, 0, 0, 0);
  td->setSpacing(2);
  // The starting colours (white foreground, black background) match the FPick and BPick values
  // that FormActivate sets. UpdateSwatches repaints only the first two swatches, never ColorPass.
  ColorForg = Swatch(PanelTD, Qt::white);
  ColorBack = Swatch(PanelTD, Qt::black);
  ColorPass = Swatch(PanelTD, Qt::gray);
  for (QFrame* f : {ColorForg, ColorBack, ColorPass}) f->setFixedSize(26, 26);
  // The "255" readouts match the white foreground.
  ColorRed = new QLabel("R: 255", PanelTD);
  ColorGreen = new QLabel("G: 255", PanelTD);
  ColorBlue = new QLabel("B: 255", PanelTD);
  ReverseFB = new QPushButton("R", PanelTD);
  ReverseFB->setToolTip("Reverse F/B");
  AppImage = new QPushButton("Image", PanelTD);
  AppConture = new QPushButton("Contour", PanelTD);
  AppMask = new QPushButton("Mask", PanelTD);
  // "P" sends tag 201, the same command as "Palette settings..." in the Settings menu.
  GradientSF = new QPushButton("P", PanelTD);
  for (QPushButton* b : {ReverseFB, GradientSF}) b->setFixedWidth(20);
  td->addWidget(ColorForg, 0, 0);
  td->addWidget(ColorBack, 0, 1);
  td->addWidget(ReverseFB, 0, 2);
  td->addWidget(ColorPass, 0, 3);
  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  labels->addWidget(ColorRed);
  labels->addWidget(ColorGreen);
  labels->addWidget(ColorBlue);
  td->addLayout(labels, 0, 4);
  auto* apply = new QHBoxLayout;
  apply->setSpacing(1);
  apply->addWidget(AppImage);
  apply->addWidget(AppConture);
  apply->addWidget(AppMask);
  apply->addWidget(GradientSF);
  td->addLayout(apply, 1, 0, 1, 5);
  connect(ReverseFB, &QPushButton::clicked, this, &TBrevantForm::ReverseFBClick);
  // Each filter is parented to its swatch. The swatches react to a mouse press rather than a
  // click, because they are frames, not buttons.
  ColorForg->installEventFilter(new SwatchClick(ColorForg, [this] { ColorForgMouseDown(); }));
  ColorBack->installEventFilter(new SwatchClick(ColorBack, [this] { ColorBackMouseDown(); }));
  // The three apply buttons send the tags of Edit's "Apply action on contour" (16), "through mask"
  // (17) and "on image" (15).
  connect(AppConture, &QPushButton::clicked, this, [this] { SettingsClick(16); });
  connect(AppMask, &QPushButton::clicked, this, [this] { SettingsClick(17); });
  connect(AppImage, &QPushButton::clicked, this, [this] { SettingsClick(15); });
  connect(GradientSF, &QPushButton::clicked, this, [this] { SettingsClick(201); });
  v->addWidget(PanelTD);
}

void TBrevantForm::FollowChecks() {
  // However the check changes (menu item, key, button), the button
  // shows it.
  const std::pair<QToolButton*, QAction*> toggles[] = {{ImgCtrlRePan, CenterItem}, {marquee, MarqueeItem}};
  // The button takes the item's current state once; after that, toggled keeps it in step. The link
  // runs one way only, from item to button. A button's own click goes through its handler or the
  // dispatcher instead.
  for (const auto& [button, item] : toggles) {
    button->setChecked(item->isChecked());
    connect(item, &QAction::toggled, button, &QToolButton::setChecked);
  }
}

void TBrevantForm::BuildStatusBar() {
  // These are the panels' starting texts. Panel 4 shows the restriction and panel 5 the brush-kind
  // caption that P12Click rewrites.
  static const char* kDesign[7] = {"Calvorine_24 running....", "X =  Y =", "", "", "Restrict: 0", "Free Hand", ""};
  for (int i = 0; i < 7; ++i) {
    auto* l = new QLabel(kDesign[i], this);
    // A fixed width per panel keeps later texts from shifting the panels after them.
    l->setFixedWidth(kStatusWidths[i]);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    StatusPanels[i] = l;
    statusBar()->addWidget(l);
  }
}

void TBrevantForm::SetStatusText(int panel, const QString& text) {
  // A panel outside 0..6 is ignored. Both accessors dereference StatusPanels, so they need
  // BuildStatusBar to have run first.
  if (panel >= 0 && panel < 7) StatusPanels[panel]->setText(text);
}

QString TBrevantForm::StatusText(int panel) const {
  // A panel outside 0..6 gives an empty string.
  return panel >= 0 && panel < 7 ? StatusPanels[panel]->text() : QString();
}

TBrevantForm::~TBrevantForm() {
  // An answer of the scanner question that comes from now on finds no window.
  scanWatch_.reset();
  // The tool form goes before the state it shows: a form that lets go of
  // something of the window's on its way out finds it still there.
  delete PanelState.ToolForm;
  PanelState.ToolForm = nullptr;
}

// FormCreate only clears the flag. All the real set-up waits for FormActivate.
void TBrevantForm::FormCreate() { EngineSpec.Activated = false; }

void TBrevantForm::showEvent(QShowEvent* e) {
  // The base handler runs first. While Activated is false, each show schedules FormActivate. A
  // second show before it has run schedules a second call, which then returns at its guard.
  // Because the timer is tied to this, it never fires after the window is gone.
  QMainWindow::showEvent(e);
  // The set-up runs once the window is on screen, so the window shows at once.
  if (!EngineSpec.Activated) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TBrevantForm::FormActivate() {
  // The guard makes the set-up run once. Activated is set only at the very end, so this guard
  // stops every later call.
  if (EngineSpec.Activated) return;
  startup::Mark("set-up begins");
  Title = "Calvorine_24 ";
  InitDocumentSlots();
  ViewSpec.Zoom = 100.0;
  // The weights sum to 0.11 + 0.59 + 0.30 = 1.00, so a pixel that is already grey keeps its level.
  ViewSpec.GrayWeights[0] = 0.11;
  ViewSpec.GrayWeights[1] = 0.59;
  ViewSpec.GrayWeights[2] = 0.30;
  EngineSpec.CurrentAction = amDraw;
  setWindowTitle(Title);
  // The restriction and channel groups are not reset here: they start at zero
  // and the settings supply the channel group.
  for (int code : {3, 7, 8, 9, 10, 12, 13, 16, 19, 20, 21, 22, 23, 24, 25}) SetDialogDefaults(code, true);
  SetBrushDefaults();

  // The colours are in 0x00BBGGRR form: 0xFFFFFF is white and 0 is black. SplitColor follows each
  // assignment, so the record's other fields agree with its Color.
  for (auto [record, color] : {std::pair{&FPick, 0xFFFFFFu}, {&BPick, 0u}, {&DPick, 0xFFFFFFu},
                               {&LPick, 0u}, {&HPick, 0xFFFFFFu}}) {
    record->Color = color;
    SplitColor(*record);
  }

  // The notebook stays disabled until an image page exists.
  PaintBook->setEnabled(false);
  CurrentDoc.ImageIpl = nullptr;

  // std::rand is seeded from the clock once per run, before anything below draws on it.
  std::srand(unsigned(std::time(nullptr)));
  LoadSettings();
  startup::Mark("settings read");
  // ScanUserFiles reads DirectorySpec.ImageUser as LoadSettings left it, so these two calls must
  // stay in this order.
  UserLists = ScanUserFiles(DirectorySpec.ImageUser);
  startup::Mark("user files scanned");
  SetToolDefaults(0, false);
  ScanAllPlugIns();
  startup::Mark("plug-ins scanned");

  ShiftBumpScale = 1.0f;
  EngineSpec.CompositeType = 5;
  // The entries are indexed by level: entry i is grey (i, i, i) with alpha 0.
  for (int i = 0; i < 256; ++i) GrayPalette[i] = qRgba(i, i, i, 0);
  // Both sides are set before the build, which reads them and holds them to its range.
  NoiseKernelSpec.NoiseKernelWidth = NoiseKernelSpec.NoiseKernelHeight = NoiseKernelSpecStru::kDefaultSide;
  BuildNoiseKernel();

  startup::Mark("noise kernel built");
  InitUndo();
  // Null chooses no tile and no texture.
  ChooseTile(nullptr);
  ChooseTexture(nullptr);

  // Whether a scanner exists is asked here but answered later: the question
  // can take seconds, and the window takes input meanwhile.
  AskScanSources();

  ClearCloneSource();

  // The filters use the "caption|patterns" pairs noted in the header. The first pair gathers every
  // readable pattern under one caption.
  OpenFilter =
      "All supported graphics|*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;*.png;*.wmf;"
      "*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.avi|TIFF Bitmap (TIF;TIFF)|*.tif;*.tiff|"
      "CompuServe Bitmap (GIF)|*.gif|JPEG Bitmap (JPG;JPEG;JPE)|*.jpg;*.jpeg;*.jpe|PaintBrush (PCX)|*.pcx|Windows "
      "Bitmap (BMP;DIB;RLE)|*.bmp;*.dib;*.rle|Windows Icon (ICO)|*.ico|Windows Cursor (CUR)|*.cur|Portable Network "
      "Graphics (PNG)|*.png|Windows Metafile (WMF)|*.wmf|Enhanced Windows Metafile (EMF)|*.emf|Targa Bitmap "
      "(TGA;TARGA;VDA;ICB;VST;PIX)|*.tga;*.targa;*.vda;*.icb;*.vst;*.pix|Portable Pixmap, GreyMap, BitMap "
      "(PXM;PPM;PGM;PBM)|*.pxm;*.ppm;*.pgm;*.pbm|Video for Windows (AVI)|*.avi";
  SaveFilter =
      "JPEG Bitmap (JPG)|*.jpg|CompuServe Bitmap (GIF)|*.gif|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable "
      "Network Graphics (PNG)|*.png|Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga|"
      "Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm|Portable Bitmap "
      "(PBM)|*.pbm";

  IplVersionSpec.Record = *iplGetLibVersion();
  // Formed from whole tenths: major + minor x 0.1 in floats is not exact.
  IplVersionSpec.Version = float(iplVersionNumber(&IplVersionSpec.Record));
  // Required is stored beside the Version derived above.
  IplVersionSpec.Required = 2.5f;

  // ToolForm must be null before ShowFirstToolForm, which makes the first tool form.
  PanelState.ToolForm = nullptr;
  ShowFirstToolForm();
  PanelState.BrowserOpen = false;
  EngineSpec.Activated = true;
  startup::Mark("set-up done");

  if (!CommandLineFile.isEmpty()) {
    // The window is painted before a possibly long open, so it shows while the file loads. The
    // file opens as a new page.
    repaint();
    OpenImageFile(CommandLineFile, true);
    startup::Mark("command-line file opened");
  }
}

bool TBrevantForm::FormClose() {
  // A declined confirmation returns false with nothing freed, and closeEvent keeps the window
  // open.
  if (!ShowMessageBox(msgConfirmExit)) return false;
  // The close goes on: the settings are all that is lost.
  if (!SaveSettings())
    ShowError(QString("Settings error: the settings could not be written to %1. "
                      "Changes made to them in this session are lost.")
                  .arg(SettingsPath));
  // The settings are saved before the pages and buffers go. The releases below run only after a
  // confirmed close.
  CloseAllPages();
  FreeColorTwist();
  BackForm->ClearTiles();
  TextureForm->ClearTextures();
  FreeShadowWork();
  FreeNoiseKernel();
  MoverDrag.reset();
  PieceBuffer.reset();
  PieceBufferMask.reset();
  FreePlugInLists();
  // BrowseForm is a QPointer, so it is null if the browser has already been destroyed. It is
  // closed only while it is marked open.
  if (PanelState.BrowserOpen && BrowseForm) BrowseForm->close();
  // Nulling the pointer after the delete means the destructor's own delete later acts on null.
  delete PanelState.ToolForm;
  PanelState.ToolForm = nullptr;
  return true;
}

void TBrevantForm::closeEvent(QCloseEvent* e) {
  // The window's close button and File > Exit both end here, so both go through the same
  // confirmation.
  if (FormClose())
    e->accept();
  else
    e->ignore();
}

void TBrevantForm::UpdateSwatches() {
  // FromTColor turns the 0x00BBGGRR value into the QColor that the palette needs.
  auto paint = [](QFrame* swatch, TColor c) {
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, FromTColor(c));
    swatch->setPalette(pal);
  };
  paint(ColorForg, FPick.Color);
  paint(ColorBack, BPick.Color);
}

bool TBrevantForm::ToolPanelRight() const {
  // This relies on the central layout being the QHBoxLayout built by the constructor. As built,
  // the notebook is at index 0 and the panel at 1, so the panel starts on the right.
  auto* layout = static_cast<QHBoxLayout*>(centralWidget()->layout());
  return layout->indexOf(PanelTool) == layout->count() - 1;
}

void TBrevantForm::SetToolPanelRight(bool right) {
  auto* layout = static_cast<QHBoxLayout*>(centralWidget()->layout());
  layout->removeWidget(PanelTool);
  // After the removal the layout holds only the notebook, so count is 1: right inserts at 1, after
  // the notebook, and left inserts at 0. The notebook keeps its stretch of 1.
  layout->insertWidget(right ? layout->count() : 0, PanelTool);
}
