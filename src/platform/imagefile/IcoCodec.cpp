// Windows icons and cursors, read through Qt's icon reader (one reader takes
// both). Of the pictures a file holds, the largest is taken, and of equal
// sizes the deepest; transparency is composited over white. The program
// does not write icons.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/imagefile/Codec.h"

namespace imagefile {
namespace {

const char* const kIcoExtensions[] = {".ico", ".cur", nullptr};

// The directory of an icon file: reserved 0, type 1 (icon) or 2 (cursor),
// and at least one entry.
bool SniffIco(const uint8_t* h, size_t size) {
  return size >= 6 && h[0] == 0 && h[1] == 0 && (h[2] == 1 || h[2] == 2) && h[3] == 0 && (h[4] || h[5]);
}

// An icon holds at most a few dozen pictures of at most 256 x 256 (PNG
// entries may be larger); more is a damaged or hostile file.
constexpr int kMaxEntries = 256;
constexpr int64_t kMaxFileBytes = int64_t(64) << 20;

bool ReadIcoRows(std::FILE* f, int64_t fileSize, PictureTarget& target, LoadResult& result) {
  if (fileSize < 6 || fileSize > kMaxFileBytes) {
    result.error = "file size not plausible for an icon";
    return false;
  }
  QByteArray bytes(qsizetype(fileSize), Qt::Uninitialized);
  if (std::fread(bytes.data(), 1, size_t(fileSize), f) != size_t(fileSize)) {
    result.error = "read failed";
    return false;
  }
  const bool cursor = uint8_t(bytes[2]) == 2;
  const int entries = uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8;
  if (entries > kMaxEntries) {
    result.error = "too many pictures";
    return false;
  }
  // Every directory entry must point inside the file: Qt's reader would
  // otherwise seek about in a damaged file.
  constexpr int kEntrySize = 16;
  if (6 + int64_t(entries) * kEntrySize > fileSize) {
    result.error = "directory truncated";
    return false;
  }
  for (int i = 0; i < entries; ++i) {
    const auto* e = reinterpret_cast<const uint8_t*>(bytes.constData()) + 6 + i * kEntrySize;
    const int64_t size = int64_t(e[8]) | int64_t(e[9]) << 8 | int64_t(e[10]) << 16 | int64_t(e[11]) << 24;
    const int64_t offset = int64_t(e[12]) | int64_t(e[13]) << 8 | int64_t(e[14]) << 16 | int64_t(e[15]) << 24;
    if (size <= 0 || offset < 6 + int64_t(entries) * kEntrySize || offset + size > fileSize) {
      result.error = "picture outside the file";
      return false;
    }
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, cursor ? "cur" : "ico");
  // Megabytes per picture decoded, within the budget too.
  reader.setAllocationLimit(int(std::clamp<int64_t>(MemoryBudget() >> 20, 1, 64)));
  QImage best;
  for (int i = 0; i < entries; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    QImage img = reader.read();
    if (img.isNull()) continue;
    const int64_t area = int64_t(img.width()) * img.height();
    const int64_t bestArea = int64_t(best.width()) * best.height();
    if (best.isNull() || area > bestArea || (area == bestArea && img.depth() > best.depth())) best = std::move(img);
  }
  if (best.isNull()) {
    result.error = "no readable picture: " + reader.errorString().toStdString();
    return false;
  }
  // The decoded entry and its 32-bit copy are held beside the picture.
  if (const char* why = target.Begin(best.width(), best.height(), int64_t(best.width()) * best.height() * 8, 1)) {
    result.error = why;
    return false;
  }
  const QImage argb = best.convertToFormat(QImage::Format_ARGB32);
  const int w = argb.width();
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    uint8_t* d = target.Row(y);
    if (!d) {
      result.error = PictureTarget::kStopped;
      return false;
    }
    for (int x = 0; x < w; ++x, d += 3) {
      const unsigned a = qAlpha(s[x]), white = 255 * (255 - a) + 127;
      d[0] = uint8_t((qBlue(s[x]) * a + white) / 255);
      d[1] = uint8_t((qGreen(s[x]) * a + white) / 255);
      d[2] = uint8_t((qRed(s[x]) * a + white) / 255);
    }
  }
  result.params.format = cursor ? Format::Cur : Format::Ico;
  return true;
}

}  // namespace

const Codec kIcoCodec{Format::Ico, "ico", kIcoExtensions, SniffIco, ReadIntoPlane<ReadIcoRows>, nullptr,
                      nullptr, nullptr, nullptr, nullptr, ReadIcoRows};

}  // namespace imagefile
