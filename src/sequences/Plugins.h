// What the plug-in host and the plug-in browser share: loading a library
// safely for one call, and reading the texts a library hands over.
#pragma once

#define BREVANT_PLUGIN_HOST
#include "sequences/brevant_plugin.h"

#include <QString>

namespace plugins {

// A plug-in library loaded for one call and unloaded when this goes.
class PlugInLibrary {
public:
  PlugInLibrary() = default;
  ~PlugInLibrary();
  PlugInLibrary(const PlugInLibrary&) = delete;
  PlugInLibrary& operator=(const PlugInLibrary&) = delete;

  // Loads the file name (a bare name, not hidden) of folder. The folder and
  // the file are opened once and checked through their descriptors (see
  // FolderAllowed; the file must be a regular file, not a link, with the same
  // owner and write rule), and the loader is handed that very descriptor, so
  // nothing swapped in after the check is loaded. False when refused or when
  // the dynamic loader fails (not a library, missing dependencies, ...).
  bool Open(const QString& folder, const QString& name);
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

// Whether plug-ins may be loaded from this folder: an absolute path to a
// folder that belongs to the user or to root and that neither group nor
// others may write. Loading runs a library's own start-up code, so nothing
// someone else could have put or replaced there is ever loaded.
bool FolderAllowed(const QString& folder);

// A text a library returned: at most maxBytes bytes up to the first NUL,
// read as UTF-8, control characters turned into blanks. Null gives "".
QString BoundedText(const char* text, int maxBytes);
// A caption as a menu shows it literally ("&" is not a mnemonic there).
QString MenuCaption(const QString& text);
// The caption back from a menu item's text.
QString CaptionFromMenu(const QString& menuText);

}  // namespace plugins
