// The .iev vector-object files: fixtures written byte by byte as the format
// lays them out, the writer's stream read back field by field, and damaged
// files that must leave the layer exactly as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include "HeapPeak.h"
#include "IevStreams.h"
#include "platform/FileTraps.h"
#include "platform/Plane.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/ObjectLayer.h"
#include "vectors/IevFile.h"

namespace {

// A stream built field by field.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& I32(int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    return *this;
  }
  Bytes& F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) b.push_back(uint8_t(u >> (8 * k)));
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  Bytes& Str(const std::string& s) {
    I32(int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // The fields every record starts with.
  Bytes& Common(uint8_t kind, int32_t x1 = 1, int32_t y1 = 2, int32_t x2 = 30, int32_t y2 = 40, int32_t id = 7,
                const std::string& name = "n") {
    I32(x1).I32(y1).I32(x2).I32(y2).U8(kind).Str(name);
    return AfterName(id);
  }
  // The common fields after the name.
  Bytes& AfterName(int32_t id = 7) { return I32(id).I32(0x0000FF).U8(0).I32(1).I32(0xFFFFFF).U8(1).U8(15); }
};

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6), Z_OK);
  out.resize(n);
  return out;
}

std::vector<uint8_t> Inflated(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(1 << 20);
  uLongf n = uLongf(out.size());
  uLong used = uLong(size);
  EXPECT_EQ(uncompress2(out.data(), &n, data, &used), Z_OK);
  out.resize(n);
  return out;
}

// A small PNG made by the file layer: w x h, pixel (x, y) = (x, y, 9).
std::vector<uint8_t> SmallPng(int w, int h) {
  auto plane = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = plane->PictureRow(y) + 3 * x;
      p[0] = 9;  // B
      p[1] = uint8_t(y);
      p[2] = uint8_t(x);
    }
  std::vector<uint8_t> png;
  EXPECT_TRUE(imagefile::EncodePng(*plane, 6, png));
  return png;
}

// A file of a version: header, the given bitmap entries, then the records.
std::vector<uint8_t> File(char version, const std::vector<uint8_t>& bitmaps, int32_t bitmapCount,
                          const std::vector<uint8_t>& records, int32_t objectCount) {
  Bytes f;
  f.U8('I').U8('E').U8('V').U8(uint8_t(version)).I32(0).F64(2.5).I32(bitmapCount).Raw(bitmaps);
  Bytes block;
  block.I32(objectCount).Raw(records);
  f.Raw(Zlib(block.b));
  return f.b;
}

// A layer holding two objects the damaged files must leave alone.
void Seed(ObjectLayer& layer) {
  LayerObject a;
  a.Kind = ObjectKind::Box;
  a.Details.Edit().Name = "kept";
  a.ID = 999;
  layer.AddObject(a);
  a.Kind = ObjectKind::Line;
  a.ID = 5;
  layer.AddObject(a);
  layer.SetScale(3.0);
}

void ExpectSeeded(const ObjectLayer& layer) {
  ASSERT_EQ(layer.ObjectCount(), 2);
  const std::vector<int32_t> ids = layer.ObjectIds();
  EXPECT_EQ(layer.Object(ids[0])->ID, 999);
  EXPECT_EQ(layer.Object(ids[0])->Details->Name, "kept");
  EXPECT_EQ(layer.Object(ids[1])->ID, 5);
  EXPECT_EQ(layer.Scale(), 3.0);
}

const LayerObject& Only(const ObjectLayer& layer) {
  EXPECT_EQ(layer.ObjectCount(), 1);
  return *layer.Object(layer.ObjectIds().front());
}

TEST(IevFile, EmptyLayerWritesHeaderCountAndAZlibZeroAndReloads) {
  ObjectLayer empty;
  const std::vector<uint8_t> f = iev::SaveToBytes(empty);
  ASSERT_GE(f.size(), 20u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "IEV9");
  int32_t total;
  std::memcpy(&total, &f[4], 4);
  EXPECT_EQ(size_t(total), f.size()) << "the total length counts from the signature to the end";
  double scale;
  std::memcpy(&scale, &f[8], 8);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 16, f.begin() + 20), std::vector<uint8_t>(4, 0)) << "no bitmaps";
  EXPECT_EQ(Inflated(&f[20], f.size() - 20), std::vector<uint8_t>(4, 0)) << "the block holds the count 0 only";

  ObjectLayer layer;
  Seed(layer);
  ASSERT_TRUE(iev::LoadFromBytes(layer, f.data(), f.size(), nullptr));
  EXPECT_EQ(layer.ObjectCount(), 0);
  EXPECT_EQ(layer.Scale(), 1.0);
}

TEST(IevFile, SignaturesOutsideThreeToNineAreRefusedWithTheLayerKept) {
  ObjectLayer empty;
  std::vector<uint8_t> f = iev::SaveToBytes(empty);
  for (const char* sig : {"IEV2", "IEV:", "iev9", "\x93\x11\xfe\x07", "IEV"}) {
    SCOPED_TRACE(sig);
    std::vector<uint8_t> bad = f;
    std::memcpy(bad.data(), sig, std::strlen(sig));
    if (std::strlen(sig) < 4) bad.resize(std::strlen(sig));
    ObjectLayer layer;
    Seed(layer);
    std::string error;
    EXPECT_FALSE(iev::LoadFromBytes(layer, bad.data(), bad.size(), &error));
    EXPECT_FALSE(error.empty());
    ExpectSeeded(layer);
  }
  // Every accepted version reads this header.
  for (char v = '3'; v <= '9'; ++v) {
    f[3] = uint8_t(v);
    ObjectLayer layer;
    EXPECT_TRUE(iev::LoadFromBytes(layer, f.data(), f.size(), nullptr)) << v;
  }
}

TEST(IevFile, BitmapMasksByVersion) {
  const std::vector<uint8_t> png = SmallPng(3, 2);
  // Mask rows bottom first: the bottom row 10 20 30, the top row 40 50 60.
  const std::vector<uint8_t> alpha = Zlib({10, 20, 30, 40, 50, 60});
  const std::vector<uint8_t> record = Bytes().Common(iev::fkBitmap).I32(0).b;

  Bytes v6;
  v6.I32(1).Raw(png);
  ObjectLayer layer6;
  ASSERT_TRUE(iev::LoadFromBytes(layer6, File('6', v6.b, 1, record, 1).data(), File('6', v6.b, 1, record, 1).size(), nullptr));
  ASSERT_EQ(layer6.Bitmaps().size(), 1u);
  const LayerBitmap& b6 = layer6.Bitmaps()[0];
  ASSERT_EQ(b6.Picture.size(), QSize(3, 2));
  EXPECT_EQ(b6.Picture.pixelColor(2, 1), QColor(2, 1, 9)) << "the picture's own pixels";
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(qGray(b6.Alpha.pixel(x, y)), 255) << "a version 6 mask is opaque";
  EXPECT_EQ(Only(layer6).BitmapIndex, 0);

  Bytes v7;
  v7.I32(1).Raw(png).I32(int32_t(alpha.size())).Raw(alpha);
  ObjectLayer layer7;
  const std::vector<uint8_t> f7 = File('7', v7.b, 1, record, 1);
  ASSERT_TRUE(iev::LoadFromBytes(layer7, f7.data(), f7.size(), nullptr));
  const LayerBitmap& b7 = layer7.Bitmaps()[0];
  EXPECT_EQ(qGray(b7.Alpha.pixel(0, 0)), 40) << "the top row is the mask's last";
  EXPECT_EQ(qGray(b7.Alpha.pixel(2, 1)), 30);
}

