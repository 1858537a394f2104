// Calls between the stand-in host's own libraries, not part of either API.
#ifndef STANDIN_INTERNAL_H
#define STANDIN_INTERNAL_H

#include "../frame/mex_r14.h"

extern "C" {
void sh__begin_call(void);
// What ends a call when the host runs out of memory during it.
void sh__set_end_call(void (*end)(const char *msg));
// Counts and releases what the call left behind; arrays in kept[] survive
// unless the call failed.
void sh__end_call(mxArray **kept, int n_kept, int failed, int *live_blocks,
                  int *arrays_created);
}

#endif
