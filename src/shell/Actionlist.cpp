// The action list and the tool panel: choosing an action makes it current
// and puts its tool form in the panel.
#include <QAction>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>

#include "forms/AdjustForm.h"
#include "forms/CellsForm.h"
#include "forms/ColorsForm.h"
#include "forms/ControlForm.h"
#include "forms/ConvForm.h"
#include "forms/Filter3x3Form.h"
#include "forms/DrawForm.h"
#include "forms/HistoForm.h"
#include "forms/IplFilterForm.h"
#include "forms/RetouchForm.h"
#include "forms/NoiseForm.h"
#include "forms/OrnaForm.h"
#include "forms/ShiftForm.h"
#include "forms/TwistForm.h"
#include "forms/VectForm.h"
#include "forms/WarpForm.h"
#include "platform/view/PageView.h"
#include "shell/SDIMain.h"

namespace {

// How a tool uses the page view's popup and mouse.
enum class ToolPopup {
  BrushOrSelection,  // the brush shapes, or the selection kinds with selections on
  WhileMarking,      // as above, only while the masquerade marks its mask
  NoneNoSelection,   // no popup, the selection removed
  Retouch,           // the retouch kinds
  Strokes,           // ornament and cell strokes
  VectorLayer,       // nothing: the view's vector layer has the mouse
};

using ToolFormMaker = QWidget* (*)(TBrevantForm*, QWidget*);

template <class Form>
QWidget* MakeForm(TBrevantForm* owner, QWidget* parent) {
  return new Form(owner, parent);
}

struct ActionEntry {
  const char* Item;
  ActionMode Mode;
  const char* Status;
  bool ApplyAllowed;  // the apply buttons and region applies serve it
  bool Diadic;        // the "Diadic" items of the Images menu are enabled
  ToolPopup Popup;
  ToolFormMaker Form;  // null: the form is not built yet
};

// Index = the item index of the action list.
constexpr ActionEntry kActions[] = {
    {"1.   Draw", amDraw, "Drawing ...", true, true, ToolPopup::BrushOrSelection, MakeForm<TMenuDraw>},
    {"2.   Adjust colors", amAdjust, "Adjust RGB colors ...", true, false, ToolPopup::BrushOrSelection, MakeForm<TMenuAdjust>},
    {"3.   Color manipulation", amColors, "Color manipulation ...", true, false, ToolPopup::BrushOrSelection,
     MakeForm<TMenuColors>},
    {"4.   Masquerade", amControl, "Image Control actions ...", false, false, ToolPopup::WhileMarking,
     MakeForm<TMenuControl>},
    {"5.   Warp image", amWarp, "Image warping ...", false, false, ToolPopup::NoneNoSelection, MakeForm<TMenuWarp>},
    {"6.   Pixels shifting", amShift, "Shift combining ...", true, true, ToolPopup::BrushOrSelection,
     MakeForm<TMenuShift>},
    {"7.   Simple 3x3 filters", amFilterA, "Apply 3x3 filters ...", true, false, ToolPopup::BrushOrSelection,
     MakeForm<TMenuFilterA>},
    {"8.   Retouch", amRetouch, "Retouch tools ...", false, false, ToolPopup::Retouch, MakeForm<TMenuRtch>},
    {"9.   Fast IPL filters", amFilterB, "IPL Filters ...", true, false, ToolPopup::BrushOrSelection,
     MakeForm<TMenuFilterB>},
    {"10. Convolution 7x7", amConv, "Convolve 7x7 ...", true, false, ToolPopup::BrushOrSelection, 
     MakeForm<TMenuConv>},
    {"11. Color twisting", amTwist, "Color Twist ...", true, false, ToolPopup::BrushOrSelection,
     MakeForm<TMenuTwist>},
    {"12. Histogram", amHisto, "Histogram & stretching...", true, false, ToolPopup::BrushOrSelection,
     MakeForm<TMenuHisto>},
    {"13. Noise", amNoise, "Noise ...", true, false, ToolPopup::BrushOrSelection, MakeForm<TMenuNoise>},
    {"14. Ornaments", amOrna, "Ornaments ...", false, false, ToolPopup::Strokes, MakeForm<TMenuOrna>},
    {"15. Cell painting", amAPaint, "Cell painting ...", false, false, ToolPopup::Strokes,
     MakeForm<TMenuAPaint>},
    {"16. Vectorial objects", amVect, "Vectorial objects ...", false, false, ToolPopup::VectorLayer, MakeForm<TMenuVect>},
};
constexpr int kActionCount = int(sizeof kActions / sizeof kActions[0]);

// The menu item carrying a command tag; null when the menu has none.
QAction* ItemByTag(const QMenu* menu, int tag) {
  if (!menu) return nullptr;
  for (QAction* a : menu->actions())
    if (a->data().isValid() && a->data().toInt() == tag) return a;
  return nullptr;
}

constexpr int kDiadicTags[] = {53, 54, 55};    // "Diadic on images", "... through contour", "... through mask"

}  // namespace

