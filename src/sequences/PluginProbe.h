// Every plug-in file is opened once, checked, and tried in a process of its
// own before the program loads it: a library whose start-up code or whose
// identification crashes, exits or hangs ends that process, never the
// program.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

namespace plugins {

class Descriptor;  // sequences/PluginLoad.h

// Whether plug-ins may be loaded from this folder: an absolute path to a
// folder that belongs to the user or to root and that neither group nor
// others may write. Loading runs a library's own start-up code, so nothing
// someone else could have put or replaced there is ever loaded.
bool FolderAllowed(const QString& folder);

// The file name (a bare name, not hidden) of folder, opened for loading. The
// folder and the file are opened once and checked through their descriptors
// (see FolderAllowed; the file must be a regular file, not a link, with the
// same owner and write rule). Holds -1 when refused.
Descriptor OpenPlugInFile(const QString& folder, const QString& name);

// What tells one content of a file from another without reading it: a file
// replaced, rewritten, touched or given another mode gets another identity.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, modifiedNs = 0, changedNs = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// What the probe of one file found.
struct ProbeResult {
  enum Outcome { Passed, NotPlugIn, Failed };
  // NotPlugIn: refused by the checks, not a library the loader takes, or
  // without ZPI_Identification; skipped without a word, as always.
  Outcome outcome = NotPlugIn;
  QString caption;            // Passed: the identification, plain text
  bool hasExtension = false;  // Passed: the library exports ZPI_GetExtension
  int32_t extension = 0;      // and this is what it returned
  QString failure;            // Failed: what went wrong, for the user
  FileIdentity identity;      // of the file that was probed
};

// The time one probe gets, from its start to its answer. The helper itself
// starts in a moment; a plug-in that needs longer to load and name itself is
// taken to hang.
constexpr int kProbeLimitMs = 5000;

// Probes the files (bare names) of folder, each in a process of its own
// (the helper kProbeHelper beside the program's executable) with limitMs to
// answer, several at a time; the results follow the order of names. Nothing
// is loaded into this process.
std::vector<ProbeResult> ProbeFiles(const QString& folder, const QStringList& names, int limitMs = kProbeLimitMs);

// The files that passed a probe as they are now; every load asks here first.
class ProbedFiles {
public:
  void Clear() { passed_.clear(); }
  void Remember(const FileIdentity& file) { passed_.insert(file); }
  // Whether the file open at fd may be loaded into this process: it passed
  // a probe with its present identity, or it passes one now (a file that
  // changed since the scan is probed again before it is loaded).
  bool Admit(int fd);
  int limitMs = kProbeLimitMs;

private:
  std::set<FileIdentity> passed_;
};

}  // namespace plugins
