// Document slots and their pixel planes: pages are added, filled, activated,
// resized and closed here.
#include <QApplication>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <QFileInfo>
#include <QMenu>
#include <QTabWidget>

#include "platform/PixelMemory.h"
#include "platform/view/PageView.h"
#include "platform/view/RulerBox.h"
#include "shell/SDIMain.h"
#include "shell/Startup.h"
#include "warps/WarpObjects.h"

namespace {

DibInfoStru Describe(Plane* p) {
  DibInfoStru d;
  if (!p) return d;
  d.BitCount = uint16_t(p->PlaneKind());
  d.Width = p->Width();
  d.Height = p->Height();
  d.Bits = d.Bits2 = p->Bits();
  d.Is24 = p->PlaneKind() == Plane::Rgb24;
  return d;
}

// The file-name part of a name: after the last '/', '\' or ':'.
QString FileNamePart(const QString& name) {
  const int cut = std::max({name.lastIndexOf('/'), name.lastIndexOf('\\'), name.lastIndexOf(':')});
  return name.mid(cut + 1);
}

// What a file says of its own format replaces the options in force; the
// options of every other format stay.
imagefile::FormatParams WithFileParams(imagefile::FormatParams base, const imagefile::FormatParams& file) {
  using imagefile::Format;
  base.format = file.format;
  base.dpiX = file.dpiX;
  base.dpiY = file.dpiY;
  switch (file.format) {
    case Format::Jpeg:
      base.jpegQuality = file.jpegQuality;
      base.jpegProgressive = file.jpegProgressive;
      break;
    case Format::Png: base.pngInterlaced = file.pngInterlaced; break;
    case Format::Bmp:
      base.bmpRle = file.bmpRle;
      base.bmpOs2 = file.bmpOs2;
      break;
    case Format::Pcx:
      base.pcxVersion = file.pcxVersion;
      base.pcxCompression = file.pcxCompression;
      break;
    case Format::Tga: base.tgaRle = file.tgaRle; break;
    case Format::Tiff: base.tiffCompression = file.tiffCompression; break;
    case Format::Gif:
      base.gifInterlaced = file.gifInterlaced;
      base.gifVersion = file.gifVersion;
      break;
    default: break;
  }
  return base;
}

}  // namespace

void TBrevantForm::InitDocumentSlots() {
  for (auto& d : Documents) {
    d = DocumentStru{};
  }
  CurrentDoc = CurrentDocStru{};
  DocTable = DocTableStru{};
  CurDoc = nullptr;
  PanelState.CurrentPopup = PMenu12;
  PanelState.ApplyAllowed = true;
  PanelState.ToolIndex = 0;
}

int TBrevantForm::FindFreeSlot() const {
  for (int i = 0; i < DocTable.Capacity; ++i)
    if (Documents[i].Free) return i;
  return -1;
}

int TBrevantForm::PageToSlot(int pageIndex) const {
  QWidget* page = PaintBook->widget(pageIndex);
  if (!page) return -1;
  const int slot = page->property("Tag").toInt();
  return slot >= 0 && slot < DocTable.Capacity && !Documents[slot].Free ? slot : -1;
}

int TBrevantForm::DibRowPadding(const DibInfoStru& info) {
  const int rowBytes = info.BitCount == 24 ? info.Width * 3 : info.Width;
  return Plane::RowPadding(rowBytes);
}

bool TBrevantForm::SlotAvailable() {
  if (FindFreeSlot() >= 0) return true;
  // A box, not the status bar: the status panel is too narrow for the
  // sentence, and the next mouse move would replace it.
  ShowError(QString("No more images can be opened: %1 are open.").arg(DocTable.Capacity));
  return false;
}