int TBrevantForm::WidgetTag(const QObject* widget) { return widget ? widget->property("Tag").toInt() : 0; }

void TBrevantForm::SetWidgetTag(QObject* widget, int tag) {
  if (widget) widget->setProperty("Tag", tag);
}

int TBrevantForm::SelectedListIndex(QListWidget* list, bool storeInTag) {
  if (!list || list->count() == 0) return -1;
  int index = -1;
  for (int i = 0; i < list->count() && index < 0; ++i)
    if (list->item(i)->isSelected()) index = i;
  if (index < 0) {
    index = list->count() - 1;
    // The handler that asked is already running: selecting must not call it again.
    const QSignalBlocker quiet(list);
    list->setCurrentRow(index);
    list->item(index)->setSelected(true);
  }
  if (storeInTag) SetWidgetTag(list, index);
  return index;
}

void TBrevantForm::BuildActionList() {
  for (const ActionEntry& e : kActions) Actions_LB1->addItem(e.Item);
  Actions_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  SetWidgetTag(Actions_LB1, 0);
  SetWidgetTag(ActionBook, -1);
  // A click, or Enter on the keyboard; scrolling the list chooses nothing.
  connect(Actions_LB1, &QListWidget::itemClicked, this, [this] { Common_LBClick(Actions_LB1); });
  connect(Actions_LB1, &QListWidget::itemActivated, this, [this] { Common_LBClick(Actions_LB1); });
  connect(ActionBook, &QStackedWidget::currentChanged, this, &TBrevantForm::ActionBookPageChanged);
  connect(action_btn, &QPushButton::clicked, this, &TBrevantForm::action_btnClick);
}

void TBrevantForm::ShowFirstToolForm() {
  Actions_LB1->setCurrentRow(0);
  SetWidgetTag(Actions_LB1, 0);
  SetWidgetTag(ActionBook, -1);
  action_btn->setText(Actions_LB1->item(0)->text());
  if (ActionBook->currentIndex() == 1)
    ActionBookPageChanged(1);  // already on the tool page: the page change would not be announced
  else
    ActionBook->setCurrentIndex(1);
}

void TBrevantForm::Common_LBClick(QListWidget* list) {
  const int index = SelectedListIndex(list, true);
  if (index < 0 || list != Actions_LB1) return;
  action_btn->setChecked(false);
  ActionBook->setCurrentIndex(1);
  action_btn->setText(Actions_LB1->item(WidgetTag(Actions_LB1))->text());
}

void TBrevantForm::ActionBookPageChanged(int page) {
  if (page == 0) return;
  const int index = WidgetTag(Actions_LB1);
  if (index == WidgetTag(ActionBook)) return;
  SetWidgetTag(ActionBook, index);
  SelectToolPanel(index);
}

void TBrevantForm::BringBackTool(int listIndex) {
  if (listIndex < 0 || listIndex >= Actions_LB1->count()) return;
  Actions_LB1->setCurrentRow(listIndex);
  Common_LBClick(Actions_LB1);
  // Already on the tool page, the click's page change is not announced.
  ActionBookPageChanged(ActionBook->currentIndex());
}

void TBrevantForm::action_btnClick() {
  // The views' mouse handlers stay the main window's: no tool form replaces
  // them yet.
  ActionBook->setCurrentIndex((ActionBook->currentIndex() + 1) % ActionBook->count());
}

void TBrevantForm::RefreshHistogramChartIfShown() {
  if (WidgetTag(ActionBook) == kHistogramToolIndex) RefreshHistogramChart();
}

