// The browser's thumbnails of a folder of 200 pictures of 4000 x 3000 (JPEG
// and PNG) against libvips' vipsthumbnail on one thread making thumbnails of
// the same files in the same run. Rounds alternate between the two; the best
// of each is kept and the ratio printed, with the time until the first
// screenful of thumbnails is painted (the event loop runs as in the program:
// thumbnails reach the strip as the workers post them). Wall time: on a busy
// machine the figures are noisy.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <zlib.h>

#include "BenchSession.h"
#include "forms/BrowseForm.h"
#include "platform/imagefile/ImageFile.h"

namespace {

constexpr int kW = 4000, kH = 3000, kFiles = 200, kRounds = 3;

// The folder (dir/pictures): one JPEG and one PNG, copied to make 200 files.
QStringList MakeFolder(const QString& root) {
  const QString dir = root + "/pictures";
  QDir().mkpath(dir);
  auto picture = Plane::Create(kW, kH, Plane::Rgb24);
  FillPhotoLike(*picture, 7, 24);
  imagefile::FormatParams params;
  params.jpegQuality = 90;
  params.pngCompression = 6;
  const QString jpg = root + "/seed.jpg", png = root + "/seed.png";
  imagefile::SaveImageFile(jpg.toStdString(), *picture, params, nullptr);
  imagefile::SaveImageFile(png.toStdString(), *picture, params, nullptr);
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QString("%1/p%2.%3").arg(dir).arg(i, 3, 10, QChar('0')).arg(i % 2 ? "png" : "jpg");
    QFile::copy(i % 2 ? png : jpg, name);
    files << name;
  }
  return files;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// User and system time of this process, all threads.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec) / 1e3 + double(u.ru_stime.tv_sec) * 1e3 +
         double(u.ru_stime.tv_usec) / 1e3;
}

// User and system time of the finished child processes.
double ChildrenCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

struct OurRun {
  // listed: the window shows the folder's entries, each with its placeholder.
  double listedMs = 0, firstThumbMs = 0, firstScreenMs = 0, wholeMs = 0;
  // Processor time of all threads until the first screenful: what it takes
  // on an idle machine is about this over the workers.
  double firstScreenCpuMs = 0;
  int visible = 0, pngs = 0;
};

// Watches the strip's paints: the first screenful is shown when a paint of
// the strip starts with no visible item still waiting for its thumbnail.
class ScreenWatch : public QObject {
public:
  ScreenWatch(TBrowseForm& b) : b_(b) { b.MView->viewport()->installEventFilter(this); }
  bool VisibleLoaded() {
    const QRect view = b_.MView->viewport()->rect();
    visible = pngs = 0;
    for (int r = 0; r < b_.Thumbs->rowCount(); ++r) {
      if (!b_.MView->visualRect(b_.Thumbs->index(r)).intersects(view)) continue;
      ++visible;
      pngs += b_.Thumbs->Path(r).endsWith(".png");
      if (b_.Thumbs->StateOf(r) == TThumbnailModel::Pending) return false;
    }
    return visible > 0;
  }
  bool shown = false;
  int visible = 0, pngs = 0;  // the first screenful

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !shown && VisibleLoaded()) shown = true;
    return false;
  }

private:
  TBrowseForm& b_;
};

// The browser as the user meets it: the folder chosen, then the event loop
// runs (thumbnails arrive as the workers post them, the strip repaints) until
// every thumbnail is placed. The first screenful counts once its paint is
// over: processEvents returns after the paint that showed it.
// The window opens on an empty folder: one with pictures in it (the temporary
// folder) would set workers decoding before the timed folder is chosen.
// firstScreenOnly: the run ends at the first screenful.
OurRun RunOurs(TBrevantForm& form, const QString& dir, const QString& empty, bool firstScreenOnly) {
  form.DirectorySpec.Browse = empty;
  form.SettingsClick(93);
  TBrowseForm* b = form.BrowseForm;
  b->resize(1024, 700);
  QCoreApplication::processEvents();
  ScreenWatch watch(*b);
  QElapsedTimer t;
  const double cpu0 = ProcessCpuMs();
  t.start();
  b->SelectFolder(dir);
  OurRun run;
  run.listedMs = double(t.nsecsElapsed()) / 1e6;
  while (b->Loading()) {
    // Sleeps until an event comes (every finished thumbnail posts one), as
    // the program's own loop does: a spinning loop would take a core from
    // the workers.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double now = double(t.nsecsElapsed()) / 1e6;
    if (run.firstThumbMs == 0 && b->Thumbs->StateOf(0) != TThumbnailModel::Pending) run.firstThumbMs = now;
    if (run.firstScreenMs == 0 && watch.shown) {
      run.firstScreenMs = now;
      run.firstScreenCpuMs = ProcessCpuMs() - cpu0;
    }
    if (firstScreenOnly && run.firstScreenMs > 0) break;
  }
  run.wholeMs = double(t.nsecsElapsed()) / 1e6;
  // The last thumbnails may have come with the last turn: their paint too.
  while (run.firstScreenMs == 0 && !watch.shown && t.elapsed() < 10000) {
    b->MView->viewport()->update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (run.firstScreenMs == 0) run.firstScreenMs = double(t.nsecsElapsed()) / 1e6;
  run.visible = watch.visible;
  run.pngs = watch.pngs;
  b->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return run;
}

template <class Work>
double BestMs(int rounds, Work&& work) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) best = std::min(best, TimeMs(work));
  return best;
}

