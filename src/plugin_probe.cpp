// The plug-in probe helper: loads one plug-in in a process of its own and
// answers for it, so that a plug-in that crashes, exits or hangs when it is
// loaded ends this process and not the program (sequences/PluginProbe.h).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

#include "sequences/PluginLoad.h"

int main(int argc, char** argv) {
  // A probe never outlives the program that waits for it, not even one that
  // is killed while it waits.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 2 || std::to_string(getppid()) != argv[1]) return 2;
  // No exit handlers: the plug-in is unloaded, and nothing else of this
  // process is worth finishing (a leak check at exit would only judge the
  // plug-in's memory, which is not the question here).
  _exit(plugins::ProbePlugIn());
}
