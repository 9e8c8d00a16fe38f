// "Advanced options" of the save dialog: the save options of one format.
#pragma once

#include <QDialog>

#include "platform/imagefile/ImageFile.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

class TFormatOptions : public QDialog {
  Q_OBJECT
public:
  // Edits params for format; OK writes the controls back into params.
  TFormatOptions(QWidget* parent, imagefile::Format format, imagefile::FormatParams& params);
  // Whether a format has options to show.
  static bool HasOptions(imagefile::Format format);

  QSpinBox* Quality = nullptr;
  QCheckBox* Progressive = nullptr;
  QCheckBox* OptimalHuffman = nullptr;
  QSpinBox* Smooth = nullptr;
  QComboBox* DctMethod = nullptr;
  QComboBox* ColorSpace = nullptr;
  QSpinBox* Compression = nullptr;
  QComboBox* Filter = nullptr;
  QCheckBox* Interlaced = nullptr;
  QComboBox* Version = nullptr;
  QCheckBox* Rle = nullptr;
  QComboBox* TiffCompression = nullptr;
  QCheckBox* Transparent = nullptr;

  void Store();

private:
  imagefile::Format format_;
  imagefile::FormatParams& params_;
};
