// Plane memory and its three views.
#include "platform/Plane.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/PixelMemory.h"

namespace {
// Each thread has its own pixel limit, which starts at kMaxPixels. A PixelLimit can only lower it
// while the PixelLimit lives, so nested limits keep the smallest.
thread_local int64_t t_pixelLimit = Plane::kMaxPixels;
}

Plane::PixelLimit::PixelLimit(int64_t maxPixels) : saved_(t_pixelLimit) {
  t_pixelLimit = std::min(t_pixelLimit, maxPixels);
}

Plane::PixelLimit::~PixelLimit() { t_pixelLimit = saved_; }

// A size passes only if each side is in 1..kMaxSide, the pixel count is within this thread's
// limit, and the Rgb24 byte count (the larger kind) is under kMaxBytes. So any size allowed is
// allowed for both kinds.
bool Plane::SizeAllowed(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (int64_t(width) * height > t_pixelLimit) return false;
  return BytesFor(width, height, Rgb24) < kMaxBytes;
}

// Each row is padded by RowPadding of its byte count mod 4, and the padded row is counted once per
// row. With a height of 1 this gives the stride.
int64_t Plane::BytesFor(int width, int height, Kind kind) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t rowBytes = int64_t(width) * (kind == Rgb24 ? 3 : 1);
  return (rowBytes + RowPadding(int(rowBytes % 4))) * height;
}

std::unique_ptr<Plane> Plane::Create(int width, int height, Kind kind) { return Make(width, height, kind, nullptr); }

// A donor must own its bits, must not itself be a part, and must not yet have handed a part over
// through TakePart.
std::unique_ptr<Plane> Plane::CreateOver(Plane& donor, int width, int height, Kind kind) {
  if (!donor.bits_ || donor.donor_ || donor.given_) return nullptr;
  return Make(width, height, kind, &donor);
}

std::unique_ptr<Plane> Plane::Make(int width, int height, Kind kind, Plane* donor) {
  if (!SizeAllowed(width, height)) return nullptr;
  std::unique_ptr<Plane> p(new Plane);
  p->width_ = width;
  p->height_ = height;
  p->kind_ = kind;
  p->stride_ = int(BytesFor(width, 1, kind));
  if (donor) {
    // A part claims PartLength bytes from the donor's lent_ onward, and lent_ moves past it. It is
    // refused if the plane does not fit in that length or the donor's capacity would be exceeded.
    const size_t length = pixelmem::PartLength(donor->blockBytes_, p->ByteSize());
    if (p->ByteSize() > length || donor->lent_ + length > pixelmem::Capacity(donor->blockBytes_)) return nullptr;
    p->offset_ = donor->lent_;
    p->bits_ = donor->bits_ + p->offset_;
    p->donor_ = donor;
    donor->lent_ += length;
  } else {
    p->bits_ = pixelmem::Allocate(p->ByteSize());
    if (!p->bits_) return nullptr;
    p->blockBytes_ = p->ByteSize();
  }
  if (kind == Rgb24) {
    p->ipl_ = iplCreateImageHeader(3, IplDepth::U8, "RGB", "BGR", width, height);
    MGLPixelFormat pf{0xFF, 16, 0xFF, 8, 0xFF, 0};
    p->dc_ = _MGL_createCustomDC(width, height, 24, &pf, p->stride_, p->bits_);
  } else {
    p->ipl_ = iplCreateImageHeader(1, IplDepth::U8, "GRAY", "GRAY", width, height);
    p->dc_ = _MGL_createCustomDC(width, height, 8, nullptr, p->stride_, p->bits_);
  }
  // If this fails after donor_ is set, the destructor gives the part back by lowering the donor's
  // lent_.
  if (!p->ipl_ || !p->dc_) return nullptr;
  p->ipl_->imageData = p->ipl_->imageDataOrigin = p->bits_;
  // The IPL header and the DC both point into bits_ without owning it. Only this Plane frees the
  // memory.
  p->ipl_->ownsData = false;
  iplSetBorderMode(p->ipl_, IplBorder::Constant, IPL_SIDE_ALL, 0);
  return p;
}

// The part becomes a block of its own. The donor is marked given_, so its destructor frees only
// what lies past lent_.
void Plane::TakePart() {
  Plane& d = *std::exchange(donor_, nullptr);
  blockBytes_ = pixelmem::TakePart(d.blockBytes_, ByteSize());
  d.given_ = true;
  // A fault-in under way on the donor's block must end before a part of it is freed.
  populating_ = d.populating_;
}

void Plane::Adopt() {
  if (!donor_) return;
  TakePart();
  // The bytes are whatever the donor left there. Row padding is zeroed, and the whole plane counts
  // as written, so ClearWritten clears all of it.
  if (const int pad = Padding())
    for (int r = 0; r < height_; ++r) std::memset(Row(r) + stride_ - pad, 0, size_t(pad));
  MarkAllWritten();
}