bool TBrevantForm::AddImagePage(const QString& name) {
  // The current document stays as it is when every slot is taken.
  if (!SlotAvailable()) return false;
  const int slot = FindFreeSlot();
  DocTable.CurrentSlot = slot;

  pageChangeAttached_ = false;
  PaintBook->setEnabled(true);
  DocumentStru& doc = Documents[slot];
  doc = DocumentStru{};
  doc.FilePath = name;
  doc.Free = false;
  // A new document starts with the tool in use, which it then remembers.
  doc.ToolIndex = PanelState.ToolIndex;
  CurDoc = &doc;

  doc.Page = new PageFrame(PaintBook);
  doc.Page->setProperty("Tag", slot);
  doc.View = doc.Page->View();
  doc.HRuler = doc.Page->HRuler();
  doc.VRuler = doc.Page->VRuler();
  doc.Page->SetHRulerVisible(HRulerItem->isChecked());
  doc.Page->SetVRulerVisible(VRulerItem->isChecked());
  doc.View->SetCentered(CenterItem->isChecked());
  doc.View->SetScrollBarsVisible(ScrollItem->isChecked());
  DocTable.CurrentView = doc.View;
  DocTable.CurrentHRuler = doc.HRuler;
  DocTable.CurrentVRuler = doc.VRuler;
  connect(doc.View, &PageView::mouseDown, this, &TBrevantForm::Paint1MouseDown);
  connect(doc.View, &PageView::mouseMove, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers shift, QPoint xy) { Paint1MouseMove(shift, xy); });
  connect(doc.View, &PageView::mouseUp, this, &TBrevantForm::Paint1MouseUp);
  doc.View->SetOverlayPainter([this](QPainter& p, const PageView& v) { PaintOverlay(p, v); });
  UpdateViewSelectionMode();

  const int index = PaintBook->addTab(doc.Page, QString("Slika%1").arg(slot));
  PaintBook->setCurrentIndex(index);
  PaintBook->setTabText(index, FileNamePart(name));
  pageChangeAttached_ = true;

  // The mirror forgets the previous document's planes; nothing is freed.
  CurrentDoc = CurrentDocStru{};
  ++DocTable.OpenCount;
  return true;
}

int TBrevantForm::LoadIntoDocument(const QString& name, int source) {
  if (!CurDoc) return -1;
  DocumentStru& doc = *CurDoc;
  // Everything is read into new planes first: a failure leaves the document
  // (its planes, view, panel and undo ring) exactly as it was, which a reload
  // in place relies on.
  // A document holds two colour planes and two masks: all of them together
  // keep within the memory budget, checked before any is made.
  auto documentFits = [](int w, int h) {
    return imagefile::FitsMemoryBudget(2 * (Plane::BytesFor(w, h, Plane::Rgb24) + Plane::BytesFor(w, h, Plane::Gray8)));
  };
  std::unique_ptr<Plane> image;
  imagefile::FormatParams params = ImageIOParams;
  if (source == 0) {
    if (!documentFits(NewImageSpec.Width, NewImageSpec.Height)) return -2;
    image = Plane::Create(NewImageSpec.Width, NewImageSpec.Height, Plane::Rgb24);
    if (!image) return -2;
  } else if (source == 1) {
    // A metafile is drawn by a process of its own: the window answers
    // meanwhile, and Esc ends the drawing. The command line's file may
    // already be read, or on its way.
    ReportedProgress progress(*this);
    const auto report = [&](int done, int total) { return progress.Report(done, total); };
    std::optional<imagefile::LoadResult> ahead = startup::TakeReadAhead(name, [&] { return report(0, 0); });
    imagefile::LoadResult r = ahead ? std::move(*ahead) : imagefile::LoadImageFile(name.toStdString(), 0, report);
    if (!r.image) {
      switch (r.stop) {
        case imagefile::LoadStop::Cancelled: return -3;
        case imagefile::LoadStop::TimeLimit: return -6;
        case imagefile::LoadStop::MemoryLimit: return -7;
        default: return -1;
      }
    }
    image = std::move(r.image);
    // The file's own options over the ones in force; those then follow the file.
    params = WithFileParams(ImageIOParams, r.params);
  } else if (source == 2) {
    const QString saved = StatusText(0);
    SetStatusText(0, "Acquiring");
    std::string device = ScanSource.toStdString();
    if (device.empty() && !scanDevices_.empty()) device = scanDevices_.front().name;
    ScanResult scan;
    if (ScanAcquire) {
      scan = ScanAcquire(device);
    } else {
      ReportedProgress progress(*this);
      scan = scanner::Acquire(device, ScanOptions{}, [&](int done, int total) { return progress.Report(done, total); });
    }
    SetStatusText(0, saved);
    if (scan.status == ScanStatus::Cancelled) return -3;
    if (scan.status != ScanStatus::Ok) return -4;
    if (!scan.plane) return -5;
    image = std::move(scan.plane);
  } else {
    return -1;
  }
  if (image->PlaneKind() != Plane::Rgb24) return -5;

  const int w = image->Width(), h = image->Height();
  if (!documentFits(w, h)) return -2;
  auto backup = Plane::Create(w, h, Plane::Rgb24);
  auto mask = Plane::Create(w, h, Plane::Gray8);
  auto stroke = Plane::Create(w, h, Plane::Gray8);
  if (!backup || !mask || !stroke) return -2;
  // The masks' memory is taken now, not at the first press.
  mask->Populate();
  stroke->Populate();

  // A file of several frames also fills the sequence panel; the image is its
  // first frame. Only a file whose picture has been read gets that far.
  if (source == 1) LoadMultiImage(name);

  // The view and the clone source must not keep pointers into the old planes.
  FinishUndoSnapshot();
  if (doc.View) doc.View->Blank();
  if (CloneSource.Source && CloneSource.Source == doc.BackupBmp.get()) ClearCloneSource();
  doc.ImageBmp = std::move(image);
  doc.BackupBmp = std::move(backup);
  doc.MaskBmp = std::move(mask);
  doc.StrokeBmp = std::move(stroke);
  doc.ContourBmp.reset();
  doc.IOParams = params;
  if (source == 1) ImageIOParams = params;
  ActivateDocument(PaintBook->indexOf(doc.Page));  // the mirror now shows the new planes
  if (source == 0) FillBitmap(NewImageSpec.Color);

  iplCopy(CurrentDoc.ImageIpl, CurrentDoc.BackupIpl);
  // The new planes come zeroed: mask and stroke mask are already 0.
  SetStatusText(3, "Contour: OFF");
  ResetContourState();
  HDataItem->setEnabled(true);
  return 0;
}

