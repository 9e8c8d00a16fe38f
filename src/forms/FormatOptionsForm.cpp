// The save options of one format, shown from the save dialog.
#include "forms/FormatOptionsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

using imagefile::Format;

// Seven formats answer true, and they are the same seven the constructor builds controls for; any
// other format answers false, and a dialog opened for it would show only OK and Cancel.
bool TFormatOptions::HasOptions(Format format) {
  switch (format) {
    case Format::Jpeg: case Format::Png: case Format::Bmp: case Format::Tiff: case Format::Gif:
    case Format::Pcx: case Format::Tga:
      return true;
    default:
      return false;
  }
}

// params is held by reference and is written only by Store, which runs when OK is pressed, so
// Cancel leaves it as it was. Only the controls of the given format are created; every other
// control pointer stays null.
TFormatOptions::TFormatOptions(QWidget* parent, Format format, imagefile::FormatParams& params)
    : QDialog(parent), format_(format), params_(params) {
  setWindowTitle("Advanced options");
  auto* form = new QFormLayout(this);
  // A stored index outside the item list falls back to the first item. For example, a
  // jpegDctMethod of 7 shows "Accurate integer", and pressing OK then writes 0 back.
  auto combo = [this](const QStringList& items, int index) {
    auto* c = new QComboBox(this);
    c->addItems(items);
    c->setCurrentIndex(index >= 0 && index < items.size() ? index : 0);
    return c;
  };
  auto check = [this](const QString& text, bool on) {
    auto* c = new QCheckBox(text, this);
    c->setChecked(on);
    return c;
  };
  // QSpinBox::setValue bounds the value to the range set just before it. A jpegQuality of 0
  // therefore shows 1, and OK stores 1.
  auto spin = [this](int lo, int hi, int value) {
    auto* s = new QSpinBox(this);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
  };
  switch (format) {
    case Format::Jpeg:
      Quality = spin(1, 100, params.jpegQuality);
      Progressive = check("Progressive", params.jpegProgressive);
      OptimalHuffman = check("Optimal Huffman tables", params.jpegOptimalHuffman);
      Smooth = spin(0, 100, params.jpegSmooth);
      DctMethod = combo({"Accurate integer", "Fast integer", "Floating point"}, params.jpegDctMethod);
      // Values above 2 are mapped to 0 here, and negative ones fall to 0 inside the combo lambda.
      // Either way the dialog opens on "YCbCr".
      ColorSpace = combo({"YCbCr", "Grey levels", "RGB"}, params.jpegColorSpace <= 2 ? params.jpegColorSpace : 0);
      form->addRow("Quality", Quality);
      form->addRow("Smoothing", Smooth);
      form->addRow("DCT method", DctMethod);
      form->addRow("Colour space", ColorSpace);
      form->addRow(Progressive);
      form->addRow(OptimalHuffman);
      break;
    case Format::Png:
      Compression = spin(0, 9, params.pngCompression);
      // pngFilter is kept as the position in this three-item list, and Store writes currentIndex
      // back. Whatever value the list position stands for is left to the code that reads the
      // params.
      Filter = combo({"None", "Sub", "Paeth"}, params.pngFilter);
      Interlaced = check("Interlaced", params.pngInterlaced);
      form->addRow("Compression", Compression);
      form->addRow("Filter", Filter);
      form->addRow(Interlaced);
      break;
    case Format::Bmp:
      Version = combo({"Windows", "OS/2"}, params.bmpOs2 ? 1 : 0);
      form->addRow("Version", Version);
      break;
    case Format::Tiff: {
      // Only the compressions a colour picture can be written with.
      TiffCompression = new QComboBox(this);
      // Each item carries its library constant as item data. Store reads that data, not the row,
      // so the constants need not run 0..3.
      const std::pair<const char*, int> kinds[] = {{"None", imagefile::kTiffNone},
                                                   {"LZW", imagefile::kTiffLzw},
                                                   {"JPEG", imagefile::kTiffJpeg},
                                                   {"PackBits", imagefile::kTiffPackBits}};
      for (auto [name, value] : kinds) {
        TiffCompression->addItem(name, value);
        // The first addItem on an empty combo already makes row 0 current. If tiffCompression
        // matches none of the four kinds, "None" stays chosen, and OK writes kTiffNone.
        if (value == params.tiffCompression) TiffCompression->setCurrentIndex(TiffCompression->count() - 1);
      }
      form->addRow("Compression", TiffCompression);
      break;
    }
    case Format::Gif:
      // Any version text other than "GIF87a" opens on GIF89a. The item texts are the version
      // strings themselves, so Store can write the chosen text back.
      Version = combo({"GIF89a", "GIF87a"}, params.gifVersion == "GIF87a" ? 1 : 0);
      Interlaced = check("Interlaced", params.gifInterlaced);
      Transparent = check("Transparent", params.gifTransparent);
      form->addRow("Version", Version);
      form->addRow(Interlaced);
      form->addRow(Transparent);
      break;
    case Format::Pcx:
      // Versions 1..5 map to rows 0..4; for example, version 3 is row 2. A version of 0 or 9 lands
      // outside the list, and the combo lambda shows "1".
      Version = combo({"1", "2", "3", "4", "5"}, params.pcxVersion - 1);
      // Any nonzero pcxCompression ticks the box, and Store writes back exactly 1 or 0.
      Rle = check("Run-length encoded", params.pcxCompression != 0);
      form->addRow("Version", Version);
      form->addRow(Rle);
      break;
    case Format::Tga:
      Rle = check("Run-length encoded", params.tgaRle);
      form->addRow(Rle);
      break;
    default: break;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  form->addRow(buttons);
  // Store runs before accept(), so params already holds the new values when exec() returns
  // Accepted.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    Store();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The switch mirrors the constructor's. Each case touches only the controls built for format_,
// since the others are null.
void TFormatOptions::Store() {
  imagefile::FormatParams& p = params_;
  switch (format_) {
    case Format::Jpeg:
      p.jpegQuality = Quality->value();
      p.jpegProgressive = Progressive->isChecked();
      p.jpegOptimalHuffman = OptimalHuffman->isChecked();
      p.jpegSmooth = Smooth->value();
      p.jpegDctMethod = DctMethod->currentIndex();
      p.jpegColorSpace = ColorSpace->currentIndex();
      break;
    case Format::Png:
      p.pngCompression = Compression->value();
      p.pngFilter = Filter->currentIndex();
      p.pngInterlaced = Interlaced->isChecked();
      break;
    case Format::Bmp: p.bmpOs2 = Version->currentIndex() == 1; break;
    case Format::Tiff: p.tiffCompression = TiffCompression->currentData().toInt(); break;
    case Format::Gif:
      p.gifVersion = Version->currentText().toStdString();
      p.gifInterlaced = Interlaced->isChecked();
      p.gifTransparent = Transparent->isChecked();
      break;
    case Format::Pcx:
      // The inverse of the constructor's version - 1: row 4 stores version 5.
      p.pcxVersion = Version->currentIndex() + 1;
      p.pcxCompression = Rle->isChecked() ? 1 : 0;
      break;
    case Format::Tga: p.tgaRle = Rle->isChecked(); break;
    default: break;
  }
}
