// The command dispatcher: every tag reaches its command, commands that need
// an image stay silent without one, and every popup item checks itself and
// shows in status panel 5.
#include <QClipboard>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <functional>
#include <set>

#include "ShellFixture.h"
#include "forms/BrowseForm.h"
#include "forms/BrushForm.h"
#include "forms/HelpForm.h"
#include "platform/view/PageView.h"
#include "platform/view/RulerBox.h"
#include "sequences/VAStream.h"

namespace {

// Drives commands by tag and watches what they do. Dialogs by number and modal widgets are
// recorded, and a static table gives, for each tag, its arrangement and the effects to expect.
class DispatcherTest : public ShellTest {
public:
  // One command as the user reaches it: the menu item with the tag when there
  // is one that can be clicked, else the dispatcher directly (tool buttons,
  // items of menus that are disabled until later).
  void Run(int tag) {
    // An enabled menu item is triggered, so its wiring to the dispatcher is exercised too. A
    // missing or disabled item falls back to SettingsClick with the same tag.
    QAction* item = MenuItem(tag);
    if (item && item->isEnabled())
      item->trigger();
    else
      form->SettingsClick(tag);
  }

  // The menu-bar items, menus and submenus included, plug-in and recent-file
  // lists left out (their data is not a tag).
  std::vector<QAction*> MenuItems() const {
    std::vector<QAction*> out;
    // The walk is recursive. Separators, Exit and the plug-in browse items are skipped. Plug-in
    // lists are not entered, and a submenu action that carries data is neither entered nor
    // collected.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
      for (QAction* a : menu->actions()) {
        if (a->isSeparator() || a == form->ExitItem || a == form->ZPI_browse || a == form->ZPV_browse) continue;
        if (QMenu* sub = a->menu()) {
          if (sub != form->ZPI_item && sub != form->ZPV_item && !a->data().isValid()) walk(sub);
          continue;
        }
        // Only data typed as int counts as a tag. Items with no data or another type are left out.
        if (a->data().typeId() == QMetaType::Int) out.push_back(a);
      }
    };
    for (QMenu* m : {form->FileMenu, form->EditMenu, form->ImageMenu, form->SettingsMenu, form->ViewMenu,
                     form->ImagesMenu, form->MiscMenu, form->HelpMenu})
      walk(m);
    return out;
  }

  // The item list is rebuilt on each call and the first item with the tag wins. nullptr means Run
  // uses SettingsClick.
  QAction* MenuItem(int tag) const {
    for (QAction* a : MenuItems())
      if (a->data().toInt() == tag) return a;
    return nullptr;
  }

  // Dialogs by number are recorded and cancelled.
  void RecordDialogs() {
    // The factory records the code and returns no dialog. A command therefore gets no dialog to
    // run, and requested accumulates for the whole test.
    form->DialogFactory = [this](DialogCode code) -> std::unique_ptr<QDialog> {
      requested.push_back(code);
      return nullptr;
    };
  }

  // Modal widgets that the command opens itself are closed as soon as they
  // show; their class names are kept.
  void CloseModals() {
    // The timer is parented to the form, so it stops with it. Every 5 ms it closes the current
    // modal widget, if any, which lets a command's own exec return. At most one widget is closed
    // per tick.
    auto* timer = new QTimer(form.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, form.get(), [this] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        modals.push_back(w->metaObject()->className());
        w->close();
      }
    });
    timer->start();
  }

  // A 6x4 picture of one colour on the system clipboard, for the paste rows. The modals they open
  // are closed and recorded.
  void PictureOnClipboardAndCloseModals() {
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(QColor(200, 100, 50));
    QGuiApplication::clipboard()->setImage(picture);
    CloseModals();
  }

  // A reference to byte c of pixel x in row y of the picture, three bytes per pixel. Byte 0 is
  // blue, as the colour rows below show.
  uint8_t& ImagePixel(int x, int y, int c = 0) { return form->CurrentDoc.ImageBmp->PictureRow(y)[3 * x + c]; }
  // The undo count of the current slot's ring, used for before-and-after comparisons.
  int UndoCount() const { return form->UndoRings[form->DocTable.CurrentSlot].Count; }

  // A contour plane for the current document, all levels v.
  void MakeContour(uint8_t v) {
    // The plane is owned by the document, while CurrentDoc holds the raw pointer and its Ipl view.
    // All three are set, so commands read the new contour.
    DocumentStru& doc = *form->CurDoc;
    doc.ContourBmp = Plane::Create(doc.Width, doc.Height, Plane::Gray8);
    doc.ContourBmp->Fill(v);
    form->CurrentDoc.ContourBmp = doc.ContourBmp.get();
    form->CurrentDoc.ContourIpl = doc.ContourBmp->Ipl();
  }

  // Every byte of each row up to width times bytes per pixel must equal v.
  static bool Uniform(const Plane& p, uint8_t v) {
    const int bytes = p.Width() * p.BytesPerPixel();
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < bytes; ++x)
        if (p.Row(y)[x] != v) return false;
    return true;
  }

  std::vector<DialogCode> requested;
  std::vector<std::string> modals;
  // Scratch that a row's arrange step leaves for its verify step.
  int scans = 0;
  int undoBefore = 0;
  bool centredBefore = false;

  // ---- The tag table -----------------------------------------------------
  struct Row {
    // A tag may have several rows with different arrangements, as tag 6 does with and without a
    // printer. Rows are told apart by index.
    int tag;
    bool image;          // an image is open before the command
    bool needsImage;     // without an image the command does nothing at all
    // -1 means no dialog is expected. Otherwise the command must request exactly this one code and
    // nothing else.
    int dialog = -1;     // the numbered dialog it asks for
    int message = -1;    // the numbered message it shows
    // arrange runs after the page is made and before the message and file-dialog lists are
    // cleared, so what it does itself is not counted.
    std::function<void(DispatcherTest&)> arrange = nullptr;
    std::function<void(DispatcherTest&)> verify = nullptr;
  };
  // A function-local static, built on first use, so the parameterised suites can size and name
  // themselves from it at registration.
  static const std::vector<Row>& Rows();
};

