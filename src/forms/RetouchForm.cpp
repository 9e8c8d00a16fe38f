// The retouch action's tool form.
#include "forms/RetouchForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

#include "shell/SDIMain.h"

TMenuRtch::TMenuRtch(TBrevantForm* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setObjectName("MenuRtch");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);

  Rtch_LB1 = new QListWidget(this);
  // The captions are added in kRetouchTools order, so a list row is the index of its tool in
  // RtchSpec.Tool.
  for (const TBrevantForm::RetouchTool& t : TBrevantForm::kRetouchTools) Rtch_LB1->addItem(t.Caption);
  Rtch_LB1->setSelectionMode(QAbstractItemView::SingleSelection);
  v->addWidget(Rtch_LB1, 1);

  auto* pick = new QGroupBox(this);
  auto* pv = new QVBoxLayout(pick);
  pv->setContentsMargins(4, 2, 4, 2);
  Rtch_btn1 = new QRadioButton("Start color", pick);
  Rtch_btn2 = new QRadioButton("Move color", pick);
  Rtch_chk2 = new QCheckBox("Pick jitterd", pick);
  pv->addWidget(Rtch_btn1);
  pv->addWidget(Rtch_btn2);
  pv->addWidget(Rtch_chk2);
  v->addWidget(pick);

  Rtch_chk1 = new QCheckBox("Abrush watch", this);
  Rtch_chk3 = new QCheckBox("Wrap FH", this);
  Rtch_chk4 = new QCheckBox("Update on demand", this);
  for (QCheckBox* c : {Rtch_chk1, Rtch_chk3, Rtch_chk4}) v->addWidget(c);

  auto* buttons = new QGridLayout;
  RtchUpdt_btn = new QPushButton("Update", this);
  RtchClear = new QPushButton("Clear", this);
  RtchRestore = new QPushButton("Restore", this);
  buttons->addWidget(RtchUpdt_btn, 0, 0);
  buttons->addWidget(RtchRestore, 0, 1);
  buttons->addWidget(RtchClear, 1, 0, 1, 2);
  v->addLayout(buttons);
  // Each button carries its tag as a widget property. The click handler reads the tag back from
  // the button, so a button and its action always stay paired.
  const std::pair<QPushButton*, int> tagged[] = {{RtchClear, tagClear}, {RtchUpdt_btn, tagUpdate},
                                                 {RtchRestore, tagRestore}};
  for (const auto& entry : tagged) {
    QPushButton* button = entry.first;
    TBrevantForm::SetWidgetTag(button, entry.second);
    connect(button, &QPushButton::clicked, this, [this, button] { RtchButtonClick(TBrevantForm::WidgetTag(button)); });
  }

  connect(Rtch_LB1, &QListWidget::itemSelectionChanged, this, [this] { Common_LBClick(Rtch_LB1); });
  // All six toggles run the same handler, which rewrites every field from the controls.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{Rtch_btn1, Rtch_btn2, Rtch_chk1, Rtch_chk2,
                                                                    Rtch_chk3, Rtch_chk4})
    connect(b, &QAbstractButton::toggled, this, [this] { RtchClick(); });

  FormCreate();
}

void TMenuRtch::FormCreate() {
  // Each handler writes the whole of its share of the group: a control set
  // before its partners would overwrite their values with their blank state.
  creating_ = true;
  const RtchSpecStru& spec = owner_->RtchSpec;
  Rtch_LB1->setCurrentRow(spec.Tool);
  (spec.MoveColor ? Rtch_btn2 : Rtch_btn1)->setChecked(true);
  Rtch_chk1->setChecked(spec.AbrushWatch);
  Rtch_chk2->setChecked(spec.PickJittered);
  Rtch_chk3->setChecked(spec.WrapFH);
  Rtch_chk4->setChecked(spec.UpdateOnDemand);
  // The handlers return early while creating_ is set, so the enabling has to be set here once for
  // the loaded values.
  UpdateEnabling();
  creating_ = false;
}

void TMenuRtch::UpdateEnabling() {
  // "Pick jitterd" applies only to "Move color". "Update" and "Restore" apply only with "Update on
  // demand".
  Rtch_chk2->setEnabled(Rtch_btn2->isChecked());
  RtchUpdt_btn->setEnabled(Rtch_chk4->isChecked());
  RtchRestore->setEnabled(Rtch_chk4->isChecked());
}

void TMenuRtch::Common_LBClick(QListWidget* list) {
  if (creating_) return;
  const int index = TBrevantForm::SelectedListIndex(list, true);
  // A negative index, which means no selection, leaves the stored tool unchanged.
  if (index >= 0) owner_->RtchSpec.Tool = index;
}

void TMenuRtch::RtchClick() {
  if (creating_) return;
  UpdateEnabling();
  // A disabled "Pick jitterd" keeps its tick, so its field keeps its value.
  RtchSpecStru& spec = owner_->RtchSpec;
  spec.MoveColor = Rtch_btn2->isChecked();
  spec.PickJittered = Rtch_chk2->isChecked();
  spec.AbrushWatch = Rtch_chk1->isChecked();
  spec.WrapFH = Rtch_chk3->isChecked();
  spec.UpdateOnDemand = Rtch_chk4->isChecked();
}

void TMenuRtch::RtchButtonClick(int tag) {
  TBrevantForm& f = *owner_;
  // Without an image, none of the buttons does anything.
  if (!f.HasImage()) return;
  switch (tag) {
    case tagUpdate:
      // The undo state is saved before the commit, so the committed update can be undone.
      f.SaveUndo();
      f.CommitImage();
      break;
    case tagClear: f.FillBitmap(f.BPick.Color); break;
    case tagRestore: f.RestoreImage(); break;
    // An unknown tag returns without refreshing the view.
    default: return;
  }
  f.RefreshView();
}
