// gibbs_resume on the earlier sweep of gibbs_kernel_today.h: the shipped
// gateway, compiled with that sweep in place of the shipped one, so that
// gibbs_run's chains in pieces can run on it for the benchmarks. Never
// shipped.
#include "gibbs_kernel_today.h"
// The shipped kernel's guard: its gibbs_chain is the one above.
#define GIBBS_KERNEL_H
#include "../../gibbs/gibbs_resume.cpp"