using Fix = DispatcherTest;

const std::vector<DispatcherTest::Row>& DispatcherTest::Rows() {
  // Each row is one command case. A row that expects no dialog, no message and has no verify fails
  // the observable-effect check.
  static const std::vector<Row> rows = {
      {1, false, false, dlgNewImage},
      {2, false, false, -1, -1, nullptr,
       [](Fix& t) {
         // dialogs, the fixture's record of file dialogs, must hold one open dialog, not a save.
         ASSERT_EQ(t.dialogs.size(), 1u);
         EXPECT_FALSE(t.dialogs[0].save);
       }},
      {3, true, true, -1, -1, nullptr,
       [](Fix& t) {  // an untitled image is saved under a new name
         ASSERT_EQ(t.dialogs.size(), 1u);
         EXPECT_TRUE(t.dialogs[0].save);
       }},
      {4, true, true, -1, -1, nullptr,
       [](Fix& t) {
         ASSERT_EQ(t.dialogs.size(), 1u);
         EXPECT_TRUE(t.dialogs[0].save);
       }},
      {5, true, true, -1, msgConfirmRevert, [](Fix& t) { t.answers = {MessageAnswer::Cancel}; }},
      {6, true, true, -1, msgNoPrinter, [](Fix& t) { t.form->PrinterAvailable = [] { return false; }; }},
      {6, true, true, dlgPrint, -1, [](Fix& t) { t.form->PrinterAvailable = [] { return true; }; }},
      {7, false, false, dlgGeneralParams},
      {8, true, true, -1, msgConfirmClose, nullptr, [](Fix& t) { EXPECT_FALSE(t.form->HasImage()); }},
      {9, false, false, -1, -1,
       [](Fix& t) {
         // The scan hook counts its calls and reports a cancel, so tag 9 must call it once and
         // change nothing else.
         t.form->ScanSource = "test:0";
         t.form->ScanAcquire = [&t](const std::string&) {
           ++t.scans;
           return ScanResult{ScanStatus::Cancelled, nullptr, {}};
         };
       },
       [](Fix& t) { EXPECT_EQ(t.scans, 1); }},
      {10, false, false, -1, -1, [](Fix& t) { t.CloseModals(); },
       [](Fix& t) { EXPECT_EQ(t.modals.size(), 1u); }},
      {11, true, true, -1, -1,
       [](Fix& t) {
         // The snapshot is taken while the blank page's byte is still 255. The change to 7 is then
         // committed, so undo must bring back 255.
         t.form->SaveUndo();
         t.ImagePixel(3, 4) = 7;
         t.form->CommitImage();
       },
       [](Fix& t) { EXPECT_EQ(t.ImagePixel(3, 4), 255); }},
      {12, true, true, -1, -1,
       [](Fix& t) {
         // The committed picture has a marked top row; the image has an
         // uncommitted change that must not be copied.
         FillPlane(t.form->CurrentDoc.BackupBmp, 40);
         // The memset covers 3*40 bytes, the whole top row of the 40-pixel page. The copy must
         // come from this committed backup (90 on top, 40 below), not from the image's uncommitted
         // 200.
         std::memset(t.form->CurrentDoc.BackupBmp->PictureRow(0), 90, 3 * 40);
         FillPlane(t.form->CurrentDoc.ImageBmp, 200);
         QGuiApplication::clipboard()->clear();
       },
       [](Fix& t) {
         const QImage img = QGuiApplication::clipboard()->image();
         // The clipboard image has the page's 40x30 size, and picture row 0 is its top row.
         ASSERT_EQ(img.size(), QSize(40, 30));
         EXPECT_EQ(img.pixelColor(5, 0), QColor(90, 90, 90));
         EXPECT_EQ(img.pixelColor(5, 29), QColor(40, 40, 40));
         (void)t;
       }},
      {13, false, false, -1, -1, [](Fix&) { QGuiApplication::clipboard()->setText("kept?"); },
       [](Fix&) { EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()); }},
      {14, true, true, -1, -1,
       [](Fix& t) {
         t.form->BPick.Color = 0x302010;  // B 0x30, G 0x20, R 0x10
         // SplitColor fills the B, G, R fields from the packed colour that was just set.
         TBrevantForm::SplitColor(t.form->BPick);
         t.form->CurrentDoc.MaskBmp->Fill(7);
         t.form->CurrentDoc.StrokeBmp->Fill(9);
         t.form->SetStatusText(3, "Contour: ON");
         t.undoBefore = t.UndoCount();
       },
       [](Fix& t) {
         // Tag 14 fills the whole image with the background pick. It commits the image to the
         // backup, clears mask and stroke, turns the contour status off and takes exactly one undo
         // snapshot.
         for (int y : {0, 29})
           for (int x : {0, 39}) {
             SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
             EXPECT_EQ(t.ImagePixel(x, y, 0), 0x30);
             EXPECT_EQ(t.ImagePixel(x, y, 1), 0x20);
             EXPECT_EQ(t.ImagePixel(x, y, 2), 0x10);
           }
         const Plane& img = *t.form->CurrentDoc.ImageBmp;
         const Plane& bak = *t.form->CurrentDoc.BackupBmp;
         EXPECT_EQ(0, std::memcmp(img.Bits(), bak.Bits(), img.ByteSize()));
         EXPECT_TRUE(Uniform(*t.form->CurrentDoc.MaskBmp, 0));
         EXPECT_TRUE(Uniform(*t.form->CurrentDoc.StrokeBmp, 0));
         EXPECT_EQ(t.form->StatusText(3), "Contour: OFF");
         EXPECT_EQ(t.UndoCount(), t.undoBefore + 1);
       }},
      {15, true, true, -1, -1,
       [](Fix& t) {
         // ApplyAllowed is set so the apply is not refused before it reaches the Draw action.
         t.form->PanelState.ApplyAllowed = true;
         t.form->FPick.Color = 0x0000FF;
         TBrevantForm::SplitColor(t.form->FPick);
       },
       [](Fix& t) { EXPECT_NE(t.ImagePixel(20, 15, 1), 255) << "the Draw action did not reach the image"; }},
      // The contour road without a contour: a snapshot and a commit, and the
      // mask (full here) is not what it goes through.
      {16, true, true, -1, -1,
       [](Fix& t) {
         // No contour exists, so tag 16 changes no pixel: green stays 255. It still takes one
         // snapshot.
         t.form->PanelState.ApplyAllowed = true;
         t.form->CurrentDoc.MaskBmp->Fill(255);
         DocumentStru& d = *t.form->CurDoc;
         d.WorkY1 = 0, d.WorkY2 = d.Height, d.WorkX1 = 0, d.WorkX2 = d.Width;
         t.undoBefore = t.UndoCount();
       },
       [](Fix& t) {
         EXPECT_EQ(t.UndoCount(), t.undoBefore + 1);
         EXPECT_EQ(t.ImagePixel(20, 15, 1), 255);
       }},
      {17, true, true, -1, -1,
       [](Fix& t) {
         // The same full mask and work rectangle as row 16, but tag 17 goes through the mask, so
         // the red foreground reaches the pixel's green byte.
         t.form->PanelState.ApplyAllowed = true;
         t.form->FPick.Color = 0x0000FF;
         TBrevantForm::SplitColor(t.form->FPick);
         t.form->CurrentDoc.MaskBmp->Fill(255);
         DocumentStru& d = *t.form->CurDoc;
         d.WorkY1 = 0, d.WorkY2 = d.Height, d.WorkX1 = 0, d.WorkX2 = d.Width;
       },
       [](Fix& t) { EXPECT_NE(t.ImagePixel(20, 15, 1), 255) << "the mask road did not reach the image"; }},
      {18, true, true, -1, -1,
       [](Fix& t) {
         // Tag 18 inverts the mask: 37 becomes 255 - 37 = 218, and every 0 becomes 255.
         Plane& m = *t.form->CurrentDoc.MaskBmp;
         m.Fill(0);
         m.Row(3)[5] = 37;
       },
       [](Fix& t) {
         const Plane& m = *t.form->CurrentDoc.MaskBmp;
         EXPECT_EQ(m.Row(3)[5], 218);
         EXPECT_EQ(m.Row(0)[0], 255);
         EXPECT_EQ(m.Row(29)[39], 255);
       }},
      {19, true, true, -1, -1,
       [](Fix& t) {
         // Tag 19 inverts the contour (200 becomes 55, 0 becomes 255) and leaves the zeroed mask
         // as it is.
         t.MakeContour(0);
         t.form->CurrentDoc.ContourBmp->Row(2)[4] = 200;
         t.form->CurrentDoc.MaskBmp->Fill(0);
       },
       [](Fix& t) {
         const Plane& c = *t.form->CurrentDoc.ContourBmp;
         EXPECT_EQ(c.Row(2)[4], 55);
         EXPECT_EQ(c.Row(0)[0], 255);
         EXPECT_TRUE(Uniform(*t.form->CurrentDoc.MaskBmp, 0)) << "the mask is not the contour";
       }},
      {21, false, false, -1, -1, [](Fix& t) { t.CloseModals(); },
       [](Fix& t) {
         // Tag 21 shows the brush form modally. The one closed modal must be of the form's
         // BrushForm class.
         ASSERT_EQ(t.modals.size(), 1u);
         EXPECT_EQ(t.modals[0], t.form->BrushForm->metaObject()->className());
       }},
      {22, false, false, dlgRestrict},
      {23, false, false, dlgChannel},
      {24, false, false, dlgConture},
      {25, false, false, dlgABrush},
      {26, false, false, dlgShadow},
      {28, false, false, -1, msgConfirmDefaults,
       [](Fix& t) {
         // Tag 28 asks to confirm. It then resets the restriction, channel and brush groups and
         // shows the page tabs again, while the shadow type 3 survives.
         t.form->RestrictSpec.RestrictionMode = 5;
         t.form->ChannelSpec.Transparency = 50;
         t.form->BrushSpec.Size = 77;
         t.form->ShadowSpec.Type = 3;
         t.form->PageTabsItem->setChecked(false);
         t.form->PaintBook->tabBar()->setVisible(false);
       },
       [](Fix& t) {
         EXPECT_EQ(t.form->RestrictSpec.RestrictionMode, 0);
         EXPECT_EQ(t.form->ChannelSpec.Transparency, 0);
         EXPECT_NE(t.form->BrushSpec.Size, 77);
         EXPECT_EQ(t.form->ShadowSpec.Type, 3) << "only the brush, restriction and channel groups reset";
         EXPECT_TRUE(t.form->PageTabsItem->isChecked());
         EXPECT_FALSE(t.form->PaintBook->tabBar()->isHidden());
       }},
      // The pickers read their folders (here: none) at the first showing.
      {29, false, false, -1, msgNoDirectory,
       [](Fix& t) {
         // A folder that does not exist: the tile picker shows the no-directory message and is the
         // one modal that opens.
         t.form->DirectorySpec.Tiles = t.Path("none");
         t.CloseModals();
       },
       [](Fix& t) { EXPECT_EQ(t.modals, std::vector<std::string>{"TBackForm"}); }},
      {31, true, false, -1, -1, nullptr,
       [](Fix& t) {
         // Tags 31 to 33 open a page but also work without one; with a page the scroll bars and
         // rulers show.
         EXPECT_TRUE(t.form->ScrollItem->isChecked());
         EXPECT_TRUE(t.form->DocTable.CurrentView->ScrollBarsVisible());
       }},
      {32, true, false, -1, -1, nullptr,
       [](Fix& t) {
         EXPECT_TRUE(t.form->HRulerItem->isChecked());
         EXPECT_FALSE(t.form->CurDoc->Page->HRuler()->isHidden());
       }},
      {33, true, false, -1, -1, nullptr,
       [](Fix& t) {
         EXPECT_TRUE(t.form->VRulerItem->isChecked());
         EXPECT_FALSE(t.form->CurDoc->Page->VRuler()->isHidden());
       }},
      {34, false, false, -1, -1, nullptr,
       [](Fix& t) {
         // Tag 34 turns the toolbar off, unchecking its item.
         EXPECT_FALSE(t.form->ToolbarItem->isChecked());
         EXPECT_TRUE(t.form->PanelTool->isHidden());
       }},
      {35, true, true, -1, -1, nullptr, [](Fix& t) { EXPECT_EQ(t.form->CurDoc->View->Zoom(), 200); }},
      {36, true, true, -1, -1, nullptr, [](Fix& t) { EXPECT_EQ(t.form->CurDoc->View->Zoom(), 50); }},
      {37, true, true, -1, -1, [](Fix& t) { t.form->SettingsClick(35); },
       [](Fix& t) { EXPECT_EQ(t.form->CurDoc->View->Zoom(), 100); }},
      {38, true, true, dlgZoom},
      {39, true, false, -1, -1, [](Fix& t) { t.centredBefore = t.form->CurDoc->View->Centered(); },
       [](Fix& t) { EXPECT_NE(t.form->CurDoc->View->Centered(), t.centredBefore); }},
      {41, false, false, dlgAbout},
      {42, false, false, dlgTutorial},
      // The help window at its contents page.
      {43, false, false, -1, -1, nullptr,
       [](Fix& t) {
         // The help window must be shown at index.html with no message.
         ASSERT_NE(t.form->HelpForm, nullptr);
         EXPECT_TRUE(t.form->HelpForm->isVisible());
         EXPECT_EQ(t.form->HelpForm->Browser->source().fileName(), "index.html");
         EXPECT_TRUE(t.shown.empty());
       }},
      // Three pages, the last one current: forward wraps to the first.
      {51, true, true, -1, -1, [](Fix& t) { t.NewBlank(), t.NewBlank(); },
       [](Fix& t) { EXPECT_EQ(t.form->PaintBook->currentIndex(), 0); }},
      {52, true, true, -1, -1, [](Fix& t) { t.NewBlank(), t.NewBlank(); },
       [](Fix& t) { EXPECT_EQ(t.form->PaintBook->currentIndex(), 1); }},
      {53, false, false, dlgApp2},
      {54, false, false, dlgApp2},
      {55, false, false, dlgApp2},
      {61, false, false, dlgHData},
      {71, true, true, dlgDecrColors}, {72, true, true, dlgReduceBits},
      {73, true, true, -1, -1, nullptr, [](Fix& t) { EXPECT_EQ(t.UndoCount(), 1); }},
      {74, true, true, -1, -1, nullptr, [](Fix& t) { EXPECT_EQ(t.UndoCount(), 1); }},
      {75, true, true, dlgResize}, {76, true, true, dlgRotate}, {77, true, true, dlgEnlarge},
      {78, true, true, dlgTile},
      {79, true, true, -1, -1, nullptr, [](Fix& t) { EXPECT_EQ(t.ImagePixel(3, 4), 0); }},
      {91, true, true, -1, -1, nullptr, [](Fix& t) { EXPECT_NE(t.form->VAStream(), nullptr); }},
      {92, true, true, -1, msgConfirmCloseSequence,
       [](Fix& t) {
         // A sequence is made first, and the closing confirmation is cancelled. The stream must
         // remain.
         ASSERT_TRUE(t.form->CreateVASequence());
         t.answers = {MessageAnswer::Cancel};
       },
       [](Fix& t) { EXPECT_NE(t.form->VAStream(), nullptr) << "Cancel keeps the panel"; }},
      {93, false, false, -1, -1, [](Fix& t) { t.form->DirectorySpec.Browse = t.Path(""); },
       [](Fix& t) {
         // The browser opens on the scratch folder and is closed again, so it does not stay open
         // after the row.
         ASSERT_NE(t.form->BrowseForm, nullptr);
         EXPECT_TRUE(t.form->PanelState.BrowserOpen);
         t.form->BrowseForm->close();
       }},
      // A fresh image has an empty work rectangle; the whole image changes
      // all the same, and the mask and rectangle come back as they were.
      {101, true, true, -1, -1,
       [](Fix& t) {
         // A tile of 255 lets every level through, so the red foreground changes every pixel's
         // green byte.
         t.form->PanelState.ApplyAllowed = true;
         t.form->TileBmp = Plane::Create(8, 8, Plane::Gray8);
         t.form->TileBmp->Fill(255);  // a tile that lets every level through
         t.form->FPick.Color = 0x0000FF;
         TBrevantForm::SplitColor(t.form->FPick);
         t.form->CurrentDoc.MaskBmp->Fill(0);
         t.form->CurrentDoc.MaskBmp->Row(4)[6] = 99;
         DocumentStru& d = *t.form->CurDoc;
         // The work rectangle is empty, with start past end on both axes, as on a fresh page. The
         // command must still cover the whole image and restore exactly this rectangle and the
         // mask byte 99.
         d.WorkY1 = d.Height, d.WorkY2 = 0, d.WorkX1 = d.Width, d.WorkX2 = 0;
       },
       [](Fix& t) {
         // The four corners and the centre of the 40x30 page.
         for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {20, 15}}) {
           SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
           EXPECT_NE(t.ImagePixel(x, y, 1), 255);
         }
         const DocumentStru& d = *t.form->CurDoc;
         EXPECT_EQ(std::tuple(d.WorkY1, d.WorkY2, d.WorkX1, d.WorkX2), std::tuple(d.Height, 0, d.Width, 0));
         const Plane& m = *t.form->CurrentDoc.MaskBmp;
         EXPECT_EQ(m.Row(4)[6], 99);
         EXPECT_EQ(m.Row(0)[0], 0);
       }},
      {102, true, true, dlgGrayScale, -1, [](Fix& t) { t.form->PanelState.ApplyAllowed = true; }},
      // From the system clipboard into a page of its own, asked first.
      {121, false, false, -1, msgPasteAsNew,
       [](Fix& t) {
         // The 6x4 picture has red 200 and blue 50. The new page must hold it in byte 2 and byte
         // 0, and clipboard mode must stay off.
         QImage picture(6, 4, QImage::Format_RGB32);
         picture.fill(QColor(200, 100, 50));
         QGuiApplication::clipboard()->setImage(picture);
         t.form->ControlSpec.ClipboardMode = false;
       },
       [](Fix& t) {
         ASSERT_TRUE(t.form->HasImage());
         EXPECT_EQ(t.form->CurDoc->Width, 6);
         EXPECT_EQ(t.form->CurDoc->Height, 4);
         EXPECT_EQ(t.ImagePixel(5, 3, 2), 200);
         EXPECT_EQ(t.ImagePixel(5, 3, 0), 50);
         EXPECT_FALSE(t.form->ControlSpec.ClipboardMode);
       }},
      // The paste dialogs open over the current picture while the clipboard
      // holds one.
      {122, true, true, -1, -1, [](Fix& t) { t.PictureOnClipboardAndCloseModals(); },
       [](Fix& t) { EXPECT_EQ(t.modals, std::vector<std::string>{"TPasteResized"}); }},
      {123, true, true, -1, -1, [](Fix& t) { t.PictureOnClipboardAndCloseModals(); },
       [](Fix& t) { EXPECT_EQ(t.modals, std::vector<std::string>{"TPastePositioned"}); }},
      {201, false, false, dlgGradient},
      {202, false, false, -1, msgNoDirectory,
       [](Fix& t) {
         // The same missing-folder road as tag 29, for the texture picker.
         t.form->DirectorySpec.Textures = t.Path("none");
         t.CloseModals();
       },
       [](Fix& t) { EXPECT_EQ(t.modals, std::vector<std::string>{"TTextureForm"}); }},
      {203, false, false, -1, -1, nullptr, [](Fix& t) { EXPECT_FALSE(t.form->SyncItem->isChecked()); }},
      // Brush shapes give way to the selection kinds and the view's tool.
      {204, true, false, -1, -1, nullptr,
       [](Fix& t) {
         // Tag 204 makes the selection popup current and gives the view a selection tool other
         // than None.
         EXPECT_EQ(t.form->PanelState.CurrentPopup, t.form->PMenu17);
         EXPECT_NE(t.form->CurDoc->View->CurrentSelectionTool(), PageView::SelectionTool::None);
       }},
      {310, false, false, -1, -1, nullptr, [](Fix& t) { EXPECT_FALSE(t.form->ToolPanelRight()); }},
      {311, false, false, -1, -1, nullptr,
       [](Fix& t) {
         // Tag 311 unchecks the page tabs item and hides the tab bar.
         EXPECT_FALSE(t.form->PageTabsItem->isChecked());
         EXPECT_TRUE(t.form->PaintBook->tabBar()->isHidden());
       }},
      {701, true, true, dlgGrayScale},
  };
  return rows;
}

}  // namespace