TEST(IevFile, FieldsThatOlderVersionsLackReadAsZero) {
  // Version 4 text: alignment, then no auto-size.
  const std::vector<uint8_t> text = Bytes().Common(iev::fkText).U8(2).Str("Hi\x80").U8(0).b;
  ObjectLayer t;
  const std::vector<uint8_t> f4 = File('4', {}, 0, text, 1);
  ASSERT_TRUE(iev::LoadFromBytes(t, f4.data(), f4.size(), nullptr));
  EXPECT_EQ(Only(t).Align, TextAlignment::Centre);
  EXPECT_FALSE(Only(t).Details->TextAutoSize);
  EXPECT_FALSE(Only(t).Details->HasFont);
  EXPECT_EQ(Only(t).Details->Text, QString::fromUtf8("Hi\u20ac")) << "Windows-1252 bytes";

  // Version 3 text has no alignment either; version 7 polylines and rulers of
  // version 4 stop after the common fields.
  const std::vector<uint8_t> text3 = Bytes().Common(iev::fkText).Str("x").U8(0).b;
  const std::vector<uint8_t> poly = Bytes().Common(iev::fkPolyline).b;
  const std::vector<uint8_t> ruler = Bytes().Common(iev::fkRuler).b;
  for (const auto& [version, records] :
       {std::pair{'3', text3}, std::pair{'7', poly}, std::pair{'4', ruler}}) {
    ObjectLayer layer;
    const std::vector<uint8_t> f = File(version, {}, 0, records, 1);
    ASSERT_TRUE(iev::LoadFromBytes(layer, f.data(), f.size(), nullptr)) << version;
    const LayerObject& o = Only(layer);
    EXPECT_EQ(o.Align, TextAlignment::Left);
    EXPECT_TRUE(o.Details->Points.empty());
    EXPECT_EQ(o.Details->PolyBase, (std::array<int32_t, 4>{}));
    EXPECT_EQ(o.Unit, RulerUnit::Pixels);
    EXPECT_EQ(o.RulerType, 0);
  }
}

// Long texts and the points of a long polyline come in pieces of the
// inflated block, and some fall across the end of one piece (the odd name
// sets the points off the pieces' grid): every character and every point
// reads back as it was, the ones cut in two as well.
TEST(IevFile, LongTextsAndPolylinesReadBackAcrossThePiecesOfTheBlock) {
  ObjectLayer layer;
  QString every;
  for (int c = 1; c < 256; ++c) every += iev::FromWindows1252(std::string(1, char(c)));
  for (int k = 0; k < 3; ++k) {
    LayerObject text;
    text.Kind = ObjectKind::Text;
    QString& t = text.Details.Edit().Text;
    while (t.size() < iev::kMaxTextBytes) t += every.mid(k);
    t.truncate(iev::kMaxTextBytes);
    layer.AddObject(text);
  }
  LayerObject poly;
  poly.Kind = ObjectKind::Polyline;
  poly.Details.Edit().Name = "odd";
  std::vector<QPoint>& points = poly.Details.Edit().Points;
  for (int k = 0; k < 40000; ++k) points.emplace_back(k * 7919 - 100000, 7 - k * 53);
  layer.AddObject(poly);
  const std::vector<uint8_t> f = iev::SaveToBytes(layer);
  ObjectLayer back;
  ASSERT_TRUE(iev::LoadFromBytes(back, f.data(), f.size(), nullptr));
  ASSERT_EQ(back.ObjectCount(), 4);
  const std::vector<int32_t> a = layer.ObjectIds(), b = back.ObjectIds();
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(back.Object(b[k])->Details->Text, layer.Object(a[k])->Details->Text) << k;
  EXPECT_EQ(back.Object(b[3])->Details->Points, points);
}

TEST(IevFile, GroupRecordsAddTheirChildrenFlat) {
  Bytes records;
  records.Common(iev::fkGroup, 0, 0, 0, 0, 1).I32(2);
  records.Common(iev::fkBox, 1, 1, 5, 5, 2);
  records.Common(iev::fkGroup, 0, 0, 0, 0, 3).I32(1);
  records.Common(iev::fkEllipse, 2, 2, 6, 6, 4);
  records.Common(iev::fkArc, 0, 0, 9, 9, 5).F64(0.5).F64(1.5);
  ObjectLayer layer;
  const std::vector<uint8_t> f = File('9', {}, 0, records.b, 2);
  ASSERT_TRUE(iev::LoadFromBytes(layer, f.data(), f.size(), nullptr));
  std::vector<int32_t> ids;
  for (int32_t id : layer.ObjectIds()) ids.push_back(layer.Object(id)->ID);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 5})) << "the groups themselves are not objects";
  const LayerObject& arc = *layer.Object(layer.ObjectIds().back());
  EXPECT_EQ(arc.Kind, ObjectKind::Arc);
  EXPECT_EQ(arc.EndAngle, 1.5);
}

