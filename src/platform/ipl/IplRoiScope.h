// A region of interest attached to an image for the length of a scope.
#pragma once

#include "platform/ipl/ipl.h"

// The region (all channels) is the image's until the scope ends; the image's
// own region comes back on every way out.
class IplRoiScope {
public:
  IplRoiScope(IplImage* img, int x, int y, int width, int height)
      : img_(img), saved_(img->roi), roi_{0, x, y, width, height} {
    img_->roi = &roi_;
  }
  ~IplRoiScope() { img_->roi = saved_; }
  IplRoiScope(const IplRoiScope&) = delete;
  IplRoiScope& operator=(const IplRoiScope&) = delete;

private:
  IplImage* img_;
  IplROI* saved_;
  IplROI roi_;
};