// The parameter is a row index, not a tag, because tags repeat.
class DispatcherTags : public DispatcherTest, public testing::WithParamInterface<size_t> {};

TEST_P(DispatcherTags, TheTagReachesItsCommand) {
  // The order matters. The dialog recorder comes first, then the page and the arrangement, then
  // the message and file-dialog lists are cleared, then the command runs. requested is not
  // cleared, so an arrangement that asked for a dialog would fail the exact comparison.
  const Row& row = Rows()[GetParam()];
  SCOPED_TRACE(testing::Message() << "tag " << row.tag);
  RecordDialogs();
  if (row.image) NewBlank(40, 30);
  if (row.arrange) row.arrange(*this);
  shown.clear();
  dialogs.clear();
  Run(row.tag);
  // A row with nothing to check fails here instead of passing silently.
  const bool observed = row.dialog >= 0 || row.message >= 0 || row.verify;
  if (row.dialog >= 0) {
    EXPECT_EQ(requested, std::vector<DialogCode>{DialogCode(row.dialog)});
  }
  if (row.message >= 0) {
    EXPECT_EQ(CountShown(MessageCode(row.message)), 1);
  }
  if (row.verify) row.verify(*this);
  EXPECT_TRUE(observed) << "every command needs an observable effect";
}

// Test names join the tag and the row index, e.g. Tag6_6 and Tag6_7 for the two printer rows, so
// repeated tags stay unique.
INSTANTIATE_TEST_SUITE_P(AllTags, DispatcherTags, testing::Range(size_t(0), DispatcherTest::Rows().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return "Tag" + std::to_string(DispatcherTest::Rows()[info.param].tag) + "_" +
                                  std::to_string(info.param);
                         });