// Where a PNG's decode goes, in processor ms of this thread, best of 3: zlib
// inflating its pixel data (the IDAT chunks joined) into a small buffer as a
// row reader would, the same as raw deflate (no Adler-32), and the CRC-32 of
// the chunks: the floor of any decode of that file on one thread.
struct InflateShare {
  double inflate = -1, raw = -1, crc = -1;
};
InflateShare InflateMs(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray file = f.readAll();
  std::vector<uint8_t> idat;
  for (qsizetype at = 8; at + 12 <= file.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(file.constData() + at);
    const qsizetype length = qsizetype(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    if (std::memcmp(p + 4, "IDAT", 4) == 0) idat.insert(idat.end(), p + 8, p + 8 + length);
    at += length + 12;
  }
  std::vector<uint8_t> out(256 * 1024);
  auto inflateAll = [&](bool raw) {
    z_stream z{};
    // Raw: past the two-byte zlib header, and no checksum worked out.
    raw ? inflateInit2(&z, -15) : inflateInit(&z);
    z.next_in = idat.data() + (raw ? 2 : 0);
    z.avail_in = uInt(idat.size() - (raw ? 2 : 0));
    int status = Z_OK;
    while (status == Z_OK) {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      status = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
  };
  auto cpuBest = [](auto&& work) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
      const double t0 = ThreadCpuMs();
      work();
      best = std::min(best, ThreadCpuMs() - t0);
    }
    return best;
  };
  InflateShare share;
  share.inflate = cpuBest([&] { inflateAll(false); });
  share.raw = cpuBest([&] { inflateAll(true); });
  volatile uLong sink = 0;
  share.crc = cpuBest([&] { sink = crc32(0, idat.data(), uInt(idat.size())); });
  return share;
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

// With --first-screen only the first screenful is timed, in more rounds.
int main(int argc, char** argv) {
  const bool firstScreenOnly = argc > 1 && std::strcmp(argv[1], "--first-screen") == 0;
  BenchSession session(16, 16, 1, 10);
  QTemporaryDir root, out;
  const QStringList files = MakeFolder(root.path());
  const QString dir = root.path() + "/pictures", empty = root.path() + "/empty";
  QDir().mkpath(empty);
  const bool peer = !QStandardPaths::findExecutable("vipsthumbnail").isEmpty();

  // One file at a time on this thread: what a worker spends per picture.
  // The peer makes ten of a kind in one process (its start-up shared).
  // Wall time and processor time (this thread's; the peer process's), best
  // of 5 interleaved rounds: on a loaded machine the processor time is the
  // steadier figure of the work itself.
  std::printf("one picture at one thread, best of 5, wall / processor ms (ours | vipsthumbnail):\n");
  for (const char* kind : {"jpg", "png"}) {
    if (firstScreenOnly) break;
    const QString seed = root.path() + "/seed." + kind;
    QStringList ten;
    for (const QString& f : files)
      if (f.endsWith(kind) && ten.size() < 10) ten << f;
    double ours = 1e30, oursCpu = 1e30, theirs = 1e30, theirsCpu = 1e30;
    for (int i = 0; i < 5; ++i) {
      const double cpu0 = ThreadCpuMs();
      ours = std::min(ours, TimeMs([&] { imagefile::LoadThumbnail(seed.toStdString(), TBrowseForm::kThumbSide); }));
      oursCpu = std::min(oursCpu, ThreadCpuMs() - cpu0);
      if (!peer) continue;
      const double children0 = ChildrenCpuMs();
      theirs = std::min(theirs, RunPeer(ten, out.path()) / 10);
      theirsCpu = std::min(theirsCpu, (ChildrenCpuMs() - children0) / 10);
    }
    std::printf("  %s  %6.1f / %6.1f | %6.1f / %6.1f  ratio %.2f / %.2f", kind, ours, oursCpu, theirs, theirsCpu,
                ours / theirs, oursCpu / theirsCpu);
    if (std::strcmp(kind, "png") == 0) {
      const InflateShare z = InflateMs(seed);
      std::printf("\n       zlib's inflate alone %.1f ms processor (%.1f without Adler-32), CRC-32 of the data %.1f",
                  z.inflate, z.raw, z.crc);
    }
    std::printf("\n");
  }

  OurRun best{1e30, 1e30, 1e30, 1e30};
  double bestPeer = 1e30;
  for (int round = 0; round < (firstScreenOnly ? 2 * kRounds : kRounds); ++round) {
    const OurRun ours = RunOurs(*session.form, dir, empty, firstScreenOnly);
    best.wholeMs = std::min(best.wholeMs, ours.wholeMs);
    best.firstScreenMs = std::min(best.firstScreenMs, ours.firstScreenMs);
    best.listedMs = std::min(best.listedMs, ours.listedMs);
    best.firstThumbMs = std::min(best.firstThumbMs, ours.firstThumbMs);
    if (firstScreenOnly) {
      std::printf("round %d: first screenful of %d, %d of them PNG, %.0f ms, processor %.0f ms (over %d workers %.0f ms)\n",
                  round + 1, ours.visible, ours.pngs, ours.firstScreenMs, ours.firstScreenCpuMs,
                  QThread::idealThreadCount() - 1, ours.firstScreenCpuMs / std::max(1, QThread::idealThreadCount() - 1));
      continue;
    }
    const double theirs = peer ? RunPeer(files, out.path()) : -1;
    if (theirs > 0) bestPeer = std::min(bestPeer, theirs);
    std::printf("round %d: ours %.0f ms (first screenful of %d, %d of them PNG, %.0f ms), vipsthumbnail %s\n",
                round + 1, ours.wholeMs, ours.visible, ours.pngs, ours.firstScreenMs,
                theirs > 0 ? QByteArray::number(theirs, 'f', 0).constData() : "missing");
  }
  if (firstScreenOnly) {
    std::printf("first screenful of thumbnails, best of %d: %.0f ms (goal: under 500 ms)\n", 2 * kRounds,
                best.firstScreenMs);
    return 0;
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
