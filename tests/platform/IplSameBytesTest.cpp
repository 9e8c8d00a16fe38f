// The image layer's whole-image calls that have a fast way through, each
// pinned byte for byte to the bytes its plain way gave: resize, rotate with
// and without smoothed edges, the quadrangle warps, XOR with a constant and
// the colour twist, on seeded pictures of many shapes (one pixel, odd widths,
// one, three and four channels, rows wider than a run, regions of interest, in
// place).
//
// The bilinear quadrangle's maps in blocks and vector lanes are held to the
// map worked out pixel by pixel in one piece.
//
// The expected values are digests of the whole destination buffer (padding
// included) as the plain code computed them with this OpenCV; a difference
// prints the case and its new digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "IplTestUtil.h"
#include "platform/ipl/IplInternal.h"

using ipltest::Image;

namespace {

uint64_t Digest(Image& img) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < img.H(); ++y)
    for (int i = 0; i < img->widthStep; ++i) h = (h ^ img.Row(y)[i]) * 1099511628211ull;
  return h;
}

struct Shape {
  int w, h, n;
};

// The turns: angle, interpolation code.
struct Turn {
  double angle;
  int code;
};

// One case: its group (the call and the picture's shape) and its run.
struct Case {
  std::string group;
  std::function<uint64_t()> run;
};