// A layer with one object of every kind, every field away from its default.
void FillEveryKind(ObjectLayer& layer) {
  LayerBitmap bitmap;
  bitmap.Picture = QImage(4, 3, QImage::Format_RGB888);
  bitmap.Picture.fill(QColor(1, 2, 3));
  bitmap.Picture.setPixelColor(3, 0, QColor(200, 100, 50));
  bitmap.Alpha = QImage(4, 3, QImage::Format_Grayscale8);
  bitmap.Alpha.fill(128);
  bitmap.Alpha.setPixel(0, 2, qRgb(7, 7, 7));
  layer.AddBitmap(bitmap);
  layer.SetScale(0.25);
  const ObjectKind kinds[] = {ObjectKind::Line, ObjectKind::Box,    ObjectKind::Ellipse,  ObjectKind::Arc,
                              ObjectKind::Bitmap, ObjectKind::Text, ObjectKind::Ruler, ObjectKind::Polyline};
  int n = 0;
  for (ObjectKind kind : kinds) {
    LayerObject o;
    o.Kind = kind;
    o.Left = -5 + n;
    o.Top = 6;
    o.Width = 70;
    o.Height = -8;
    o.Details.Edit().Name = "name\x01" + std::to_string(n);
    o.ID = 100 + n;
    o.PenColor = qRgb(10, 20, 30 + n);
    o.PenStyle = Qt::DashDotLine;
    o.PenWidth = 3 + n;
    o.BrushColor = qRgb(40, 50, 60);
    o.BrushStyle = Qt::DiagCrossPattern;
    o.Style = osVisible | osMovable;
    switch (kind) {
      case ObjectKind::Line:
        o.BeginShape = ObjectShape::Arrow;
        o.EndShape = ObjectShape::OutArrow;
        o.ShapeWidth = 11;
        o.ShapeHeight = 12;
        break;
      case ObjectKind::Box: o.PenInsideFrame = true; break;
      case ObjectKind::Arc:
        o.StartAngle = 0.25;
        o.EndAngle = -2.5;
        break;
      case ObjectKind::Bitmap: o.BitmapIndex = 0; break;
      case ObjectKind::Text: {
        ObjectDetails& d = o.Details.Edit();
        d.Text = QString::fromUtf8("caf\u00e9 \u20ac \u2019");
        o.Align = TextAlignment::Right;
        d.TextAutoSize = true;
        d.HasFont = true;
        for (size_t k = 0; k < d.ClientFont.size(); ++k) d.ClientFont[k] = uint8_t(k * 7 + 1);
        break;
      }
      case ObjectKind::Ruler:
        o.Unit = RulerUnit::Microns;
        o.RulerType = 3;
        break;
      case ObjectKind::Polyline:
        o.Details.Edit().Points = {QPoint(1, 2), QPoint(-3, 4), QPoint(5, 6)};
        o.Details.Edit().PolyBase = {-3, 2, 5, 6};
        break;
      default: break;
    }
    layer.AddObject(o);
    ++n;
  }
}

TEST(IevFile, EveryKindRoundTripsFieldByFieldAndByteForByte) {
  ObjectLayer layer;
  FillEveryKind(layer);
  const std::vector<uint8_t> f = iev::SaveToBytes(layer);
  ObjectLayer back;
  ASSERT_TRUE(iev::LoadFromBytes(back, f.data(), f.size(), nullptr));
  EXPECT_EQ(back.Scale(), 0.25);
  ASSERT_EQ(back.ObjectCount(), layer.ObjectCount());
  const std::vector<int32_t> a = layer.ObjectIds(), b = back.ObjectIds();
  for (size_t k = 0; k < a.size(); ++k) {
    const LayerObject &x = *layer.Object(a[k]), &y = *back.Object(b[k]);
    SCOPED_TRACE(k);
    EXPECT_EQ(y.Kind, x.Kind);
    EXPECT_EQ(std::tie(y.Left, y.Top, y.Width, y.Height), std::tie(x.Left, x.Top, x.Width, x.Height));
    EXPECT_EQ(y.Details->Name, x.Details->Name);
    EXPECT_EQ(y.ID, x.ID);
    EXPECT_EQ(y.PenColor, x.PenColor);
    EXPECT_EQ(y.PenStyle, x.PenInsideFrame ? Qt::SolidLine : x.PenStyle);
    EXPECT_EQ(y.PenInsideFrame, x.PenInsideFrame);
    EXPECT_EQ(y.PenWidth, x.PenWidth);
    EXPECT_EQ(y.BrushColor, x.BrushColor);
    EXPECT_EQ(y.BrushStyle, x.BrushStyle);
    EXPECT_EQ(y.Style, x.Style);
    EXPECT_EQ(y.BeginShape, x.BeginShape);
    EXPECT_EQ(y.EndShape, x.EndShape);
    EXPECT_EQ(y.ShapeWidth, x.ShapeWidth);
    EXPECT_EQ(y.ShapeHeight, x.ShapeHeight);
    EXPECT_EQ(y.StartAngle, x.StartAngle);
    EXPECT_EQ(y.EndAngle, x.EndAngle);
    EXPECT_EQ(y.BitmapIndex, x.Kind == ObjectKind::Bitmap ? 0 : -1);
    EXPECT_EQ(y.Details->Text, x.Details->Text);
    EXPECT_EQ(y.Details->HasFont, x.Details->HasFont);
    if (x.Details->HasFont) {
      EXPECT_EQ(y.Details->ClientFont, x.Details->ClientFont) << "the font record as it was";
    }
    EXPECT_EQ(y.Align, x.Align);
    EXPECT_EQ(y.Details->TextAutoSize, x.Details->TextAutoSize);
    EXPECT_EQ(y.Unit, x.Unit);
    EXPECT_EQ(y.RulerType, x.RulerType);
    EXPECT_EQ(y.Details->Points, x.Details->Points);
    EXPECT_EQ(y.Details->PolyBase, x.Details->PolyBase);
  }
  ASSERT_EQ(back.Bitmaps().size(), 1u);
  EXPECT_EQ(back.Bitmaps()[0].Picture.convertToFormat(QImage::Format_RGB888), layer.Bitmaps()[0].Picture);
  EXPECT_EQ(back.Bitmaps()[0].Alpha, layer.Bitmaps()[0].Alpha);
  EXPECT_EQ(iev::SaveToBytes(back), f) << "what was read writes the same bytes";
}

