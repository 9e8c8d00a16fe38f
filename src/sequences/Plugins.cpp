// The plug-in host: finds the plug-in libraries of both kinds, lists them in
// the Miscellaneous menu and runs them against the current image and sequence.
#include "sequences/Plugins.h"

#include <dlfcn.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/view/PageView.h"
#include "sequences/VAStream.h"
#include "shell/SDIMain.h"

// The published offsets of sequences/brevant_plugin.h: a plug-in built
// against the header must read the records the host writes.
static_assert(sizeof(void*) == 8, "the plug-in interface is defined for 64-bit targets");
static_assert(sizeof(BrevantPlane) == 32 && offsetof(BrevantPlane, stride) == 16 &&
              offsetof(BrevantPlane, bottomUp) == 24);
static_assert(sizeof(PlugInSelStru) == 112 && offsetof(PlugInSelStru, Image) == 8 &&
              offsetof(PlugInSelStru, Texture) == 56 && offsetof(PlugInSelStru, PolyCount) == 64 &&
              offsetof(PlugInSelStru, PolyPoints) == 72 && offsetof(PlugInSelStru, SelX1) == 80 &&
              offsetof(PlugInSelStru, RectX1) == 96 && offsetof(PlugInSelStru, RectY2) == 108);
static_assert(sizeof(PlugInBitmapStru) == 232 && offsetof(PlugInBitmapStru, ImageBmp) == 8 &&
              offsetof(PlugInBitmapStru, TextureBmp) == 200);
static_assert(sizeof(PlugInIplStru) == 48 && offsetof(PlugInIplStru, ContourIpl) == 40);
static_assert(sizeof(PlugInDCStru) == 48 && offsetof(PlugInDCStru, Reserved) == 40);
static_assert(sizeof(PlugInViewStru) == 16 && offsetof(PlugInViewStru, FrameCount) == 8);
static_assert(sizeof(PlugInFrameStru) == 64 && offsetof(PlugInFrameStru, NewWidth) == 8 &&
              offsetof(PlugInFrameStru, FrameIndex) == 24 && offsetof(PlugInFrameStru, FrameBitmap) == 32);
static_assert(Selection::kPolygonBreak == ZPI_POLY_SEPARATOR, "the view's polygons go to the library as they are");
static_assert(sizeof(PlugInRootStru) == 56 && offsetof(PlugInRootStru, Sel) == 8 &&
              offsetof(PlugInRootStru, Frame) == 48);

// Everything a run hands to the library, allocated per run and zero-filled,
// so that no field the host does not fill carries leftovers to outside code.
struct TBrevantForm::PlugInRecords {
  PlugInRootStru root;
  PlugInSelStru sel;
  PlugInBitmapStru bitmaps;
  PlugInIplStru ipl;
  PlugInDCStru dcs;
  PlugInViewStru views;
  PlugInFrameStru frame;
  // Where NewWidth and NewHeight point: a copy of the New image proposal,
  // taken over by the proposal only once a page of that size was made, so
  // that a bad value never reaches the New image dialog.
  int32_t newWidth, newHeight;
  // The frame handed out by code 8 and not yet given back (-1: none), and
  // the panel it belongs to, which later callbacks may have closed.
  int32_t lentFrame;
  QPointer<TVAStream> lentPanel;
};

