// A zlib stream put together from pieces, each deflated on its own and
// ended with a full flush: a piece repeated N times costs N times its few
// compressed bytes, so a fixture whose object block inflates to gigabytes
// is built in a few milliseconds without ever being held inflated.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

class PieceStream {
public:
  void Raw(const std::vector<uint8_t>& data) { Repeat(data, 1); }
  void Repeat(const std::vector<uint8_t>& chunk, int64_t times) {
    const std::vector<uint8_t> piece = Piece(chunk);
    parts_.reserve(parts_.size() + piece.size() * size_t(times));
    for (int64_t k = 0; k < times; ++k) parts_.insert(parts_.end(), piece.begin(), piece.end());
    // The check value of `times` copies: each bit of the count adds a run
    // of copies whose length doubles.
    uLong run = adler32(1, chunk.data(), uInt(chunk.size()));
    z_off_t runLength = z_off_t(chunk.size());
    for (int64_t n = times; n > 0; n >>= 1) {
      if (n & 1) adler_ = adler32_combine(adler_, run, runLength);
      run = adler32_combine(run, run, runLength);
      runLength *= 2;
    }
    inflated_ += int64_t(chunk.size()) * times;
  }
  // `count` bytes of one value, in pieces of `piece` bytes.
  void Filler(uint8_t byte, int64_t count, int64_t piece = int64_t(1) << 20) {
    if (count >= piece) Repeat(std::vector<uint8_t>(size_t(piece), byte), count / piece);
    if (count % piece) Raw(std::vector<uint8_t>(size_t(count % piece), byte));
  }
  int64_t Inflated() const { return inflated_; }
  // The compressed bytes one copy of a piece costs.
  static size_t PieceBytes(const std::vector<uint8_t>& chunk) { return Piece(chunk).size(); }
  // The whole zlib stream: header, pieces, an empty last block, check value.
  std::vector<uint8_t> Stream() const {
    std::vector<uint8_t> out = {0x78, 0xDA};
    out.insert(out.end(), parts_.begin(), parts_.end());
    const std::vector<uint8_t> end = Deflated({}, Z_FINISH);
    out.insert(out.end(), end.begin(), end.end());
    for (int k = 3; k >= 0; --k) out.push_back(uint8_t(adler_ >> (8 * k)));
    return out;
  }

private:
  static std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data, int flush) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  }
  static std::vector<uint8_t> Piece(const std::vector<uint8_t>& data) { return Deflated(data, Z_FULL_FLUSH); }

  std::vector<uint8_t> parts_;
  uLong adler_ = 1;
  int64_t inflated_ = 0;
};
