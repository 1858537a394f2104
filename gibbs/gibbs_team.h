// The threads that share the sweeps of one call in the native builds.
// Each sweep's generator values are taken by the calling thread, in their
// order, while one worker updates the states; then every thread updates
// the components of its own run of values. Every number is computed as one
// thread computes it, from the same operands in the same order, so any
// count of threads gives the chain of one. The threads call nothing of the
// host, and sleep on a condition variable between phases. Included by
// gibbs_kernel.h, after the phases of the sweep.
#ifndef GIBBS_TEAM_H
#define GIBBS_TEAM_H
#if GIBBS_THREADED

#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

enum { team_max = 64 };

// The values and components one more thread is worth: a run of the update
// of the components shorter than this costs less than waking a thread.
static const long team_grain = 4096;

// GIBBS_THREADS, when it holds a whole number from 1 up; otherwise the
// cores this process may run on (what Octave's nproc reports), no more than
// the model's D*K pairs keep busy at team_grain each. At most team_max.
static int gibbs_thread_count(int D, int K)
{
    long n = 0;
    const char *given = getenv("GIBBS_THREADS");
    if (given && *given) {
        char *end = 0;
        n = strtol(given, &end, 10);
        if (*end != '\0' || n < 1)
            n = 0;
    }
    if (n == 0) {
        cpu_set_t cpus;
        n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus)
                                                          : sysconf(_SC_NPROCESSORS_ONLN);
        const long by_work = (long)D * K / team_grain;
        if (n > by_work)
            n = by_work;
    }
    if (n < 1)
        n = 1;
    return n > team_max ? (int)team_max : (int)n;
}

// Each thread's scratch starts on a cache line of its own, so that no two
// threads write into one line.
static const size_t team_line = 8;  // doubles in 64 bytes

static size_t team_lines(size_t n) { return (n + team_line - 1) / team_line * team_line; }

// The doubles of scratch a team of `threads` needs: the K + D generator
// values of a sweep, J + n_cum for the worker that updates the states, and
// K + n_cum for each thread's run of components, each on lines of its own,
// and a line to align the first.
static size_t gibbs_team_scratch(int D, int K, int J, int n_cum, int threads)
{
    return team_line + team_lines((size_t)K + D) + team_lines((size_t)J + n_cum) +
           (size_t)threads * team_lines((size_t)K + n_cum);
}

enum { TASK_NONE, TASK_TABLES, TASK_STATES, TASK_COMPONENTS, TASK_END };

struct gibbs_team;

struct gibbs_worker {
    gibbs_team *team;
    int id;  // 1 .. threads - 1; the calling thread is 0
    int task;
    pthread_t thread;
    pthread_cond_t go;
    double *comp_w, *cum;
};

struct gibbs_team {
    pthread_mutex_t lock;
    pthread_cond_t done;
    int threads, pending;
    const gibbs_sweep *w;
    double *u, *state_w, *cum_s;
    double *comp_w0, *cum0;
    gibbs_worker worker[team_max];
};

// Values from D*id/threads up to D*(id+1)/threads.
static int team_first_value(int D, int id, int threads)
{
    return (int)((long long)D * id / threads);
}

static void *team_work(void *arg)
{
    gibbs_worker *m = (gibbs_worker *)arg;
    gibbs_team *t = m->team;
    for (;;) {
        pthread_mutex_lock(&t->lock);
        while (m->task == TASK_NONE)
            pthread_cond_wait(&m->go, &t->lock);
        const int task = m->task;
        pthread_mutex_unlock(&t->lock);

        const int D = t->w->D;
        if (task == TASK_TABLES)
            fill_tables(*t->w, team_first_value(D, m->id, t->threads),
                        team_first_value(D, m->id + 1, t->threads));
        else if (task == TASK_STATES)
            update_states(*t->w, t->state_w, t->cum_s);
        else if (task == TASK_COMPONENTS)
            update_components(*t->w, team_first_value(D, m->id, t->threads),
                              team_first_value(D, m->id + 1, t->threads), m->comp_w, m->cum);

        pthread_mutex_lock(&t->lock);
        m->task = TASK_NONE;
        if (--t->pending == 0)
            pthread_cond_signal(&t->done);
        pthread_mutex_unlock(&t->lock);
        if (task == TASK_END)
            return 0;
    }
}