class DispatcherNeedsImage : public DispatcherTest, public testing::WithParamInterface<size_t> {
public:
  // Only rows marked needsImage take part in the no-image suite.
  static std::vector<size_t> Indices() {
    std::vector<size_t> out;
    for (size_t i = 0; i < Rows().size(); ++i)
      if (Rows()[i].needsImage) out.push_back(i);
    return out;
  }
};

// Everything but the image is provided: apply permission, a tile and a printer. The missing image
// is then the only reason a command can stop, and it must stop before any message, dialog, page,
// sequence or zoom change.
TEST_P(DispatcherNeedsImage, WithoutAnImageTheCommandDoesNothing) {
  const Row& row = Rows()[GetParam()];
  SCOPED_TRACE(testing::Message() << "tag " << row.tag);
  RecordDialogs();
  // Everything else the commands ask for is there.
  form->PanelState.ApplyAllowed = true;
  form->TileBmp = Plane::Create(8, 8, Plane::Gray8);
  form->PrinterAvailable = [] { return true; };
  Run(row.tag);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(requested.empty());
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(form->HasImage());
  EXPECT_EQ(form->VAStream(), nullptr);
  EXPECT_EQ(form->ViewSpec.Zoom, 100);
}

INSTANTIATE_TEST_SUITE_P(ImageTags, DispatcherNeedsImage, testing::ValuesIn(DispatcherNeedsImage::Indices()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return "Tag" + std::to_string(DispatcherTest::Rows()[info.param].tag) + "_" +
                                  std::to_string(info.param);
                         });

