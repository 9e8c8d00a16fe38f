// The SANE session, the kept device list, device options, and the scan loop
// that turns SANE's frames into one 24-bit bottom-up plane.
#include "platform/scan/Scanner.h"

#include "platform/scan/SaneLibrary.h"

#include <QCoreApplication>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace scanner {
namespace {

// ---- The library -----------------------------------------------------------

// SANE is loaded at the first use, not at start: the library and what it
// pulls in (USB, XML, device events) would cost the start of every session,
// and most never scan. Loaded once, kept to the end of the process.
const SaneLibrary& SystemSane() {
  static const SaneLibrary library = [] {
    SaneLibrary l;
    static_assert(SANE_CURRENT_MAJOR == 1, "the library's file name follows its major version");
    void* lib = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL);
    l.ok = lib != nullptr;
#define BREVANT_SANE_FIND(name)                                                    \
  l.name = lib ? reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)) : nullptr; \
  l.ok = l.ok && l.name;
    BREVANT_SANE_FUNCTIONS(BREVANT_SANE_FIND)
#undef BREVANT_SANE_FIND
    return l;
  }();
  return library;
}

// ---- Session ---------------------------------------------------------------

// sane_init runs on first use. sane_exit must run while the backends that
// SANE loaded are still whole: their own static objects die at exit before
// any static of ours made earlier, so it cannot wait for a static destructor.
// It runs when the application object goes; without one SANE is left to the
// end of the process, which frees what it holds.
//
// SANE is not made for threads, so `mutex` is held across every SANE call
// and everything kept here; `watchMutex` guards the device question and its
// watches. When both are taken, `mutex` comes first.
class Session {
public:
  ~Session() {
    // Only without an application object can a question still run here.
    if (asker.joinable()) asker.join();
  }

  // Caller holds `mutex`. A failed start is tried again on the next call.
  bool Start(std::string* error);
  // Caller holds `mutex`.
  void Stop() {
    if (started_) Library().sane_exit();
    started_ = false;
    listed = false;
    devices.clear();
  }
  // Caller holds `mutex`: the kept list, asked for when not kept.
  void List();

  const SaneLibrary& Library() const { return library_ ? *library_ : SystemSane(); }
  void SetLibrary(const SaneLibrary* library) { library_ = library; }

  std::mutex mutex;
  bool listed = false;
  std::vector<ScanDevice> devices;
  std::string listError;

  std::mutex watchMutex;
  std::vector<const DevicesWatch*> watches;
  std::thread asker;
  bool asking = false;  // the asker has not told its answer yet

private:
  bool started_ = false;
  const SaneLibrary* library_ = nullptr;
};

Session& TheSession() {
  static Session session;
  return session;
}

const SaneLibrary& Sane() { return TheSession().Library(); }

void ShutdownAtApplicationEnd() {
  static std::once_flag once;
  if (QCoreApplication::instance()) std::call_once(once, [] { qAddPostRoutine(Shutdown); });
}

bool Session::Start(std::string* error) {
  if (started_) return true;
  if (!Library().ok) {
    *error = "The scanner library could not be loaded.";
    return false;
  }
  SANE_Int version = 0;
  SANE_Status s = Library().sane_init(&version, nullptr);
  if (s != SANE_STATUS_GOOD) {
    *error = std::string("The scanner library could not start: ") + Library().sane_strstatus(s);
    return false;
  }
  started_ = true;
  ShutdownAtApplicationEnd();
  return true;
}

void Session::List() {
  if (listed) return;
  devices.clear();
  listError.clear();
  if (Start(&listError)) {
    const SANE_Device** list = nullptr;
    SANE_Status s = Library().sane_get_devices(&list, SANE_FALSE);
    if (s != SANE_STATUS_GOOD) {
      listError = std::string("The scanners could not be listed: ") + Library().sane_strstatus(s) + ".";
    } else {
      auto text = [](const char* s) { return std::string(s ? s : ""); };
      for (; list && *list; ++list)
        if ((*list)->name)
          devices.push_back({text((*list)->name), text((*list)->vendor), text((*list)->model), text((*list)->type)});
    }
  }
  listed = true;
}