// A source of the shape filled from the seed, a destination of (dw, dh)
// filled with 200; `roi` puts a region on both (src: its lower-left part,
// dst: one pixel in from its corner) when they are large enough.
template <class Op>
uint64_t OnPair(const Shape& s, int dw, int dh, bool roi, uint32_t seed, Op&& op) {
  Image src(s.w, s.h, s.n), dst(dw, dh, s.n, 200);
  src.Random(seed);
  if (roi && s.w > 2 && s.h > 2 && dw > 2 && dh > 2) {
    src.SetRoi(0, 1, 0, s.w - 2, s.h - 1);
    dst.SetRoi(0, 1, 1, dw - 2, dh - 2);
  }
  op(src, dst);
  return Digest(dst);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const Shape shapes[] = {{1, 1, 3}, {2, 2, 1}, {7, 5, 3}, {33, 17, 3}, {31, 20, 4}, {64, 48, 1}, {129, 67, 3}, {601, 3, 3}};
  const int interps[] = {IPL_INTER_NN, IPL_INTER_LINEAR, IPL_INTER_CUBIC, IPL_INTER_SUPER};
  for (const Shape& s : shapes)
    for (bool roi : {false, true}) {
      const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.n) +
                             (roi ? " roi" : "");
      // Resize: half, double and an odd factor, each interpolation.
      for (int interp : interps)
        for (int f : {0, 1, 2}) {
          const int dw = f == 0 ? std::max(1, s.w / 2) : f == 1 ? 2 * s.w : 3 * s.w / 2 + 1;
          const int dh = f == 0 ? std::max(1, s.h / 2) : f == 1 ? 2 * s.h : 3 * s.h / 2 + 1;
          cases.push_back({"resize " + at,
                           [=] {
                             return OnPair(s, dw, dh, roi, 11, [&](Image& a, Image& b) {
                               iplResize(a, b, dw, s.w, dh, s.h, interp);
                             });
                           }});
        }
      // Rotate about the middle, the picture's size kept.
      for (Turn t : {Turn{30, IPL_INTER_NN}, Turn{30, IPL_INTER_LINEAR + IPL_SMOOTH_EDGE},
                     Turn{-17.5, IPL_INTER_CUBIC + IPL_SMOOTH_EDGE}, Turn{90, IPL_INTER_LINEAR + IPL_SMOOTH_EDGE},
                     Turn{200, IPL_INTER_CUBIC}})
        cases.push_back({"rotate " + at, [=] {
                           return OnPair(s, s.w, s.h, roi, 12, [&](Image& a, Image& b) {
                             double xs = 0, ys = 0;
                             iplGetRotateShift(s.w / 2.0, s.h / 2.0, t.angle, &xs, &ys);
                             iplRotate(a, b, t.angle, xs, ys, t.code);
                           });
                         }});
      // Quadrangles: the source onto a quadrangle inside the destination and
      // one reaching out of it, and a quadrangle of the source back.
      const double w = s.w, h = s.h;
      const double quads[3][4][2] = {
          {{0.2 * w, 0.1 * h}, {0.9 * w, 0}, {w - 1, 0.8 * h}, {0.1 * w, h - 1.5}},
          {{-0.3 * w, 0.2 * h}, {0.7 * w, -0.2 * h}, {1.2 * w, 1.1 * h}, {0.1 * w, 0.9 * h}},
          {{0.5, 0.5}, {w - 1, 0}, {w - 2, h - 1}, {0, h - 2}}};
      for (int qi = 0; qi < 3; ++qi)
        for (int flag : {int(IPL_R_TO_Q), int(IPL_Q_TO_R)})
          for (int code : {int(IPL_INTER_NN), int(IPL_INTER_LINEAR), IPL_INTER_CUBIC + IPL_SMOOTH_EDGE})
            for (bool bilinear : {false, true})
              cases.push_back({std::string(bilinear ? "bilinear " : "perspective ") + at,
                               [=] {
                                 return OnPair(s, s.w, s.h, roi, 13, [&](Image& a, Image& b) {
                                   if (bilinear)
                                     iplWarpBilinearQ(a, b, quads[qi], flag, code);
                                   else
                                     iplWarpPerspectiveQ(a, b, quads[qi], flag, code);
                                 });
                               }});
      // XOR: into another image, in place, and one channel of interest.
      for (int mode : {0, 1, 2})
        cases.push_back({"xor " + at, [=] {
                           return OnPair(s, s.w, s.h, roi, 14, [&](Image& a, Image& b) {
                             if (mode == 1) {
                               iplCopy(a, b);
                               iplXorS(b, b, 0x1A5);
                             } else if (mode == 2 && s.n > 1) {
                               b.SetRoi(2, 0, 0, s.w, s.h);
                               iplXorS(a, b, 255);
                             } else {
                               iplXorS(a, b, 255);
                             }
                           });
                         }});
      // Colour twists of three or more channels: the grey of the image
      // commands (scale 31), the same in place, a full matrix with negative
      // entries and a constant column, and three equal rows (one sum for
      // every channel) of each sign.
      if (s.n >= 3) {
        auto weight = [](int percent) { return int(percent * 0.99999999 * 0.01 * 2147483648.0 * 0.999999999); };
        const int grey[16] = {weight(11), weight(59), weight(30), 0, weight(11), weight(59), weight(30), 0,
                              weight(11), weight(59), weight(30), 0, 0, 0, 0, 1};
        const int full = 1 << 23;
        const int mixed[16] = {full, -full / 3, full / 5, -16 * full, full / 7, full, -full / 2, 5 * full,
                               -full, full / 9, 2 * full, 0, full / 4, full / 4, full / 4, full / 4};
        const int sum = int(2147483648.0 * 0.999999999 / 3);
        const int chanSum[16] = {sum, sum, sum, 0, sum, sum, sum, 0, sum, sum, sum, 0, 0, 0, 0, 1};
        // Three equal rows with a negative weight and a constant column.
        const int sameMixed[16] = {-full / 3, full, full / 5, 3 * full, -full / 3, full, full / 5, 3 * full,
                                   -full / 3, full, full / 5, 3 * full, 0, 0, 0, 1};
        const int sameSmall[16] = {40000, -30011, 70001, 123457, 40000, -30011, 70001, 123457,
                                   40000, -30011, 70001, 123457, 0, 0, 0, 1};
        struct Twist {
          const int* m;
          int scale, offset;
          bool inPlace;
        };
        for (Twist t : {Twist{grey, 31, 0, false}, Twist{grey, 31, 0, true}, Twist{chanSum, 31, 0, true},
                        Twist{mixed, 23, 0, false}, Twist{mixed, 23, 7, false}, Twist{grey, 30, -3, false},
                        Twist{sameMixed, 23, 5, false}, Twist{sameMixed, 22, -9, true},
                        Twist{sameSmall, 17, 3, false}, Twist{sameSmall, 16, -40, true}}) {
          std::vector<int> m(t.m, t.m + 16);
          cases.push_back({"twist " + at,
                           [=] {
                             return OnPair(s, s.w, s.h, roi, 15, [&](Image& a, Image& b) {
                               IplColorTwist* tw = iplCreateColorTwist(m.data(), t.scale);
                               if (t.inPlace) {
                                 iplCopy(a, b);
                                 iplApplyColorTwist(b, b, tw, t.offset);
                               } else {
                                 iplApplyColorTwist(a, b, tw, t.offset);
                               }
                               iplDeleteColorTwist(tw);
                             });
                           }});
        }
      }
    }
  return cases;
}

}  // namespace

