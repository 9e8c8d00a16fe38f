// The vector objects panel's work on the current page's object layer: the
// settings of a kind to the template and the selected objects, the own
// objects (ID 999) removed, rendered into the image, loaded and saved.
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <future>
#include <map>

#include "platform/view/PageView.h"
#include "shell/SDIMain.h"
#include "shell/TColor.h"
#include "vectors/IevFile.h"
#include "vectors/VectorTables.h"

namespace {

// An object of one layer into another, with the bitmap it shows; `copied`
// keeps the entries already copied, so objects that shared one still do.
void CopyObjectTo(const ObjectLayer& from, LayerObject o, ObjectLayer& to, std::map<int32_t, int32_t>& copied) {
  if (o.BitmapIndex >= 0 && size_t(o.BitmapIndex) < from.Bitmaps().size()) {
    auto it = copied.find(o.BitmapIndex);
    if (it == copied.end()) it = copied.emplace(o.BitmapIndex, to.AddBitmap(from.Bitmaps()[size_t(o.BitmapIndex)])).first;
    o.BitmapIndex = it->second;
  } else {
    o.BitmapIndex = -1;
  }
  to.AddObject(o);
}

}  // namespace

void TBrevantForm::ApplyVectSettings() {
  ObjectLayer* layer = HasImage() ? WarpLayer() : nullptr;
  if (!layer) return;
  const VectSpecStru& v = VectSpec;
  const int kind = std::clamp(v.VectKind, 0, vect::kKindCount - 1);
  const ObjectKind objectKind = vect::kPanelKinds[kind];
  if (PageView* view = DocTable.CurrentView)
    view->SetObjectTool(v.VectMode == 0 ? PageView::ObjectTool::Put : PageView::ObjectTool::Select, objectKind);

  // The kind's values; what it has no field for is 0.
  vect::KindSettings k;
  switch (kind) {
    case 0: k = {v.LinePenColor, v.LinePenWidth, v.LinePenStyle, v.LineBrushColor, v.LineBrushStyle, v.LineBeginShape, v.LineEndShape, 0, 0, 0}; break;
    case 1: k = {v.PolyPenColor, v.PolyPenWidth, v.PolyPenStyle, 0, 0, 0, 0, 0, 0, 0}; break;
    case 2: k = {v.BoxPenColor, v.BoxPenWidth, v.BoxPenStyle, v.BoxBrushColor, v.BoxBrushStyle, 0, 0, 0, 0, 0}; break;
    case 3: k = {v.EllipsePenColor, v.EllipsePenWidth, v.EllipsePenStyle, v.EllipseBrushColor, v.EllipseBrushStyle, 0, 0, 0, 0, 0}; break;
    case 4: k = {v.RulerPenColor, v.RulerPenWidth, 0, 0, 0, 0, 0, 0, 0, v.RulerUnit}; break;
    default: k = {v.TextPenColor, v.TextPenWidth, v.TextPenStyle, v.TextBrushColor, v.TextBrushStyle, 0, 0, v.TextAngle, v.TextAlignIndex, 0}; break;
  }
  const bool stretch = v.TextStretch;
  // The font as a file keeps it, and drawn as that record reads.
  const iev::FontRecord record = iev::RecordFromFont(VectFont, k.TextAngle, stretch);
  const iev::FontLook look = iev::FontFromRecord(record);
  auto apply = [&](LayerObject& o) {
    o.ID = kOwnObjectID;
    ObjectDetails& d = o.Details.Edit();
    d.HasFont = true;
    d.Font = look.Font;
    d.ClientFont = record;
    d.FontStretch = stretch;
    d.FontAngle = k.TextAngle;
    vect::ApplyKindSettings(k, o);
  };
  const ObjectLayer::Batch batch(*layer);
  layer->ModifyTemplate(apply);
  // Only the panel's own: other tools' objects (the warp's lines) may be
  // selected too.
  for (int32_t id : layer->SelectedIds())
    if (layer->GetObjKind(id) == objectKind && layer->GetObjID(id) == kOwnObjectID) layer->Modify(id, apply);
  layer->SetFloatDigits(v.RulerDigits);
  layer->SetFloatPrecision(v.RulerPrecision);
  layer->SetScale(double(v.RulerScale));
}

