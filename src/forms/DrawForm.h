// The Draw action's tool form: paint mode, colour scheme, edit style, bit
// shifting and edge wrapping. It owns no data: it shows the main window's
// draw group and writes every change back into it at once.
#pragma once

#include <QWidget>

class QCheckBox;
class QListWidget;
class QRadioButton;
class QSpinBox;
class TBrevantForm;

// The colour schemes of the brush, in the order of their numbers; the
// ornaments offer them too.
inline constexpr const char* kColorSchemeCaptions[] = {
    "Foreground", "Background",      "Mixed",         "SolidMix",      "Palette",
    "SolidPalette", "Texture Aligned", "Texture Fixed", "Image Aligned", "Image Fixed",
};

class TMenuDraw : public QWidget {
  Q_OBJECT
public:
  TMenuDraw(TBrevantForm* owner, QWidget* parent);

  // The paint modes the draw action offers: the paint-mode table up to its
  // first bump mode (the bump modes belong to pixel shifting).
  static int PaintModeCount();

  QListWidget* Draw_LB1 = nullptr;  // paint mode
  QListWidget* Draw_LB2 = nullptr;  // colour scheme
  QRadioButton* Draw_rbt1 = nullptr;  // "Normal" edit style
  QRadioButton* Draw_rbt2 = nullptr;  // "Complement"
  QSpinBox* Draw_ed1 = nullptr;     // bit shifting, no limits
  QCheckBox* Draw_chk1 = nullptr;   // "Wrap FH"

  // Controls from the draw group; nothing is written back meanwhile.
  void FormCreate();
  // A list's selected index into the paint mode or the colour scheme.
  void Common_LBClick(QListWidget* list);
  // The edit style and the wrap box into the group.
  void DrawClick();
  // The bit-shift box into the group.
  void DrawChange();

private:
  TBrevantForm* owner_;
  bool creating_ = false;
};
