/* Plug-ins that act as soon as they are loaded or asked for their name, the
 * two things the scan does. Built once per way (LOADTIME_*):
 *   CRASH         the library's constructor writes through a bad pointer
 *   EXIT          the constructor ends the process, with status 0
 *   HANG          the constructor never returns
 *   UNTERMINATED  the name runs into memory nobody may read, with no NUL
 *   MARK          well behaved; its constructor marks the environment of
 *                 the process that loads it (LOADTIME_MARK_VARIABLE)
 * Each is a complete version 11 plug-in otherwise. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "brevant_plugin.h"
#include "loadtime.h"

#if defined(LOADTIME_CRASH) || defined(LOADTIME_EXIT) || defined(LOADTIME_HANG) || defined(LOADTIME_MARK)
__attribute__((constructor)) static void on_load(void) {
#if defined(LOADTIME_CRASH)
  *(volatile int*)(uintptr_t)16 = 1;
#elif defined(LOADTIME_EXIT)
  exit(0);
#elif defined(LOADTIME_HANG)
  for (;;) pause();
#else
  setenv(LOADTIME_MARK_VARIABLE, "loaded", 1);
#endif
}
#endif

BREVANT_PLUGIN_EXPORT const char* ZPI_Identification(void) {
#ifdef LOADTIME_UNTERMINATED
  /* The last bytes of a readable page, the next page unreadable. */
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  char* pages = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED || mprotect(pages + page, page, PROT_NONE) != 0) return NULL;
  memcpy(pages + page - 4, "Tail", 4);
  return pages + page - 4;
#else
  return "Loaded at once";
#endif
}

BREVANT_PLUGIN_EXPORT int32_t ZPI_GetPlugInVersion(void) { return ZPI_VERSION_11; }

BREVANT_PLUGIN_EXPORT int32_t ZPI_Execute(PlugInRootStru* root, PlugInHostCallback callback) {
  (void)root;
  (void)callback;
  return 1; /* nothing changed */
}