void TBrevantForm::RemoveOwnVectorObjects(bool all) {
  ObjectLayer* layer = HasImage() ? WarpLayer() : nullptr;
  if (!layer) return;
  const ObjectLayer::Batch batch(*layer);
  if (all) {
    layer->RemoveObjects([](const LayerObject& o) { return o.ID == kOwnObjectID; });
  } else {
    while (layer->SelObjectCount() > 0) {
      const int32_t id = layer->SelectedIds().front();
      if (layer->GetObjID(id) == kOwnObjectID)
        layer->RemoveObject(id);
      else
        layer->UnSelObject(id);
    }
  }
  // The pictures of the objects gone go with them.
  layer->DropUnusedBitmaps();
}

void TBrevantForm::RenderVectorObjects() {
  ObjectLayer* layer = HasImage() ? WarpLayer() : nullptr;
  if (!layer || !ShowMessageBox(msgRenderObjects)) return;
  SaveUndo();
  Plane* image = CurrentDoc.ImageBmp;
  {
    // The plane is stored bottom-up: the painter turns it over.
    QImage view = image->View();
    QPainter painter(&view);
    painter.translate(0, image->Height());
    painter.scale(1, -1);
    layer->Render(painter, QSize(image->Width(), image->Height()),
                  [](const LayerObject& o) { return o.ID == kOwnObjectID; });
  }
  RemoveOwnVectorObjects(true);
  CommitImage();
  RefreshView();
}

