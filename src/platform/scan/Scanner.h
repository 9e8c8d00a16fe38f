// Scanners through SANE: which devices there are, and one picture from one of
// them as a 24-bit bottom-up plane.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Plane.h"

struct ScanDevice {
  std::string name;    // what Acquire takes, e.g. "genesys:libusb:001:004"
  std::string vendor;
  std::string model;
  std::string type;    // e.g. "flatbed scanner"
};

struct ScanOptions {
  // Dots per inch; 0 keeps the device's own. A value the device does not
  // offer is moved to the nearest one it does.
  int resolution = 0;
  // "Color", "Gray" or "Lineart"; empty keeps the device's own. The device's
  // own spelling of the mode ("Colour", "Binary", ...) is looked up.
  std::string mode = "Color";
  // Further device options by their SANE name, the value as text ("yes"/"no"
  // for switches, a number or a list entry otherwise), set after the mode and
  // resolution. Every option not named keeps the device's default.
  std::vector<std::pair<std::string, std::string>> extra;
};

enum class ScanStatus { Ok, Cancelled, NoDevice, Busy, Error };

struct ScanResult {
  ScanStatus status = ScanStatus::Error;
  std::unique_ptr<Plane> plane;  // Rgb24, only when status is Ok
  std::string error;             // what went wrong, for the user; empty when Ok
};

namespace scanner {

// Called after each chunk of rows that arrives, never per pixel. `total` is
// the number of rows of all frames together, 0 while the length of the scan
// is not known (hand scanners, document feeders). Returning false cancels.
using ProgressFn = std::function<bool(int done, int total)>;

// SANE starts on the first call of any function here, never before. It is
// not made for threads: every SANE call of this layer, from whatever thread,
// runs while no other does (the device list, and a scan from its opening to
// its closing). It is shut down when the application object goes.

// The devices found, read once and then kept until Refresh(). On failure the
// list is empty and `error` (when given) says why; an empty list without an
// error means no devices were found. Finding devices can take seconds; while
// another thread asks or scans, this waits for it.
std::vector<ScanDevice> ListDevices(std::string* error = nullptr);
// Forgets the kept list, so that the next ListDevices asks SANE again.
void Refresh();

// The device list as AskDevices hands it on (`error` as ListDevices gives it).
using DevicesFn = std::function<void(const std::vector<ScanDevice>& devices, const std::string& error)>;

// One who is told the answers of AskDevices for as long as it lives.
class DevicesWatch {
public:
  explicit DevicesWatch(DevicesFn answered);
  // Once this has returned, the function is neither running nor called again.
  ~DevicesWatch();
  DevicesWatch(const DevicesWatch&) = delete;
  DevicesWatch& operator=(const DevicesWatch&) = delete;

  void Tell(const std::vector<ScanDevice>& devices, const std::string& error) const { answered_(devices, error); }

private:
  DevicesFn answered_;
};

// Asks for the device list (as ListDevices) on a thread of its own and returns
// at once. When it is known, every live watch is told it on that thread, while
// the layer is held: `answered` must return quickly and call nothing of this
// layer (a window posts the list to its own thread). A question already under
// way is not asked twice: the new watch is told its answer.
[[nodiscard]] std::unique_ptr<DevicesWatch> AskDevices(DevicesFn answered);

// Waits for a device question under way and for any other SANE call, then
// shuts SANE down; the next use starts it again. Runs by itself when the
// application object goes, after the windows, so a program that ends while
// SANE is still looking for devices waits for it with no window left, rather
// than pull SANE down under the question.
void Shutdown();

// One picture from `deviceName` (a name from ListDevices; backends such as
// "test" also open by their own name). Blocks until the scan ends (and while
// another thread asks for the devices, until that ends first). `progress` may
// be empty; it runs while the layer is held, so it must call nothing of this
// layer.
ScanResult Acquire(const std::string& deviceName, const ScanOptions& options,
                   const ProgressFn& progress = {});

// "vendor model — name", the line a device list shows for a device.
std::string DeviceCaption(const ScanDevice& device);

}  // namespace scanner