// Every int-tagged menu item and every item of PMenu15 must have at least one row in the table.
TEST_F(DispatcherTest, EveryMenuItemHasARowInTheTable) {
  std::set<int> rowTags;
  for (const Row& r : Rows()) rowTags.insert(r.tag);
  for (QAction* a : MenuItems()) {
    SCOPED_TRACE(a->text().toStdString());
    EXPECT_EQ(rowTags.count(a->data().toInt()), 1u) << "menu tag " << a->data().toInt() << " has no row";
  }
  for (QAction* a : form->PMenu15->actions()) EXPECT_EQ(rowTags.count(a->data().toInt()), 1u);
}

// The Textures menu item uses tag 202, the one in the Textures button's row, and has Shift+F3 as
// its shortcut.
TEST_F(DispatcherTest, TheTexturesItemCarriesTheTexturesButtonsTag) {
  QAction* item = MenuItem(202);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Textures...");
  EXPECT_EQ(item->shortcut(), QKeySequence("Shift+F3"));
}

// ---- Popups -------------------------------------------------------------------

TEST_F(DispatcherTest, EveryRadioItemOfEveryPopupChecksItselfAndShowsInPanelFive) {
  // For each popup, triggering a checkable item must leave it the only checked item and put its
  // caption in panel 5.
  NewBlank(40, 30);
  struct Case {
    const char* name;
    QMenu* menu;
  };
  const Case cases[] = {{"PMenu11", form->PMenu11}, {"PMenu12", form->PMenu12}, {"PMenu13", form->PMenu13},
                        {"PMenu14", form->PMenu14}, {"PMenu16", form->PMenu16}, {"PMenu17", form->PMenu17}};
  for (const Case& c : cases) {
    // Backwards, so that each click moves the check away from the first item.
    const QList<QAction*> items = c.menu->actions();
    ASSERT_FALSE(items.isEmpty()) << c.name;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
      QAction* a = items[i];
      if (!a->isCheckable()) continue;
      SCOPED_TRACE(testing::Message() << c.name << " item " << a->text().toStdString());
      form->SetStatusText(5, "?");
      a->trigger();
      EXPECT_TRUE(a->isChecked());
      int checked = 0;
      for (QAction* b : items) checked += b->isChecked();
      EXPECT_EQ(checked, 1);
      // A menu caption writes a literal ampersand as &&, so the status panel must show the single
      // & the menu displays.
      EXPECT_EQ(form->StatusText(5), a->text().replace("&&", "&"));
    }
  }
}