TEST(IplSameBytes, FastPathsGiveThePlainPathsBytes) {
  // Resize also against OpenCV's own call on a copy of the region: the
  // plain path is that call through a matrix of its own.
  for (int interp : {IPL_INTER_NN, IPL_INTER_LINEAR, IPL_INTER_CUBIC, IPL_INTER_SUPER})
    for (Shape s : {Shape{1, 1, 3}, Shape{7, 5, 1}, Shape{33, 17, 3}, Shape{31, 20, 4}}) {
      SCOPED_TRACE(testing::Message() << "resize " << s.w << "x" << s.h << "x" << s.n << " interp " << interp);
      Image src(s.w, s.h, s.n), dst(2 * s.w + 3, s.h + 4, s.n, 200);
      src.Random(3);
      dst.SetRoi(0, 2, 1, 2 * s.w, s.h / 2 + 1);
      ASSERT_EQ(iplResize(src, dst, 2 * s.w, s.w, s.h / 2 + 1, s.h, interp), IplStatus::Ok);
      const int cvInterp[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA};
      cv::Mat want;
      const cv::Mat in(s.h, s.w, CV_MAKETYPE(CV_8U, s.n), src.Row(0), size_t(src->widthStep));
      cv::resize(in.clone(), want, cv::Size(2 * s.w, s.h / 2 + 1), 0, 0, cvInterp[interp]);
      for (int y = 0; y < dst.H(); ++y)
        for (int x = 0; x < dst.W(); ++x)
          for (int c = 0; c < s.n; ++c) {
            const bool inside = x >= 2 && x < 2 + 2 * s.w && y >= 1 && y < 1 + want.rows;
            ASSERT_EQ(dst.At(x, y, c), inside ? want.ptr<uint8_t>(y - 1)[(x - 2) * s.n + c] : 200)
                << "pixel " << x << "," << y << " channel " << c;
          }
      ASSERT_TRUE(dst.PaddingIntact());
    }
  // The bilinear quadrangle's maps, made in blocks of rows with four
  // pixels to a vector, against one map of the whole area worked out pixel
  // by pixel; the perspective quadrangle sampled span by span against the
  // warp of its whole box with the pixels outside put back: general
  // quadrangles, a parallelogram (whose inverse is linear), one reaching
  // beyond the picture and a sliver, onto the quadrangle and back, on
  // pictures narrower than a vector or shorter than a block of the warp's
  // rows, with odd tails and of many blocks, whole and with regions.
  for (bool bilinear : {true, false}) {
    const Shape shapes[] = {{3, 3, 3}, {6, 5, 3}, {37, 19, 4}, {64, 33, 1}, {301, 70, 3}, {150, 9, 3}};
    for (const Shape& s : shapes) {
      const double w = s.w, h = s.h;
      const double quads[][4][2] = {
          {{0.2 * w, 0.1 * h}, {0.9 * w, 0}, {w - 1, 0.8 * h}, {0.1 * w, h - 1.5}},
          {{0.1 * w, 0.2 * h}, {0.6 * w, 0.1 * h}, {0.9 * w, 0.9 * h}, {0.4 * w, h}},
          {{-0.3 * w, 0.2 * h}, {0.7 * w, -0.2 * h}, {1.2 * w, 1.1 * h}, {0.1 * w, 0.9 * h}},
          {{0, 0.45 * h}, {w - 1, 0.4 * h}, {w - 1, 0.52 * h}, {0, 0.5 * h}}};
      for (const auto& q : quads)
        for (int flag : {int(IPL_R_TO_Q), int(IPL_Q_TO_R)})
          for (int code : {int(IPL_INTER_NN), int(IPL_INTER_LINEAR), IPL_INTER_CUBIC + IPL_SMOOTH_EDGE})
            for (bool roi : {false, true}) {
              SCOPED_TRACE(testing::Message() << (bilinear ? "bilinear " : "perspective ") << s.w << "x" << s.h << "x" << s.n << " quad "
                                              << (&q - quads) << " flag " << flag << " code " << code
                                              << (roi ? " roi" : ""));
              std::vector<uint8_t> out[2];
              for (bool plain : {true, false}) {
                Image src(s.w, s.h, s.n), dst(s.w, s.h, s.n, 200);
                src.Random(17);
                if (roi && s.w > 4 && s.h > 4) {
                  src.SetRoi(0, 1, 0, s.w - 2, s.h - 1);
                  dst.SetRoi(0, 1, 1, s.w - 2, s.h - 2);
                }
                ipl_detail::SerialRows = plain;
                const IplStatus st = bilinear ? iplWarpBilinearQ(src, dst, q, flag, code)
                                              : iplWarpPerspectiveQ(src, dst, q, flag, code);
                ipl_detail::SerialRows = false;
                ASSERT_EQ(st, IplStatus::Ok);
                out[plain ? 0 : 1] = dst.Pixels();
              }
              ASSERT_EQ(out[0], out[1]);
            }
    }
  }
  // Turns with smoothed edges and perspective warps onto a quadrangle, of
  // three channels, sampled only where they write (vector lanes and pixel by
  // pixel) against OpenCV's warp of the whole box: linear and cubic, turns
  // of many angles, a true perspective, rows of one position block and of
  // many, pictures too small for a vector, over a random destination (the
  // edge pixels mix with it), with regions and in place.
  {
    const Shape shapes[] = {{5, 4, 3}, {9, 7, 3}, {67, 19, 3}, {40, 9, 3}, {333, 129, 3}, {1030, 41, 3}};
    for (const Shape& s : shapes) {
      const double w = s.w, h = s.h;
      const double perspective[4][2] = {{0.2 * w, 0.1 * h}, {0.9 * w, 0}, {w - 1, 0.8 * h}, {0.1 * w, h - 1.5}};
      for (double angle : {30.0, -17.5, 90.0, 133.3, 0.7, 1000.0})
        for (int code : {int(IPL_INTER_LINEAR), int(IPL_INTER_CUBIC), IPL_INTER_LINEAR + IPL_SMOOTH_EDGE,
                         IPL_INTER_CUBIC + IPL_SMOOTH_EDGE})
          for (int mode : {0, 1, 2}) {  // whole, regions, in place
            // (turns without smoothed edges take OpenCV's affine warp)
            if (angle != 1000.0 && !(code & IPL_SMOOTH_EDGE)) continue;
            SCOPED_TRACE(testing::Message() << "turn " << s.w << "x" << s.h << " angle " << angle << " code "
                                            << code << " mode " << mode);
            std::vector<uint8_t> out[3];
            for (int way : {0, 1, 2}) {  // plain, vectors, pixel by pixel
              Image src(s.w, s.h, s.n), dst(s.w, s.h, s.n);
              src.Random(21);
              dst.Random(22);
              if (mode == 1) {
                src.SetRoi(0, 1, 0, s.w - 2, s.h - 1);
                dst.SetRoi(0, 0, 1, s.w - 1, s.h - 1);
              }
              IplImage* from = mode == 2 ? dst.get() : src.get();
              ipl_detail::SerialRows = way == 0;
              ipl_detail::NarrowVectors = way == 2;
              IplStatus st;
              if (angle == 1000.0) {
                st = iplWarpPerspectiveQ(from, dst, perspective, IPL_R_TO_Q, code);
              } else {
                double xs = 0, ys = 0;
                iplGetRotateShift(w / 2, h / 2, angle, &xs, &ys);
                st = iplRotate(from, dst, angle, xs, ys, code);
              }
              ipl_detail::SerialRows = false;
              ipl_detail::NarrowVectors = false;
              ASSERT_EQ(st, IplStatus::Ok);
              out[way] = dst.Pixels();
            }
            ASSERT_EQ(out[0], out[1]);
            ASSERT_EQ(out[0], out[2]);
          }
    }
  }
  // Every group's digests folded in the order of its cases.
  std::map<std::string, uint64_t> got;
  for (const Case& c : Cases()) {
    uint64_t& g = got[c.group];
    g = (g ^ c.run()) * 1099511628211ull;
  }
  const std::map<std::string, uint64_t> want = {
      {"bilinear 129x67x3", 0x117b47dd2145f56cull},
      {"bilinear 129x67x3 roi", 0x2aaf5b1b31b05b3full},
      {"bilinear 1x1x3", 0x933441ded87cd8beull},
      {"bilinear 1x1x3 roi", 0x933441ded87cd8beull},
      {"bilinear 2x2x1", 0x56fcfb3f8becd682ull},
      {"bilinear 2x2x1 roi", 0x56fcfb3f8becd682ull},
      {"bilinear 31x20x4", 0x3588b54c6f72a924ull},
      {"bilinear 31x20x4 roi", 0x91797305ddb21951ull},
      {"bilinear 33x17x3", 0x63a8f488af960649ull},
      {"bilinear 33x17x3 roi", 0x778ac4af71562d21ull},
      {"bilinear 601x3x3", 0x8b15fa6fb9f514a6ull},
      {"bilinear 601x3x3 roi", 0xa037c5f2bec2011aull},
      {"bilinear 64x48x1", 0xd21fc7f258834b9bull},
      {"bilinear 64x48x1 roi", 0xe6669295227e8e54ull},
      {"bilinear 7x5x3", 0xb82947f24cc82973ull},
      {"bilinear 7x5x3 roi", 0xdb3eb8cb9bc5c343ull},
      {"perspective 129x67x3", 0x3f7edd7b3a4800fcull},
      {"perspective 129x67x3 roi", 0xa64d559be5859a7full},
      {"perspective 1x1x3", 0x933441ded87cd8beull},
      {"perspective 1x1x3 roi", 0x933441ded87cd8beull},
      {"perspective 2x2x1", 0x558a163ce5616a73ull},
      {"perspective 2x2x1 roi", 0x558a163ce5616a73ull},
      {"perspective 31x20x4", 0xaac2406d1b7862c4ull},
      {"perspective 31x20x4 roi", 0x4934adb2585c61cfull},
      {"perspective 33x17x3", 0x8194c79ab67d2899ull},
      {"perspective 33x17x3 roi", 0xbe15f73146b0606cull},
      {"perspective 601x3x3", 0x2ceded4dfd001948ull},
      {"perspective 601x3x3 roi", 0x5bc1d258bb038ffbull},
      {"perspective 64x48x1", 0xbe3487593707e1f9ull},
      {"perspective 64x48x1 roi", 0xf5122dd2c3760458ull},
      {"perspective 7x5x3", 0x7fe4f18f6e02b304ull},
      {"perspective 7x5x3 roi", 0x85bae9630a14d802ull},
      {"resize 129x67x3", 0x2f61514dc5135d95ull},
      {"resize 129x67x3 roi", 0xddb68f5d0f494d8aull},
      {"resize 1x1x3", 0xef0e5a8d3cb08fecull},
      {"resize 1x1x3 roi", 0xef0e5a8d3cb08fecull},
      {"resize 2x2x1", 0x2df941e53738ea62ull},
      {"resize 2x2x1 roi", 0x2df941e53738ea62ull},
      {"resize 31x20x4", 0x175722f2c210225dull},
      {"resize 31x20x4 roi", 0x1ee60254935b9d2bull},
      {"resize 33x17x3", 0xbe875ed5adf6bca6ull},
      {"resize 33x17x3 roi", 0x76467cb54b8ec321ull},
      {"resize 601x3x3", 0x5577c913bc4b34d4ull},
      {"resize 601x3x3 roi", 0xf7789d309cad34fcull},
      {"resize 64x48x1", 0x2bb5246cbddf1babull},
      {"resize 64x48x1 roi", 0x803faa55d014afb4ull},
      {"resize 7x5x3", 0x9eac64032c863689ull},
      {"resize 7x5x3 roi", 0x32cc0c0f8604af33ull},
      {"rotate 129x67x3", 0x96e54ebcdc947bb7ull},
      {"rotate 129x67x3 roi", 0xfc1d4c35b51fc348ull},
      {"rotate 1x1x3", 0x58151ae60e423ee7ull},
      {"rotate 1x1x3 roi", 0x58151ae60e423ee7ull},
      {"rotate 2x2x1", 0xac846b1cace2e091ull},
      {"rotate 2x2x1 roi", 0xac846b1cace2e091ull},
      {"rotate 31x20x4", 0x9a3e0b58990356b9ull},
      {"rotate 31x20x4 roi", 0x6bf4fd11999362a6ull},
      {"rotate 33x17x3", 0x6a2863c3f7375ad4ull},
      {"rotate 33x17x3 roi", 0x5caa35c4d2ea1348ull},
      {"rotate 601x3x3", 0xd2f7beaf4b8ce0a5ull},
      {"rotate 601x3x3 roi", 0xeeb8ff1641ed30e0ull},
      {"rotate 64x48x1", 0xb14f51034bb2a049ull},
      {"rotate 64x48x1 roi", 0x11d6051bed4524a7ull},
      {"rotate 7x5x3", 0x38d3146f83e72daeull},
      {"rotate 7x5x3 roi", 0x50ecbe1cd8003e6cull},
      {"twist 129x67x3", 0x2c7c4524969e3720ull},
      {"twist 129x67x3 roi", 0x43be99b227635e14ull},
      {"twist 1x1x3", 0xc48d3343c14005a3ull},
      {"twist 1x1x3 roi", 0xc48d3343c14005a3ull},
      {"twist 31x20x4", 0xfa5db36dee1b8f4aull},
      {"twist 31x20x4 roi", 0x9daca0ad454fa8deull},
      {"twist 33x17x3", 0xe62536c9e392c625ull},
      {"twist 33x17x3 roi", 0x11b9c941cd49df31ull},
      {"twist 601x3x3", 0xc717ba9dbdfdad3bull},
      {"twist 601x3x3 roi", 0x9979bc969e5d3e55ull},
      {"twist 7x5x3", 0x8568492b2f5c330ull},
      {"twist 7x5x3 roi", 0x8d91ba8eedaaab4eull},
      {"xor 129x67x3", 0x64a339bbd8a8ca33ull},
      {"xor 129x67x3 roi", 0xd9cff01a74398c7bull},
      {"xor 1x1x3", 0x7d413db2392ff5c8ull},
      {"xor 1x1x3 roi", 0x7d413db2392ff5c8ull},
      {"xor 2x2x1", 0x4f3f67fd506050c2ull},
      {"xor 2x2x1 roi", 0x4f3f67fd506050c2ull},
      {"xor 31x20x4", 0x6e1171d524782346ull},
      {"xor 31x20x4 roi", 0xa2d3e4f665cb061bull},
      {"xor 33x17x3", 0x147e8e695fbad2c7ull},
      {"xor 33x17x3 roi", 0xbab81141af721256ull},
      {"xor 601x3x3", 0x4cc587f7d208f8bfull},
      {"xor 601x3x3 roi", 0x2b4af410a844b1beull},
      {"xor 64x48x1", 0xfe1cec3af6e0906cull},
      {"xor 64x48x1 roi", 0x1746057478849595ull},
      {"xor 7x5x3", 0x434d7bf97cd84f9bull},
      {"xor 7x5x3 roi", 0xabc0319fabdddd66ull},
  };
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [group, digest] : got) {
    const auto w = want.find(group);
    EXPECT_TRUE(w != want.end() && w->second == digest)
        << group << " differs; its digest now: {\"" << group << "\", 0x" << std::hex << digest << "ull},";
  }
}

