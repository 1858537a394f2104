function bench_split (today_dir, rounds)
  % 4 seeded chains of one chain's model, D = 20000, K = 10, J = 3, as long
  % as a first run (bench_run_model's options), through gibbs_run: on
  % today's sweep (the MEX-files in TODAY_DIR, before each
  % term was taken once per call, one thread a chain) with 4 workers, the
  % machine's 4 cores; then on ours, all cores shared by W = 1, 2 and 4
  % workers (gibbs_run gives each chain floor (nproc / W) threads). Each
  % the fastest of ROUNDS rounds, as a ratio to today's; every way must
  % give the same chains.
  pkg load parallel
  [m, opts] = bench_run_model (20000);
  D = numel (m.x);
  K = size (m.a, 1);
  J = numel (m.b) / K;
  seeds = 1:4;
  ways = {"today's sweep, 4 workers, 1 thread each", ...
          "ours, in turn, all cores a chain", ...
          "ours, 2 workers, floor (nproc / 2) threads each", ...
          "ours, 4 workers, floor (nproc / 4) threads each"};
  workers = [4 0 2 4];
  t = inf (1, 4);
  want = [];
  for round = 1:rounds
    for i = 1:4
      if (i == 1)
        addpath (today_dir);
      end
      t0 = tic ();
      got = gibbs_run (m, seeds, setfield (opts, "workers", workers(i)));
      t(i) = min (t(i), toc (t0));
      if (i == 1)
        rmpath (today_dir);
      end
      if (isempty (want))
        want = got;
      elseif (! isequaln (got, want))
        error ("bench_split: %s gave other chains", ways{i});
      end
    end
  end
  printf ("\n4 chains of gibbs_run, D = %d, K = %d, J = %d, %d sweeps each, %d cores;", ...
          D, K, J, opts.sweeps, nproc);
  printf (" fastest of %d rounds\n", rounds);
  printf ("  %-50s %10s %14s\n", "run", "wall time", "today/ours");
  for i = 1:4
    printf ("  %-50s %8.3f s %14.2f\n", ways{i}, t(i), t(1) / t(i));
  end
end
