% One chain of make bench's gibbs_run table in a process of its own, the
% seed in BR_SEED: prints "span START END", the wall-clock seconds at which
% its gibbs_run call began and ended, and saves the result to BR_OUT.
[m, opts] = bench_run_model ();
seed = str2double (getenv ("BR_SEED"));
gibbs_run (m, seed, struct ("sweeps", 1, "progress", false));
start = time ();
out = gibbs_run (m, seed, opts);
stop = time ();
printf ("span %.6f %.6f\n", start, stop);
save ("-binary", getenv ("BR_OUT"), "out");