void TBrevantForm::ClearObjectStyles() {
  if (ObjectLayer* layer = WarpLayer()) layer->ClearObjectStyles();
  // The mouse goes back to the tools: only the vector panel puts or
  // selects objects, and it arms the view again as it is made.
  if (PageView* view = DocTable.CurrentView) view->SetObjectTool(PageView::ObjectTool::None);
}

QWidget* TBrevantForm::MakeToolForm(int listIndex, QWidget* parent) {
  if (listIndex < 0 || listIndex >= kActionCount || !kActions[listIndex].Form) return nullptr;
  return kActions[listIndex].Form(this, parent);
}

void TBrevantForm::SelectToolPanel(int listIndex) {
  if (QWidget* old = PanelState.ToolForm) {
    PanelState.ToolForm = nullptr;
    old->close();
    old->setParent(nullptr);
    delete old;
  }
  if (HasImage()) {
    ClearObjectStyles();
    if (HasImage()) CancelPreview();
  }
  PanelState.ApplyAllowed = true;
  for (int tag : kDiadicTags)
    if (QAction* a = ItemByTag(ImagesMenu, tag)) a->setEnabled(false);

  if (listIndex >= 0 && listIndex < kActionCount) {
    const ActionEntry& e = kActions[listIndex];
    EngineSpec.CurrentAction = e.Mode;
    SetStatusText(0, e.Status);
    PanelState.ApplyAllowed = e.ApplyAllowed;
    if (e.Diadic)
      for (int tag : kDiadicTags)
        if (QAction* a = ItemByTag(ImagesMenu, tag)) a->setEnabled(true);
    if (e.Mode == amRetouch && P11Hand) P11Hand->setChecked(true);
    // Tool forms read user files from the configured folders as they are
    // made; a folder that cannot be read leaves the panel without a form.
    // This runs inside a slot, where nothing may escape: any failure at all
    // is reported the same way and the switch goes on.
    try {
      QWidget* tool = ToolFormFactory ? ToolFormFactory(listIndex, APageAction) : MakeToolForm(listIndex, APageAction);
      if (tool) {
        PanelState.ToolForm = tool;
        APageAction->layout()->addWidget(tool);
        tool->show();
      }
    } catch (...) {
      ShowMessageBox(msgNoDirectory);
    }
  }

  if (HasImage()) {
    if (CurDoc) CurDoc->ToolIndex = WidgetTag(ActionBook);
    SetToolPopup(listIndex);
  }
  PanelState.ToolIndex = WidgetTag(ActionBook);
}

void TBrevantForm::SetToolPopup(int listIndex) {
  PanelState.CurrentPopup = nullptr;
  PageView* view = DocTable.CurrentView;
  auto noSelection = [view] {
    if (view) view->SelectNone();
  };
  auto brushOrSelection = [&] {
    if (MarqueeItem && MarqueeItem->isChecked()) {
      PanelState.CurrentPopup = PMenu17;
    } else {
      noSelection();
      PanelState.CurrentPopup = PMenu12;
    }
  };
  const ToolPopup kind = listIndex >= 0 && listIndex < kActionCount ? kActions[listIndex].Popup : ToolPopup::VectorLayer;
  switch (kind) {
    case ToolPopup::BrushOrSelection: brushOrSelection(); break;
    case ToolPopup::WhileMarking:
      if (ControlSpec.MarkMode) brushOrSelection();
      break;
    case ToolPopup::NoneNoSelection: noSelection(); break;
    case ToolPopup::Retouch:
      noSelection();
      PanelState.CurrentPopup = PMenu11;
      break;
    case ToolPopup::Strokes:
      noSelection();
      PanelState.CurrentPopup = PMenu14;
      break;
    case ToolPopup::VectorLayer: break;
  }
  // Whatever the kind, the view's selection tools are armed only with the
  // selection popup: a tool left armed would take the mouse beside the
  // action, and Ctrl-drag panning would add to the selection.
  UpdateViewSelectionMode();
  if (!PanelState.CurrentPopup) {
    SetStatusText(5, "...");
  } else {
    for (const QAction* a : PanelState.CurrentPopup->actions())
      if (a->isCheckable() && a->isChecked()) {
        SetStatusText(5, QString(a->text()).replace("&&", "&"));
        break;
      }
  }
}