static QString AskVectFile(TBrevantForm& form, bool save) {
  if (form.VectFileDialog) return form.VectFileDialog(save);
  QFileDialog dialog(&form, save ? "Save vectorial objects" : "Load vectorial objects");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(vect::kFileFilter);
  dialog.setDefaultSuffix("iev");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void TBrevantForm::LoadVectorObjectsCommand() {
  if (!HasImage()) return;
  const QString path = AskVectFile(*this, false);
  if (!path.isEmpty()) LoadVectorObjects(path);
}

void TBrevantForm::SaveVectorObjectsCommand() {
  if (!HasImage()) return;
  const QString path = AskVectFile(*this, true);
  if (!path.isEmpty()) SaveVectorObjects(path);
}

namespace {

// The load's progress in per mille: the read, then the hand-over.
constexpr int kReadShare = 790, kAllShare = 1000;
// Objects handed over between two looks at the progress.
constexpr size_t kHandOverStep = 16384;

}  // namespace

bool TBrevantForm::LoadVectorObjects(const QString& path) {
  ObjectLayer* layer = HasImage() ? WarpLayer() : nullptr;
  if (!layer) return false;
  // The file is read whole, then handed over, before the page's objects
  // change: a refused or stopped one leaves them as they are.
  iev::Contents file;
  std::string error;
  iev::ReadStatus status;
  bool stopped = false, loaded = false;
  {
    const InputLock lock(*this);
    iev::ReadOptions options;
    // An Esc heard at the read's last step stops the load all the same.
    options.Progress = [&](int done, int total) {
      if (!stopped && ProgressStep(int(int64_t(done) * kReadShare / std::max(total, 1)), kAllShare)) stopped = true;
      return !stopped;
    };
    status = iev::ReadFile(path.toStdString(), options, file, &error);
    if (status == iev::ReadStatus::Read && !stopped) loaded = HandOverVectorObjects(std::move(file), kReadShare);
  }
  if (status == iev::ReadStatus::Refused && !stopped) {
    ShowError(QString("The vectorial objects file \"%1\" could not be loaded: %2")
                  .arg(QFileInfo(path).fileName(), QString::fromStdString(error)));
  }
  return loaded;
}

bool TBrevantForm::HandOverVectorObjects(iev::Contents&& file, int from) {
  ObjectLayer* layer = HasImage() ? WarpLayer() : nullptr;
  if (!layer) return false;
  const InputLock lock(*this);
  from = std::clamp(from, 0, kAllShare - 1);
  const size_t count = file.Objects.size();
  // The hand-over's share: the objects made the panel's, then their index.
  const int indexFrom = from + (kAllShare - from) / 2;
  auto step = [&](int perMille) { return ProgressStep(perMille, kAllShare); };
  if (from == 0 && step(0)) return false;

  // The pictures that the objects show join the page's list after its
  // own, in the order the objects first show them.
  const size_t firstPicture = layer->Bitmaps().size();
  std::vector<int32_t> pictureOf(file.Bitmaps.size(), -1);
  std::vector<size_t> pictures;
  IncomingObjects incoming(std::move(file.Objects));
  for (size_t done = 0; done < count;) {
    const size_t end = std::min(count, done + kHandOverStep);
    for (size_t k = done; k < end; ++k) {
      LayerObject& o = incoming.Objects()[k];
      o.Style = kAllObjectStyles;
      o.ID = kOwnObjectID;
      if (o.BitmapIndex < 0 || size_t(o.BitmapIndex) >= file.Bitmaps.size()) {
        o.BitmapIndex = -1;
        continue;
      }
      int32_t& to = pictureOf[size_t(o.BitmapIndex)];
      if (to < 0) {
        to = int32_t(firstPicture + pictures.size());
        pictures.push_back(size_t(o.BitmapIndex));
      }
      o.BitmapIndex = to;
    }
    incoming.Survey(end - done);
    done = end;
    if (step(from + int(int64_t(indexFrom - from) * int64_t(done) / int64_t(std::max<size_t>(count, 1))))) return false;
  }
  // The index of many objects may take a sort of millions: on a thread of
  // its own, the window answering meanwhile; a few are indexed at once.
  // Whatever way this scope is left, the thread has ended first.
  if (count <= kHandOverStep) {
    incoming.Index();
  } else {
    std::atomic<bool> stop{false};
    std::future<bool> indexing = std::async(std::launch::async, [&] { return incoming.Index(&stop); });
    const auto joined = qScopeGuard([&] {
      stop = true;
      if (indexing.valid()) indexing.wait();
    });
    int shown = indexFrom;
    while (indexing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      // The share creeps on while the index is made: its time is not known.
      shown = std::min(kAllShare - 2, shown + 1);
      if (step(shown)) return false;
    }
    if (!indexing.get()) return false;
  }
  // The last look at Esc: the page changes at once after it, and the
  // progress ends with the lock.
  if (step(kAllShare - 1)) return false;

  {
    const ObjectLayer::Batch batch(*layer);
    RemoveOwnVectorObjects(true);
    for (size_t k : pictures) layer->AddBitmap(std::move(file.Bitmaps[k]));
    layer->AddIncoming(std::move(incoming));
  }
  file.Bitmaps.clear();
  return true;
}

bool TBrevantForm::SaveVectorObjects(const QString& path) {
  ObjectLayer* layer = HasImage() ? WarpLayer() : nullptr;
  if (!layer) return false;
  ObjectLayer own;  // scale 1.0, as a new layer has
  std::map<int32_t, int32_t> copied;
  for (int32_t id : layer->ObjectIds())
    if (layer->GetObjID(id) == kOwnObjectID) CopyObjectTo(*layer, *layer->Object(id), own, copied);
  std::string error;
  if (!iev::SaveToFile(own, path.toStdString(), &error)) {
    ShowError(QString("The vectorial objects could not be saved to \"%1\": %2")
                  .arg(QFileInfo(path).fileName(), QString::fromStdString(error)));
    return false;
  }
  return true;
}

void TBrevantForm::DeleteSelectedVectorObjects() {
  if (HasImage() && ShowMessageBox(msgDeleteSelectedObjects)) RemoveOwnVectorObjects(false);
}

void TBrevantForm::DeleteAllVectorObjects() {
  if (HasImage() && ShowMessageBox(msgDeleteAllObjects)) RemoveOwnVectorObjects(true);
}