TEST(IevFile, PackingDropsEmptyEntriesAndTheTemplatesEntryIsWrittenEmpty) {
  ObjectLayer layer;
  LayerBitmap one;
  one.Picture = QImage(2, 2, QImage::Format_RGB888);
  one.Picture.fill(Qt::red);
  one.Alpha = QImage(2, 2, QImage::Format_Grayscale8);
  one.Alpha.fill(255);
  layer.AddBitmap(LayerBitmap{});                 // 0: empty
  const int32_t templ = layer.AddBitmap(one);     // 1: the template's only
  layer.AddBitmap(LayerBitmap{});                 // 2: empty
  const int32_t used = layer.AddBitmap(one);      // 3: an object's
  layer.ModifyTemplate([&](LayerObject& o) { o.BitmapIndex = templ; });
  LayerObject o;
  o.Kind = ObjectKind::Bitmap;
  o.BitmapIndex = used;
  const int32_t id = layer.AddObject(o);

  const std::vector<uint8_t> f = iev::SaveToBytes(layer);
  EXPECT_EQ(layer.Template().BitmapIndex, 0);
  EXPECT_EQ(layer.Object(id)->BitmapIndex, 1) << "indices without gaps after the save";
  ASSERT_EQ(layer.Bitmaps().size(), 2u);
  int32_t count, references;
  std::memcpy(&count, &f[16], 4);
  std::memcpy(&references, &f[20], 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(references, 0) << "the template's use is not counted";
  int32_t second;
  std::memcpy(&second, &f[24], 4);
  EXPECT_EQ(second, 1) << "no picture follows a count of 0: the next entry starts at once";

  // Read back: the template's entry stays empty and the template keeps its own.
  ObjectLayer back;
  back.AddBitmap(one);
  back.ModifyTemplate([](LayerObject& t) { t.BitmapIndex = 0; });
  ASSERT_TRUE(iev::LoadFromBytes(back, f.data(), f.size(), nullptr));
  ASSERT_EQ(back.Bitmaps().size(), 3u);
  EXPECT_TRUE(back.Bitmaps()[0].Picture.isNull());
  EXPECT_FALSE(back.Bitmaps()[1].Picture.isNull());
  EXPECT_EQ(back.Template().BitmapIndex, 2);
  EXPECT_FALSE(back.Bitmaps()[2].Picture.isNull());
}

TEST(IevFile, BitmapIndicesOutsideTheListBecomeNone) {
  for (int32_t index : {99, -7, 1}) {
    ObjectLayer layer;
    const std::vector<uint8_t> f = File('9', Bytes().I32(0).b, 1, Bytes().Common(iev::fkBitmap).I32(index).b, 1);
    ASSERT_TRUE(iev::LoadFromBytes(layer, f.data(), f.size(), nullptr));
    EXPECT_EQ(Only(layer).BitmapIndex, -1) << index;
  }
}

TEST(IevFile, DamagedFilesAreRefusedWithTheLayerUnchanged) {
  // A sound file of every kind, truncated after every byte.
  ObjectLayer every;
  FillEveryKind(every);
  const std::vector<uint8_t> sound = iev::SaveToBytes(every);
  for (size_t n = 0; n < sound.size(); ++n) {
    ObjectLayer layer;
    Seed(layer);
    ASSERT_FALSE(iev::LoadFromBytes(layer, sound.data(), n, nullptr)) << "cut at " << n;
    ExpectSeeded(layer);
  }

  const std::vector<uint8_t> png = SmallPng(3, 2);
  const std::vector<uint8_t> alpha6 = Zlib(std::vector<uint8_t>(6, 1));
  const int32_t huge = 0x7FFFFFFF;
  std::vector<uint8_t> badCrc = png;
  badCrc[30] ^= 1;  // inside the header chunk
  std::vector<uint8_t> nested;
  for (int k = 0; k < 10000; ++k) {
    Bytes g;
    g.Common(iev::fkGroup).I32(1);
    nested.insert(nested.end(), g.b.begin(), g.b.end());
  }
  Bytes box;
  box.Common(iev::fkBox);
  nested.insert(nested.end(), box.b.begin(), box.b.end());

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  const Case cases[] = {
      {"bitmap count", File('9', {}, huge, {}, 0)},
      {"object count", File('9', {}, 0, {}, huge)},
      {"name length", File('9', {}, 0, Bytes().I32(1).I32(2).I32(3).I32(4).U8(iev::fkBox).I32(huge).b, 1)},
      {"text length", File('9', {}, 0, Bytes().Common(iev::fkText).U8(0).U8(0).I32(huge).b, 1)},
      {"point count", File('9', {}, 0, Bytes().Common(iev::fkPolyline).I32(huge).b, 1)},
      {"child count", File('9', {}, 0, Bytes().Common(iev::fkGroup).I32(huge).b, 1)},
      {"alpha length", File('9', Bytes().I32(1).Raw(png).I32(huge).Raw(alpha6).b, 1, {}, 0)},
      {"short alpha", File('9', Bytes().I32(1).Raw(png).I32(int32_t(Zlib({1, 2, 3, 4, 5}).size())).Raw(Zlib({1, 2, 3, 4, 5})).b, 1, {}, 0)},
      {"long alpha", File('9', Bytes().I32(1).Raw(png).I32(int32_t(Zlib(std::vector<uint8_t>(7, 1)).size())).Raw(Zlib(std::vector<uint8_t>(7, 1))).b, 1, {}, 0)},
      {"bad PNG checksum", File('9', Bytes().I32(1).Raw(badCrc).I32(int32_t(alpha6.size())).Raw(alpha6).b, 1, {}, 0)},
      {"no PNG at all", File('9', Bytes().I32(1).Raw(alpha6).b, 1, {}, 0)},
      {"groups 10,000 deep", File('9', {}, 0, nested, 1)},
      {"unknown kind", File('9', {}, 0, Bytes().Common(9).b, 1)},
      {"negative count", File('9', {}, 0, {}, -1)},
  };
  for (const Case& c : cases) {
    ObjectLayer layer;
    Seed(layer);
    std::string error;
    EXPECT_FALSE(iev::LoadFromBytes(layer, c.file.data(), c.file.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    ExpectSeeded(layer);
  }
  // The object block's zlib stream cut short of its end.
  std::vector<uint8_t> cut = File('9', {}, 0, Bytes().Common(iev::fkBox).b, 1);
  cut.resize(cut.size() - 3);
  ObjectLayer layer;
  Seed(layer);
  EXPECT_FALSE(iev::LoadFromBytes(layer, cut.data(), cut.size(), nullptr));
  ExpectSeeded(layer);
}

// The bitmaps are decoded at once, but a file with several damages names
// the one a reading in file order meets first, and a sound entry before a
// damaged one still leaves the layer as it was.
TEST(IevFile, SeveralDamagesNameTheFirstInFileOrder) {
  const std::vector<uint8_t> png = SmallPng(3, 2);
  std::vector<uint8_t> badCrc = png;
  badCrc[30] ^= 1;
  const std::vector<uint8_t> alpha6 = Zlib(std::vector<uint8_t>(6, 1));
  const std::vector<uint8_t> alpha5 = Zlib(std::vector<uint8_t>(5, 1));
  auto entry = [](const std::vector<uint8_t>& p, const std::vector<uint8_t>& alpha) {
    return Bytes().I32(1).Raw(p).I32(int32_t(alpha.size())).Raw(alpha).b;
  };
  const std::string pngDamaged = "a bitmap's PNG image is damaged", mask = "a bitmap's mask is damaged or not the picture's size";
  const std::vector<uint8_t> unknownKind = Bytes().Common(9).b;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string error;
  } const cases[] = {
      {"checksum, then a cut length",
       File('9', Joined({entry(badCrc, alpha6), Bytes().I32(1).Raw(png).I32(0x7FFFFFFF).b}), 2, {}, 0), pngDamaged},
      {"short mask, then a checksum", File('9', Joined({entry(png, alpha5), entry(badCrc, alpha6)}), 2, {}, 0), mask},
      {"sound, then a checksum, then records", File('9', Joined({entry(png, alpha6), entry(badCrc, alpha6)}), 2, unknownKind, 1),
       pngDamaged},
      {"sound, then a cut length", File('9', Joined({entry(png, alpha6), Bytes().I32(1).Raw(png).I32(0x7FFFFFFF).b}), 2, {}, 0),
       "a bitmap's mask length is damaged"},
      {"sound bitmaps, then records", File('9', Joined({entry(png, alpha6), entry(png, alpha6)}), 2, unknownKind, 1),
       "an unknown object kind"},
      {"a cut entry after a short mask", File('9', Joined({entry(png, alpha5), Bytes().I32(1).b}), 2, {}, 0), mask},
  };
  for (const Case& c : cases) {
    ObjectLayer layer;
    Seed(layer);
    std::string error;
    EXPECT_FALSE(iev::LoadFromBytes(layer, c.file.data(), c.file.size(), &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    ExpectSeeded(layer);
  }
}

// A record repeated n times as the object block of a version-9 file.
std::vector<uint8_t> Repeated(const std::vector<uint8_t>& record, int n, const std::vector<uint8_t>& bitmaps = {},
                              int32_t bitmapCount = 0) {
  std::vector<uint8_t> records;
  records.reserve(record.size() * size_t(n));
  for (int k = 0; k < n; ++k) records.insert(records.end(), record.begin(), record.end());
  return File('9', bitmaps, bitmapCount, records, n);
}

// A picture of one colour: a large side in a few bytes.
std::vector<uint8_t> FlatPng(int w, int h) {
  auto plane = Plane::Create(w, h, Plane::Rgb24);
  plane->Fill(77);
  std::vector<uint8_t> png;
  EXPECT_TRUE(imagefile::EncodePng(*plane, 9, png));
  return png;
}

// The shapes of the small files that took the machine, scaled to a small
// budget: many records of little bytes, pictures each within the budget
// but not together, a block that inflates far beyond its records. Each is
// refused before it takes the budget, and what fits loads within it, one
// compact copy of its objects.
TEST(IevFile, TheWholeLoadKeepsToTheBudget) {
  const std::vector<uint8_t> line = Bytes().Common(iev::fkLine, 1, 2, 30, 40, 999, "").U8(0).U8(0).I32(0).I32(0).b;
  const int side = 256;
  const std::vector<uint8_t> png = FlatPng(side, side);
  const std::vector<uint8_t> mask = Zlib(std::vector<uint8_t>(size_t(side) * side, 255));
  const std::vector<uint8_t> picture = Bytes().I32(1).Raw(png).I32(int32_t(mask.size())).Raw(mask).b;
  std::vector<uint8_t> pictures;
  for (int k = 0; k < 8; ++k) pictures.insert(pictures.end(), picture.begin(), picture.end());
  const std::vector<uint8_t> bitmapRecord = Bytes().Common(iev::fkBitmap).I32(0).b;
  auto block = [](std::vector<uint8_t> raw) { return File('9', {}, 0, raw, 0); };
  std::vector<uint8_t> zeros(4 << 20);
  // A name of 3 MB and a polyline of 400,000 points, each one record.
  const std::vector<uint8_t> longName = Bytes().Common(iev::fkBox, 1, 2, 3, 4, 7, std::string(3 << 20, 'a')).b;
  const std::vector<uint8_t> manyPoints = [] {
    Bytes b;
    b.Common(iev::fkPolyline).I32(400000);
    b.b.resize(b.b.size() + 400000 * 8);
    return b.I32(0).I32(0).I32(0).I32(0).b;
  }();
  // And 100 names of 30,000 bytes, each as long as a name may be.
  const std::vector<uint8_t> longishName = Bytes().Common(iev::fkBox, 1, 2, 3, 4, 7, std::string(30000, 'a')).b;
  const std::vector<uint8_t> emptyGroup = Bytes().Common(iev::fkGroup).I32(0).b;
  const std::vector<uint8_t> text = Bytes().Common(iev::fkText).U8(0).U8(0).Str(std::string(300, 't')).U8(0).b;

  constexpr int64_t kBudget = 2 << 20;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int objects;  // -1: refused
  };
  const Case cases[] = {
      {"100,000 line records in 14 KB", Repeated(line, 100000), -1},
      {"eight pictures, each within the budget", Repeated(bitmapRecord, 8, pictures, 8), -1},
      {"a block of 4 MB of zeros after a count of 0", block([&] {
         std::vector<uint8_t> raw(4, 0);
         raw.insert(raw.end(), zeros.begin(), zeros.end());
         return raw;
       }()), -1},
      {"a count of 0 and 100 KB more", block(std::vector<uint8_t>(100 << 10, 0)), -1},
      {"a name of 3 MB", File('9', {}, 0, longName, 1), -1},
      {"100 names of 30,000 bytes", Repeated(longishName, 100), -1},
      {"400,000 points", File('9', {}, 0, manyPoints, 1), -1},
      {"200,000 empty groups", Repeated(emptyGroup, 200000), -1},
      {"5,000 texts of 300 bytes", Repeated(text, 5000), -1},
      {"10,000 line records", Repeated(line, 10000), 10000},
  };
  {
    // The first decoding sets up the worker threads, which keep what they
    // take.
    ObjectLayer warm;
    const std::vector<uint8_t> one = Repeated(bitmapRecord, 1, picture, 1);
    ASSERT_TRUE(iev::LoadFromBytes(warm, one.data(), one.size(), nullptr));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectLayer layer;
    Seed(layer);
    std::string error;
    bool loaded;
    int64_t peak;
    {
      imagefile::SetMemoryBudgetForTesting(kBudget);
      HeapPeak heap;
      loaded = iev::LoadFromBytes(layer, c.file.data(), c.file.size(), &error);
      peak = heap.Peak();
      imagefile::SetMemoryBudgetForTesting(0);
    }
    EXPECT_LE(peak, kBudget) << "bytes held at most";
    if (c.objects < 0) {
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(error.empty());
      ExpectSeeded(layer);
    } else {
      EXPECT_TRUE(loaded) << error;
      EXPECT_EQ(layer.ObjectCount(), c.objects);
    }
  }
}

// The read tells how far it is, from 0 to the end, and stops when told to
// with nothing kept.
TEST(IevFile, ReadShowsItsProgressAndStopsWhenTold) {
  const std::vector<uint8_t> line = Bytes().Common(iev::fkLine).U8(0).U8(0).I32(0).I32(0).b;
  const std::vector<uint8_t> file = Repeated(line, 20000);
  std::vector<std::pair<int, int>> calls;
  iev::ReadOptions options;
  options.Progress = [&](int done, int total) {
    calls.emplace_back(done, total);
    return true;
  };
  iev::Contents contents;
  ASSERT_EQ(iev::Read(file.data(), file.size(), options, contents, nullptr), iev::ReadStatus::Read);
  EXPECT_EQ(contents.Objects.size(), 20000u);
  ASSERT_GE(calls.size(), 10u) << "a call between pieces of the work, not only at the ends";
  EXPECT_EQ(calls.front().first, 0);
  EXPECT_EQ(calls.back().first, calls.back().second);
  for (size_t k = 1; k < calls.size(); ++k) EXPECT_LE(calls[k - 1].first, calls[k].first) << "call " << k;

  // A block whose first window inflates from a few bytes of a long input
  // (names of one letter, then names of noise, each as long as a name may
  // be): its walks start near 0, but only the read's first call may say 0.
  std::string noise(200000, ' ');
  uint32_t seed = 1;
  for (char& c : noise) c = char((seed = seed * 1103515245 + 12345) >> 24);
  Bytes records;
  for (int k = 0; k < 4; ++k) records.Common(iev::fkBox, 1, 2, 3, 4, 5, std::string(size_t(iev::kMaxTextBytes), 'a'));
  for (size_t at = 0; at < noise.size(); at += size_t(iev::kMaxTextBytes))
    records.Common(iev::fkBox, 1, 2, 3, 4, 5, noise.substr(at, size_t(iev::kMaxTextBytes)));
  const int32_t boxes = 4 + int32_t((noise.size() + size_t(iev::kMaxTextBytes) - 1) / size_t(iev::kMaxTextBytes));
  const std::vector<uint8_t> slow = File('9', {}, 0, records.b, boxes);
  calls.clear();
  options.Progress = [&](int done, int total) {
    calls.emplace_back(done, total);
    return true;
  };
  ASSERT_EQ(iev::Read(slow.data(), slow.size(), options, contents, nullptr), iev::ReadStatus::Read);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.first == 0; }), 1);

  for (size_t stopAt : {size_t(0), size_t(3), calls.size() - 2}) {
    SCOPED_TRACE(stopAt);
    size_t n = 0;
    options.Progress = [&](int, int) { return n++ < stopAt; };
    iev::Contents stopped;
    std::string error;
    EXPECT_EQ(iev::Read(file.data(), file.size(), options, stopped, &error), iev::ReadStatus::Stopped);
    EXPECT_TRUE(stopped.Objects.empty());
  }
}