// ---- Device options --------------------------------------------------------

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Option {
  SANE_Int index;
  const SANE_Option_Descriptor* desc;
};

// Options are looked up by name each time, because setting one (the mode,
// typically) may make the backend rebuild its descriptors.
std::optional<Option> FindOption(SANE_Handle h, std::string_view name) {
  SANE_Int count = 0;
  if (Sane().sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return {};
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(h, i);
    if (d && d->name && name == d->name) return Option{i, d};
  }
  return {};
}

bool Usable(const SANE_Option_Descriptor* d) {
  return SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

// The allowed word nearest to `v` (ranges are clamped and quantised).
SANE_Word Snap(const SANE_Option_Descriptor* d, SANE_Word v) {
  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
    const SANE_Range& r = *d->constraint.range;
    int64_t x = std::clamp<int64_t>(v, r.min, r.max);
    if (r.quant > 0) {
      x = r.min + (x - r.min + r.quant / 2) / r.quant * r.quant;
      if (x > r.max) x -= r.quant;
    }
    return SANE_Word(x);
  }
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
    const SANE_Word* list = d->constraint.word_list;
    SANE_Word best = v;
    int64_t bestDist = -1;
    for (SANE_Word i = 1; i <= list[0]; ++i) {
      int64_t dist = std::abs(int64_t(list[i]) - v);
      if (bestDist < 0 || dist < bestDist) bestDist = dist, best = list[i];
    }
    return best;
  }
  return v;
}

// Sets option `name` from its text form. Returns false with `error` set when
// the device has no such settable option or refuses the value.
bool SetOption(SANE_Handle h, const std::string& name, const std::string& text, std::string* error) {
  std::optional<Option> opt = FindOption(h, name);
  if (!opt || !Usable(opt->desc)) {
    *error = "The scanner has no setting \"" + name + "\".";
    return false;
  }
  const SANE_Option_Descriptor* d = opt->desc;
  const std::string refused = "The scanner refuses \"" + text + "\" for \"" + name + "\"";
  SANE_Word word = 0;
  std::vector<char> textValue;
  void* value = &word;
  switch (d->type) {
    case SANE_TYPE_BOOL:
      if (SameText(text, "yes") || SameText(text, "true") || text == "1") word = SANE_TRUE;
      else if (SameText(text, "no") || SameText(text, "false") || text == "0") word = SANE_FALSE;
      else return *error = refused + ".", false;
      break;
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      if (d->size != sizeof(SANE_Word)) return *error = refused + ": lists of numbers are not supported.", false;
      double number = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
          std::abs(number) > (d->type == SANE_TYPE_FIXED ? 32767.0 : 2147483647.0))
        return *error = refused + ".", false;
      word = Snap(d, d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : SANE_Word(std::lround(number)));
      break;
    }
    case SANE_TYPE_STRING: {
      std::string chosen = text;
      if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
          if (SameText(*s, text)) chosen = *s;
      }
      if (d->size <= 0 || chosen.size() >= size_t(d->size)) return *error = refused + ".", false;
      textValue.assign(size_t(d->size), '\0');
      std::memcpy(textValue.data(), chosen.data(), chosen.size());
      value = textValue.data();
      break;
    }
    default:
      return *error = refused + ": the setting takes no value.", false;
  }
  SANE_Int info = 0;
  SANE_Status s = Sane().sane_control_option(h, opt->index, SANE_ACTION_SET_VALUE, value, &info);
  if (s != SANE_STATUS_GOOD) {
    *error = refused + ": " + Sane().sane_strstatus(s) + ".";
    return false;
  }
  return true;
}

