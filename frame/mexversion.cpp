// The API this file was built for, asked by the host before any call.
#include "mex_boundary.h"

static const char *version = "MATLAB R14 native";

extern "C" const char *mexVersion(void) { return version; }