TEST(IevFile, SaveGoesThroughATemporaryFileAndReportsAFailedWrite) {
  QTemporaryDir dir;
  ObjectLayer layer;
  FillEveryKind(layer);
  const std::string path = dir.filePath("objects.iev").toStdString();
  std::string error;
  ASSERT_TRUE(iev::SaveToFile(layer, path, &error)) << error;
  ObjectLayer back;
  ASSERT_TRUE(iev::LoadFromFile(back, path, &error)) << error;
  EXPECT_EQ(back.ObjectCount(), layer.ObjectCount());
  EXPECT_FALSE(iev::SaveToFile(layer, dir.filePath("no/such/folder/x.iev").toStdString(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(iev::LoadFromFile(back, dir.filePath("missing.iev").toStdString(), &error));
  EXPECT_EQ(back.ObjectCount(), layer.ObjectCount()) << "a missing file changes nothing";
}

// What is not a regular file is refused at once, whatever its name says:
// a FIFO with no writer would otherwise hold the read (and the window) until
// one came, and a device may never end.
TEST(IevFile, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  QTemporaryDir dir;
  ObjectLayer layer;
  FillEveryKind(layer);
  const int count = layer.ObjectCount();
  const std::string fifoPath = dir.filePath("fifo.iev").toStdString();
  const std::string folder = dir.filePath("folder.iev").toStdString();
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
  FifoWatch fifo(fifoPath);
  ASSERT_TRUE(fifo.Made());
  for (const std::string& path : {fifoPath, folder, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::string error;
    bool loaded = true;
    fifo.Run([&] { loaded = iev::LoadFromFile(layer, path, &error); });
    EXPECT_FALSE(fifo.Waited()) << "the open waited for a writer";
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(layer.ObjectCount(), count) << "a refused file changes nothing";
  }
}

TEST(IevFile, Windows1252BothWaysAndFontRecords) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  EXPECT_EQ(iev::ToWindows1252(iev::FromWindows1252(all)), all) << "every byte comes back";
  EXPECT_EQ(iev::ToWindows1252(QString::fromUtf8("\u20ac\u0100\U0001F600")), "\x80??");

  QFont f("Arial");
  f.setPixelSize(17);
  f.setItalic(true);
  f.setWeight(QFont::Bold);
  const iev::FontRecord r = iev::RecordFromFont(f, 45, false);
  const iev::FontLook look = iev::FontFromRecord(r);
  EXPECT_EQ(look.Font.pixelSize(), 17) << "a negative height is a pixel size";
  EXPECT_TRUE(look.Font.italic());
  EXPECT_EQ(look.Font.weight(), QFont::Bold);
  EXPECT_EQ(look.Angle, 45.0);
  EXPECT_FALSE(look.Stretch);
  EXPECT_TRUE(iev::FontFromRecord(iev::RecordFromFont(f, 0, true)).Stretch) << "height 0 stretches";
}

// ---- Texts and names end where the text box ends --------------------------------------

// A text record of version 9 (or 3, without alignment and auto-size) and a
// line record, each with the given text or name.
std::vector<uint8_t> TextRecord(const std::string& text, char version = '9') {
  Bytes b;
  b.Common(iev::fkText);
  if (version >= '4') b.U8(0);
  if (version >= '9') b.U8(0);
  return b.Str(text).U8(0).b;
}
std::vector<uint8_t> NamedLine(const std::string& name) {
  return Bytes().Common(iev::fkLine, 1, 2, 30, 40, 7, name).U8(0).U8(0).I32(0).I32(0).b;
}

// Texts and names are as long as the page view's text box lets the user
// type them, in any version: at that length they load, one byte past it
// the file is refused for that reason, the layer as it was. A group's name
// (never kept) is held to it too.
TEST(IevFile, TextsAndNamesEndWhereTheTextBoxEnds) {
  const size_t n = size_t(iev::kMaxTextBytes);
  const std::string at(n, '\x80'), past(n + 1, 'x');
  const std::string longText = "a text is longer than 32767 characters", longName = "a name is longer than 32767 characters";
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string error;  // empty: it loads
  };
  const Case cases[] = {
      {"a text at the bound", File('9', {}, 0, TextRecord(at), 1), ""},
      {"a version-3 text at the bound", File('3', {}, 0, TextRecord(at, '3'), 1), ""},
      {"a name at the bound", File('9', {}, 0, NamedLine(at), 1), ""},
      {"a text one past", File('9', {}, 0, TextRecord(past), 1), longText},
      {"a version-3 text one past", File('3', {}, 0, TextRecord(past, '3'), 1), longText},
      {"a name one past", File('9', {}, 0, NamedLine(past), 1), longName},
      {"a group's name one past", File('9', {}, 0, Bytes().Common(iev::fkGroup, 0, 0, 0, 0, 1, past).I32(0).b, 1),
       longName},
      {"a text one past inside a group",
       File('9', {}, 0, Joined({Bytes().Common(iev::fkGroup).I32(1).b, TextRecord(past)}), 1), longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectLayer layer;
    Seed(layer);
    std::string error;
    const bool loaded = iev::LoadFromBytes(layer, c.file.data(), c.file.size(), &error);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << error;
      const LayerObject& o = Only(layer);
      if (o.Kind == ObjectKind::Text)
        EXPECT_EQ(o.Details->Text, QString(qsizetype(n), QChar(0x20AC))) << "every byte, as Windows-1252";
      else
        EXPECT_EQ(o.Details->Name, at);
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(error, c.error);
      ExpectSeeded(layer);
    }
  }
}

// The object block of one record that states a text (or a line's name) of
// `length` bytes, followed by those bytes and the rest of the record: 2 GiB
// take 2 MB.
PieceStream OneLongRecord(bool text, int64_t length) {
  PieceStream block;
  Bytes head;
  head.I32(1).I32(1).I32(2).I32(30).I32(40).U8(text ? iev::fkText : iev::fkLine);
  if (text)
    head.I32(0).AfterName().U8(0).U8(0).I32(int32_t(length));
  else
    head.I32(int32_t(length));
  block.Raw(head.b);
  block.Filler('x', length);
  block.Raw(text ? Bytes().U8(0).b : Bytes().AfterName().U8(0).U8(0).I32(0).I32(0).b);
  return block;
}

std::vector<uint8_t> FileOfBlock(const PieceStream& block) {
  return Bytes().U8('I').U8('E').U8('V').U8('9').I32(0).F64(1.0).I32(0).Raw(block.Stream()).b;
}

// A file of 2 MB whose one record states a text or a name of 2 GiB: its
// inflated block is whole and sound, but the record is refused at its stated
// length, before a byte of the text or name is inflated, let alone kept:
// the read ends in the block's first window, within a small budget.
TEST(IevFile, AStatedTextOrNameOfTwoGibibytesIsRefusedBeforeItInflates) {
  constexpr int64_t kBudget = 8 << 20;
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "name");
    const PieceStream block = OneLongRecord(text, INT32_MAX);
    ASSERT_GT(block.Inflated(), INT32_MAX);
    const std::vector<uint8_t> file = FileOfBlock(block);
    ASSERT_LT(file.size(), size_t(3) << 20);
    int furthest = 0;  // per mille of the read
    iev::ReadOptions options;
    options.Progress = [&](int done, int total) {
      furthest = std::max(furthest, int(int64_t(done) * 1000 / total));
      return true;
    };
    iev::Contents contents;
    std::string error;
    iev::ReadStatus status;
    int64_t peak;
    {
      imagefile::SetMemoryBudgetForTesting(kBudget);
      HeapPeak heap;
      status = iev::Read(file.data(), file.size(), options, contents, &error);
      peak = heap.Peak();
      imagefile::SetMemoryBudgetForTesting(0);
    }
    EXPECT_EQ(status, iev::ReadStatus::Refused);
    EXPECT_EQ(error, text ? "a text is longer than 32767 characters" : "a name is longer than 32767 characters");
    EXPECT_LE(furthest, 2) << "the read went on past the record's length";
    EXPECT_TRUE(contents.Objects.empty());
    EXPECT_LE(peak, kBudget) << "bytes held at most";
  }
}

