// gibbs_chain under arbitrary calls: whole-number indices in 1..K and 1..J of
// the promised shapes, or a fixed message, with only the two histories left
// for the host to reclaim.
#include "fuzz_gibbs.h"

static bool too_long(const FuzzCall &c) { return fuzz_chain_too_long(c, 6); }

static void check_gibbs_chain(const FuzzCall &call, mxArray *const *out, const sh_result &res)
{
    if (call.nlhs == 0 && call.nrhs == 0) {
        // The diagnostic mode: seven lines, no output.
        int lines = 0;
        for (const char *p = sh_console(); *p; ++p)
            lines += *p == '\n';
        FUZZ_CHECK(lines == 7, "%d console lines", lines);
        FUZZ_CHECK(res.arrays_created == 0 && res.live_blocks == 0, "diagnostic made data");
    } else {
        FUZZ_CHECK(call.nrhs == 6 && call.nlhs == 2, "ran with %d out, %d in", call.nlhs,
                   call.nrhs);
        fuzz_check_chain(call, out, res);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sh_module *m = load_or_die(GIBBS_CHAIN_MEX);
    return fuzz_one(m, "gibbs_chain", data, size, check_gibbs_chain, too_long);
}
