function bench_run (n, rounds)
  % N chains of gibbs_run (bench_run_model) in turn, by gibbs_run with N
  % workers, and as N separate octave-cli processes started at once, each
  % running one of the chains with gibbs_run in turn: the machine's own
  % limit, timed from the first process's call to the last one's end.
  % Each the fastest of ROUNDS rounds, as a ratio to the chains in turn;
  % every way must give the same chains.
  [m, opts] = bench_run_model ();
  seeds = 1:n;
  t = inf (3, 1);
  want = [];
  dir = tempname ();
  mkdir (dir);
  paths = strjoin (cellfun (@(p) ["--path '" p "'"], strsplit (path (), pathsep ()), ...
                            "UniformOutput", false), " ");
  for round = 1:rounds
    t0 = tic ();
    in_turn = gibbs_run (m, seeds, opts);
    t(1) = min (t(1), toc (t0));
    t0 = tic ();
    workers = gibbs_run (m, seeds, setfield (opts, "workers", n));
    t(2) = min (t(2), toc (t0));
    cmd = "";
    for s = seeds
      cmd = sprintf ("%s BR_SEED=%d BR_OUT='%s/%d' octave-cli --norc --no-history --no-window-system %s '%s' > '%s/%d.log' 2>&1 &", ...
                     cmd, s, dir, s, paths, which ("bench_run_one"), dir, s);
    end
    if (system ([cmd " wait"]) != 0)
      error ("bench_chains: a separate process failed");
    end
    spans = zeros (n, 2);
    for s = seeds
      spans(s, :) = sscanf (fileread (sprintf ("%s/%d.log", dir, s)), "span %f %f");
      one = load (sprintf ("%s/%d", dir, s));
      if (! isequal (one.out.r, in_turn.r(:, :, s)) || ! isequal (one.out.loglik, in_turn.loglik(s, :)))
        error ("bench_chains: a separate process gave another chain");
      end
    end
    t(3) = min (t(3), max (spans(:, 2)) - min (spans(:, 1)));
    if (! isequaln (workers, in_turn))
      error ("bench_chains: gibbs_run with workers gave other chains");
    end
  end
  confirm_recursive_rmdir (false, "local");
  rmdir (dir, "s");
  printf ("\n%d chains of gibbs_run, D = 2000, K = 10, J = 3, %d sweeps each; fastest of %d rounds\n", ...
          n, opts.sweeps, rounds);
  printf ("  %-40s %12s %18s\n", "run", "wall time", "speed-up");
  ways = {"gibbs_run, in turn", sprintf("gibbs_run, %d workers", n), ...
          sprintf("%d separate octave-cli processes", n)};
  for i = 1:3
    printf ("  %-40s %10.3f s %18.2f\n", ways{i}, t(i), t(1) / t(i));
  end
  printf ("  workers' speed-up / separate processes' speed-up: %.2f (goal: at least 0.9)\n", t(3) / t(2));
end