// Rows doubled or halved are resized into both images band by band, each
// band reading what the whole call reads for its rows: its kernel's reach
// beyond its own rows, the picture's edges where the whole call replicates
// them. Held to OpenCV's call over the whole picture in both images, for
// bands of one row up and of the layer's size, odd sizes, one, three and
// four channels, and scales that bands cannot keep (which take the whole
// call: a factor of 3/2, rows not exactly doubled or halved).
TEST(IplSameBytes, ResizeInBandsGivesTheWholeCallsBytesInBothImages) {
  struct Case {
    int w, h, n, dw, dh;
  };
  const Case cases[] = {{1, 1, 3, 2, 2},     {5, 3, 3, 10, 6},     {37, 21, 3, 74, 42},  {40, 33, 4, 80, 66},
                        {33, 17, 1, 66, 34}, {9, 20, 3, 27, 40},   {3000, 40, 3, 6000, 80},
                        {8, 2, 3, 4, 1},     {37, 22, 3, 18, 11},  {40, 30, 3, 20, 15},  {41, 30, 4, 21, 15},
                        {6000, 200, 3, 3000, 100},                 {37, 21, 3, 55, 32},  {30, 21, 3, 60, 41},
                        {30, 21, 3, 15, 10},
                        // Exactly doubled or halved both ways: the vector blocks of 16 pixels
                        // and the rows' ends around them.
                        {16, 2, 3, 32, 4},   {17, 1, 3, 34, 2},    {18, 4, 3, 36, 8},    {19, 3, 3, 38, 6},
                        {2, 5, 3, 4, 10},    {33, 2, 3, 66, 4},    {32, 2, 3, 16, 1},    {34, 6, 3, 17, 3},
                        {66, 4, 3, 33, 2},   {2, 2, 3, 1, 1}};
  const int cvInterp[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_AREA};
  for (const Case& c : cases)
    for (int interp : {IPL_INTER_NN, IPL_INTER_LINEAR, IPL_INTER_CUBIC, IPL_INTER_SUPER}) {
      Image src(c.w, c.h, c.n);
      src.Random(uint32_t(c.w * 7 + interp));
      const cv::Mat in(c.h, c.w, CV_MAKETYPE(CV_8U, c.n), src.Row(0), size_t(src->widthStep));
      cv::Mat want;
      cv::resize(in, want, cv::Size(c.dw, c.dh), 0, 0, cvInterp[interp]);
      for (int band : {1, 2, 3, 7, 0}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.n << " to " << c.dw << "x" << c.dh
                                        << " interp " << interp << " band " << band);
        Image dst(c.dw, c.dh, c.n, 200), copy(c.dw, c.dh, c.n, 100);
        ASSERT_EQ(ipl_detail::ResizeAndCopyInBands(src, dst, copy, c.dw, c.w, c.dh, c.h, interp, band),
                  IplStatus::Ok);
        int wrong = 0;
        for (Image* out : {&dst, &copy})
          for (int y = 0; y < c.dh; ++y)
            wrong += std::memcmp(out->Row(y), want.ptr<uint8_t>(y), size_t(c.dw) * size_t(c.n)) != 0;
        EXPECT_EQ(wrong, 0) << "rows differing";
        EXPECT_TRUE(dst.PaddingIntact());
        EXPECT_TRUE(copy.PaddingIntact());
      }
    }
}