namespace plugins {

PlugInLibrary::~PlugInLibrary() {
  if (handle_) dlclose(handle_);
}

bool PlugInLibrary::Open(const QString& folder, const QString& name, ProbedFiles& probed) {
  if (handle_) return false;
  const Descriptor file = OpenPlugInFile(folder, name);
  if (file.get() < 0 || !probed.Admit(file.get())) return false;
  handle_ = LoadDescriptor(file.get());
  return handle_ != nullptr;
}

void* PlugInLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

QString BoundedText(const char* text, int maxBytes) {
  if (!text || maxBytes <= 0) return {};
  QString s = QString::fromUtf8(text, qsizetype(strnlen(text, size_t(maxBytes))));
  for (QChar& c : s)
    if (c.category() == QChar::Other_Control) c = u' ';
  return s;
}

QString MenuCaption(const QString& text) { return QString(text).replace(u'&', QStringLiteral("&&")); }

QString CaptionFromMenu(const QString& menuText) {
  return QString(menuText).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

}  // namespace plugins

namespace {

// The form whose ExecutePlugIn is running: the callback carries no context
// of its own, so it finds the host here.
TBrevantForm* RunningHost = nullptr;

uint8_t HostCallback(int32_t code) noexcept {
  TBrevantForm* host = RunningHost;
  if (!host) return 0;  // called outside a run
  // No C++ exception may unwind through the library's frames.
  try {
    return host->PlugInCallback(code) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void Describe(BrevantPlane& d, Plane* p) {
  d = BrevantPlane{};
  if (!p) return;
  d.pixels = p->Bits();
  d.width = p->Width();
  d.height = p->Height();
  d.stride = p->Stride();
  d.bitsPerPixel = p->PlaneKind() == Plane::Rgb24 ? 24 : 8;
  d.bottomUp = 1;
}

// A 24-bit copy of a plane a library supplies; null when its description
// does not hold together.
std::unique_ptr<Plane> CopyLibraryPlane(const BrevantPlane& d) {
  constexpr int kMaxSide = NewImageSpecStru::kMaxSide;
  if (!d.pixels || d.bitsPerPixel != 24 || d.width < 1 || d.height < 1 || d.width > kMaxSide ||
      d.height > kMaxSide || int64_t(d.stride) < int64_t(d.width) * 3)
    return nullptr;
  auto p = Plane::Create(d.width, d.height, Plane::Rgb24);
  if (!p) return nullptr;
  const size_t rowBytes = size_t(d.width) * 3;
  for (int r = 0; r < d.height; ++r) {
    const int source = d.bottomUp ? r : d.height - 1 - r;
    std::memcpy(p->Row(r), d.pixels + size_t(source) * size_t(d.stride), rowBytes);
  }
  return p;
}

constexpr int kMaxFrameDelay = 65535;  // hundredths, the widest delay animation files carry

}  // namespace

QString TBrevantForm::PlugInDirectory() const {
  const QString folder = PlugInFolder.isEmpty() ? QCoreApplication::applicationDirPath() : PlugInFolder;
  return QFileInfo(folder).absoluteFilePath();
}

void TBrevantForm::BuildPlugInMenus() {
  MiscMenu->addSeparator();
  ZPI_item = MiscMenu->addMenu("ZPI type plug-ins");
  ZPI_browse = MiscMenu->addAction("Browse ZPI plug-ins");
  MiscMenu->addSeparator();
  ZPV_item = MiscMenu->addMenu("ZPV type plug-ins");
  ZPV_browse = MiscMenu->addAction("Browse ZPV plug-ins");
  ZPI_browse->setData(int(pkZPI));
  ZPV_browse->setData(int(pkZPV));
  for (QAction* browse : {ZPI_browse, ZPV_browse}) {
    connect(browse, &QAction::triggered, this, [this, browse] { PlugInsBrowseClick(browse->data().toInt()); });
    browse->setEnabled(false);
  }
  for (QMenu* menu : {ZPI_item, ZPV_item}) menu->menuAction()->setEnabled(false);
}

void TBrevantForm::ScanAllPlugIns() {
  PlugInExtensions.clear();
  ProbedPlugIns.Clear();
  const QString folder = PlugInDirectory();
  const bool allowed = plugins::FolderAllowed(folder);
  // Name filters match regardless of case; hidden files and anything but
  // files are left out. Name order, so the indexes do not depend on the
  // file system.
  auto filesOf = [&](int kind) {
    if (!allowed) return QStringList();
    QDir dir(folder);
    dir.setNameFilters({kind == pkZPI ? QStringLiteral("*.zpi") : QStringLiteral("*.zpv")});
    dir.setFilter(QDir::Files);
    QStringList files = dir.entryList();
    std::sort(files.begin(), files.end());
    return files;
  };
  const QStringList zpi = filesOf(pkZPI), zpv = filesOf(pkZPV), all = zpi + zpv;
  // Both kinds in one batch, so that all the probes run side by side and a
  // plug-in that hangs costs the start-up one time limit, not one per kind.
  const std::vector<plugins::ProbeResult> results = plugins::ProbeFiles(folder, all, ProbedPlugIns.limitMs);
  ListPlugIns(pkZPI, zpi, results.data());
  ListPlugIns(pkZPV, zpv, results.data() + zpi.size());

  QStringList failed;
  for (size_t i = 0; i < results.size(); ++i)
    if (results[i].outcome == plugins::ProbeResult::Failed)
      failed << QString("%1: %2").arg(all[qsizetype(i)], results[i].failure);
  if (!failed.isEmpty())
    ShowError("These plug-ins failed when they were tried, and are not listed:\n" + failed.join(u'\n'));
}

void TBrevantForm::ListPlugIns(int kind, const QStringList& files, const plugins::ProbeResult* results) {
  QMenu* menu = kind == pkZPI ? ZPI_item : ZPV_item;
  QAction* browse = kind == pkZPI ? ZPI_browse : ZPV_browse;
  std::unique_ptr<QStringList>& names = kind == pkZPI ? ZPINames : ZPVNames;
  menu->clear();
  menu->menuAction()->setEnabled(false);
  browse->setEnabled(false);
  names.reset();
  if (files.isEmpty()) return;

  auto list = std::make_unique<QStringList>();
  for (qsizetype i = 0; i < files.size(); ++i) {
    const plugins::ProbeResult& probe = results[i];
    if (probe.outcome != plugins::ProbeResult::Passed) continue;
    ProbedPlugIns.Remember(probe.identity);
    const QString caption = probe.caption.trimmed().isEmpty() ? files[i] : probe.caption;
    const int index = int(list->size());
    list->append(files[i]);
    QAction* item = menu->addAction(plugins::MenuCaption(caption));
    item->setData(index);
    connect(item, &QAction::triggered, this, [this, item] { PlugInsClick(item); });
    if (probe.hasExtension) PlugInExtensions << QString("%1-%2-%3").arg(kind).arg(probe.extension).arg(index);
  }
  const bool any = !list->isEmpty();
  names = std::move(list);
  menu->menuAction()->setEnabled(any);
  browse->setEnabled(any);
}

bool TBrevantForm::ExecutePlugIn(int index, int kind) {
  const QStringList* names = (kind == pkZPI ? ZPINames : ZPVNames).get();
  if (!names || index < 0 || index >= names->size()) return false;
  // The selection's polygons go to the library; a run without the ones it
  // would be told of does not start.
  if (HasImage() && CurDoc && CurDoc->View && CurDoc->View->HasSelection()) {
    const Selection& selection = CurDoc->View->CurrentSelection();
    if (!selection.TracePolygons()) {
      ShowNotEnoughMemory(selection.Bounds().width(), selection.Bounds().height());
      return false;
    }
  }

  auto records = std::make_unique<PlugInRecords>();  // value-initialised: zero-filled
  records->lentFrame = -1;
  // A run started from inside another (a dialog the first one opened) keeps
  // the outer run's records for when it returns.
  PlugInRecords* outerRecords = std::exchange(PlugInBlocks, records.get());
  TBrevantForm* outerHost = std::exchange(RunningHost, this);
  auto restore = qScopeGuard([&] {
    // A frame lent and never given back gets its thumbnail redrawn.
    if (records->lentFrame >= 0 && records->lentPanel && records->lentPanel->Frames().Valid(records->lentFrame))
      records->lentPanel->ReleaseFrame(records->lentFrame);
    PlugInBlocks = outerRecords;
    RunningHost = outerHost;
  });
  FillPlugInRecords();

  // Declared after the records: the library goes first, the records last.
  plugins::PlugInLibrary library;
  if (!library.Open(PlugInDirectory(), names->at(index), ProbedPlugIns)) {
    ShowMessageBox(msgPlugInError);
    return false;
  }
  auto version = library.Entry<ZPI_GetPlugInVersionFn>("ZPI_GetPlugInVersion");
  if (!version) {
    ShowMessageBox(msgPlugInError);
    return false;
  }
  bool returned = false;
  try {
    const int32_t v = version();
    if (v != ZPI_VERSION_10 && v != ZPI_VERSION_11) return false;
    if (v == ZPI_VERSION_10 && !HasImage()) {
      ShowMessageBox(msgNoImage);
      return false;
    }
    auto execute = library.Entry<ZPI_ExecuteFn>("ZPI_Execute");
    if (!execute) {
      ShowMessageBox(msgPlugInError);
      return false;
    }
    const int32_t result = execute(&records->root, &HostCallback);
    returned = true;
    // Version 10 reports a change in its low byte only; version 11 reports
    // success as 0.
    const bool refresh = v == ZPI_VERSION_10 ? (result & 0xFF) != 0 : result == 0 && HasImage();
    if (refresh) RefreshView();
  } catch (...) {
    ShowMessageBox(msgPlugInError);
  }
  return returned;
}

PlugInRootStru* TBrevantForm::FillPlugInRecords() {
  PlugInRecords* r = PlugInBlocks;
  if (!r) return nullptr;
  // The records describing the document are rewritten whole; the frame
  // record keeps what the library wrote into it.
  r->sel = PlugInSelStru{};
  r->bitmaps = PlugInBitmapStru{};
  r->ipl = PlugInIplStru{};
  r->dcs = PlugInDCStru{};
  r->views = PlugInViewStru{};
  r->sel.size = sizeof(PlugInSelStru);
  r->bitmaps.size = sizeof(PlugInBitmapStru);
  r->ipl.size = sizeof(PlugInIplStru);
  r->dcs.size = sizeof(PlugInDCStru);
  r->views.size = sizeof(PlugInViewStru);
  r->views.FrameCount = -1;

  const bool image = HasImage() && CurDoc;
  if (image) {
    r->views.ViewOpen = 1;
    if (CurDoc->VAPanel) r->views.FrameCount = CurDoc->VAPanel->FrameCount();
    PlugInBitmapStru& b = r->bitmaps;
    Describe(b.ImageBmp, CurrentDoc.ImageBmp);
    Describe(b.BackupBmp, CurrentDoc.BackupHandle ? CurrentDoc.BackupBmp : nullptr);
    Describe(b.MaskBmp, CurrentDoc.MaskHandle ? CurrentDoc.MaskBmp : nullptr);
    Describe(b.StrokeBmp, CurrentDoc.StrokeHandle ? CurrentDoc.StrokeBmp : nullptr);
    // A library may write the masks anywhere.
    for (Plane* p : {CurrentDoc.MaskBmp, CurrentDoc.StrokeBmp})
      if (p) p->MarkAllWritten();
    Describe(b.ContourBmp, CurrentDoc.ContourHandle ? CurrentDoc.ContourBmp : nullptr);
    Describe(b.TileBmp, TileBmp.get());
    Describe(b.TextureBmp, TextureBmp.get());
    auto present = [](BrevantPlane& d) { return d.pixels ? &d : nullptr; };
    r->sel.Image = r->ipl.ImageIpl = present(b.ImageBmp);
    r->sel.Backup = r->ipl.BackupIpl = present(b.BackupBmp);
    r->sel.Mask = r->ipl.MaskIpl = present(b.MaskBmp);
    r->sel.Stroke = r->ipl.StrokeIpl = present(b.StrokeBmp);
    r->sel.Contour = r->ipl.ContourIpl = present(b.ContourBmp);
    r->sel.Tile = present(b.TileBmp);
    r->sel.Texture = present(b.TextureBmp);
    const DocumentStru& doc = *CurDoc;
    if (doc.View && doc.View->HasSelection()) {
      const Selection& selection = doc.View->CurrentSelection();
      // The view's own array: it stays as it is while the selection does,
      // and no callback changes the selection.
      const std::vector<int32_t>& points = selection.PolygonPoints();
      r->sel.PolyCount = int32_t(points.size() / 2);
      r->sel.PolyPoints = points.data();
      r->sel.SelX1 = selection.X1();
      r->sel.SelY1 = selection.Y1();
      r->sel.SelX2 = selection.X2();
      r->sel.SelY2 = selection.Y2();
    }
    r->sel.RectX1 = doc.WorkX1;
    r->sel.RectY1 = doc.MaxY - doc.WorkY1;
    r->sel.RectX2 = doc.WorkX2;
    r->sel.RectY2 = doc.MaxY - doc.WorkY2;
  }

  PlugInFrameStru& f = r->frame;
  f.size = sizeof(PlugInFrameStru);
  f.Status = image ? 1 : 0;
  r->newWidth = NewImageSpec.Width;
  r->newHeight = NewImageSpec.Height;
  f.NewWidth = &r->newWidth;
  f.NewHeight = &r->newHeight;

  PlugInRootStru& root = r->root;
  root.size = sizeof(PlugInRootStru);
  root.abiVersion = BREVANT_PLUGIN_ABI_VERSION;
  root.Sel = &r->sel;
  root.Bitmaps = &r->bitmaps;
  root.Ipl = &r->ipl;
  root.DCs = &r->dcs;
  root.Views = &r->views;
  root.Frame = &r->frame;
  return &root;
}

bool TBrevantForm::PlugInCallback(int code) {
  switch (code) {
    case ZPI_CB_SAVE_UNDO: SaveUndo(); return true;
    case ZPI_CB_COMMIT_IMAGE: CommitImage(); return true;
    case ZPI_CB_RESTORE_IMAGE: RestoreImage(); return true;
    case ZPI_CB_NEW_IMAGE:
    case ZPI_CB_NEW_IMAGE_SEQUENCE: {
      const int w = PlugInBlocks ? PlugInBlocks->newWidth : NewImageSpec.Width;
      const int h = PlugInBlocks ? PlugInBlocks->newHeight : NewImageSpec.Height;
      // The same range the New image dialog allows: the library's numbers
      // drive an allocation.
      auto inRange = [](int side) { return side >= NewImageSpecStru::kMinSide && side <= NewImageSpecStru::kMaxSide; };
      if (!inRange(w) || !inRange(h)) return false;
      const NewImageSpecStru before = NewImageSpec;
      NewImageSpec.Width = w;
      NewImageSpec.Height = h;
      const int n = DocTable.UntitledCounter;
      if (!NewImagePage(QString("Untitled%1.bmp").arg(n), true)) {
        NewImageSpec = before;
        FillPlugInRecords();
        return false;
      }
      CurDoc->UntitledNumber = n;
      DocTable.UntitledCounter = n + 1;
      const bool ok = code == ZPI_CB_NEW_IMAGE || CreateVASequence();
      FillPlugInRecords();
      return ok;
    }
    case ZPI_CB_RENEW_SEQUENCE: {
      if (!HasImage() || !CurDoc) return false;
      // The panel may be the very one whose button started this run: it is
      // only detached here and freed once its handler has returned.
      if (CurDoc->VAPanel) CurDoc->VAPanel->CloseSequence();
      const bool ok = CreateVASequence();
      FillPlugInRecords();
      return ok;
    }
    case ZPI_CB_INSERT_FRAME:
    case ZPI_CB_APPEND_FRAME:
    case ZPI_CB_GET_FRAME:
    case ZPI_CB_RELEASE_FRAME: {
      TVAStream* panel = HasImage() && CurDoc ? CurDoc->VAPanel : nullptr;
      if (!panel || !PlugInBlocks) return false;
      PlugInFrameStru& f = PlugInBlocks->frame;
      const int index = f.FrameIndex;
      if (code == ZPI_CB_GET_FRAME || code == ZPI_CB_RELEASE_FRAME) {
        if (!panel->Frames().Valid(index)) return false;
        if (code == ZPI_CB_RELEASE_FRAME) {
          panel->ReleaseFrame(index);
          if (PlugInBlocks->lentFrame == index) PlugInBlocks->lentFrame = -1;
          return true;
        }
        Describe(f.FrameBitmap, panel->GetFrame(index));
        PlugInBlocks->lentFrame = index;
        PlugInBlocks->lentPanel = panel;
        return true;
      }
      if (f.FrameDelay < 0 || f.FrameDelay > kMaxFrameDelay) return false;
      if (code == ZPI_CB_INSERT_FRAME && (index < 0 || index > panel->FrameCount())) return false;
      const std::unique_ptr<Plane> frame = CopyLibraryPlane(f.FrameBitmap);
      if (!frame) return false;
      const int delayMs = f.FrameDelay * 10;
      const int made = code == ZPI_CB_INSERT_FRAME ? panel->InsertFrame(index, *frame, delayMs)
                                                   : panel->AppendFrame(*frame, delayMs);
      PlugInBlocks->views.FrameCount = panel->FrameCount();
      return made >= 0;
    }
    default: return true;
  }
}

void TBrevantForm::FreePlugInLists() {
  ZPINames.reset();
  ZPVNames.reset();
  PlugInExtensions.clear();
}

void TBrevantForm::PlugInsClick(QAction* item) {
  if (!item) return;
  const int kind = item->parent() == ZPI_item ? pkZPI : pkZPV;
  ExecutePlugIn(item->data().toInt(), kind);
}

void TBrevantForm::PlugInsBrowseClick(int kind) {
  // The browser reads the kind from ZPI_browse while it is open.
  ZPI_browse->setData(kind);
  auto reset = qScopeGuard([this] { ZPI_browse->setData(int(pkZPI)); });
  ShowDialog(dlgZPIbrowser);
}
