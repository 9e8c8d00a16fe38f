// Menu items and tool buttons carry a tag; the tag selects the command. The
// popup menus of the page view have their own handlers here too.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFontDialog>
#include <QImage>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <cstring>
#include <utility>
#include <vector>

#include "forms/BrushForm.h"
#include "forms/PickerForm.h"
#include "image/Clipboard.h"
#include "image/Paste.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"

namespace {

// One popup item: its caption, its tag (the item's data) and whether it
// starts checked. A null caption is a separator. Items with a slot are kept
// in that member, for the tools that read them by name.
struct PopupItem {
  const char* caption;
  int tag;
  bool checked;
  QAction* TBrevantForm::*slot;
};
struct Popup {
  QMenu* TBrevantForm::*menu;
  void (TBrevantForm::*click)(QAction*);
  const PopupItem* first;
  const PopupItem* last;
  bool radio;  // the checkable items form one exclusive group
};

// The retouch kinds; "Free Hand " keeps its trailing blank.
constexpr PopupItem kRetouchKinds[] = {
    {"Free Hand ", 0, true, &TBrevantForm::P11Hand},
    {"Automatic brushing", 1, false, &TBrevantForm::P11Abrush},
    {"Jitter Hand", 2, false, &TBrevantForm::P11HandDisc},
};
constexpr PopupItem kWaveDirections[] = {
    {"Waves vertical", 0, true, &TBrevantForm::P13Vertical},
    {"Waves horizontal", 1, false, nullptr},
};
// The strokes of ornaments and cell painting.
constexpr PopupItem kOrnamentStrokes[] = {
    {"Free Hand", 0, true, &TBrevantForm::P14Hand},
    {"Jitter Hand", 1, false, &TBrevantForm::P14HandDisc},
    {"Line", 2, false, &TBrevantForm::P14Line},
};
// The quadrangle warp's corner modes; the tag is the mode.
constexpr PopupItem kQuadCornerModes[] = {
    {"Free points", 0, true, nullptr},       {"X component fixed", 1, false, nullptr},
    {"Y component fixed", 2, false, nullptr}, {"X stretching", 3, false, nullptr},
    {"Y stretching", 4, false, nullptr},      {"Diagonal stretch", 5, false, nullptr},
    {"Move", 6, false, nullptr},              {"Resize", 7, false, nullptr},
};
// Selection kinds 1..4 are radio items; 5 and 6 are plain commands.
constexpr PopupItem kSelectionKinds[] = {
    {"Freehand  && polygon", 1, false, nullptr},
    {"Rectangle", 2, true, nullptr},
    {"Ellipse && circle", 3, false, nullptr},
    {"Magic wand", 4, false, nullptr},
    {nullptr, -1, false, nullptr},
    {"Magic wand settings...", 5, false, nullptr},
    {"Invert selection", 6, false, nullptr},
};
constexpr PopupItem kFieldEditModes[] = {
    {"Add control line / break polyline", 0, true, nullptr},
    {nullptr, -1, false, nullptr},
    {"Move source control points", 2, false, nullptr},
    {"Move destination control points", 3, false, nullptr},
};
constexpr PopupItem kMeshEditModes[] = {
    {"Move source && destination control points ", 0, true, nullptr},
    {nullptr, -1, false, nullptr},
    {"Move source control points", 1, false, nullptr},
    {"Move destination control points", 2, false, nullptr},
};

template <size_t N>
constexpr Popup MakePopup(QMenu* TBrevantForm::*menu, void (TBrevantForm::*click)(QAction*),
                          const PopupItem (&items)[N]) {
  return {menu, click, items, items + N, true};
}

const Popup kPopups[] = {
    MakePopup(&TBrevantForm::PMenu11, &TBrevantForm::P11Click, kRetouchKinds),
    MakePopup(&TBrevantForm::PMenu13, &TBrevantForm::P13Click, kWaveDirections),
    MakePopup(&TBrevantForm::PMenu14, &TBrevantForm::P14Click, kOrnamentStrokes),
    MakePopup(&TBrevantForm::PMenu16, &TBrevantForm::PMenu16Click, kQuadCornerModes),
    MakePopup(&TBrevantForm::PMenu17, &TBrevantForm::PMenu17Click, kSelectionKinds),
    MakePopup(&TBrevantForm::WarpFields_pop, &TBrevantForm::WarpFields_popClick, kFieldEditModes),
    MakePopup(&TBrevantForm::WarpMesh_pop, &TBrevantForm::WarpMesh_popClick, kMeshEditModes),
};

// The item of a popup whose tag is `tag`; null when there is none.
QAction* ItemByTag(QMenu* popup, int tag) {
  for (QAction* a : popup->actions())
    if (!a->isSeparator() && a->data().toInt() == tag) return a;
  return nullptr;
}

// The current action applied through a mask that covers the whole image:
// `fill` writes the mask; the mask and the work rectangle come back as they
// were on every way out.
template <class Fill>
void ApplyThroughWholeMask(TBrevantForm& form, int tag, Fill&& fill) {
  DocumentStru& doc = *form.CurDoc;
  Plane& mask = *form.CurrentDoc.MaskBmp;
  struct Keeper {
    DocumentStru& doc;
    Plane& mask;
    std::vector<uint8_t> copy;
    Plane::Area written;
    int32_t y1, y2, x1, x2;
    ~Keeper() {
      std::memcpy(mask.Bits(), copy.data(), copy.size());
      mask.SetWritten(written);
      doc.WorkY1 = y1, doc.WorkY2 = y2, doc.WorkX1 = x1, doc.WorkX2 = x2;
    }
  } keep{doc, mask, std::vector<uint8_t>(mask.Bits(), mask.Bits() + mask.ByteSize()), mask.Written(),
         doc.WorkY1, doc.WorkY2, doc.WorkX1, doc.WorkX2};
  doc.WorkY1 = 0, doc.WorkY2 = doc.Height, doc.WorkX1 = 0, doc.WorkX2 = doc.Width;
  fill(mask);
  mask.MarkAllWritten();
  form.AppContureClick(tag);
}

}  // namespace