// Captions are compared exactly, trailing spaces and doubled ampersands included, with the tag
// each item carries and the item checked at start.
TEST_F(DispatcherTest, PopupItemsCarryTheirCaptionsTagsAndStartingChecks) {
  struct Case {
    QMenu* menu;
    std::vector<std::pair<QString, int>> items;  // caption, tag; separators skipped
    QString checked;
  };
  const Case cases[] = {
      {form->PMenu11, {{"Free Hand ", 0}, {"Automatic brushing", 1}, {"Jitter Hand", 2}}, "Free Hand "},
      {form->PMenu13, {{"Waves vertical", 0}, {"Waves horizontal", 1}}, "Waves vertical"},
      {form->PMenu14, {{"Free Hand", 0}, {"Jitter Hand", 1}, {"Line", 2}}, "Free Hand"},
      {form->PMenu16,
       {{"Free points", 0}, {"X component fixed", 1}, {"Y component fixed", 2}, {"X stretching", 3},
        {"Y stretching", 4}, {"Diagonal stretch", 5}, {"Move", 6}, {"Resize", 7}},
       "Free points"},
      {form->PMenu17,
       {{"Freehand  && polygon", 1}, {"Rectangle", 2}, {"Ellipse && circle", 3}, {"Magic wand", 4},
        {"Magic wand settings...", 5}, {"Invert selection", 6}},
       "Rectangle"},
      {form->WarpFields_pop,
       {{"Add control line / break polyline", 0}, {"Move source control points", 2},
        {"Move destination control points", 3}},
       "Add control line / break polyline"},
      {form->WarpMesh_pop,
       {{"Move source && destination control points ", 0}, {"Move source control points", 1},
        {"Move destination control points", 2}},
       "Move source && destination control points "},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<QString, int>> got;
    QString checked;
    for (QAction* a : c.menu->actions()) {
      if (a->isSeparator()) continue;
      got.emplace_back(a->text(), a->data().toInt());
      // The last checked caption is kept. With exactly one item checked, it is the starting check.
      if (a->isChecked()) checked = a->text();
    }
    SCOPED_TRACE(c.checked.toStdString());
    EXPECT_EQ(got, c.items);
    EXPECT_EQ(checked, c.checked);
  }
  EXPECT_EQ(form->P11Hand->text(), "Free Hand ");
  EXPECT_EQ(form->P11Abrush->text(), "Automatic brushing");
  EXPECT_EQ(form->P11HandDisc->text(), "Jitter Hand");
  EXPECT_EQ(form->P13Vertical->text(), "Waves vertical");
  EXPECT_EQ(form->P14HandDisc->text(), "Jitter Hand");
  EXPECT_EQ(form->P14Line->text(), "Line");
}

