// The one table of `make bench`: its columns, its legend and the targets,
// printed by the stand-in host's program and, through bench_aid, by the
// Octave script, so that all rows line up in one table.
#ifndef BENCH_TABLE_H
#define BENCH_TABLE_H

#include <stdio.h>
#include <string.h>

// The targets, on the x86_64 rows only. peer_kind '>': met when peer/ours
// is above peer_target; '=': when at or above it.
typedef struct {
    const char *function;
    double floor_target;  // added/floor at most this
    char peer_kind;
    double peer_target;
} bench_target;

static const bench_target bench_targets[] = {
    {"softmax", 1.2, '>', 1.0},
    {"cdf_remap", 1.5, '=', 2.0},
    {"gibbs_chain", 1.3, '=', 10.0},
};

#define BENCH_COLUMNS "%-11s %-14s %-15s %-8s %9s %9s %9s %9s %9s  %-20s %s\n"

static inline const char *bench_verdict(int met) { return met ? "met" : "MISSED"; }

static inline void bench_value_cell(char *buf, size_t n, double v)
{
    if (v != v)
        snprintf(buf, n, "-");
    else
        snprintf(buf, n, v < 100.0 ? "%.2f" : "%.1f", v);
}

// Appends the header, the legend of the sizes and the units to out.
static inline void bench_header(char *out, size_t n)
{
    int used = snprintf(out, n, BENCH_COLUMNS, "function", "size", "build", "unit", "ours",
                        "no-op", "added", "floor", "peer", "added/floor", "peer/ours");
    if (used > 0 && (size_t)used < n)
        snprintf(out + used, n - (size_t)used,
                 "size: MxN = rows x columns of X; D,K,J,samples = values, components,"
                 " states per component, sweeps\n"
                 "unit: per element of X, or per sweep; added = ours - no-op;"
                 " figures are the fastest of the rounds\n");
}

// One row into out. ours, noop, floor_v and peer are in the unit; NaN for a
// column that does not apply. The targets apply when build names x86_64.
static inline void bench_row(char *out, size_t n, const char *function, const char *size,
                             const char *build, const char *unit, double ours, double noop,
                             double floor_v, double peer)
{
    const bench_target *t = 0;
    if (strstr(build, "x86_64"))
        for (size_t i = 0; i < sizeof bench_targets / sizeof bench_targets[0]; ++i)
            if (!strcmp(bench_targets[i].function, function))
                t = &bench_targets[i];
    char c_ours[32], c_noop[32], c_added[32], c_floor[32], c_peer[32], r_floor[48], r_peer[48];
    const double added = noop == noop ? ours - noop : ours;
    bench_value_cell(c_ours, sizeof c_ours, ours);
    bench_value_cell(c_noop, sizeof c_noop, noop);
    bench_value_cell(c_added, sizeof c_added, added);
    bench_value_cell(c_floor, sizeof c_floor, floor_v);
    bench_value_cell(c_peer, sizeof c_peer, peer);

    const double to_floor = added / floor_v, to_peer = peer / ours;
    if (t)
        snprintf(r_floor, sizeof r_floor, "%.2f (<=%.1f %s)", to_floor, t->floor_target,
                 bench_verdict(to_floor <= t->floor_target));
    else
        snprintf(r_floor, sizeof r_floor, "%.2f", to_floor);
    if (to_peer != to_peer)
        snprintf(r_peer, sizeof r_peer, "-");
    else if (t && t->peer_kind == '>')
        snprintf(r_peer, sizeof r_peer, "%.2f (>%.0f %s)", to_peer, t->peer_target,
                 bench_verdict(to_peer > t->peer_target));
    else if (t)
        snprintf(r_peer, sizeof r_peer, "%.2f (>=%.0f %s)", to_peer, t->peer_target,
                 bench_verdict(to_peer >= t->peer_target));
    else
        snprintf(r_peer, sizeof r_peer, "%.2f", to_peer);
    snprintf(out, n, BENCH_COLUMNS, function, size, build, unit, c_ours, c_noop, c_added,
             c_floor, c_peer, r_floor, r_peer);
}

#endif
