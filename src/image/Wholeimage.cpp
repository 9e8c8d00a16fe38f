// The commands that change the whole picture at once, and the grey
// conversions through the colour twist that others share; so far the grey
// by channel sum of the contour builder.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "shell/SDIMain.h"

void TBrevantForm::GrayByChannelSum(double factor) {
  if (!HasImage() || !CurrentDoc.ImageIpl) return;
  // The factor in the twist's 31-bit fixed point; a factor of 1 or more
  // saturates to the largest weight rather than wrapping.
  double c = std::trunc(factor * 2147483648.0 * 0.999999999);
  if (!std::isfinite(c)) c = 0;
  const int v = int(std::clamp(c, double(INT32_MIN), double(INT32_MAX)));
  const int matrix[16] = {v, v, v, 0, v, v, v, 0, v, v, v, 0, 0, 0, 0, 1};
  IplColorTwist* twist = iplCreateColorTwist(matrix, 31);
  if (!twist) return;
  iplApplyColorTwist(CurrentDoc.ImageIpl, CurrentDoc.ImageIpl, twist, 0);
  iplDeleteColorTwist(twist);
}
