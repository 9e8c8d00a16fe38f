// Dialogs opened by number.
#pragma once

class QDialog;

// The codes are fixed numbers rather than a dense sequence: 11 is skipped, so no value between
// dlgGrayScale (10) and dlgShadow (12) names a dialog.
enum DialogCode : int {
  dlgRestrict = 0, dlgAbout = 1, dlgNewImage = 2, dlgApp2 = 3, dlgGeneralParams = 4, dlgHData = 5,
  dlgChannel = 6, dlgRotate = 7, dlgResize = 8, dlgEnlarge = 9, dlgGrayScale = 10, dlgShadow = 12,
  dlgText = 13, dlgTutorial = 14, dlgZoom = 15, dlgTile = 16, dlgUserSave = 17, dlgNoiseKernel = 18,
  dlgABrush = 19, dlgConture = 20, dlgGradient = 21, dlgDecrColors = 22, dlgReduceBits = 23,
  dlgMagicWand = 24, dlgPrint = 25, dlgZPIbrowser = 26,
};

bool IsDialogCode(int code);
