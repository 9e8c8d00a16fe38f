// Menu items and tool buttons carry a tag; the tag selects the command.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include "painting/BrushForm1.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"

void TBrevantForm::SettingsClick(int tag) {
  switch (tag) {
    case 1: NewCommand(); break;
    case 2: OpenCommand(); break;
    case 3: if (HasImage()) SaveCommand(false); break;
    case 4: if (HasImage()) SaveCommand(true); break;
    case 5: RevertCommand(); break;
    case 8: CloseCommand(); break;
    case 9: AcquireCommand(); break;
    case 10: SelectSourceCommand(); break;
    case 11: Undo(); break;
    case 21: BrushForm->exec(); break;
    case 22: ShowDialog(dlgRestrict); break;
    case 23: ShowDialog(dlgChannel); break;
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
    case 91: if (HasImage() && !VAStream()) CreateVASequence(); break;
    case 92: CloseVASequenceCommand(); break;
    case 51: if (PaintBook->count() > 1) PaintBook->setCurrentIndex((PaintBook->currentIndex() + 1) % PaintBook->count()); break;
    case 52:
      if (PaintBook->count() > 1)
        PaintBook->setCurrentIndex((PaintBook->currentIndex() + PaintBook->count() - 1) % PaintBook->count());
      break;
    case 310: SetToolPanelRight(!ToolPanelRight()); break;
    case 35: ImgCtrlZoomInClick(); break;
    case 36: ImgCtrlZoomOutClick(); break;
    case 37: ImgCtrlResetClick(); break;
    case 39: ImgCtrlRePanClick(); break;
    case 203: SyncItem->setChecked(!SyncItem->isChecked()); break;
    case 311:
      PageTabsItem->setChecked(!PageTabsItem->isChecked());
      PaintBook->tabBar()->setVisible(PageTabsItem->isChecked());
      break;
    default: break;  // commands whose tools are not built yet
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