// ---- Each term of the budget -----------------------------------------------------------

// A file loads under a budget a little above what it needs and is refused,
// for the budget, under one a little below; a term of the count that were
// missing, or off by a factor of two, flips one of the two. Above, the
// budget has room too for what any read holds (its window on the object
// block and zlib's state, some 100 KB).
void ExpectNeeds(const char* what, int64_t need, const std::function<bool(std::string*)>& load) {
  constexpr int64_t kAnyRead = 128 << 10;
  for (const bool above : {true, false}) {
    SCOPED_TRACE(std::string(what) + (above ? ", a little above its need" : ", a little below its need"));
    imagefile::SetMemoryBudgetForTesting(above ? int64_t(double(need) * 1.03) + kAnyRead : int64_t(double(need) * 0.97));
    std::string error;
    const bool loaded = load(&error);
    imagefile::SetMemoryBudgetForTesting(0);
    if (above) {
      EXPECT_TRUE(loaded) << error;
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_NE(error.find("budget"), std::string::npos) << error;
    }
  }
}

// A picture of one colour, as Qt's own encoder writes it (quicker than
// ours under the sanitizer, for a large side).
std::vector<uint8_t> QtPng(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(10, 20, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return {bytes.begin(), bytes.end()};
}

// Bytes that do not compress: a file of them is as large as what they say.
std::string Noise(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  char* p = out.data();
  for (size_t k = 0; k < n; ++k) p[k] = char((seed = seed * 1103515245 + 12345) >> 23);
  return out;
}

TEST(IevFile, EachTermOfTheBudgetCounts) {
  const int64_t perObject = int64_t(ObjectLayer::kBytesPerObject);
  const int64_t perDetails = int64_t(sizeof(ObjectDetails));
  auto fromBytes = [](std::vector<uint8_t> file) {
    return [file = std::move(file)](std::string* error) {
      ObjectLayer layer;
      return iev::LoadFromBytes(layer, file.data(), file.size(), error);
    };
  };

  // A picture with its mask. Kept: its pixels, 3 bytes each, and its mask,
  // one each; while it decodes, the file layer's plane (3 bytes a pixel),
  // and as much again for the mask as it inflates and the decoder's rows.
  const int side = 512;
  const int64_t pixels = int64_t(side) * side;
  const int64_t bitmapNeed = 3 * pixels + pixels + 3 * pixels + 3 * pixels + perObject;
  const std::vector<uint8_t> mask = Zlib(std::vector<uint8_t>(size_t(pixels), 200));
  const std::vector<uint8_t> picture = Bytes().I32(1).Raw(QtPng(side, side)).I32(int32_t(mask.size())).Raw(mask).b;
  const std::vector<uint8_t> bitmapRecord = Bytes().Common(iev::fkBitmap, 1, 2, 30, 40, 7, "").I32(0).b;
  ExpectNeeds("a picture and its mask", bitmapNeed, fromBytes(File('9', picture, 1, bitmapRecord, 1)));

  // Texts: two bytes a character, beside the object and its details.
  const int texts = 40, length = 32000;
  const std::vector<uint8_t> text = TextRecord(std::string(size_t(length), 'a'));
  const int64_t textNeed = texts * (2 * int64_t(length) + perObject + perDetails);
  ExpectNeeds("texts", textNeed, fromBytes(Repeated(text, texts)));

  // Empty groups nested as deep as they may: each record counts as an object, though
  // none is kept, so that a block of them costs its reading.
  Bytes chain;
  for (int k = 1; k < iev::kMaxGroupDepth; ++k) chain.Common(iev::fkGroup).I32(1);
  chain.Common(iev::fkGroup).I32(0);
  const int chains = 1000;
  ExpectNeeds("nested empty groups", int64_t(chains) * iev::kMaxGroupDepth * perObject,
              fromBytes(Repeated(chain.b, chains)));

  // The file's own bytes, held while it is read: lines named with bytes
  // that do not compress, so that the file is as large as the names kept.
  QTemporaryDir dir;
  const std::string path = dir.filePath("names.iev").toStdString();
  const int lines = 40, nameBytes = 32000;
  Bytes named;
  for (int k = 0; k < lines; ++k) named.Raw(NamedLine(Noise(size_t(nameBytes), uint32_t(k + 1))));
  const std::vector<uint8_t> namesFile = File('9', {}, 0, named.b, lines);
  {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(namesFile.data()), qint64(namesFile.size())), qint64(namesFile.size()));
  }
  ASSERT_GT(namesFile.size(), size_t(lines) * nameBytes);
  ExpectNeeds("the file itself", int64_t(namesFile.size()) + lines * (int64_t(nameBytes) + perObject + perDetails),
              [&](std::string* error) {
                ObjectLayer layer;
                return iev::LoadFromFile(layer, path, error);
              });

  // The records get what the pictures leave: a picture and texts, each
  // about half the need.
  ExpectNeeds("a picture, then texts", bitmapNeed + textNeed, fromBytes([&] {
                Bytes records;
                records.Raw(bitmapRecord);
                for (int k = 0; k < texts; ++k) records.Raw(text);
                return File('9', picture, 1, records.b, 1 + texts);
              }()));
}

