// One block of pixel memory seen three ways at once: our image-library header,
// our drawing context and a QImage, all over the same bytes, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QImage>

#include "platform/ipl/ipl.h"
#include "platform/mgl/mgl.h"

class Plane {
public:
  enum Kind { Rgb24 = 24, Gray8 = 8 };

  // Largest plane we make: the size fields are 32-bit, and a hostile or
  // damaged file must not drive a huge allocation.
  static constexpr int kMaxSide = 32768;
  static constexpr int64_t kMaxPixels = 500'000'000;
  static constexpr int64_t kMaxBytes = int64_t(1) << 31;

  // Bytes that fill a row of `rowBytes` up to a multiple of 4.
  static constexpr int RowPadding(int rowBytes) { return rowBytes % 4 ? 4 - rowBytes % 4 : 0; }
  static bool SizeAllowed(int width, int height);
  // The bytes a plane of this size and kind takes, rows padded as Create pads them.
  static int64_t BytesFor(int width, int height, Kind kind = Rgb24);
  // Lowers the size gate on this thread while it lives: a caller that must
  // not spend long on one picture (a thumbnail) refuses large ones before
  // any reader allocates or decodes them.
  class PixelLimit {
  public:
    explicit PixelLimit(int64_t maxPixels);
    ~PixelLimit();
    PixelLimit(const PixelLimit&) = delete;
    PixelLimit& operator=(const PixelLimit&) = delete;

  private:
    int64_t saved_;
  };

  // A zero-filled plane, or null when the size is refused or memory is short.
  static std::unique_ptr<Plane> Create(int width, int height, Kind kind);
  // A plane over memory of `donor`, which is about to go: pages faulted in
  // already, where a new block's fault in as they are first written. Each
  // plane made over a donor takes the next part of its block; null when the
  // size is refused or what is left of the block is too small for it. The
  // donor keeps its block, bytes and all, until Adopt: planes let go before
  // that leave it as it was, so that planes made together can all be made
  // before any donor gives anything up.
  static std::unique_ptr<Plane> CreateOver(Plane& donor, int width, int height, Kind kind);
  // Takes the part for good. The donor is left only to be destroyed, giving
  // back what no plane took. The pixels hold what the donor left there (the
  // caller writes every one); the rows' padding is 0, as in a new plane.
  void Adopt();
  // The same, with every byte 0 as in a new plane, for a donor whose
  // Written part is all it may hold other than 0 (a mask): only that part
  // is cleared.
  void AdoptZeroed();
  ~Plane();
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  Kind PlaneKind() const { return kind_; }
  int BytesPerPixel() const { return kind_ == Rgb24 ? 3 : 1; }
  int Stride() const { return stride_; }
  int Padding() const { return stride_ - width_ * BytesPerPixel(); }
  size_t ByteSize() const { return size_t(stride_) * size_t(height_); }
  uint8_t* Bits() { return bits_; }
  const uint8_t* Bits() const { return bits_; }
  // Memory row r (row 0 is the bottom of the picture).
  uint8_t* Row(int r) { return bits_ + size_t(r) * stride_; }
  const uint8_t* Row(int r) const { return bits_ + size_t(r) * stride_; }
  // Picture row y, top-down as the mouse sees it.
  uint8_t* PictureRow(int y) { return Row(height_ - 1 - y); }
  const uint8_t* PictureRow(int y) const { return Row(height_ - 1 - y); }

  IplImage* Ipl() { return ipl_; }
  const IplImage* Ipl() const { return ipl_; }
  MGLDC* Dc() { return dc_; }
  // A QImage over the same memory, bottom-up (rows flipped when drawn).
  // Format_BGR888 for colour, Format_Indexed8 with the grey ramp for levels.
  QImage View() const;

  // Every byte of every row, the padding included.
  void Fill(uint8_t value);
  // Copies the pixels of `other` (same size and kind).
  bool CopyFrom(const Plane& other);

  // The part that may hold bytes other than 0: memory rows y1..y2-1,
  // columns x1..x2-1 (empty when y1 >= y2 or x1 >= x2). The masks are
  // cleared at every press and written a dab at a time, so a clear need
  // only cover what was written since the last one. Fill, CopyFrom and the
  // drawing context keep it; whoever writes through Row, Bits or Ipl says
  // what it may have made non-zero with MarkWritten.
  struct Area {
    int y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    bool Empty() const { return y1 >= y2 || x1 >= x2; }
  };
  Area Written() const;
  // Puts back an area read from Written, with the bytes it stood for.
  void SetWritten(const Area& area);
  void MarkWritten(int y1, int y2, int x1, int x2);
  void MarkAllWritten() { MarkWritten(0, height_, 0, width_); }
  // Zeroes the written part: the same bytes as Fill(0).
  void ClearWritten();
  // Faults the memory in now, so that the first writes do not pay for it.
  void Populate();
  // The same on a background thread, while the plane is already in use.
  void PopulateLater();
  // Lets a plane go, its memory given back on a background thread.
  static void FreeLater(std::unique_ptr<Plane> plane);

private:
  Plane() = default;
  static std::unique_ptr<Plane> Make(int width, int height, Kind kind, Plane* donor);
  int width_ = 0, height_ = 0, stride_ = 0;
  Kind kind_ = Rgb24;
  uint8_t* bits_ = nullptr;
  size_t blockBytes_ = 0;  // the size the block is freed with
  // A plane over a donor's block: the donor until Adopt, and where in the
  // block its part starts; a donor: the bytes of its block lent so far, and
  // whether a part of it has been taken.
  Plane* donor_ = nullptr;
  size_t offset_ = 0, lent_ = 0;
  bool given_ = false;
  void TakePart();
  bool populating_ = false, freeLater_ = false;
  Area written_;
  IplImage* ipl_ = nullptr;
  MGLDC* dc_ = nullptr;
};

// The grey table every 8-bit plane is read through: entry i = (i, i, i).
const QList<QRgb>& GrayColorTable();