void TBrevantForm::StoreDocument(int slot) {
  if (slot < 0 || slot >= DocTable.Capacity) return;
  DocumentStru& doc = Documents[slot];
  CurDoc = &doc;
  if (!doc.ImageBmp) return;
  DibInfo[diImage] = Describe(doc.ImageBmp.get());
  DibInfo[diBackup] = Describe(doc.BackupBmp.get());
  DibInfo[diMask] = Describe(doc.MaskBmp.get());
  DibInfo[diStroke] = Describe(doc.StrokeBmp.get());
  doc.Width = doc.ImageBmp->Width();
  doc.Height = doc.ImageBmp->Height();
  doc.MaxX = doc.Width - 1;
  doc.MaxY = doc.Height - 1;
  doc.Pad24 = DibRowPadding(DibInfo[diImage]);
  doc.Stride24 = doc.Width * 3 + doc.Pad24;
  doc.Pad8 = DibRowPadding(DibInfo[diMask]);
  doc.Stride8 = doc.Width + doc.Pad8;
  doc.WorkY1 = doc.Height;
  doc.WorkY2 = 0;
  doc.WorkX1 = doc.Width;
  doc.WorkX2 = 0;
  if (doc.View) {
    doc.View->SetImage(doc.ImageBmp.get());
    doc.View->SetZoom(100.0);
    doc.View->SetViewOrigin(0, 0);
  }
  // The rulers read the view: a centred picture's 0 is where it is drawn,
  // not at the ruler's edge.
  if (doc.HRuler) doc.HRuler->SyncToView();
  if (doc.VRuler) doc.VRuler->SyncToView();
  ViewSpec.Zoom = 100.0;
  UpdateCaption();
  RefreshHistogramChartIfShown();
  const bool several = PaintBook->count() > 1;
  ImagesMenu->setEnabled(several);
  ImagesMenu->menuAction()->setEnabled(several);
}

void TBrevantForm::UpdateCaption() {
  if (!CurDoc) return;
  setWindowTitle(Title + " - " + CurDoc->FilePath);
  SetStatusText(2, QString("%1 * %2").arg(CurDoc->Width).arg(CurDoc->Height));
}

void TBrevantForm::ActivateDocument(int pageIndex) {
  const int slot = PageToSlot(pageIndex);
  if (slot < 0) return;
  DocumentStru& doc = Documents[slot];
  CurDoc = &doc;
  CurrentDocStru& c = CurrentDoc;
  c = CurrentDocStru{};
  struct Mirror {
    Plane* plane;
    Plane** bmp;
    IplImage** ipl;
    const void** handle;
    uint8_t** bits;
    MGLDC** dc;
  };
  const Mirror mirrors[] = {
      {doc.ImageBmp.get(), &c.ImageBmp, &c.ImageIpl, &c.ImageHandle, &c.ImageBits, &c.ImageDC},
      {doc.BackupBmp.get(), &c.BackupBmp, &c.BackupIpl, &c.BackupHandle, &c.BackupBits, &c.BackupDC},
      {doc.MaskBmp.get(), &c.MaskBmp, &c.MaskIpl, &c.MaskHandle, &c.MaskBits, &c.MaskDC},
      {doc.StrokeBmp.get(), &c.StrokeBmp, &c.StrokeIpl, &c.StrokeHandle, &c.StrokeBits, &c.StrokeDC},
      {doc.ContourBmp.get(), &c.ContourBmp, &c.ContourIpl, &c.ContourHandle, nullptr, nullptr},
  };
  for (const Mirror& m : mirrors) {
    if (!m.plane) continue;
    *m.bmp = m.plane;
    *m.ipl = m.plane->Ipl();
    *m.handle = m.plane;
    if (m.bits) *m.bits = m.plane->Bits();
    if (m.dc) *m.dc = m.plane->Dc();
  }

  DocTable.CurrentView = doc.View;
  DocTable.CurrentSlot = slot;
  DocTable.CurrentHRuler = doc.HRuler;
  DocTable.CurrentVRuler = doc.VRuler;
  if (doc.Page) {
    doc.Page->SetHRulerVisible(HRulerItem->isChecked());
    doc.Page->SetVRulerVisible(VRulerItem->isChecked());
  }
  if (doc.View) ViewSpec.Zoom = doc.View->Zoom();
  UpdateCaption();
  if (!SyncItem->isChecked() && doc.ToolIndex != PanelState.ToolIndex)
    BringBackTool(doc.ToolIndex);
  else
    RefreshHistogramChartIfShown();
  // The vector panel's mouse follows it to the page shown.
  if (EngineSpec.CurrentAction == amVect) ApplyVectSettings();
  UpdateViewSelectionMode();
}

