// Printing a 4000 x 3000 picture into a PDF file on one sheet (fitted) and as
// a 4 x 4 poster, against ImageMagick's `convert image.png out.pdf` for the
// single sheet, in the same run. Debian's ImageMagick policy
// (/etc/ImageMagick-6/policy.xml) forbids writing PDF unless the machine's
// administrator allows it; GraphicsMagick's `gm convert`, the same command
// from ImageMagick's fork, stands in then. Rounds alternate; the best of each
// is kept and the ratio printed. Wall time: on a busy machine the figures are
// noisy.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <optional>

#include "BenchSession.h"
#include "platform/imagefile/ImageFile.h"
#include "shell/Printing.h"

namespace {

constexpr int kW = 4000, kH = 3000, kRounds = 3;

double PrintOnce(TBrevantForm& form, const QString& pdf, int posters) {
  PrintSpecStru& p = form.PrintSpec;
  const SheetMetrics sheet = form.PrinterList().Sheet(form.PrinterInUse());
  const PrintLayout layout = LayoutPrintPage(sheet, posters, posters, {90, 90}, kW, kH);
  p.PosterX = p.PosterY = posters;
  p.PositionMode = 1;
  p.Scale = int32_t(FittingScale(layout));
  const PrintPlacement place = PlacePrintImage(layout, 1, p.Scale * 0.01, {}, kW, kH);
  p.PageLeft = place.PageLeft;
  p.PageTop = place.PageTop;
  form.PrinterInUse().setOutputFileName(pdf);
  QElapsedTimer t;
  t.start();
  form.PrintImage();
  return double(t.nsecsElapsed()) / 1e6;
}

double RunPeer(const QString& program, const QStringList& arguments) {
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.start(program, arguments);
  p.waitForFinished(-1);
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// The first of ImageMagick's and GraphicsMagick's convert that writes the
// PDF here, or none.
struct Peer {
  QString name, program;
  QStringList arguments;
};
std::optional<Peer> FindPeer(const QString& png, const QString& pdf) {
  const Peer peers[] = {{"convert", "convert", {png, pdf}}, {"gm convert", "gm", {"convert", png, pdf}}};
  for (const Peer& peer : peers)
    if (!QStandardPaths::findExecutable(peer.program).isEmpty() && RunPeer(peer.program, peer.arguments) > 0)
      return peer;
  return std::nullopt;
}

}  // namespace

int main() {
  BenchSession session(kW, kH, 1, 10);
  TBrevantForm& form = *session.form;
  FillPhotoLike(*form.CurrentDoc.ImageBmp, 11, 24);
  form.CommitImage();
  form.PrinterList().Select(form.PrinterInUse(), int(form.PrinterList().Printers().size()) - 1);
  QTemporaryDir dir;
  const QString png = dir.filePath("image.png");
  imagefile::FormatParams params;
  params.pngCompression = 6;
  imagefile::SaveImageFile(png.toStdString(), *form.CurrentDoc.ImageBmp, params, nullptr);
  const std::optional<Peer> peer = FindPeer(png, dir.filePath("peer.pdf"));
  double one = 1e30, poster = 1e30, other = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    one = std::min(one, PrintOnce(form, dir.filePath("one.pdf"), 1));
    if (peer) {
      const double ms = RunPeer(peer->program, peer->arguments);
      if (ms > 0) other = std::min(other, ms);
    }
    poster = std::min(poster, PrintOnce(form, dir.filePath("poster.pdf"), 4));
  }
  std::printf("printing %d x %d to PDF at %d dpi, best of %d:\n", kW, kH, form.PrinterInUse().resolution(), kRounds);
  std::printf("  ours, one sheet      %8.0f ms (%lld bytes)\n", one, QFileInfo(dir.filePath("one.pdf")).size());
  std::printf("  ours, 4 x 4 poster   %8.0f ms (%lld bytes)\n", poster, QFileInfo(dir.filePath("poster.pdf")).size());
  if (peer && other < 1e30)
    std::printf("  %s, one sheet (reads the PNG) %8.0f ms (%lld bytes)\n  ratio ours/peer      %8.2f (goal: at most 1.5)\n",
                qPrintable(peer->name), other, QFileInfo(dir.filePath("peer.pdf")).size(), one / other);
  else
    std::printf("  no peer: neither ImageMagick's nor GraphicsMagick's convert wrote the PDF\n");
  return 0;
}