// The device's own spellings of each mode, most common first.
struct ModeNames {
  const char* mode;
  std::array<const char*, 4> names;
};
constexpr std::array<ModeNames, 3> kModeNames{{
    {"Color", {SANE_VALUE_SCAN_MODE_COLOR, "Colour", "RGB", "24bit Color"}},
    {"Gray", {SANE_VALUE_SCAN_MODE_GRAY, "Grey", "Grayscale", "Greyscale"}},
    {"Lineart", {SANE_VALUE_SCAN_MODE_LINEART, "Binary", "Black & White", "Black and White"}},
}};

// The entry of the device's mode list that means `wanted`, or null.
const char* OfferedMode(const SANE_Option_Descriptor* d, const std::string& wanted) {
  if (d->constraint_type != SANE_CONSTRAINT_STRING_LIST || !d->constraint.string_list) return nullptr;
  std::vector<std::string_view> names{wanted};
  for (const ModeNames& m : kModeNames)
    if (SameText(m.mode, wanted)) names.assign(m.names.begin(), m.names.end());
  for (std::string_view n : names)
    for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
      if (SameText(*s, n)) return *s;
  return nullptr;
}

bool OffersWord(const SANE_Option_Descriptor* d, SANE_Word v) {
  if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
    for (SANE_Word i = 1; i <= d->constraint.word_list[0]; ++i)
      if (d->constraint.word_list[i] == v) return true;
    return false;
  }
  if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range)
    return v >= d->constraint.range->min && v <= d->constraint.range->max;
  return true;
}

bool ApplyMode(SANE_Handle h, const std::string& mode, std::string* error) {
  std::optional<Option> opt = FindOption(h, SANE_NAME_SCAN_MODE);
  // A device without a mode setting scans the one way it can.
  if (!opt || !Usable(opt->desc) || opt->desc->type != SANE_TYPE_STRING) return true;
  if (const char* offered = OfferedMode(opt->desc, mode))
    return SetOption(h, SANE_NAME_SCAN_MODE, offered, error);
  // Some devices give line art as grey at one bit per sample.
  if (SameText(mode, "Lineart")) {
    if (const char* gray = OfferedMode(opt->desc, "Gray")) {
      if (!SetOption(h, SANE_NAME_SCAN_MODE, gray, error)) return false;
      std::optional<Option> depth = FindOption(h, SANE_NAME_BIT_DEPTH);
      if (depth && Usable(depth->desc) && depth->desc->type == SANE_TYPE_INT && OffersWord(depth->desc, 1))
        return SetOption(h, SANE_NAME_BIT_DEPTH, "1", error);
    }
  }
  *error = "The scanner has no " + mode + " mode.";
  return false;
}

bool ApplyOptions(SANE_Handle h, const ScanOptions& options, std::string* error) {
  if (!options.mode.empty() && !ApplyMode(h, options.mode, error)) return false;
  if (options.resolution > 0) {
    std::optional<Option> opt = FindOption(h, SANE_NAME_SCAN_RESOLUTION);
    if (opt && Usable(opt->desc) &&
        !SetOption(h, SANE_NAME_SCAN_RESOLUTION, std::to_string(options.resolution), error))
      return false;
  }
  for (const auto& [name, value] : options.extra)
    if (!SetOption(h, name, value, error)) return false;
  return true;
}

// ---- Row conversion --------------------------------------------------------

// One row of SANE samples into one BGR row of `width` pixels. Single-colour
// frames (three-pass scanners) write only their own byte of each pixel.
using RowFn = void (*)(const uint8_t* src, uint8_t* bgr, int width);

uint8_t High(const uint8_t* sample) {
  // 16-bit samples come in the host's byte order.
  uint16_t v;
  std::memcpy(&v, sample, 2);
  return uint8_t(v >> 8);
}
uint8_t Bit(const uint8_t* src, int i) { return (src[i >> 3] >> (7 - (i & 7))) & 1; }