// Workers first .. last - 1 given task; then the calling thread goes on.
static void team_assign(gibbs_team &t, int first, int last, int task)
{
    pthread_mutex_lock(&t.lock);
    t.pending = last - first;
    for (int i = first; i < last; ++i) {
        t.worker[i].task = task;
        pthread_cond_signal(&t.worker[i].go);
    }
    pthread_mutex_unlock(&t.lock);
}

static void team_wait(gibbs_team &t)
{
    pthread_mutex_lock(&t.lock);
    while (t.pending > 0)
        pthread_cond_wait(&t.done, &t.lock);
    pthread_mutex_unlock(&t.lock);
}

// Starts threads - 1 workers on scratch (gibbs_team_scratch doubles). Where
// the system gives fewer, the team is smaller; false when it gives none.
static bool gibbs_team_start(gibbs_team &t, int threads, const gibbs_sweep *w, double *scratch,
                             int n_cum)
{
    const int D = w->D, K = w->K, J = w->J;
    pthread_mutex_init(&t.lock, 0);
    pthread_cond_init(&t.done, 0);
    t.w = w;
    t.pending = 0;
    // From the first line boundary of the block on.
    double *next = scratch + (team_line - ((uintptr_t)scratch / sizeof(double)) % team_line) %
                                 team_line;
    t.u = next;
    next += team_lines((size_t)K + D);
    t.state_w = next;
    t.cum_s = next + J;
    next += team_lines((size_t)J + n_cum);
    t.comp_w0 = next;
    t.cum0 = next + K;
    next += team_lines((size_t)K + n_cum);
    t.threads = 1;
    for (int i = 1; i < threads; ++i) {
        gibbs_worker &m = t.worker[i];
        m.team = &t;
        m.id = i;
        m.task = TASK_NONE;
        m.comp_w = next;
        m.cum = next + K;
        next += team_lines((size_t)K + n_cum);
        pthread_cond_init(&m.go, 0);
        if (pthread_create(&m.thread, 0, team_work, &m) != 0) {
            pthread_cond_destroy(&m.go);
            break;
        }
        t.threads = i + 1;
    }
    if (t.threads > 1)
        return true;
    pthread_cond_destroy(&t.done);
    pthread_mutex_destroy(&t.lock);
    return false;
}

// One sweep of w's columns, in the phases above.
static void gibbs_team_sweep(gibbs_team &t, gibbs_sweep &w)
{
    const int D = w.D, K = w.K;
    double *const u = t.u;
    w.u = u;
    for (int k = 0; k < K; ++k)
        u[k] = next_uniform();
    team_assign(t, 1, 2, TASK_STATES);
    for (int d = 0; d < D; ++d)
        u[K + d] = next_uniform();
    team_wait(t);
    team_assign(t, 1, t.threads, TASK_COMPONENTS);
    update_components(w, 0, team_first_value(D, 1, t.threads), t.comp_w0, t.cum0);
    team_wait(t);
}

static void gibbs_team_stop(gibbs_team &t)
{
    team_assign(t, 1, t.threads, TASK_END);
    team_wait(t);
    for (int i = 1; i < t.threads; ++i) {
        pthread_join(t.worker[i].thread, 0);
        pthread_cond_destroy(&t.worker[i].go);
    }
    pthread_cond_destroy(&t.done);
    pthread_mutex_destroy(&t.lock);
}

// The call's tables, each thread those of its run of values.
static void gibbs_team_tables(gibbs_team &t)
{
    team_assign(t, 1, t.threads, TASK_TABLES);
    fill_tables(*t.w, 0, team_first_value(t.w->D, 1, t.threads));
    team_wait(t);
}

// samples sweeps from column 0 of the histories, shared among the team.
static void gibbs_team_chain(gibbs_team &t, gibbs_sweep &w, int *r_hist, int *s_hist,
                             int samples)
{
    for (int i = 0; i < samples; ++i) {
        w.r = r_hist + i * w.D;
        w.s = s_hist + i * w.K;
        w.copy_forward = i + 1 < samples;
        gibbs_team_sweep(t, w);
        if (w.copy_forward)
            for (int k = 0; k < w.K; ++k)
                w.s[w.K + k] = w.s[k];
    }
}

#endif
#endif
