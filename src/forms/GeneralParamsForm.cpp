// The preferences dialog. The folder buttons write their folder at once; OK
// writes the rest and rescans the user files.
#include "forms/GeneralParamsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/SDIMain.h"

namespace {

// BMP_Version is stored as a row of kBmpVersions and PCX_Version as a row of kPcxVersions plus
// one, while the GIF version is stored by its text.
constexpr const char* kGifVersions[] = {"GIF89a", "GIF87a"};
constexpr const char* kBmpVersions[] = {"Win OLD", "Win NEW", "OS/2 v.1.x", "OS/2 v.2.x"};
constexpr const char* kPcxVersions[] = {"Ver 1.", "Ver 2.", "Ver 3.", "Ver 4.", "Ver 5."};

// Taking the array by reference lets N be deduced, so each list adds all of its items in order
// without a separate count.
template <size_t N>
QComboBox* Combo(QWidget* parent, const char* const (&items)[N]) {
  auto* c = new QComboBox(parent);
  for (const char* item : items) c->addItem(item);
  return c;
}

QSpinBox* Spin(QWidget* parent, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  return s;
}

}  // namespace

// The values set here are placeholders only. showEvent calls FormActivate on every show, which
// refills every control from the main window.
TGeneralParams::TGeneralParams(TBrevantForm* form) : QDialog(form), form_(form) {
  setWindowTitle("General Program Parameters...");
  auto* layout = new QVBoxLayout(this);
  GenBook = new QTabWidget(this);
  layout->addWidget(GenBook);

  // "Directories"
  auto* dirs = new QWidget(GenBook);
  auto* grid = new QGridLayout(dirs);
  const char* labels[] = {"User defined filters directory:", "HTML tutorial directory:", "Background canvas tiles:",
                          "Textures directory:"};
  // Arrays of pointers to the member pointers let one loop create each edit and button and store
  // it in its named field.
  QLineEdit** edits[] = {&DirectoryEdit1, &DirectoryEdit2, &DirectoryEdit3, &DirectoryEdit4};
  QPushButton** buttons[] = {&SelDir1_btn, &SelDir2_btn, &SelDir3_btn, &SelDir4_btn};
  for (int tag = 0; tag < 4; ++tag) {
    // Each folder uses two grid rows: the label at row 2·tag spans both columns, and the edit and
    // button sit on row 2·tag+1. Tag 2, for example, uses rows 4 and 5.
    grid->addWidget(new QLabel(labels[tag], dirs), tag * 2, 0, 1, 2);
    *edits[tag] = new QLineEdit(dirs);
    *buttons[tag] = new QPushButton("...", dirs);
    (*buttons[tag])->setFixedWidth(30);
    TBrevantForm::SetWidgetTag(*buttons[tag], tag);
    grid->addWidget(*edits[tag], tag * 2 + 1, 0);
    grid->addWidget(*buttons[tag], tag * 2 + 1, 1);
    // tag is captured by value, so each button calls SelDir_btnClick with its own row's number.
    connect(*buttons[tag], &QPushButton::clicked, this, [this, tag] { SelDir_btnClick(tag); });
  }
  GenBook->addTab(dirs, "Directories");

  // "File Formats"
  auto* formats = new QWidget(GenBook);
  auto* ff = new QFormLayout(formats);
  CheckBox1 = new QCheckBox("SaveAs dialog with preview", formats);
  GIFCombo = Combo(formats, kGifVersions);
  BMPCombo = Combo(formats, kBmpVersions);
  PCXCombo = Combo(formats, kPcxVersions);
  ff->addRow(CheckBox1);
  ff->addRow("GIF format version:", GIFCombo);
  ff->addRow("BMP format version:", BMPCombo);
  ff->addRow("PCX format version:", PCXCombo);
  GenBook->addTab(formats, "File Formats");

  // "Undo Buffers"
  auto* undo = new QWidget(GenBook);
  auto* uf = new QFormLayout(undo);
  UndoNumber = Spin(undo, UndoSpecStru::kMaxBuffMin, UndoSpecStru::kMaxBuffMax);
  UndoNumber->setValue(5);
  UndoStrokes = Spin(undo, UndoSpecStru::kMaxStrokesMin, UndoSpecStru::kMaxStrokesMax);
  UndoStrokes->setValue(10);
  uf->addRow("Number of undo buffers in memory", UndoNumber);
  uf->addRow("Number of strokes and shapes for undo", UndoStrokes);
  UndoBMP = new QRadioButton("Use uncomressed bitmap for saving undo data", undo);
  UndoPNG1 = new QRadioButton("Use low level PNG compression for saving undo data ", undo);
  UndoPNG2 = new QRadioButton("Use medium level PNG compression for saving undo data", undo);
  // Exclusive by hand, so that a BufferType outside 0..2 can tick none.
  auto* group = new QButtonGroup(this);
  group->setExclusive(false);
  for (QRadioButton* r : {UndoBMP, UndoPNG1, UndoPNG2}) {
    r->setAutoExclusive(false);
    group->addButton(r);
    uf->addRow(r);
    // Only a button turning on clears the other two; a button turning off clears nothing. This
    // toggled handler is what keeps at most one of the three ticked.
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      if (!on) return;
      for (QRadioButton* other : {UndoBMP, UndoPNG1, UndoPNG2})
        if (other != r) other->setChecked(false);
    });
  }
  UndoBMP->setChecked(true);
  GenBook->addTab(undo, "Undo Buffers");

  // "Misc."
  auto* misc = new QWidget(GenBook);
  auto* mf = new QFormLayout(misc);
  RUFList_ed = Spin(misc, 1, 10);
  RUFList_ed->setValue(4);
  mf->addRow("Number of file names in recently used file list", RUFList_ed);
  auto* note = new QLabel("NOTE: Changes to RUF list will take effect after Calvorine 24 is restarted!", misc);
  note->setStyleSheet("color: red;");
  note->setWordWrap(true);
  mf->addRow(note);
  GenBook->addTab(misc, "Misc.");

  auto* row = new QHBoxLayout;
  OKBtn = new QPushButton("OK", this);
  CancelBtn = new QPushButton("Cancel", this);
  OKBtn->setDefault(true);
  row->addStretch();
  row->addWidget(OKBtn);
  row->addWidget(CancelBtn);
  layout->addLayout(row);
  connect(OKBtn, &QPushButton::clicked, this, &TGeneralParams::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TGeneralParams::showEvent(QShowEvent* e) {
  FormActivate();
  QDialog::showEvent(e);
}

// The folder is returned by reference into form_->DirectorySpec, so assigning to it changes the
// main window at once. The tag is clamped, so tag 7 reaches Textures.
QString& TGeneralParams::FolderOfTag(int tag) {
  DirectorySpecStru& d = form_->DirectorySpec;
  QString* folders[] = {&d.ImageUser, &d.TutorHtml, &d.Tiles, &d.Textures};
  return *folders[std::clamp(tag, 0, 3)];
}

QLineEdit* TGeneralParams::EditOfTag(int tag) {
  // The order matches FolderOfTag: edit 1 goes with ImageUser, 2 with TutorHtml, 3 with Tiles and
  // 4 with Textures.
  QLineEdit* edits[] = {DirectoryEdit1, DirectoryEdit2, DirectoryEdit3, DirectoryEdit4};
  return edits[std::clamp(tag, 0, 3)];
}

void TGeneralParams::FormActivate() {
  for (int tag = 0; tag < 4; ++tag) EditOfTag(tag)->setText(FolderOfTag(tag));
  const FileFormatsStru& f = form_->file_formats;
  // Any stored text other than "GIF89a" shows GIF87a, and OK then writes "GIF87a".
  GIFCombo->setCurrentIndex(f.GIF_Version == "GIF89a" ? 0 : 1);
  // A version outside the list sets index -1, leaving the combo with nothing chosen. OKBtnClick
  // reads that -1 as a signal to keep the stored value. For PCX, version 5 becomes row 4.
  BMPCombo->setCurrentIndex(f.BMP_Version >= 0 && f.BMP_Version < BMPCombo->count() ? f.BMP_Version : -1);
  PCXCombo->setCurrentIndex(f.PCX_Version >= 1 && f.PCX_Version <= PCXCombo->count() ? f.PCX_Version - 1 : -1);
  UndoNumber->setValue(form_->UndoSpec.MaxBuff);
  UndoStrokes->setValue(form_->UndoSpec.MaxStrokes);
  // A BufferType outside 0..2 leaves all three buttons unticked.
  const int type = form_->UndoSpec.BufferType;
  UndoBMP->setChecked(type == 0);
  UndoPNG1->setChecked(type == 1);
  UndoPNG2->setChecked(type == 2);
  // The spin's 1..10 range bounds the shown value: a RUF_Value of 12 shows 10, and OK writes 10.
  RUFList_ed->setValue(form_->RUF_Value);
  CheckBox1->setChecked(form_->SaveDialogPreview);
}

void TGeneralParams::SelDir_btnClick(int tag) {
  QString& folder = FolderOfTag(tag);
  folder = form_->AskFolder(folder);
  // The edit shows the new folder as well, so a later OK writes the same text back.
  EditOfTag(tag)->setText(folder);
}

void TGeneralParams::OKBtnClick() {
  DirectorySpecStru& d = form_->DirectorySpec;
  d.ImageUser = DirectoryEdit1->text();
  // The user-file lists are rescanned from the typed folder on every OK, even when the folder text
  // is unchanged.
  form_->UserLists = ScanUserFiles(d.ImageUser);
  d.TutorHtml = DirectoryEdit2->text();
  // Typed folders count for tiles and textures as for the first two.
  d.Tiles = DirectoryEdit3->text();
  d.Textures = DirectoryEdit4->text();
  form_->SaveDialogPreview = CheckBox1->isChecked();
  FileFormatsStru& f = form_->file_formats;
  f.GIF_Version = GIFCombo->currentIndex() == 0 ? "GIF89a" : "GIF87a";
  // A combo with nothing chosen (a stored value off its list) keeps the value.
  if (BMPCombo->currentIndex() >= 0) f.BMP_Version = BMPCombo->currentIndex();
  if (PCXCombo->currentIndex() >= 0) f.PCX_Version = PCXCombo->currentIndex() + 1;
  // FileFormatsToParams is called only after all three versions have been stored, so it sees the
  // new values.
  form_->FileFormatsToParams();
  // With no button ticked, the sum is 0, the same as BMP. Since the toggled handlers allow at most
  // one ticked button, the result is always 0, 1 or 2.
  UndoSpecStru& u = form_->UndoSpec;
  form_->SetUndoBuffers(UndoNumber->value());
  // The undo snapshots' PNG level follows the type: 1 for low, 4 for medium.
  u.BufferType = (UndoPNG1->isChecked() ? 1 : 0) + (UndoPNG2->isChecked() ? 2 : 0);
  u.MaxStrokes = UndoStrokes->value();
  // Only the stored count changes here; the note on the Misc. tab says the list takes it after a
  // restart.
  form_->RUF_Value = RUFList_ed->value();
  accept();
}

// When the FolderDialog hook is set, its answer is returned unchanged, an empty one included. The
// standard picker's cancel gives an empty string, and that keeps start.
QString TBrevantForm::AskFolder(const QString& start) {
  if (FolderDialog) return FolderDialog(start);
  const QString chosen = QFileDialog::getExistingDirectory(this, "Select directory", start);
  return chosen.isEmpty() ? start : chosen;
}
