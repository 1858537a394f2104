// Forced into a test copy of gibbs_chain: the C library of a platform whose
// rand() tops at 32767, as MinGW-w64's does.
#include <stdlib.h>
#undef RAND_MAX
#define RAND_MAX 32767
