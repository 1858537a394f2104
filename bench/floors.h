// The C floors the benchmarks hold our functions against: the work each
// function cannot leave out, written as plain loops with nothing else in
// them. A floor makes the same exp and log calls on the same arguments, the
// same divisions and the same passes over the data as the function; what
// it leaves out is the host (arrays, scratch from its allocator) and every
// choice of ours beyond that work. tests/bench/test_floor_counts.cpp counts
// the calls of both sides, so a changed function cannot leave its floor
// stale.
// floors.cpp is built with the deliverables' flags into a shared object,
// as they are (see there), and into the Octave MEX-file bench_aid.
#ifndef BENCH_FLOORS_H
#define BENCH_FLOORS_H

#include <malloc.h>
#include <time.h>

static inline double bench_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Both hosts of the benchmarks keep the memory they reuse: otherwise every
// large array comes from fresh pages of the kernel, faulted in by whoever
// writes first, so the no-op call, which writes nothing, would not pay for
// them, and the faults of tens of megabytes would swamp the work measured.
// From the heap, calloc clears each array itself. Called in the stand-in
// host's program and, through bench_aid, in the Octave process.
static inline void bench_keep_memory(void)
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

extern "C" {

// softmax: the shifted softmax of every column of the m x n array x: the
// pass for the maximum, the pass of exps and their sum, the pass of
// divisions.
void floor_softmax(const double *x, int m, int n, double *y);

// cdf_remap: the counting pass with its range test, the 256 quotients,
// the lookup pass.
void floor_cdf_remap(const double *x, int n, double *y);

// gibbs_chain, sweeps sweeps. Once per call: the Gaussian kernel of every
// value under every component and state (a division and a log each) and
// the logs of every prior, the numbers every sweep of the call uses again.
// Per sweep, for every component, its J candidate scores, each a sum in
// index order over the D terms (the candidates run side by side in one
// pass; each value adds a term looked up), the J logs of its state priors
// added, a softmax of J and a draw; then for every value its K kernels
// looked up and the logs of its priors added, a softmax of K and a draw. A
// draw is a cumulative table, one rand() and its division, and a search.
// The terms are taken under a fixed assignment, so the draws feed nothing
// back and the scratch comes once per call; the number of additions per
// sweep does not depend on the assignment. Returns a value that depends on
// every result, so that no loop is dropped.
double floor_gibbs(int D, int K, int J, const double *x, const double *mu, const double *sigma,
                   const double *a, const double *b, int sweeps);
}

#endif
