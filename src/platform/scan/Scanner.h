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

// SANE starts on the first call of any function here, never before, because
// finding devices can take seconds. It is shut down when the program ends.

// The devices found, read once and then kept until Refresh(). On failure the
// list is empty and `error` (when given) says why; an empty list without an
// error means no devices were found.
std::vector<ScanDevice> ListDevices(std::string* error = nullptr);
// Forgets the kept list, so that the next ListDevices asks SANE again.
void Refresh();

// One picture from `deviceName` (a name from ListDevices; backends such as
// "test" also open by their own name). Blocks until the scan ends; `progress`
// may be empty.
ScanResult Acquire(const std::string& deviceName, const ScanOptions& options,
                   const ProgressFn& progress = {});

// "vendor model — name", the line a device list shows for a device.
std::string DeviceCaption(const ScanDevice& device);

}  // namespace scanner
