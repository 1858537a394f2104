// gibbs_seed under arbitrary calls: a seed taken only from one real full
// double holding an integer 0..2^32-1, and a skip only from one holding a
// whole number 0..2^53, leaving the generator where srand of the seed and
// skip draws leave it; else a fixed message.
#include "fuzz_input.h"

#include <stdlib.h>

// Whether a is one real full double holding a whole number 0..top.
static bool holds_whole(const mxArray *a, double top)
{
    if (sh_class_of(a) != SH_DOUBLE || mxIsSparse(a) || sh_is_complex(a) || sh_numel(a) != 1)
        return false;
    const double v = mxGetPr(a)[0];
    return v >= 0 && v <= top && v == floor(v);
}

// The first value of a, for a report: -1 where a holds no double.
static double shown(const mxArray *a)
{
    return sh_class_of(a) == SH_DOUBLE && sh_numel(a) > 0 ? mxGetPr(a)[0] : -1.0;
}

static void check_gibbs_seed(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    (void)out;
    FUZZ_CHECK((call.nrhs == 1 || call.nrhs == 2) && call.nlhs == 0, "ran with %d out, %d in",
               call.nlhs, call.nrhs);
    FUZZ_CHECK(holds_whole(call.in[0], 4294967295.0), "accepted seed %.17g", shown(call.in[0]));
    FUZZ_CHECK(call.nrhs == 1 || holds_whole(call.in[1], 9007199254740992.0),
               "accepted skip %.17g", shown(call.in[1]));
    // Read only once it is known to be a whole number.
    const double skip = call.nrhs == 2 ? mxGetPr(call.in[1])[0] : 0;
    FUZZ_CHECK(res.live_blocks == 0 && res.arrays_created == 0, "left %d blocks, %d arrays",
               res.live_blocks, res.arrays_created);
    FUZZ_CHECK(sh_rand_calls() == (long)skip, "drew %ld values, skip %.0f", sh_rand_calls(),
               skip);
    const int got = rand();
    srand((unsigned int)mxGetPr(call.in[0])[0]);
    for (long i = 0; i < (long)skip; ++i)
        (void)rand();
    FUZZ_CHECK(got == rand(), "the generator is not where the seed and the skip leave it");
}

// Every call starts from one generator state, so a seed that did nothing
// shows in the check. A skip that would draw for long is left out.
static bool from_known_state(const FuzzCall &call)
{
    srand(0x5eed);
    sh_rand_reset_calls();
    return call.nrhs == 2 && holds_whole(call.in[1], 9007199254740992.0) &&
           mxGetPr(call.in[1])[0] > 1e6;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(GIBBS_SEED_MEX);
    return fuzz_one(m, "gibbs_seed", data, size, check_gibbs_seed, from_known_state);
}
