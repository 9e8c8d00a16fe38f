// What the plug-in host and the plug-in browser share: loading a library
// safely for one call, and reading the texts a library hands over.
#pragma once

#define BREVANT_PLUGIN_HOST
#include "sequences/brevant_plugin.h"

#include <QString>

#include "sequences/PluginLoad.h"
#include "sequences/PluginProbe.h"

namespace plugins {

// A plug-in library loaded for one call and unloaded when this goes.
class PlugInLibrary {
public:
  PlugInLibrary() = default;
  ~PlugInLibrary();
  PlugInLibrary(const PlugInLibrary&) = delete;
  PlugInLibrary& operator=(const PlugInLibrary&) = delete;

  // Loads the file name (a bare name, not hidden) of folder: opened and
  // checked once (OpenPlugInFile), admitted by probed (it passed the probe as
  // it is now), and that very descriptor handed to the loader. False when
  // refused, when the file fails its probe, or when the dynamic loader fails
  // (not a library, missing dependencies, ...).
  bool Open(const QString& folder, const QString& name, ProbedFiles& probed);
  bool IsOpen() const { return handle_ != nullptr; }
  // An exported function by name, null when missing.
  template <class Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

private:
  void* Symbol(const char* name) const;
  void* handle_ = nullptr;
};

// A text a library returned: at most maxBytes bytes up to the first NUL,
// read as UTF-8, control characters turned into blanks. Null gives "".
QString BoundedText(const char* text, int maxBytes);
// A caption as a menu shows it literally ("&" is not a mnemonic there).
QString MenuCaption(const QString& text);
// The caption back from a menu item's text.
QString CaptionFromMenu(const QString& menuText);

}  // namespace plugins