// ---- What the records may keep ------------------------------------------------------

// The records of a file (all but its pictures) keep at most a fixed cap,
// whatever the memory budget would allow: a file of many long texts, of
// many names, of many lines or of a long polyline past the cap is refused
// (and so is one of named groups: their names are read, never kept)
// for the budget as soon as its count passes the cap, early in the read,
// holding little; one just within the cap loads, and what its load holds
// at most stays within the cap too (the count is what the load keeps).
// Here the cap is small and the budget the machine's.
TEST(IevFile, TheRecordsKeepNoMoreThanTheirCap) {
  constexpr int64_t kCap = 4 << 20;
  constexpr int64_t kAnyRead = 128 << 10;  // the window on the block and zlib's state
  const std::vector<uint8_t> text = TextRecord(std::string(32000, 'a'));
  const std::vector<uint8_t> name = NamedLine(std::string(32000, 'n'));
  const std::vector<uint8_t> line = NamedLine("");
  const std::vector<uint8_t> group = Bytes().Common(iev::fkGroup, 1, 2, 3, 4, 5, std::string(32000, 'g')).I32(0).b;
  auto polyline = [](int32_t n) {
    Bytes b;
    b.Common(iev::fkPolyline).I32(n);
    b.b.resize(b.b.size() + size_t(n) * 8);
    return File('9', {}, 0, b.I32(0).I32(0).I32(0).I32(0).b, 1);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool loads;
  };
  const Case cases[] = {
      {"texts of 32,000 characters, four times the cap", Repeated(text, 256), false},
      {"names of 32,000 bytes, four times the cap", Repeated(name, 512), false},
      {"lines, four times the cap", Repeated(line, 100000), false},
      {"groups named with 32,000 bytes, four times the cap", Repeated(group, 512), false},
      {"a polyline of four times the cap", polyline(2000000), false},
      {"texts just within the cap", Repeated(text, 55), true},
      {"names just within the cap", Repeated(name, 110), true},
      {"lines just within the cap", Repeated(line, 22000), true},
      {"a polyline just within the cap", polyline(480000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int furthest = 0;  // per mille of the read
    iev::ReadOptions options;
    options.RecordBytes = kCap;
    options.Progress = [&](int done, int total) {
      furthest = std::max(furthest, int(int64_t(done) * 1000 / total));
      return true;
    };
    ObjectLayer layer;
    std::string error;
    iev::ReadStatus status;
    int64_t peak;
    {
      HeapPeak heap;
      iev::Contents contents;
      status = iev::Read(c.file.data(), c.file.size(), options, contents, &error);
      if (status == iev::ReadStatus::Read) iev::Replace(layer, std::move(contents));
      peak = heap.Peak();
    }
    if (c.loads) {
      EXPECT_EQ(status, iev::ReadStatus::Read) << error;
      EXPECT_LE(peak, kCap + kAnyRead) << "bytes held at most";
    } else {
      EXPECT_EQ(status, iev::ReadStatus::Refused);
      EXPECT_EQ(error, "the objects need more memory than the budget allows");
      EXPECT_LE(furthest, 200) << "the read went on past the cap";
      EXPECT_LE(peak, kCap / 2) << "bytes held at most";
      EXPECT_EQ(layer.ObjectCount(), 0);
    }
  }
}

// A text record with a font of its own: the face and a cell height.
std::vector<uint8_t> TextWithFont(const std::string& face, int32_t cellHeight) {
  iev::FontRecord font{};
  for (int k = 0; k < 4; ++k) font[size_t(k)] = uint8_t(uint32_t(cellHeight) >> (8 * k));
  font[16] = 144, font[17] = 1;  // weight 400
  std::copy(face.begin(), face.end(), font.begin() + 28);
  return Bytes().Common(iev::fkText).U8(0).U8(0).Str("x").U8(1).Raw({font.begin(), font.end()}).b;
}

// The font database is asked about a face a record names (which it does
// not hold, or holds under another name) once, however many records and
// sizes name it and however often files name it; a face it holds is not
// asked about; and of thousands of faces in one file only a few are asked
// about, the others drawn as an unknown face is. Every text draws with the
// face the database would give it.
TEST(IevFile, TheFontDatabaseIsAskedOnceAFace) {
  const QStringList held = QFontDatabase::families();
  ASSERT_FALSE(held.isEmpty());
  const std::string faces[] = {"Brevant No Face A", "Brevant No Face B", "Brevant No Face C"};
  Bytes some;
  for (int k = 0; k < 30; ++k) some.Raw(TextWithFont(faces[k % 3], 10 + k));
  for (int k = 0; k < 5; ++k) some.Raw(TextWithFont(held.first().toStdString(), 12 + k));
  const std::vector<uint8_t> someFile = File('9', {}, 0, some.b, 35);
  Bytes many;
  for (int k = 0; k < 1000; ++k) many.Raw(TextWithFont("Brevant Other Face " + std::to_string(k), 12));
  const std::vector<uint8_t> manyFile = File('9', {}, 0, many.b, 1000);
  struct Case {
    const char* what;
    const std::vector<uint8_t>* file;
    int64_t fewest, most;  // lookups
  };
  const Case cases[] = {
      {"three faces in thirty sizes, and one the database holds", &someFile, 3, 3},
      {"the same file again", &someFile, 0, 0},
      {"a thousand faces", &manyFile, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectLayer layer;
    const int64_t before = iev::FamilyLookups();
    std::string error;
    ASSERT_TRUE(iev::LoadFromBytes(layer, c.file->data(), c.file->size(), &error)) << error;
    const int64_t asked = iev::FamilyLookups() - before;
    EXPECT_GE(asked, c.fewest);
    EXPECT_LE(asked, c.most);
    for (int32_t id : layer.ObjectIds()) {
      const QFont& font = layer.Object(id)->Details->Font;
      ASSERT_EQ(QFontInfo(font).family(), font.family()) << "a face the database holds";
    }
  }
  ObjectLayer layer;
  ASSERT_TRUE(iev::LoadFromBytes(layer, someFile.data(), someFile.size(), nullptr));
  const std::vector<int32_t> ids = layer.ObjectIds();
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(layer.Object(ids[size_t(k)])->Details->Font.family(), QFontInfo(QFont(QString::fromStdString(faces[k]))).family());
  EXPECT_EQ(layer.Object(ids[30])->Details->Font.family(), held.first());
}

}  // namespace