TEST_F(DispatcherTest, CheckedBrushKindIsTheMouseStateOfTheCheckedItem) {
  // The mouse state for each PMenu12 item in order. The first two both give 22, and only item 1
  // counts as Jitter Hand. With no item checked, the kind is 0.
  const int expected[] = {22, 22, 1, 7, 3, 10, 8, 4, 11, 9, 5, 12, 6, 2};
  const QList<QAction*> items = form->PMenu12->actions();
  ASSERT_EQ(items.size(), qsizetype(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(items[i]->text().toStdString());
    items[i]->trigger();
    EXPECT_EQ(form->CheckedBrushKind(), expected[i]);
    EXPECT_EQ(form->JitterHandChecked(), i == 1);
  }
  for (QAction* a : items) a->setChecked(false);
  EXPECT_EQ(form->CheckedBrushKind(), 0);
}

TEST_F(DispatcherTest, CheckedCaptionOfNoPopupIsThreeDots) {
  // With no popup, panel 5 shows three dots. With PMenu14, it shows its checked item.
  form->ShowCheckedItemCaption(nullptr);
  EXPECT_EQ(form->StatusText(5), "...");
  form->ShowCheckedItemCaption(form->PMenu14);
  EXPECT_EQ(form->StatusText(5), "Free Hand");
}

TEST_F(DispatcherTest, QuadCornerModeFollowsTheItemsTag) {
  const QList<QAction*> items = form->PMenu16->actions();
  // PMenu16's items carry tags 0 to 7 in order, so the item at an index sets that corner mode.
  for (int mode : {5, 0, 7}) {
    items[mode]->trigger();
    EXPECT_EQ(form->WarpSpec.QuadCornerMode, mode);
  }
}

TEST_F(DispatcherTest, WarpEditModesDoNotChangeWithoutAWarp) {
  // Without a warp on the page the edit modes cannot change. The field popup falls back to its
  // first item, and the mesh popup keeps the mode in force, with panel 5 following each.
  NewBlank(40, 30);
  // Field modes: the first item is checked again.
  form->WarpFields_pop->actions().last()->trigger();
  EXPECT_EQ(form->WarpSpec.FieldEditMode, 0);
  EXPECT_TRUE(form->WarpFields_pop->actions().first()->isChecked());
  EXPECT_EQ(form->StatusText(5), "Add control line / break polyline");
  // Mesh modes: the check stays on the mode in force.
  form->WarpSpec.MeshEditMode = 1;
  form->WarpMesh_pop->actions().last()->trigger();
  EXPECT_EQ(form->WarpSpec.MeshEditMode, 1);
  EXPECT_EQ(form->StatusText(5), "Move source control points");
}

TEST_F(DispatcherTest, SelectionPopupSetsTheViewsToolAndInvertsTheSelection) {
  RecordDialogs();
  NewBlank(40, 30);
  PageView* view = form->DocTable.CurrentView;
  using Tool = PageView::SelectionTool;
  // Tags 1 to 4 choose a selection tool. Tag 5 only asks for the magic-wand dialog and leaves tag
  // 4 checked. Tag 6 inverts the selection.
  const std::pair<int, Tool> kinds[] = {
      {1, Tool::Polygon}, {2, Tool::Rectangle}, {3, Tool::Ellipse}, {4, Tool::MagicWand}};
  const QList<QAction*> items = form->PMenu17->actions();
  auto byTag = [&](int tag) {
    for (QAction* a : items)
      if (!a->isSeparator() && a->data().toInt() == tag) return a;
    return static_cast<QAction*>(nullptr);
  };
  for (auto [tag, tool] : kinds) {
    SCOPED_TRACE(tag);
    byTag(tag)->trigger();
    EXPECT_EQ(view->CurrentSelectionTool(), tool);
  }
  byTag(5)->trigger();
  EXPECT_EQ(requested, std::vector<DialogCode>{dlgMagicWand});
  EXPECT_TRUE(byTag(4)->isChecked()) << "the settings item is no selection kind";
  // Invert: nothing without a selection, the complement with one.
  byTag(6)->trigger();
  EXPECT_FALSE(view->HasSelection());
  // The rectangle (0,0) to (9,29) is inclusive, so on the 40x30 page its complement spans columns
  // 10 to 39 over all rows.
  view->SetSelectionRect(QPoint(0, 0), QPoint(9, 29));
  byTag(6)->trigger();
  ASSERT_TRUE(view->HasSelection());
  EXPECT_EQ(view->CurrentSelection().Bounds(), QRect(QPoint(10, 0), QPoint(39, 29)));
}

TEST_F(DispatcherTest, ChooseTextFontKeepsTheFontOnlyWhenAccepted) {
  const QFont before = form->FontDialogFont;
  // The chooser edits the font it is handed, yet a false answer must leave FontDialogFont
  // unchanged. The font is kept only when the chooser returns true, and ChooseTextFont returns
  // that answer.
  form->FontChooser = [](QFont& f) {
    f.setPointSize(31);
    return false;
  };
  EXPECT_FALSE(form->ChooseTextFont());
  EXPECT_EQ(form->FontDialogFont, before);
  form->FontChooser = [](QFont& f) {
    f.setPointSize(31);
    return true;
  };
  EXPECT_TRUE(form->ChooseTextFont());
  EXPECT_EQ(form->FontDialogFont.pointSize(), 31);
}