void TBrevantForm::PaintBookPageChanged(int pageIndex) {
  FinishUndoSnapshot();
  if (pageIndex >= 0) ActivateDocument(pageIndex);
}

void TBrevantForm::ClearCloneSource() {
  CloneSource.X = -1;
  CloneSource.Y = -1;
  CloneSource.Set = false;
  CloneSource.Source = nullptr;
  CloneSource.Bits = nullptr;
}

void TBrevantForm::FreeDocumentBuffers() {
  // Only the planes of the current document: the mirror is a view of its slot.
  if (!CurDoc) return;
  FinishUndoSnapshot();
  DocumentStru& doc = *CurDoc;
  if (doc.View) doc.View->Blank();
  if (CloneSource.Source && CloneSource.Source == doc.BackupBmp.get()) ClearCloneSource();
  doc.ImageBmp.reset();
  doc.BackupBmp.reset();
  doc.MaskBmp.reset();
  doc.StrokeBmp.reset();
  doc.ContourBmp.reset();
  CurrentDoc = CurrentDocStru{};
}

void TBrevantForm::CloseImagePage() {
  const int page = PaintBook->currentIndex();
  const int slot = PageToSlot(page);
  if (slot < 0) return;
  DocumentStru& doc = Documents[slot];
  CurDoc = &doc;
  pageChangeAttached_ = false;
  ClearUndo(slot);
  // The work memory of the shadow and the mesh warp, kept from one use to
  // the next, may have been made for this page: it goes with it.
  FreeShadowWork();
  ReleaseMeshWarpWork();
  // The planes go with the slot: whatever a caller did not free yet is freed here.
  if (CloneSource.Source && CloneSource.Source == doc.BackupBmp.get()) ClearCloneSource();
  QWidget* pageWidget = doc.Page;
  PaintBook->removeTab(page);
  delete pageWidget;
  doc = DocumentStru{};
  CurrentDoc = CurrentDocStru{};
  CurDoc = nullptr;
  --DocTable.OpenCount;
  if (DocTable.OpenCount <= 0 || PaintBook->count() == 0) {
    PaintBook->setEnabled(false);
    DocTable.CurrentSlot = -1;
    DocTable.CurrentView = nullptr;
    ImagesMenu->setEnabled(false);
    ImagesMenu->menuAction()->setEnabled(false);
    setWindowTitle(Title);
    SetStatusText(2, "");
    pageChangeAttached_ = true;
    return;
  }
  ActivateDocument(PaintBook->currentIndex());
  pageChangeAttached_ = true;
  if (PaintBook->count() < 2) {
    ImagesMenu->setEnabled(false);
    ImagesMenu->menuAction()->setEnabled(false);
  }
}

void TBrevantForm::CloseAllPages() {
  while (PaintBook->count() > 0) {
    PaintBook->setCurrentIndex(0);
    FreeDocumentBuffers();
    CloseImagePage();
    if (PaintBook->count() > 0 && PageToSlot(0) < 0) PaintBook->removeTab(0);  // never loop forever
  }
}

namespace {
// A plane over the block of the first of `donors` with room left for it,
// else over a new block (null if none can be had); `over` says which.
std::unique_ptr<Plane> PlaneOver(std::initializer_list<Plane*> donors, int width, int height, Plane::Kind kind,
                                 bool* over = nullptr) {
  for (Plane* d : donors)
    if (auto p = d ? Plane::CreateOver(*d, width, height, kind) : nullptr) {
      if (over) *over = true;
      return p;
    }
  if (over) *over = false;
  return Plane::Create(width, height, kind);
}
}  // namespace