void Rgb8(const uint8_t* s, uint8_t* d, int w) {
  for (const uint8_t* end = s + size_t(w) * 3; s < end; s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
}
void Rgb16(const uint8_t* s, uint8_t* d, int w) {
  for (const uint8_t* end = s + size_t(w) * 6; s < end; s += 6, d += 3)
    d[0] = High(s + 4), d[1] = High(s + 2), d[2] = High(s);
}
// In colour frames a set bit is full intensity of its colour.
void Rgb1(const uint8_t* s, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x, d += 3)
    d[0] = Bit(s, 3 * x + 2) * 255, d[1] = Bit(s, 3 * x + 1) * 255, d[2] = Bit(s, 3 * x) * 255;
}
void Gray8(const uint8_t* s, uint8_t* d, int w) {
  for (const uint8_t* end = s + w; s < end; ++s, d += 3) d[0] = d[1] = d[2] = *s;
}
void Gray16(const uint8_t* s, uint8_t* d, int w) {
  for (const uint8_t* end = s + size_t(w) * 2; s < end; s += 2, d += 3) d[0] = d[1] = d[2] = High(s);
}
// In grey line art a set bit is black ink on white paper.
void Gray1(const uint8_t* s, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = Bit(s, x) ? 0 : 255;
}
template <int Channel>
void One8(const uint8_t* s, uint8_t* d, int w) {
  for (const uint8_t* end = s + w; s < end; ++s, d += 3) d[Channel] = *s;
}
template <int Channel>
void One16(const uint8_t* s, uint8_t* d, int w) {
  for (const uint8_t* end = s + size_t(w) * 2; s < end; s += 2, d += 3) d[Channel] = High(s);
}
template <int Channel>
void One1(const uint8_t* s, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x, d += 3) d[Channel] = Bit(s, x) * 255;
}

struct FrameKind {
  SANE_Frame format;
  int channels;     // samples per pixel in the frame
  int frames;       // frames that make one picture
  std::array<RowFn, 3> fn;  // for depth 1, 8, 16
};
constexpr std::array<FrameKind, 5> kFrameKinds{{
    {SANE_FRAME_RGB, 3, 1, {Rgb1, Rgb8, Rgb16}},
    {SANE_FRAME_GRAY, 1, 1, {Gray1, Gray8, Gray16}},
    {SANE_FRAME_RED, 1, 3, {One1<2>, One8<2>, One16<2>}},
    {SANE_FRAME_GREEN, 1, 3, {One1<1>, One8<1>, One16<1>}},
    {SANE_FRAME_BLUE, 1, 3, {One1<0>, One8<0>, One16<0>}},
}};

// Rows of unknown-length scans are capped here; a runaway device must not eat
// the memory.
constexpr int kMaxUnknownRows = Plane::kMaxSide;
// No honest device pads a row beyond this (the widest plane at 16 bits per
// sample is under 200 KB).
constexpr int kMaxBytesPerLine = 1 << 22;
constexpr int kChunkBytes = 1 << 16;

struct Frame {
  RowFn fn;
  int frames;
  int bytesPerLine;
  int width;
  int lines;  // -1 when unknown
};

bool CheckParameters(const SANE_Parameters& p, Frame* f, std::string* error) {
  auto kind = std::find_if(kFrameKinds.begin(), kFrameKinds.end(),
                           [&](const FrameKind& k) { return k.format == p.format; });
  if (kind == kFrameKinds.end()) return *error = "The scanner sends a picture format this program does not read.", false;
  int depthIndex = p.depth == 1 ? 0 : p.depth == 8 ? 1 : p.depth == 16 ? 2 : -1;
  if (depthIndex < 0)
    return *error = "The scanner sends " + std::to_string(p.depth) + " bits per sample, which this program does not read.", false;
  if (p.pixels_per_line <= 0 || p.lines == 0 || p.lines < -1 ||
      (p.lines > 0 && !Plane::SizeAllowed(p.pixels_per_line, p.lines)) || p.pixels_per_line > Plane::kMaxSide)
    return *error = "The scanner reports a picture of " + std::to_string(p.pixels_per_line) + " x " +
                    std::to_string(p.lines) + " pixels, which cannot be made.", false;
  int64_t needed = (int64_t(p.pixels_per_line) * kind->channels * p.depth + 7) / 8;
  if (p.bytes_per_line < needed || p.bytes_per_line > kMaxBytesPerLine)
    return *error = "The scanner reports " + std::to_string(p.bytes_per_line) + " bytes for a row of " +
                    std::to_string(p.pixels_per_line) + " pixels.", false;
  *f = {kind->fn[depthIndex], kind->frames, p.bytes_per_line, p.pixels_per_line, p.lines};
  return true;
}