void Plane::AdoptZeroed() {
  if (!donor_) return;
  const Plane& d = *donor_;
  const size_t size = ByteSize();
  // The donor's bytes as it laid them out: its written rows, whole; past
  // its own bytes (a larger plane) whatever an earlier owner of the block
  // left, cleared too.
  size_t from = 0, to = size;
  const Area a = d.Written();
  // At offset 0 the donor's layout is known: outside its written rows its bytes are zero. Example:
  // donor stride 100 with rows 10–20 written clears bytes 1000–2000. At any other offset, the
  // whole part is cleared.
  if (offset_ == 0) {
    from = a.Empty() ? 0 : std::min(size, size_t(a.y1) * size_t(d.stride_));
    to = a.Empty() ? 0 : std::min(size, size_t(a.y2) * size_t(d.stride_));
    if (size > d.ByteSize()) std::memset(bits_ + d.ByteSize(), 0, size - d.ByteSize());
  }
  TakePart();
  if (from < to)
    pixelmem::InPieces(to - from, 1, [&](size_t f, size_t t) { std::memset(bits_ + from + f, 0, t - f); });
  SetWritten(Area{});
}

Plane::~Plane() {
  if (dc_) _MGL_destroyDC(dc_);
  if (ipl_) iplDeallocate(ipl_, IPL_IMAGE_HEADER);
  // The destructor's cases are tried in order: a part still lent, a donor whose parts live on, a
  // deferred free, and a plain free that first waits for any fault-in still running.
  if (donor_) {  // the part is still the donor's
    donor_->lent_ = std::min(donor_->lent_, offset_);
    return;
  }
  if (given_) {  // parts of the block are other planes' now
    pixelmem::FreeRest(bits_, blockBytes_, lent_);
    return;
  }
  if (freeLater_) {
    pixelmem::FreeLater(bits_, blockBytes_);  // after any PopulateLater of it
    return;
  }
  if (populating_) pixelmem::Settle();
  pixelmem::Free(bits_, blockBytes_);
}

void Plane::FreeLater(std::unique_ptr<Plane> plane) {
  // The plane dies when the parameter goes out of scope, and its destructor then posts the free.
  if (plane) plane->freeLater_ = true;
}

QImage Plane::View() const {
  // These QImages wrap bits_ without copying, so they are only valid while the plane lives.
  if (kind_ == Rgb24)
    return QImage(bits_, width_, height_, stride_, QImage::Format_BGR888);
  QImage img(bits_, width_, height_, stride_, QImage::Format_Indexed8);
  img.setColorTable(GrayColorTable());
  return img;
}

void Plane::Fill(uint8_t value) {
  // Padding is filled too. A nonzero value marks the whole plane as written, and zero marks none
  // of it.
  std::memset(bits_, value, ByteSize());
  SetWritten(value ? Area{0, height_, 0, width_} : Area{});
}

// The written area is the union of the area marked here and what drawing through the DC recorded.
Plane::Area Plane::Written() const {
  Area a = written_;
  const rect_t& d = dc_->written;
  if (d.left < d.right && d.top < d.bottom) {
    if (a.Empty()) a = Area{d.top, d.bottom, d.left, d.right};
    else a = Area{std::min(a.y1, d.top), std::max(a.y2, d.bottom), std::min(a.x1, d.left), std::max(a.x2, d.right)};
  }
  return a;
}

void Plane::SetWritten(const Area& area) {
  written_ = area;
  // The DC's record is emptied so that Written does not merge it again.
  dc_->written = rect_t{};
}

void Plane::MarkWritten(int y1, int y2, int x1, int x2) {
  // The area is clipped to the plane. A stamp hanging over an edge with x1 = -5 adds from column
  // 0.
  const Area add{std::max(y1, 0), std::min(y2, height_), std::max(x1, 0), std::min(x2, width_)};
  if (add.Empty()) return;
  Area& a = written_;
  if (a.Empty())
    a = add;
  else
    a = Area{std::min(a.y1, add.y1), std::max(a.y2, add.y2), std::min(a.x1, add.x1), std::max(a.x2, add.x2)};
}

void Plane::ClearWritten() {
  const Area a = Written();
  if (!a.Empty()) {
    const size_t bpp = size_t(BytesPerPixel());
    // A part reaching the last column takes the row's padding with it, as Fill does.
    const size_t from = size_t(a.x1) * bpp, to = a.x2 == width_ ? size_t(stride_) : size_t(a.x2) * bpp;
    for (int y = a.y1; y < a.y2; ++y) std::memset(Row(y) + from, 0, to - from);
  }
  SetWritten(Area{});
}

void Plane::Populate() { pixelmem::Populate(bits_, ByteSize()); }

void Plane::PopulateLater() {
  populating_ = true;
  pixelmem::PopulateLater(bits_, ByteSize());
}

bool Plane::CopyFrom(const Plane& other) {
  if (other.width_ != width_ || other.height_ != height_ || other.kind_ != kind_) return false;
  const size_t rowBytes = size_t(width_) * BytesPerPixel();
  // When the layouts match, one memcpy also copies the padding. Otherwise only each row's pixel
  // bytes are copied.
  if (other.stride_ == stride_ && rowBytes + 3 >= size_t(stride_)) {
    // Same layout: one block copy is fastest.
    std::memcpy(bits_, other.bits_, ByteSize());
  } else {
    for (int r = 0; r < height_; ++r) std::memcpy(Row(r), other.Row(r), rowBytes);
  }
  SetWritten(other.Written());
  return true;
}

const QList<QRgb>& GrayColorTable() {
  // Entry i is the grey (i, i, i). The table is built once, and View uses it for Gray8 planes.
  static const QList<QRgb> table = [] {
    QList<QRgb> t(256);
    for (int i = 0; i < 256; ++i) t[i] = qRgb(i, i, i);
    return t;
  }();
  return table;
}
