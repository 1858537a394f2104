// One row format for every part of `make bench`, so that the stand-in
// host's program and the Octave script print into one table.
// bench/bench_octave.m prints the same columns (see bench_row there).
#ifndef BENCH_TABLE_H
#define BENCH_TABLE_H

#include <stdio.h>

// A ratio and, where a target applies, the target and whether it is met.
// kind '<': met when ratio <= target; '>': met when ratio > target;
// '=': met when ratio >= target; 0: no target for this build.
static inline void bench_ratio_cell(char *buf, size_t n, double ratio, char kind, double target)
{
    if (!(ratio == ratio)) {
        snprintf(buf, n, "-");
        return;
    }
    switch (kind) {
    case '<':
        snprintf(buf, n, "%.2f (<=%.1f %s)", ratio, target, ratio <= target ? "met" : "MISSED");
        break;
    case '>':
        snprintf(buf, n, "%.2f (>%.0f %s)", ratio, target, ratio > target ? "met" : "MISSED");
        break;
    case '=':
        snprintf(buf, n, "%.2f (>=%.0f %s)", ratio, target, ratio >= target ? "met" : "MISSED");
        break;
    default:
        snprintf(buf, n, "%.2f", ratio);
        break;
    }
}

static inline void bench_value_cell(char *buf, size_t n, double v)
{
    if (!(v == v))
        snprintf(buf, n, "-");
    else
        snprintf(buf, n, v < 100.0 ? "%.2f" : "%.1f", v);
}

// ours, noop, floor, peer in the unit; NaN for a column that does not apply.
static inline void bench_row(const char *function, const char *size, const char *build,
                             const char *unit, double ours, double noop, double floor_v,
                             double peer, char floor_kind, double floor_target, char peer_kind,
                             double peer_target)
{
    char c_ours[32], c_noop[32], c_added[32], c_floor[32], c_peer[32], r_floor[48], r_peer[48];
    const double added = noop == noop ? ours - noop : ours;
    bench_value_cell(c_ours, sizeof c_ours, ours);
    bench_value_cell(c_noop, sizeof c_noop, noop);
    bench_value_cell(c_added, sizeof c_added, added);
    bench_value_cell(c_floor, sizeof c_floor, floor_v);
    bench_value_cell(c_peer, sizeof c_peer, peer);
    bench_ratio_cell(r_floor, sizeof r_floor, added / floor_v, floor_kind, floor_target);
    bench_ratio_cell(r_peer, sizeof r_peer, peer / ours, peer_kind, peer_target);
    printf("%-11s %-12s %-15s %-8s %9s %9s %9s %9s %9s  %-20s %s\n", function, size, build, unit,
           c_ours, c_noop, c_added, c_floor, c_peer, r_floor, r_peer);
    fflush(stdout);
}

static inline void bench_header(void)
{
    printf("%-11s %-12s %-15s %-8s %9s %9s %9s %9s %9s  %-20s %s\n", "function", "size", "build",
           "unit", "ours", "no-op", "added", "floor", "peer", "added/floor", "peer/ours");
}

#endif