// ---- Picture ---------------------------------------------------------------

// Collects BGR rows top-down. With a known height they go straight into the
// plane; otherwise into a growing buffer, and the plane is made at the end.
class Picture {
public:
  bool Begin(int width, int lines, std::string* error) {
    width_ = width;
    rowBytes_ = size_t(width) * 3;
    if (lines > 0) {
      plane_ = Plane::Create(width, lines, Plane::Rgb24);
      if (!plane_) return *error = NoMemory(width, lines), false;
    }
    return true;
  }
  int Width() const { return width_; }
  int Rows() const { return rows_; }
  void EndFirstFrame() { firstFrame_ = false; }

  // Picture row y, or null: with `error` set when the picture cannot grow,
  // without when the row lies past the end and is dropped (a device that
  // sends more than it announced, or a later frame longer than the first).
  uint8_t* Row(int y, std::string* error) {
    if (plane_) {
      if (y >= plane_->Height()) return nullptr;
      rows_ = std::max(rows_, y + 1);
      return plane_->PictureRow(y);
    }
    if (y >= rows_) {
      if (!firstFrame_) return nullptr;
      if (y >= kMaxUnknownRows || !Plane::SizeAllowed(width_, y + 1)) {
        // Appended piece by piece: GCC 12 sees a false overflow in the chained +.
        *error = "The scan is longer than ";
        *error += std::to_string(kMaxUnknownRows);
        *error += " rows.";
        return nullptr;
      }
      size_t need = size_t(y + 1) * rowBytes_;
      if (need > grow_.capacity()) grow_.reserve(std::max(need, grow_.capacity() * 2));
      grow_.resize(need);
      rows_ = y + 1;
    }
    return grow_.data() + size_t(y) * rowBytes_;
  }

  std::unique_ptr<Plane> Finish(std::string* error) {
    if (rows_ == 0) return *error = "The scanner sent no picture.", nullptr;
    if (plane_ && rows_ == plane_->Height()) return std::move(plane_);
    // Fewer rows than announced (a short page) or an unknown length: the
    // plane is made at the height that came.
    auto plane = Plane::Create(width_, rows_, Plane::Rgb24);
    if (!plane) return *error = NoMemory(width_, rows_), nullptr;
    for (int y = 0; y < rows_; ++y)
      std::memcpy(plane->PictureRow(y), plane_ ? plane_->PictureRow(y) : grow_.data() + size_t(y) * rowBytes_,
                  rowBytes_);
    return plane;
  }

private:
  static std::string NoMemory(int w, int h) {
    return "There is no room for a scanned picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels.";
  }
  int width_ = 0;
  size_t rowBytes_ = 0;
  int rows_ = 0;
  bool firstFrame_ = true;
  std::unique_ptr<Plane> plane_;
  std::vector<uint8_t> grow_;
};

// ---- Scan loop -------------------------------------------------------------

ScanStatus FromSane(SANE_Status s, const char* what, std::string* error) {
  switch (s) {
    case SANE_STATUS_CANCELLED: return ScanStatus::Cancelled;
    case SANE_STATUS_DEVICE_BUSY: *error = "The scanner is busy."; return ScanStatus::Busy;
    default: *error = std::string(what) + ": " + Sane().sane_strstatus(s) + "."; return ScanStatus::Error;
  }
}

