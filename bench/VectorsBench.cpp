// Vector objects: 10,000 objects of every kind (lines, some with arrows,
// boxes, ellipses, arcs, polylines, rulers, texts and bitmap objects over
// ten 1000 x 1000 pictures with masks).
// - Saving and loading them as an .iev file, against the same pieces made
//   by hand in this process: the ten pictures written and read with libpng
//   (same level and filters), their masks and the same record bytes packed
//   with zlib's compress2 and unpacked, the lot written to and read from a
//   file.
// - Rendering them into a 4000 x 3000 picture as the panel's "render" does
//   (into the bottom-up plane, turned over), against QPainter drawing the
//   same primitives on a QImage of the same format; and, to show what the
//   turn-over costs, the layer's render into a plain top-down image.
// - One object dragged among them, the view repainting what the move
//   changed, against the whole view painted into an image of its size, at
//   100 % and with the whole picture in view.
// - A file of 5 million identical line records (0.7 MB) read into a layer,
//   against inflating its object block alone into memory.
#include <benchmark/benchmark.h>

#include <png.h>
#include <zlib.h>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchSession.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/ObjectLayer.h"
#include "platform/view/PageView.h"
#include "vectors/IevFile.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr int kObjects = 10000, kBitmaps = 10, kBitmapSide = 1000;

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The best time of `rounds` runs of a piece of work that is taken apart
// beside a benchmark's own figures, in ms.
template <class Work>
double BestMs(int rounds, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    work();
    best = std::min(best, Ms(Clock::now() - t0));
  }
  return best;
}

// ---- The objects -------------------------------------------------------------------

LayerBitmap MakeBitmap(uint32_t seed) {
  auto plane = Plane::Create(kBitmapSide, kBitmapSide, Plane::Rgb24);
  FillPhotoLike(*plane, seed, 16);
  LayerBitmap b;
  b.Picture = QImage(kBitmapSide, kBitmapSide, QImage::Format_RGB888);
  b.Alpha = QImage(kBitmapSide, kBitmapSide, QImage::Format_Grayscale8);
  for (int y = 0; y < kBitmapSide; ++y) {
    std::memcpy(b.Picture.scanLine(y), plane->PictureRow(y), size_t(kBitmapSide) * 3);
    uint8_t* a = b.Alpha.scanLine(y);
    // A soft round mask.
    for (int x = 0; x < kBitmapSide; ++x) {
      const double r = std::hypot(x - 500.0, y - 500.0) / 500.0;
      a[x] = uint8_t(std::clamp(int(255 * (1.2 - r)), 0, 255));
    }
  }
  return b;
}

// Every kind by turns, sizes 10 to 300 pixels over the whole picture.
std::vector<LayerObject> MakeObjects(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  static const Qt::BrushStyle kBrushes[] = {Qt::NoBrush, Qt::SolidPattern, Qt::HorPattern, Qt::BDiagPattern};
  static const Qt::PenStyle kPens[] = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine, Qt::DashLine};
  std::vector<LayerObject> out;
  out.reserve(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    LayerObject o;
    o.Left = uni(0, kW - 300);
    o.Top = uni(0, kH - 300);
    o.Width = uni(10, 300);
    o.Height = uni(10, 300);
    o.PenColor = qRgb(uni(0, 255), uni(0, 255), uni(0, 255));
    o.BrushColor = qRgb(uni(0, 255), uni(0, 255), uni(0, 255));
    o.PenWidth = uni(1, 4);
    o.PenStyle = kPens[i % 4];
    o.ID = 999;
    switch (i % 20) {
      case 0: case 1: case 2: case 3: case 4:
        o.Kind = ObjectKind::Line;
        if (i % 40 == 0) o.EndShape = ObjectShape::Arrow;
        if (i % 80 == 0) o.BeginShape = ObjectShape::OutArrow;
        break;
      case 5: case 6: case 7: case 8:
        o.Kind = ObjectKind::Box;
        o.BrushStyle = kBrushes[(i / 20) % 4];
        break;
      case 9: case 10: case 11:
        o.Kind = ObjectKind::Ellipse;
        o.BrushStyle = kBrushes[(i / 20) % 4];
        break;
      case 12: case 13: case 14:
        o.Kind = ObjectKind::Polyline;
        for (int k = 0; k < 6; ++k) o.Details.Edit().Points.emplace_back(o.Left + k * o.Width / 5, o.Top + uni(0, o.Height));
        o.Details.Edit().PolyBase = {o.Left, o.Top, o.Left + o.Width, o.Top + o.Height};
        break;
      case 15:
        o.Kind = ObjectKind::Ruler;
        o.EndShape = o.BeginShape = ObjectShape::Arrow;
        break;
      case 16: case 17:
        o.Kind = ObjectKind::Text;
        o.Details.Edit().Text = QString("Label %1 of the page").arg(i);
        o.Width = uni(80, 300);
        o.Height = uni(20, 80);
        o.PenStyle = Qt::SolidLine;
        break;
      case 18:
        o.Kind = ObjectKind::Bitmap;
        o.BitmapIndex = (i / 20) % kBitmaps;
        o.Width = uni(60, 200);
        o.Height = uni(60, 200);
        break;
      default:
        o.Kind = ObjectKind::Arc;
        o.StartAngle = uni(0, 314) / 100.0;
        o.EndAngle = o.StartAngle + uni(50, 500) / 100.0;
        break;
    }
    out.push_back(std::move(o));
  }
  return out;
}

