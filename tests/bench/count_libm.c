/* exp and log as the floor-count test sees them: the C library's, counted.
   The test program exports both, so the deliverables it loads call them
   too. A log whose argument is at least libm_log_split is counted apart,
   which tells the deviations of the test's models from their priors. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>

long libm_exp_calls, libm_log_calls, libm_log_calls_split;
double libm_log_split = INFINITY;

static double (*next_of(const char *name))(double)
{
    return (double (*)(double))dlsym(RTLD_NEXT, name);
}

double exp(double x)
{
    static double (*next)(double);
    if (!next)
        next = next_of("exp");
    ++libm_exp_calls;
    return next(x);
}

double log(double x)
{
    static double (*next)(double);
    if (!next)
        next = next_of("log");
    ++libm_log_calls;
    if (x >= libm_log_split)
        ++libm_log_calls_split;
    return next(x);
}
