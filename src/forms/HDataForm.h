// "Image hidden data...": shows the text or JPEG picture hidden in the
// current picture's low bits and hides a new one on OK; "Hidden image
// view" shows the dialog's picture at full size.
#pragma once

#include <QDialog>
#include <QLabel>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Plane.h"

class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class TBrevantForm;

// The preview: a label that reports double clicks.
class THDPreview : public QLabel {
public:
  explicit THDPreview(QWidget* parent = nullptr);
  std::function<void()> OnDoubleClick;

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class THDFullForm : public QDialog {
  Q_OBJECT
public:
  // The client area is the picture's size, at most 500 x 400 (scroll bars
  // show the rest). The picture comes at most the screen's size.
  static constexpr int kMaxWidth = 500, kMaxHeight = 400;
  THDFullForm(QWidget* parent, const QImage& picture);
  QScrollArea* HDfull_view = nullptr;
};

class THDataForm : public QDialog {
  Q_OBJECT
public:
  // The text field shows at most this many bytes of a hidden text.
  static constexpr int kTextShown = 64 * 1024;
  static constexpr int kPreviewSide = 100;

  explicit THDataForm(TBrevantForm* form);

  QRadioButton* HDtext_rbt = nullptr;
  QRadioButton* HDimage_rbt = nullptr;
  QPlainTextEdit* HDtext_ed = nullptr;
  THDPreview* HDimage_view = nullptr;
  QPushButton* open = nullptr;
  QLabel* HDimage_width = nullptr;
  QLabel* HDimage_height = nullptr;
  QLabel* HDimage_type = nullptr;
  QLabel* HDnote_lab = nullptr;
  // "N of M bytes fit" while the payload is longer than the picture holds.
  QLabel* HDfit_lab = nullptr;
  QPushButton* OK_btn = nullptr;
  QPushButton* Cancel_btn = nullptr;

  // What the picture holds, into the controls (once, when first shown).
  void FormActivate();
  // The open button: a JPEG file through the file dialog into the preview.
  void openClick();
  // Any picture file the file layer reads into the preview; false (preview
  // as it was) when it cannot be read or encoded.
  bool LoadPicture(const QString& path);
  // Hides the chosen payload in the backup and copies it into the image;
  // with nothing changed since the dialog showed what the picture holds it
  // only closes, so what was hidden stays as it was. A text with a
  // character that has no Latin-1 byte, or with a control character other
  // than tab and line breaks, is refused with a message, nothing hidden and
  // the dialog left open.
  void OK_btnClick();
  // The full-size view of a picture of at least 2 x 2: decoded from its
  // JPEG bytes, reduced to at most the screen's size; a message when that
  // does not fit the memory budget.
  void HDimage_viewDblClick();

  // The preview's picture: its size (empty when blank) and the JPEG bytes
  // it is hidden as. Only a preview of it is kept.
  QSize PictureSize() const { return pictureSize_; }
  const std::vector<uint8_t>& PictureJpeg() const { return jpeg_; }
  // The bytes OK would hide now (none for an empty text or a blank preview).
  int64_t PayloadBytes() const;

  // The text with the characters up to the space cut from both ends.
  static QString TrimmedText(const QString& text);
  // The first character of text that has no Latin-1 byte, empty when all
  // have one: a hidden text keeps one byte per character.
  static QString FirstOutsideLatin1(const QString& text);
  // Whether a Latin-1 byte may stand in a hidden text: any but the control
  // characters (0-31, 127-159), of which tab, line feed and carriage return
  // are allowed.
  static bool IsTextByte(uint8_t byte);
  // Whether a payload is a text this dialog could have hidden: not empty,
  // and every byte a text byte. Anything else (a dark corner's low bits
  // pass the header's zero bytes) means nothing is hidden.
  static bool IsHiddenText(const std::vector<uint8_t>& payload);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void BlankPreview();
  // A picture of `size` hidden as `jpeg` into the preview, from a decode of
  // it (reduced or not); without one, the preview says it is too large.
  void ShowPicture(QSize size, const Plane* decoded, std::vector<uint8_t> jpeg);
  // OK only while the payload fits.
  void UpdateFit();
  // What the picture holds into the preview or the text field.
  void ShowHidden(std::vector<uint8_t> payload);
  // What OK would hide: the kind chosen, the text as typed, the picture.
  struct Choice {
    bool text = true;
    QString typed;
    std::vector<uint8_t> jpeg;
    bool operator==(const Choice&) const = default;
  };
  Choice Chosen() const;
  TBrevantForm* form_;
  QSize pictureSize_;
  std::vector<uint8_t> jpeg_;
  bool activated_ = false;
  // The choice as the dialog showed what the picture holds.
  Choice asShown_;
};
