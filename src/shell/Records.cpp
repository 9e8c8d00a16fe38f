// Colour records: the class library's colour value beside its channel bytes.
#include "shell/SDIMain.h"

void TBrevantForm::SplitColor(ColorStru& c) {
  c.B = uint8_t((c.Color >> 16) & 255);
  c.G = uint8_t((c.Color >> 8) & 255);
  c.R = uint8_t(c.Color & 255);
}

void TBrevantForm::JoinColor(ColorStru& c) { c.Color = TColor(c.B) * 65536 + TColor(c.G) * 256 + c.R; }
