// The browser's thumbnails of a folder of 200 pictures of 4000 x 3000 (JPEG
// and PNG) against libvips' vipsthumbnail on one thread making thumbnails of
// the same files in the same run. Rounds alternate between the two; the best
// of each is kept and the ratio printed, with the time until the first
// screenful of thumbnails shows. Wall time: on a busy machine the figures
// are noisy.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

#include "BenchSession.h"
#include "forms/BrowseForm.h"
#include "platform/imagefile/ImageFile.h"

namespace {

constexpr int kW = 4000, kH = 3000, kFiles = 200, kRounds = 3;

// The folder: one JPEG and one PNG, copied to make 200 files.
QStringList MakeFolder(const QString& dir) {
  auto picture = Plane::Create(kW, kH, Plane::Rgb24);
  FillPhotoLike(*picture, 7, 24);
  imagefile::FormatParams params;
  params.jpegQuality = 90;
  params.pngCompression = 6;
  const QString jpg = dir + "/seed.jpg", png = dir + "/seed.png";
  imagefile::SaveImageFile(jpg.toStdString(), *picture, params, nullptr);
  imagefile::SaveImageFile(png.toStdString(), *picture, params, nullptr);
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QString("%1/p%2.%3").arg(dir).arg(i, 3, 10, QChar('0')).arg(i % 2 ? "png" : "jpg");
    QFile::copy(i % 2 ? png : jpg, name);
    files << name;
  }
  QFile::remove(jpg);
  QFile::remove(png);
  return files;
}

struct OurRun {
  // listed: the window shows the folder's entries, each with its placeholder.
  double listedMs = 0, firstThumbMs = 0, firstScreenMs = 0, wholeMs = 0;
};

OurRun RunOurs(TBrevantForm& form, const QString& dir) {
  form.DirectorySpec.Browse = QDir::tempPath();
  form.SettingsClick(93);
  TBrowseForm* b = form.BrowseForm;
  b->resize(1024, 700);
  QElapsedTimer t;
  t.start();
  b->SelectFolder(dir);
  OurRun run;
  run.listedMs = double(t.nsecsElapsed()) / 1e6;
  const QRect view = b->MView->viewport()->rect();
  auto screenDone = [&] {
    for (int r = 0; r < b->Thumbs->rowCount(); ++r)
      if (b->MView->visualRect(b->Thumbs->index(r)).intersects(view) && b->Thumbs->StateOf(r) == TThumbnailModel::Pending)
        return false;
    return true;
  };
  while (b->LoadStep()) {
    if (run.firstThumbMs == 0 && b->Thumbs->StateOf(0) != TThumbnailModel::Pending)
      run.firstThumbMs = double(t.nsecsElapsed()) / 1e6;
    if (run.firstScreenMs == 0 && screenDone()) run.firstScreenMs = double(t.nsecsElapsed()) / 1e6;
  }
  run.wholeMs = double(t.nsecsElapsed()) / 1e6;
  if (run.firstScreenMs == 0) run.firstScreenMs = run.wholeMs;
  b->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return run;
}

double RunPeer(const QStringList& files, const QString& out) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VIPS_CONCURRENCY", "1");
  p.setProcessEnvironment(env);
  QStringList args = {"--size", QString::number(TBrowseForm::kThumbSide), "-o", out + "/%s.jpg"};
  args << files;
  QElapsedTimer t;
  t.start();
  p.start("vipsthumbnail", args);
  p.waitForFinished(-1);
  return p.exitCode() == 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

}  // namespace

int main() {
  BenchSession session(16, 16, 1, 10);
  QTemporaryDir dir, out;
  const QStringList files = MakeFolder(dir.path());
  const bool peer = !QStandardPaths::findExecutable("vipsthumbnail").isEmpty();
  OurRun best{1e30, 1e30, 1e30, 1e30};
  double bestPeer = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const OurRun ours = RunOurs(*session.form, dir.path());
    best.wholeMs = std::min(best.wholeMs, ours.wholeMs);
    best.firstScreenMs = std::min(best.firstScreenMs, ours.firstScreenMs);
    best.listedMs = std::min(best.listedMs, ours.listedMs);
    best.firstThumbMs = std::min(best.firstThumbMs, ours.firstThumbMs);
    if (peer) {
      const double ms = RunPeer(files, out.path());
      if (ms > 0) bestPeer = std::min(bestPeer, ms);
    }
    std::printf("round %d: ours %.0f ms (first screenful %.0f ms), vipsthumbnail %s\n", round + 1, ours.wholeMs,
                ours.firstScreenMs, peer ? QByteArray::number(bestPeer, 'f', 0).constData() : "missing");
  }
  std::printf("thumbnails of %d pictures of %d x %d, best of %d:\n", kFiles, kW, kH, kRounds);
  std::printf("  ours            %8.0f ms\n", best.wholeMs);
  std::printf("  folder listed   %8.0f ms, first thumbnail %.0f ms, first screenful of thumbnails %.0f ms"
              " (goal: under 500 ms)\n",
              best.listedMs, best.firstThumbMs, best.firstScreenMs);
  if (peer && bestPeer < 1e30)
    std::printf("  vipsthumbnail   %8.0f ms\n  ratio ours/peer %8.2f (goal: at most 1.5)\n", bestPeer,
                best.wholeMs / bestPeer);
  else
    std::printf("  vipsthumbnail missing (libvips-tools)\n");
  return 0;
}
