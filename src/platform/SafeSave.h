// Files replaced whole: every save of the program (pictures, sequences, user
// parameter files) writes a temporary file beside its target and renames it
// over the target only when complete, so a failed or killed save never harms
// the old file and never shows more of it than the old file did.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace safesave {

// Fills the temporary file through a buffered stream, whose descriptor is
// open for reading too (libtiff reads back the directories it links); false,
// with *error set, stops the save.
using Writer = std::function<bool(std::FILE* file, std::string* error)>;

// Writes path through a temporary file and renames it over the file path
// names. A symbolic link is saved through: the link stays and the file at
// the end of its chain of links gets the content, created if the chain ends
// nowhere; a loop of links is refused. A write-protected file (its owner's
// write bit clear, or not writable by this user) is refused, as the write
// itself would refuse it. The temporary is made with the old file's mode,
// owner and group before a byte is written (a new file takes the umask's
// mode), under a random name of its own; one that a killed save of the same
// target left behind is removed first. False, with *error set (when not
// null), on any failure, memory that cannot be had included; the temporary
// is then removed, also when the writer throws.
bool WriteFile(const std::string& path, const Writer& write, std::string* error);

// The file a save to path replaces: path itself, or, when path is a symbolic
// link, the file the last link of its chain names (which need not exist).
// False, with *error set, when the links form a loop.
bool ResolveTarget(const std::string& path, std::string* target, std::string* error);

}  // namespace safesave