void Fill(ObjectLayer& layer, const std::vector<LayerBitmap>& bitmaps, const std::vector<LayerObject>& objects) {
  const ObjectLayer::Batch batch(layer);
  for (const LayerBitmap& b : bitmaps) layer.AddBitmap(b);
  for (const LayerObject& o : objects) layer.AddObject(o);
}

struct Session : BenchSession {
  Session() : BenchSession(kW, kH, 2, 10) {
    PhotoLikePage(31);
    for (int k = 0; k < kBitmaps; ++k) bitmaps.push_back(MakeBitmap(100 + uint32_t(k)));
    objects = MakeObjects(41);
    Fill(layer, bitmaps, objects);
    path = settingsDir.filePath("objects.iev").toStdString();
    peerPath = settingsDir.filePath("objects.peer").toStdString();
  }
  std::vector<LayerBitmap> bitmaps;
  std::vector<LayerObject> objects;
  ObjectLayer layer;
  std::string path, peerPath;
};

Session& S() {
  static Session s;
  return s;
}

// ---- The peer of the file: libpng and zlib by hand ------------------------------------

void PngAppend(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

std::vector<uint8_t> PngWrite(const QImage& rgb) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, PngAppend, PngFlush);
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, png_uint_32(rgb.width()), png_uint_32(rgb.height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < rgb.height(); ++y) png_write_row(png, const_cast<png_bytep>(rgb.constScanLine(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct MemoryIn {
  const uint8_t* p;
  size_t left;
};
void PngRead(png_structp png, png_bytep data, size_t n) {
  auto* in = static_cast<MemoryIn*>(png_get_io_ptr(png));
  if (n > in->left) png_error(png, "short");
  std::memcpy(data, in->p, n);
  in->p += n;
  in->left -= n;
}

// RGB rows, top row first.
std::vector<uint8_t> PngDecode(const uint8_t* data, size_t size, int* w, int* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  MemoryIn in{data, size};
  png_set_read_fn(png, &in, PngRead);
  png_read_info(png, info);
  *w = int(png_get_image_width(png, info));
  *h = int(png_get_image_height(png, info));
  std::vector<uint8_t> rgb(size_t(*w) * size_t(*h) * 3);
  for (int y = 0; y < *h; ++y) png_read_row(png, &rgb[size_t(y) * size_t(*w) * 3], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return rgb;
}

std::vector<uint8_t> Pack(const uint8_t* data, size_t size) {
  uLongf n = compressBound(uLong(size));
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, data, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
  out.resize(n);
  return out;
}

std::vector<uint8_t> Unpack(const uint8_t* data, size_t size, size_t unpacked) {
  std::vector<uint8_t> out(unpacked);
  uLongf n = uLongf(unpacked);
  if (uncompress(out.data(), &n, data, uLong(size)) != Z_OK || n != unpacked) std::abort();
  return out;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The record bytes of an .iev file: its object block unpacked (the block
// follows the header and the bitmap entries, each a PNG and a packed mask).
std::vector<uint8_t> RecordBytes(const std::vector<uint8_t>& file) {
  size_t at = 16;
  const uint32_t count = GetU32(&file[at]);
  at += 4;
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t references = int32_t(GetU32(&file[at]));
    at += 4;
    if (references <= 0) continue;
    at += 8;  // the PNG signature, then its chunks to IEND
    for (;;) {
      const uint32_t n = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
      const bool end = std::memcmp(&file[at + 4], "IEND", 4) == 0;
      at += 12 + n;
      if (end) break;
    }
    at += 4 + GetU32(&file[at]);
  }
  z_stream z{};
  inflateInit(&z);
  std::vector<uint8_t> out(1 << 20);
  z.next_in = const_cast<Bytef*>(&file[at]);
  z.avail_in = uInt(file.size() - at);
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = &out[z.total_out];
    z.avail_out = uInt(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) std::abort();
  return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
}
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  std::fseek(f, 0, SEEK_END);
  std::vector<uint8_t> bytes(size_t(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return bytes;
}

// The peer's file: per picture its PNG and packed mask, each behind its
// length, then the unpacked and packed lengths of the records and the
// records packed.
void PeerSave(const Session& s, const std::vector<uint8_t>& records) {
  std::vector<uint8_t> file;
  for (const LayerBitmap& b : s.bitmaps) {
    const std::vector<uint8_t> png = PngWrite(b.Picture);
    PutU32(file, uint32_t(png.size()));
    file.insert(file.end(), png.begin(), png.end());
    const std::vector<uint8_t> mask = Pack(b.Alpha.constBits(), size_t(b.Alpha.sizeInBytes()));
    PutU32(file, uint32_t(mask.size()));
    file.insert(file.end(), mask.begin(), mask.end());
  }
  const std::vector<uint8_t> packed = Pack(records.data(), records.size());
  PutU32(file, uint32_t(records.size()));
  PutU32(file, uint32_t(packed.size()));
  file.insert(file.end(), packed.begin(), packed.end());
  WriteFile(s.peerPath, file);
}

size_t PeerLoad(const Session& s) {
  const std::vector<uint8_t> file = ReadFile(s.peerPath);
  size_t at = 0, got = 0;
  for (int k = 0; k < kBitmaps; ++k) {
    const uint32_t n = GetU32(&file[at]);
    int w = 0, h = 0;
    got += PngDecode(&file[at + 4], n, &w, &h).size();
    at += 4 + n;
    const uint32_t m = GetU32(&file[at]);
    got += Unpack(&file[at + 4], m, size_t(w) * size_t(h)).size();
    at += 4 + m;
  }
  const uint32_t unpacked = GetU32(&file[at]), packed = GetU32(&file[at + 4]);
  got += Unpack(&file[at + 8], packed, unpacked).size();
  (void)s;
  return got;
}

void BM_IevSave(benchmark::State& state) {
  Session& s = S();
  iev::SaveToFile(s.layer, s.path, nullptr);
  const std::vector<uint8_t> records = RecordBytes(ReadFile(s.path));
  ReportInterleaved(
      state, [&] { if (!iev::SaveToFile(s.layer, s.path, nullptr)) std::abort(); },
      [&] { PeerSave(s, records); });
  state.counters["file_MB"] = double(ReadFile(s.path).size()) / 1e6;
  state.counters["peer_file_MB"] = double(ReadFile(s.peerPath).size()) / 1e6;
  state.counters["record_bytes"] = double(records.size());
}
BENCHMARK(BM_IevSave)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_IevLoad(benchmark::State& state) {
  Session& s = S();
  iev::SaveToFile(s.layer, s.path, nullptr);
  PeerSave(s, RecordBytes(ReadFile(s.path)));
  ObjectLayer loaded;
  ReportInterleaved(
      state, [&] { if (!iev::LoadFromFile(loaded, s.path, nullptr)) std::abort(); },
      [&] { benchmark::DoNotOptimize(PeerLoad(s)); });
  state.counters["objects"] = loaded.ObjectCount();
  // Where the time goes, best of three: the ten PNGs decoded one after the
  // other by the file layer's decoder (the load decodes them at once, one
  // per core; the blend with their masks waits for their first paint).
  const std::vector<uint8_t> file = ReadFile(s.peerPath);
  std::vector<std::pair<size_t, uint32_t>> pngs;
  for (size_t at = 0; pngs.size() < size_t(kBitmaps);) {
    const uint32_t n = GetU32(&file[at]);
    pngs.emplace_back(at + 4, n);
    at += 4 + n;
    at += 4 + GetU32(&file[at]);
  }
  state.counters["png_decode_ms"] = BestMs(3, [&] {
    for (const auto& [at, n] : pngs) benchmark::DoNotOptimize(imagefile::DecodePng(&file[at], n, nullptr));
  });
}
BENCHMARK(BM_IevLoad)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_IevLoadManyLines(benchmark::State& state) {
  constexpr int kLines = 5000000;
  // One record: corners, kind 1, no name, ID, pen, pen style, pen width,
  // brush, brush style, style, no end shapes and their sizes.
  std::vector<uint8_t> record;
  auto i32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) record.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  };
  for (int32_t v : {10, 10, 100, 80}) i32(v);
  record.push_back(1);
  for (int32_t v : {0, 999, 0xFF}) i32(v);
  record.push_back(0);
  i32(1);
  i32(0xFFFFFF);
  record.insert(record.end(), {1, 15, 0, 0});
  i32(0);
  i32(0);
  std::vector<uint8_t> block;
  const uint8_t count[4] = {uint8_t(kLines), uint8_t(kLines >> 8), uint8_t(kLines >> 16), uint8_t(kLines >> 24)};
  block.insert(block.end(), count, count + 4);
  for (int k = 0; k < kLines; ++k) block.insert(block.end(), record.begin(), record.end());
  uLongf packedSize = compressBound(uLong(block.size()));
  std::vector<uint8_t> file(20 + packedSize);
  const char header[20] = {'I', 'E', 'V', '9', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(0xF0), 0x3F, 0, 0, 0, 0};
  std::memcpy(file.data(), header, 20);
  if (compress2(&file[20], &packedSize, block.data(), uLong(block.size()), Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
  file.resize(20 + packedSize);
  std::vector<uint8_t>().swap(block);
  std::vector<uint8_t> unpacked(size_t(kLines) * record.size() + 4);
  ObjectLayer layer;
  ReportInterleaved(
      state, [&] { if (!iev::LoadFromBytes(layer, file.data(), file.size(), nullptr)) std::abort(); },
      [&] {
        uLongf n = uLongf(unpacked.size());
        uLong used = uLong(file.size() - 20);
        if (uncompress2(unpacked.data(), &n, &file[20], &used) != Z_OK) std::abort();
      });
  state.counters["objects"] = layer.ObjectCount();
  state.counters["file_MB"] = double(file.size()) / 1e6;
}
BENCHMARK(BM_IevLoadManyLines)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- Rendering ------------------------------------------------------------------------

// What the layer draws for each object, as plain QPainter calls made from
// the objects' fields beforehand.
struct Primitive {
  ObjectKind kind = ObjectKind::Line;
  QPen pen;
  QBrush brush;
  QPointF a, b;
  QRectF box;
  QPolygonF poly, heads[2];
  QString text;
  int startAngle = 0, spanAngle = 0;
  const QImage* image = nullptr;
};

QPolygonF Head(ObjectShape shape, QPointF at, QPointF from, double length) {
  if (shape == ObjectShape::None) return {};
  const QPointF d = at - from;
  const double len = std::hypot(d.x(), d.y());
  const QPointF u = d / len, n(-u.y(), u.x());
  const QPointF tip = shape == ObjectShape::Arrow ? at : at + u * length;
  const QPointF base = tip - u * length;
  return QPolygonF() << tip << base + n * (length / 2) << base - n * (length / 2);
}

std::vector<Primitive> Primitives(const ObjectLayer& layer, const std::vector<QImage>& shown) {
  std::vector<Primitive> out;
  for (int32_t id : layer.ObjectIds()) {
    const LayerObject& o = *layer.Object(id);
    Primitive p;
    p.kind = o.Kind;
    p.pen = QPen(QColor::fromRgb(o.PenColor), o.PenWidth, o.PenStyle);
    p.brush = o.BrushStyle == Qt::NoBrush ? QBrush() : QBrush(QColor::fromRgb(o.BrushColor), o.BrushStyle);
    p.a = QPointF(o.Left + 0.5, o.Top + 0.5);
    p.b = QPointF(o.Left + o.Width + 0.5, o.Top + o.Height + 0.5);
    p.box = QRectF(p.a, p.b).normalized();
    const double head = 8.0 * o.PenWidth;
    p.heads[0] = Head(o.BeginShape, p.a, p.b, head);
    p.heads[1] = Head(o.EndShape, p.b, p.a, head);
    for (const QPoint& q : o.Details->Points) p.poly << QPointF(q) + QPointF(0.5, 0.5);
    if (o.Kind == ObjectKind::Ruler) p.text = layer.RulerText(std::hypot(double(o.Width), double(o.Height)), o.Unit);
    if (o.Kind == ObjectKind::Text) p.text = o.Details->Text;
    p.startAngle = int(std::lround(o.StartAngle * 180 / M_PI * 16));
    p.spanAngle = int(std::lround(o.EndAngle * 180 / M_PI * 16)) - p.startAngle;
    if (o.Kind == ObjectKind::Bitmap) p.image = &shown[size_t(o.BitmapIndex)];
    out.push_back(std::move(p));
  }
  return out;
}

void DrawPrimitives(QPainter& painter, const std::vector<Primitive>& prims) {
  QFont font;
  font.setPixelSize(12);
  painter.setFont(font);
  for (const Primitive& p : prims) {
    painter.setPen(p.pen);
    painter.setBrush(p.brush);
    switch (p.kind) {
      case ObjectKind::Line:
      case ObjectKind::Ruler:
        painter.drawLine(p.a, p.b);
        for (const QPolygonF& h : p.heads)
          if (!h.isEmpty()) {
            painter.setBrush(p.pen.color());
            painter.drawPolygon(h);
          }
        if (p.kind == ObjectKind::Ruler) {
          const QPointF mid = (p.a + p.b) / 2;
          painter.drawText(QRectF(mid.x() - 1e4, mid.y() - 14 - 1e4, 2e4, 1e4), Qt::AlignHCenter | Qt::AlignBottom, p.text);
        }
        break;
      case ObjectKind::Box: painter.drawRect(p.box); break;
      case ObjectKind::Ellipse: painter.drawEllipse(p.box); break;
      case ObjectKind::Arc: painter.drawArc(p.box, p.startAngle, p.spanAngle); break;
      case ObjectKind::Polyline: painter.drawPolyline(p.poly); break;
      case ObjectKind::Bitmap: painter.drawImage(p.box, *p.image); break;
      case ObjectKind::Text:
        if (p.brush.style() != Qt::NoBrush) painter.fillRect(p.box, p.brush);
        painter.drawText(p.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, p.text);
        break;
    }
  }
}

struct RenderPeer {
  explicit RenderPeer(const Session& s) : image(kW, kH, QImage::Format_BGR888) {
    for (const LayerBitmap& b : s.bitmaps) {
      QImage c = b.Picture.convertToFormat(QImage::Format_ARGB32);
      c.setAlphaChannel(b.Alpha);
      shown.push_back(c);
    }
    prims = Primitives(s.layer, shown);
    image.fill(Qt::white);
  }
  void Draw() {
    QPainter painter(&image);
    DrawPrimitives(painter, prims);
  }
  QImage image;
  std::vector<QImage> shown;
  std::vector<Primitive> prims;
};

// As the panel's render: into the plane through its view, turned over.
void RenderIntoPlane(Session& s) {
  Plane* image = s.form->CurrentDoc.ImageBmp;
  QImage view = image->View();
  QPainter painter(&view);
  painter.translate(0, image->Height());
  painter.scale(1, -1);
  s.layer.Render(painter, QSize(image->Width(), image->Height()));
}

void BM_Render(benchmark::State& state) {
  Session& s = S();
  RenderPeer peer(s);
  ReportInterleaved(state, [&] { RenderIntoPlane(s); }, [&] { peer.Draw(); });
}
BENCHMARK(BM_Render)->Iterations(5)->Unit(benchmark::kMillisecond);

// Where the time goes: the layer's render into a top-down image, no turn.
void BM_RenderTopDown(benchmark::State& state) {
  Session& s = S();
  RenderPeer peer(s);
  QImage mine(kW, kH, QImage::Format_BGR888);
  ReportInterleaved(
      state,
      [&] {
        QPainter painter(&mine);
        s.layer.Render(painter, QSize(kW, kH));
      },
      [&] { peer.Draw(); });
}
BENCHMARK(BM_RenderTopDown)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- One object dragged ---------------------------------------------------------------

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The page view 1200 x 900 at 100 % (arg 0) or 25 % (arg 1, the whole
// picture in view), its layer holding the 10,000 objects and in front a
// filled box that the mouse drags by a picture pixel each time: the view
// repainting what the move changed, against the view painted whole.
void BM_DragRepaint(benchmark::State& state) {
  Session& s = S();
  auto& f = *s.form;
  f.resize(1400, 1000);
  f.show();
  PageView* view = f.CurDoc->View;
  ObjectLayer& layer = view->Objects();
  layer.RemoveAllObjects();
  layer.SetBitmaps({});
  Fill(layer, s.bitmaps, s.objects);
  LayerObject box;
  box.Kind = ObjectKind::Box;
  box.Left = 2000;
  box.Top = 1500;
  box.Width = 200;
  box.Height = 150;
  box.BrushStyle = Qt::SolidPattern;
  box.BrushColor = qRgb(200, 40, 40);
  box.PenWidth = 3;
  const int32_t dragged = layer.AddObject(box);
  view->SetZoom(state.range(0) ? 25 : 100);
  view->SetObjectTool(PageView::ObjectTool::Select);
  QWidget* vp = view->viewport();
  // The box's middle in the middle of the view.
  QPointF at = view->BitmapToScreen(QPointF(2100.5, 1575.5));
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + int(at.x()) - vp->width() / 2);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + int(at.y()) - vp->height() / 2);
  at = view->BitmapToScreen(QPointF(2100.5, 1575.5));
  const QPoint p0 = at.toPoint();
  const int step = 1;  // the least move: 1 picture pixel at 100 %, 4 at 25 %
  SendMouse(vp, QEvent::MouseButtonPress, p0, Qt::LeftButton, Qt::LeftButton);
  QImage shot(vp->size(), QImage::Format_RGB32);
  const int left0 = layer.GetObjLeft(dragged);
  PaintMeter meter(vp);
  SendMouse(vp, QEvent::MouseMove, p0 + QPoint(step, 0), Qt::NoButton, Qt::LeftButton);
  meter.Flush();
  state.counters["moved"] = layer.GetObjLeft(dragged) - left0;
  // Ours: the move and the view's own repaint of what it changed; the peer:
  // the move and the whole view painted into an image of its size.
  int k = 1;
  meter.Events = meter.Pixels = 0;
  ReportInterleaved(
      state,
      [&] {
        SendMouse(vp, QEvent::MouseMove, p0 + QPoint((++k & 1) * step, 0), Qt::NoButton, Qt::LeftButton);
        meter.Flush();
      },
      [&] {
        SendMouse(vp, QEvent::MouseMove, p0 + QPoint((++k & 1) * step, 0), Qt::NoButton, Qt::LeftButton);
        vp->render(&shot);
      });
  state.counters["painted_px"] = meter.Events ? double(meter.Pixels) / double(meter.Events) : 0.0;
  SendMouse(vp, QEvent::MouseButtonRelease, p0, Qt::LeftButton, Qt::NoButton);
  // Where the whole paint's time goes: the picture alone (the objects
  // hidden), best of ten.
  layer.ClearObjectStyles();
  state.counters["picture_only_ms"] = BestMs(10, [&] { vp->render(&shot); });
  // The floor: QPainter drawing the same primitives (all 10,000, culled by
  // its clip) at the view's mapping into the same image.
  RenderPeer peer(s);
  const QPointF origin = view->BitmapToScreen(QPointF(0, 0));
  const double zoom = view->Zoom() / 100;
  state.counters["qpainter_same_view_ms"] = BestMs(5, [&] {
    QPainter painter(&shot);
    painter.setClipRect(shot.rect());
    painter.translate(origin);
    painter.scale(zoom, zoom);
    DrawPrimitives(painter, peer.prims);
  });
  // And each kind alone shown (the picture's paint included).
  static const std::pair<ObjectKind, const char*> kKinds[] = {
      {ObjectKind::Line, "line_ms"},     {ObjectKind::Box, "box_ms"},       {ObjectKind::Ellipse, "ellipse_ms"},
      {ObjectKind::Arc, "arc_ms"},       {ObjectKind::Polyline, "polyline_ms"}, {ObjectKind::Ruler, "ruler_ms"},
      {ObjectKind::Text, "text_ms"},     {ObjectKind::Bitmap, "bitmap_ms"}};
  for (const auto& [kind, name] : kKinds) {
    layer.ClearObjectStyles();
    for (int32_t id : layer.ObjectIds())
      if (layer.GetObjKind(id) == kind) layer.SetObjStyle(id, kAllObjectStyles);
    state.counters[name] = BestMs(5, [&] { vp->render(&shot); });
  }
  state.counters["objects"] = layer.ObjectCount();
  state.counters["view_w"] = vp->width();
  state.counters["view_h"] = vp->height();
  state.SetLabel(state.range(0) ? "25 %, whole picture" : "100 %");
}
BENCHMARK(BM_DragRepaint)->DenseRange(0, 1)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
