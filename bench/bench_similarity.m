function bench_similarity (rounds)
  % The time of gibbs_similarity on D = 2000 values and S = 1000 sweeps of
  % labels drawn uniformly from 1..4, next to the plain Octave loop that
  % adds r(:, i) == r(:, i)' for every sweep (which gives P alone), printed
  % as the loop's time over ours. The contenders take turns within every
  % round; round 0 warms up and is not counted; each figure is the fastest
  % of ROUNDS counted rounds. Every round must give the loop's P exactly.
  % Needs gibbs_similarity and bench_aid (build/x86_64/bench/octave) on the
  % path.
  bench_aid ("cases");          % the process keeps the memory it frees, as in the other rows
  D = 2000;
  S = 1000;
  K = 4;
  rand ("seed", 1);
  r = ceil (K * rand (D, S));
  names = {"[P, c] = gibbs_similarity (r)", "P = gibbs_similarity (r)", ...
           "loop: P = P + (r(:, i) == r(:, i)')"};
  times = inf (1, 3);
  for pass = 0:rounds
    t0 = tic ();
    [P, c] = gibbs_similarity (r);
    t(1) = toc (t0);
    t0 = tic ();
    P1 = gibbs_similarity (r);
    t(2) = toc (t0);
    t0 = tic ();
    L = zeros (D);
    for i = 1:S
      L = L + (r(:, i) == r(:, i)');
    end
    L = L / S;
    t(3) = toc (t0);
    if (! isequal (P, P1, L))
      error ("bench_similarity: gibbs_similarity and the loop gave different matrices");
    end
    if (pass > 0)
      times = min (times, t);
    end
  end
  printf ("\ngibbs_similarity, D = %d values, S = %d sweeps, labels uniform on 1..%d; fastest of %d rounds\n", ...
          D, S, K, rounds);
  printf ("  %-40s %10s %14s\n", "call", "time", "loop / this");
  for i = 1:3
    printf ("  %-40s %8.3f s %14.2f\n", names{i}, times(i), times(3) / times(i));
  end
  ratio = times(3) / times(1);
  verdict = "met";
  if (ratio < 3)
    verdict = "MISSED";
  end
  printf ("  the loop over [P, c] = gibbs_similarity (r): %.2f (>=3 %s)\n", ratio, verdict);
end
