// The SANE entry points the scanner layer calls, as one table: the system's
// libsane, loaded at the first use, or a library of a test's own put in its
// place.
#pragma once

#include <sane/sane.h>

#define BREVANT_SANE_FUNCTIONS(X)                                                          \
  X(sane_init) X(sane_exit) X(sane_get_devices) X(sane_open) X(sane_close)                 \
  X(sane_get_option_descriptor) X(sane_control_option) X(sane_get_parameters) X(sane_start) \
  X(sane_read) X(sane_cancel) X(sane_strstatus)

struct SaneLibrary {
#define BREVANT_SANE_POINTER(name) decltype(&::name) name = nullptr;
  BREVANT_SANE_FUNCTIONS(BREVANT_SANE_POINTER)
#undef BREVANT_SANE_POINTER
  bool ok = false;  // every entry point is there
};

namespace scanner {

// From now on the scanner layer calls `library` (null: the system's libsane
// again), which must outlive its use. What the previous library held is let
// go first: a device question under way is waited for, that library is shut
// down, and the kept device list is forgotten.
void UseLibrary(const SaneLibrary* library);

}  // namespace scanner
