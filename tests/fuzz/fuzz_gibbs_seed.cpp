// gibbs_seed under arbitrary calls: a seed taken only from one real full
// double holding an integer 0..2^32-1, leaving the generator where srand of
// it does; else a fixed message.
#include "fuzz_input.h"

#include <stdlib.h>

static void check_gibbs_seed(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    (void)out;
    FUZZ_CHECK(call.nrhs == 1 && call.nlhs == 0, "ran with %d out, %d in", call.nlhs,
               call.nrhs);
    const mxArray *n = call.in[0];
    FUZZ_CHECK(sh_class_of(n) == SH_DOUBLE && !mxIsSparse(n) && !sh_is_complex(n) &&
                   sh_numel(n) == 1,
               "ran on class %d of %d elements", sh_class_of(n), sh_numel(n));
    const double v = mxGetPr(n)[0];
    FUZZ_CHECK(v >= 0 && v <= 4294967295.0 && v == (double)(unsigned int)v, "accepted %.17g", v);
    FUZZ_CHECK(res.live_blocks == 0 && res.arrays_created == 0, "left %d blocks, %d arrays",
               res.live_blocks, res.arrays_created);
    const int got = rand();
    srand((unsigned int)v);
    FUZZ_CHECK(got == rand(), "the generator is not where srand(%.0f) leaves it", v);
}

// Every call starts from one generator state, so a seed that did nothing
// shows in the check.
static bool from_known_state(const FuzzCall &call)
{
    (void)call;
    srand(0x5eed);
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(GIBBS_SEED_MEX);
    return fuzz_one(m, "gibbs_seed", data, size, check_gibbs_seed, from_known_state);
}
