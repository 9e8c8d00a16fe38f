/* Shared by the load-time plug-ins (loadtime.c) and the tests. */
#ifndef LOADTIME_H
#define LOADTIME_H

/* Set in the environment of every process that loads the MARK plug-in. */
#define LOADTIME_MARK_VARIABLE "BREVANT_TEST_LOADTIME_MARK"

#endif