// Cancels any scan in progress and closes the device on every way out.
struct OpenDevice {
  SANE_Handle h = nullptr;
  ~OpenDevice() {
    if (!h) return;
    Sane().sane_cancel(h);
    // A cancelled scan is over once sane_read says so; backends free what
    // the scan held only then.
    SANE_Byte scrap[256];
    SANE_Int len = 0;
    for (int i = 0; i < 64 && Sane().sane_read(h, scrap, sizeof scrap, &len) == SANE_STATUS_GOOD; ++i) {
    }
    Sane().sane_close(h);
  }
};

ScanStatus ReadPicture(SANE_Handle h, const ProgressFn& progress, std::unique_ptr<Plane>* out, std::string* error) {
  Picture picture;
  std::vector<uint8_t> chunk(kChunkBytes), line;
  int done = 0;
  constexpr int kMaxFrames = 3;
  for (int frameIndex = 0;; ++frameIndex) {
    if (frameIndex == kMaxFrames) return *error = "The scanner sends more frames than one picture has.", ScanStatus::Error;
    SANE_Status s = Sane().sane_start(h);
    if (s != SANE_STATUS_GOOD) return FromSane(s, "The scan could not start", error);
    SANE_Parameters p{};
    s = Sane().sane_get_parameters(h, &p);
    if (s != SANE_STATUS_GOOD) return FromSane(s, "The scanner gives no picture size", error);
    Frame f{};
    if (!CheckParameters(p, &f, error)) return ScanStatus::Error;
    if (frameIndex == 0) {
      if (!picture.Begin(f.width, f.lines, error)) return ScanStatus::Error;
    } else if (f.width != picture.Width()) {
      return *error = "The scanner's colour frames differ in width.", ScanStatus::Error;
    } else {
      picture.EndFirstFrame();
    }
    const int total = f.lines > 0 ? f.lines * f.frames : 0;
    if (progress && !progress(done, total)) return ScanStatus::Cancelled;

    line.resize(size_t(f.bytesPerLine));
    size_t filled = 0;
    int row = 0;
    for (;;) {
      SANE_Int len = 0;
      s = Sane().sane_read(h, chunk.data(), SANE_Int(chunk.size()), &len);
      if (s == SANE_STATUS_EOF) break;
      if (s != SANE_STATUS_GOOD) return FromSane(s, "Scanning failed", error);
      if (len < 0 || size_t(len) > chunk.size()) return *error = "The scanner sent a bad block of data.", ScanStatus::Error;
      const int rowsBefore = row;
      const uint8_t* src = chunk.data();
      size_t left = size_t(len);
      while (left > 0) {
        const uint8_t* whole = nullptr;
        if (filled == 0 && left >= line.size()) {
          whole = src;
          src += line.size(), left -= line.size();
        } else {
          size_t n = std::min(line.size() - filled, left);
          std::memcpy(line.data() + filled, src, n);
          filled += n, src += n, left -= n;
          if (filled < line.size()) break;
          whole = line.data();
          filled = 0;
        }
        if (uint8_t* dst = picture.Row(row, error)) f.fn(whole, dst, f.width);
        else if (!error->empty()) return ScanStatus::Error;
        ++row;
      }
      done += row - rowsBefore;
      // Empty reads report too, so a device that stalls can still be cancelled.
      if ((row > rowsBefore || len == 0) && progress && !progress(done, total)) return ScanStatus::Cancelled;
    }
    if (p.last_frame) break;
  }
  *out = picture.Finish(error);
  return *out ? ScanStatus::Ok : ScanStatus::Error;
}

}  // namespace

std::vector<ScanDevice> ListDevices(std::string* error) {
  Session& session = TheSession();
  std::lock_guard lock(session.mutex);
  session.List();
  if (error) *error = session.listError;
  return session.devices;
}