// A resize cut by its destination region gives that region the corner of
// OpenCV's whole result, nearest and cubic: enlarged, shrunk and both, one,
// three and four channels, from a source region, rows whose whole width
// ends inside, at and past OpenCV's vector groups of eight elements, a
// result more than 65536 pixels wide of which only the corner is made, one
// side kept and the other scaled (a straight drag), and both kept.
TEST(IplSameBytes, ResizeCutByItsDestinationGivesTheWholeResultsCorner) {
  struct Case {
    int w, h, n, ow, oh, cw, ch;
  };
  const Case cases[] = {
      {7, 5, 3, 29, 13, 11, 6},   {33, 17, 3, 41, 9, 40, 9},     {31, 20, 4, 19, 45, 7, 44},
      {64, 48, 1, 67, 100, 66, 33}, {20, 6, 3, 23, 7, 20, 7},     {9, 9, 3, 24, 24, 23, 24},
      {40, 30, 3, 37, 61, 37, 30}, {1, 1, 3, 5, 5, 2, 3},        {5, 3, 3, 100003, 4, 37, 4},
      {6, 4, 1, 3, 70001, 3, 19},
      // The width kept, the height grown or shrunk; the height kept, the
      // width grown or shrunk; both kept.
      {20, 6, 3, 20, 17, 20, 9},  {33, 17, 1, 33, 40, 33, 21},   {21, 30, 4, 21, 11, 13, 11},
      {20, 6, 3, 37, 6, 11, 6},   {31, 20, 4, 50, 20, 7, 20},    {40, 9, 3, 17, 9, 17, 5},
      {12, 9, 3, 12, 9, 7, 5},
  };
  const int cvInterp[] = {cv::INTER_NEAREST, cv::INTER_LINEAR, cv::INTER_CUBIC};
  for (const Case& c : cases)
    for (int interp : {IPL_INTER_NN, IPL_INTER_CUBIC}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.n << " to " << c.ow << "x" << c.oh
                                      << " cut to " << c.cw << "x" << c.ch << " interp " << interp);
      // The source region one pixel in from the corner of a larger image.
      Image src(c.w + 2, c.h + 1, c.n), dst(c.cw + 3, c.ch + 2, c.n, 200);
      src.Random(uint32_t(c.w * 31 + c.ow + interp));
      src.SetRoi(0, 1, 1, c.w, c.h);
      dst.SetRoi(0, 2, 1, c.cw, c.ch);
      ASSERT_EQ(iplResize(src, dst, c.ow, c.w, c.oh, c.h, interp), IplStatus::Ok);
      const cv::Mat in(c.h, c.w, CV_MAKETYPE(CV_8U, c.n), src.Row(1) + c.n, size_t(src->widthStep));
      cv::Mat want;
      cv::resize(in, want, cv::Size(c.ow, c.oh), 0, 0, cvInterp[interp]);
      int wrong = 0;
      for (int y = 0; y < dst.H(); ++y)
        for (int x = 0; x < dst.W(); ++x)
          for (int k = 0; k < c.n; ++k) {
            const bool inside = x >= 2 && x < 2 + c.cw && y >= 1 && y < 1 + c.ch;
            const int expected = inside ? want.ptr<uint8_t>(y - 1)[(x - 2) * c.n + k] : 200;
            if (dst.At(x, y, k) != expected && ++wrong <= 3)
              ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << int(dst.At(x, y, k))
                            << " instead of " << expected;
          }
      EXPECT_EQ(wrong, 0);
      EXPECT_TRUE(dst.PaddingIntact());
    }
}