TBrevantForm::DocumentPlanes TBrevantForm::MakeDocumentPlanes(int width, int height, bool backupDonates) {
  DocumentPlanes p;
  if (!CurDoc || !CurDoc->ImageBmp) return p;
  DocumentStru& doc = *CurDoc;
  // At a size the old planes' blocks have room for, the new ones are made
  // over them: their pages are faulted in already, where the kernel would
  // clear each fresh page as it is first written. The picture and the
  // backup take the old picture planes' memory, one block holding both
  // where it can (every caller writes all their pixels, then commits); a
  // mask takes only an old mask's, whose written part is all it needs to
  // clear. Nothing of a donor is given up before the planes are installed.
  const std::initializer_list<Plane*> pictures{doc.ImageBmp.get(), backupDonates ? doc.BackupBmp.get() : nullptr,
                                               doc.ContourBmp.get()};
  Plane *const maskOld = doc.MaskBmp.get(), *const strokeOld = doc.StrokeBmp.get();
  p.image = PlaneOver(pictures, width, height, Plane::Rgb24);
  p.backup = PlaneOver(pictures, width, height, Plane::Rgb24);
  p.mask = PlaneOver({maskOld, strokeOld}, width, height, Plane::Gray8, &p.maskOver);
  p.stroke = PlaneOver({strokeOld, maskOld}, width, height, Plane::Gray8, &p.strokeOver);
  if (!p.Complete()) p = DocumentPlanes{};
  return p;
}

void TBrevantForm::InstallDocumentPlanes(DocumentPlanes planes) {
  if (!CurDoc || !planes.Complete()) return;
  DocumentStru& doc = *CurDoc;
  FinishUndoSnapshot();
  if (CloneSource.Source && CloneSource.Source == doc.BackupBmp.get()) ClearCloneSource();
  if (doc.View) doc.View->Blank();
  // Nothing reads the old planes any more.
  planes.image->Adopt();
  planes.backup->Adopt();
  planes.mask->AdoptZeroed();
  planes.stroke->AdoptZeroed();
  // Only fresh masks are faulted in (below).
  std::vector<Plane*> fresh;
  if (!planes.maskOver) fresh.push_back(planes.mask.get());
  if (!planes.strokeOver) fresh.push_back(planes.stroke.get());
  std::vector<std::unique_ptr<Plane>> old;
  old.push_back(std::exchange(doc.ImageBmp, std::move(planes.image)));
  old.push_back(std::exchange(doc.BackupBmp, std::move(planes.backup)));
  old.push_back(std::exchange(doc.MaskBmp, std::move(planes.mask)));
  old.push_back(std::exchange(doc.StrokeBmp, std::move(planes.stroke)));
  old.push_back(std::move(doc.ContourBmp));
  ActivateDocument(PaintBook->indexOf(doc.Page));
  StoreDocument(DocTable.CurrentSlot);
  // The masks are faulted in and the old planes given back off this thread:
  // the caller does not wait for either, and the first stroke finds the
  // masks' pages in place (or faults in the few it reaches first). Only
  // now: while the kernel faults a block in, this thread's own new blocks
  // (the view's selection) would wait for it. The picture and the backup
  // are written at once, in parallel, by the caller.
  for (Plane* m : fresh) m->PopulateLater();
  for (auto& p : old) Plane::FreeLater(std::move(p));
}

bool TBrevantForm::ResizeDocumentBuffers(int width, int height) {
  // New planes first: on failure the document stays exactly as it was.
  DocumentPlanes planes = MakeDocumentPlanes(width, height, true);
  if (!planes.Complete()) return false;
  InstallDocumentPlanes(std::move(planes));
  return true;
}

void TBrevantForm::FillBitmap(TColor color) {
  Plane* p = CurrentDoc.ImageBmp;
  if (!p) return;
  const uint8_t b = uint8_t(color >> 16), g = uint8_t(color >> 8), r = uint8_t(color);
  uint8_t* row0 = p->Row(0);
  for (int x = 0; x < p->Width(); ++x) {
    row0[3 * x] = b;
    row0[3 * x + 1] = g;
    row0[3 * x + 2] = r;
  }
  const size_t rowBytes = size_t(p->Width()) * 3;
  // A new page's fresh memory is written here first: in pieces on several cores.
  pixelmem::InPieces(size_t(p->Height()), rowBytes, [&](size_t from, size_t to) {
    for (size_t y = std::max<size_t>(from, 1); y < to; ++y) std::memcpy(p->Row(int(y)), row0, rowBytes);
  });
}