void Refresh() {
  Session& session = TheSession();
  std::lock_guard lock(session.mutex);
  session.listed = false;
}

DevicesWatch::DevicesWatch(DevicesFn answered) : answered_(std::move(answered)) {
  Session& session = TheSession();
  std::lock_guard lock(session.watchMutex);
  session.watches.push_back(this);
}

DevicesWatch::~DevicesWatch() {
  Session& session = TheSession();
  // Waits for a telling under way: the told may be going away.
  std::lock_guard lock(session.watchMutex);
  std::erase(session.watches, this);
}

std::unique_ptr<DevicesWatch> AskDevices(DevicesFn answered) {
  // The program may end before the question does: SANE is then shut down
  // after it. Made sure of here, on the caller's thread.
  ShutdownAtApplicationEnd();
  auto watch = std::make_unique<DevicesWatch>(std::move(answered));
  Session& session = TheSession();
  std::lock_guard lock(session.watchMutex);
  if (session.asking) return watch;
  // A finished asker has told its answer and is on its way out.
  if (session.asker.joinable()) session.asker.join();
  session.asking = true;
  session.asker = std::thread([&session] {
    std::lock_guard sane(session.mutex);
    session.List();
    // Told before the list is let go, so that whoever waits in ListDevices
    // finds the answer already on its way to the watches.
    std::lock_guard tell(session.watchMutex);
    session.asking = false;
    for (const DevicesWatch* w : session.watches) w->Tell(session.devices, session.listError);
  });
  return watch;
}

void Shutdown() {
  Session& session = TheSession();
  std::thread asker;
  {
    std::lock_guard lock(session.watchMutex);
    asker = std::move(session.asker);
  }
  if (asker.joinable()) asker.join();
  std::lock_guard lock(session.mutex);
  session.Stop();
}

void UseLibrary(const SaneLibrary* library) {
  Shutdown();
  Session& session = TheSession();
  std::lock_guard lock(session.mutex);
  session.SetLibrary(library);
}

ScanResult Acquire(const std::string& deviceName, const ScanOptions& options, const ProgressFn& progress) {
  ScanResult result;
  Session& session = TheSession();
  // Held from the start to the closing of the device (`device` goes first).
  std::lock_guard lock(session.mutex);
  if (!session.Start(&result.error)) return result;
  if (deviceName.empty()) {
    result.status = ScanStatus::NoDevice;
    result.error = "No scanner is chosen.";
    return result;
  }
  OpenDevice device;
  SANE_Status s = Sane().sane_open(deviceName.c_str(), &device.h);
  if (s != SANE_STATUS_GOOD) {
    device.h = nullptr;
    // The dll layer answers an unknown device with INVAL, an unknown backend
    // with UNSUPPORTED.
    if (s == SANE_STATUS_INVAL || s == SANE_STATUS_UNSUPPORTED) {
      result.status = ScanStatus::NoDevice;
      result.error = "The scanner \"" + deviceName + "\" was not found.";
    } else {
      result.status = FromSane(s, ("The scanner \"" + deviceName + "\" could not be opened").c_str(), &result.error);
    }
    return result;
  }
  if (!ApplyOptions(device.h, options, &result.error)) {
    result.status = ScanStatus::Error;
    return result;
  }
  result.status = ReadPicture(device.h, progress, &result.plane, &result.error);
  if (result.status != ScanStatus::Ok) result.plane.reset();
  if (result.status == ScanStatus::Ok || result.status == ScanStatus::Cancelled) result.error.clear();
  return result;
}

std::string DeviceCaption(const ScanDevice& device) {
  std::string caption = device.vendor;
  if (!device.model.empty()) caption += (caption.empty() ? "" : " ") + device.model;
  return caption.empty() ? device.name : caption + " \u2014 " + device.name;
}

}  // namespace scanner