void TBrevantForm::SettingsClick(int tag) {
  // A command may write the backup or reach the undo ring in ways of its own.
  FinishUndoSnapshot();
  switch (tag) {
    // ---- File
    case 1: NewCommand(); break;
    case 2: OpenCommand(); break;
    case 3: if (HasImage()) SaveCommand(false); break;
    case 4: if (HasImage()) SaveCommand(true); break;
    case 5: RevertCommand(); break;
    case 6: PrintCommand(); break;
    case 7: ShowDialog(dlgGeneralParams); break;
    case 8: CloseCommand(); break;
    case 9: AcquireCommand(); break;
    case 10: SelectSourceCommand(); break;
    case 91: if (HasImage() && !VAStream()) CreateVASequence(); break;
    case 93: BrowseCommand(); break;
    case 92: CloseVASequenceCommand(); break;

    // ---- Edit
    case 11: Undo(); break;
    // The committed picture: a floating piece not yet committed is not copied.
    case 12: if (HasImage()) ClipboardInUse().SetImage(*CurrentDoc.BackupBmp); break;
    case 13: ClipboardInUse().Clear(); break;
    case 14:
      if (!HasImage()) break;
      SaveUndo();
      FillBitmap(BPick.Color);
      CommitImage();
      CurrentDoc.MaskBmp->Fill(0);
      CurrentDoc.StrokeBmp->Fill(0);
      SetStatusText(3, "Contour: OFF");
      ResetContourState();
      RefreshView();
      break;
    case 121: {
      // Always from the clipboard, whatever the masquerade's own choice.
      const bool saved = std::exchange(ControlSpec.ClipboardMode, true);
      PasteAsNewImage();
      ControlSpec.ClipboardMode = saved;
      break;
    }
    case 122:
    case 123:
      if (HasImage() && ShowPasteDialog(CurrentDoc.BackupBmp, tag == 122, ptImage)) RefreshView();
      break;
    case 15: AppImageClick(); break;
    case 16:
    case 17: AppContureClick(tag); break;
    case 18:
      if (!HasImage()) break;
      iplXorS(CurrentDoc.MaskIpl, CurrentDoc.MaskIpl, 255);
      CurrentDoc.MaskBmp->MarkAllWritten();
      break;
    case 19:
      if (HasImage() && CurrentDoc.ContourBmp) iplXorS(CurrentDoc.ContourIpl, CurrentDoc.ContourIpl, 255);
      break;
    case 101:
      if (PanelState.ApplyAllowed && HasImage() && CurDoc && TileBmp)
        ApplyThroughWholeMask(*this, tag, [](Plane& mask) { mask.Fill(255); });
      break;
    case 102:
      if (!PanelState.ApplyAllowed || !HasImage() || !CurDoc) break;
      GrayScaleSpec.AutoMask = true;
      if (ShowDialog(dlgGrayScale)) ApplyThroughWholeMask(*this, tag, [this](Plane& mask) { AutoMaskFromGrey(mask); });
      break;

    // ---- Image
    case 71: DecreaseColors(); break;
    case 72: ReduceColorBits(); break;
    case 73: MirrorImage(0); break;
    case 74: MirrorImage(1); break;
    case 75: ResizeImage(); break;
    case 76: RotateImage(); break;
    case 77: EnlargeOrCropCanvas(); break;
    case 78: TileImage(); break;
    case 79: InvertImage(); break;
    case 701: GrayScaleImage(); break;

    // ---- Settings
    case 21: BrushForm->exec(); break;
    case 22: ShowDialog(dlgRestrict); break;
    case 23: ShowDialog(dlgChannel); break;
    case 24: ShowDialog(dlgConture); break;
    case 25: ShowDialog(dlgABrush); break;
    case 26: ShowDialog(dlgShadow); break;
    case 29: BackForm->exec(); break;
    case 202: TextureForm->exec(); break;
    case 28:
      if (!ShowMessageBox(msgConfirmDefaults)) break;
      SetBrushDefaults();
      SetDialogDefaults(dlgRestrict, true);
      SetDialogDefaults(dlgChannel, true);
      PageTabsItem->setChecked(true);
      PaintBook->tabBar()->setVisible(true);
      break;
    case 201: ShowDialog(dlgGradient); break;
    case 203: SyncItem->setChecked(!SyncItem->isChecked()); break;

    // ---- View
    case 31:
      ScrollItem->setChecked(!ScrollItem->isChecked());
      if (HasImage() && DocTable.CurrentView) DocTable.CurrentView->SetScrollBarsVisible(ScrollItem->isChecked());
      break;
    case 32:
      HRulerItem->setChecked(!HRulerItem->isChecked());
      if (HasImage() && CurDoc && CurDoc->Page) CurDoc->Page->SetHRulerVisible(HRulerItem->isChecked());
      break;
    case 33:
      VRulerItem->setChecked(!VRulerItem->isChecked());
      if (HasImage() && CurDoc && CurDoc->Page) CurDoc->Page->SetVRulerVisible(VRulerItem->isChecked());
      break;
    case 34:
      ToolbarItem->setChecked(!ToolbarItem->isChecked());
      PanelTool->setVisible(ToolbarItem->isChecked());
      break;
    case 35: ImgCtrlZoomInClick(); break;
    case 36: ImgCtrlZoomOutClick(); break;
    case 37: ImgCtrlResetClick(); break;
    case 38: if (HasImage()) ShowDialog(dlgZoom); break;
    case 39: ImgCtrlRePanClick(); break;
    case 310: SetToolPanelRight(!ToolPanelRight()); break;
    case 311:
      PageTabsItem->setChecked(!PageTabsItem->isChecked());
      PaintBook->tabBar()->setVisible(PageTabsItem->isChecked());
      break;

    // ---- Images
    case 51: if (PaintBook->count() > 1) PaintBook->setCurrentIndex((PaintBook->currentIndex() + 1) % PaintBook->count()); break;
    case 52:
      if (PaintBook->count() > 1)
        PaintBook->setCurrentIndex((PaintBook->currentIndex() + PaintBook->count() - 1) % PaintBook->count());
      break;
    case 53:
    case 54:
    case 55:
      if (ShowDialog(dlgApp2)) ApplyWithSecondImage(tag);
      break;

    // ---- Miscellaneous and help
    case 61: ShowDialog(dlgHData); break;
    case 41: ShowDialog(dlgAbout); break;
    case 42: ShowDialog(dlgTutorial); break;
    case 43: HelpCommand(); break;
    case 204: marqueeClick(); break;

    // The File menu itself (tag 0).
    default: break;
  }
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

int TBrevantForm::CheckedBrushKind() const {
  // The items are radio items, so at most one counts.
  int kind = 0;
  for (const QAction* a : PMenu12->actions())
    if (a->isChecked()) kind += a->data().toInt();
  return kind;
}

bool TBrevantForm::JitterHandChecked() const { return JitterHandItem && JitterHandItem->isChecked(); }

bool TBrevantForm::RetouchJitterChecked() const { return P11HandDisc && P11HandDisc->isChecked(); }

bool TBrevantForm::StrokesJitterChecked() const { return P14HandDisc && P14HandDisc->isChecked(); }

bool TBrevantForm::StrokesLineChecked() const { return P14Line && P14Line->isChecked(); }

// ---- Popups ------------------------------------------------------------------

void TBrevantForm::BuildPopupMenus() {
  for (const Popup& p : kPopups) {
    QMenu* menu = this->*p.menu;
    auto* group = new QActionGroup(menu);
    for (const PopupItem* item = p.first; item != p.last; ++item) {
      if (!item->caption) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(item->caption);
      a->setData(item->tag);
      // Selection kinds 5 and 6 are commands, not states.
      const bool checkable = !(p.menu == &TBrevantForm::PMenu17 && item->tag > 4);
      if (checkable) {
        a->setCheckable(true);
        a->setChecked(item->checked);
        group->addAction(a);
      }
      if (item->slot) this->*item->slot = a;
      const auto click = p.click;
      connect(a, &QAction::triggered, this, [this, a, click] { (this->*click)(a); });
    }
  }
}

void TBrevantForm::ShowCheckedItemCaption(QMenu* popup) {
  if (!popup) {
    SetStatusText(5, "...");
    return;
  }
  QString caption;
  for (const QAction* a : popup->actions())
    if (a->isChecked()) {
      caption = a->text();
      break;
    }
  // A doubled ampersand is a menu's way of writing one.
  SetStatusText(5, caption.replace("&&", "&"));
}

void TBrevantForm::P11Click(QAction* item) {
  // The automatic brush's seed grid shows while "Automatic brushing" is the
  // retouch kind, at the dialog's spacing of the moment.
  HideAutoBrushGrid();
  item->setChecked(true);
  if (item == P11Abrush) ShowAutoBrushGrid(ABrushSpec.Grid);
  ShowCheckedItemCaption(PMenu11);
}

void TBrevantForm::P13Click(QAction* item) {
  item->setChecked(true);
  ShowCheckedItemCaption(PMenu13);
}

void TBrevantForm::P14Click(QAction* item) {
  item->setChecked(true);
  ShowCheckedItemCaption(PMenu14);
}

void TBrevantForm::PMenu16Click(QAction* item) {
  item->setChecked(true);
  WarpSpec.QuadCornerMode = item->data().toInt();
  ShowCheckedItemCaption(PMenu16);
}

void TBrevantForm::PMenu17Click(QAction* item) {
  const int tag = item->data().toInt();
  switch (tag) {
    case 5: ShowDialog(dlgMagicWand); break;
    case 6:
      if (HasImage() && DocTable.CurrentView && DocTable.CurrentView->HasSelection())
        DocTable.CurrentView->InvertSelection();
      break;
    default:
      item->setChecked(true);
      SetSelectionMode();
      break;
  }
  ShowCheckedItemCaption(PMenu17);
}

void TBrevantForm::WarpFields_popClick(QAction* item) {
  if (!HasImage() || !CurDoc || !CurDoc->Warp) {
    // Without a warp the mode cannot change: the first item stays the one.
    WarpFields_pop->actions().value(0)->setChecked(true);
  } else {
    WarpSpec.FieldEditMode = item->data().toInt();
    item->setChecked(true);
    WarpFieldsPopupChosen(WarpSpec.FieldEditMode);
  }
  ShowCheckedItemCaption(WarpFields_pop);
}

void TBrevantForm::WarpMesh_popClick(QAction* item) {
  if (HasImage() && CurDoc && CurDoc->Warp) {
    WarpSpec.MeshEditMode = item->data().toInt();
    item->setChecked(true);
    WarpMeshPopupChosen(WarpSpec.MeshEditMode);
  } else if (QAction* current = ItemByTag(WarpMesh_pop, WarpSpec.MeshEditMode)) {
    // Nothing changes: the check goes back to the mode in force.
    current->setChecked(true);
  }
  ShowCheckedItemCaption(WarpMesh_pop);
}

bool TBrevantForm::ChooseTextFont() {
  QFont font = FontDialogFont;
  bool ok = false;
  if (FontChooser)
    ok = FontChooser(font);
  else
    font = QFontDialog::getFont(&ok, FontDialogFont, this);
  if (ok) FontDialogFont = font;
  return ok;
}
