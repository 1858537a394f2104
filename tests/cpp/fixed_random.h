// Random inputs for tests and benchmarks that are the same doubles on both
// word sizes and with any C library: splitmix64, and a near-normal made
// from arithmetic alone (a scaled sum of four uniforms).
#ifndef FIXED_RANDOM_H
#define FIXED_RANDOM_H

#include <stdint.h>

struct Gen {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return (double)(next() >> 11) * 0x1.0p-53; }
    double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508; }
    int below(int n) { return (int)(next() % (uint64_t)n); }
    bool chance(int per_mille) { return per_mille > 0 && below(1000) < per_mille; }
};

#endif
