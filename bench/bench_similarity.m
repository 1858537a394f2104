function bench_similarity (rounds)
  % The time of gibbs_similarity on the shapes of similarity_shapes (D
  % values, S sweeps, labels drawn uniformly from 1..K), next to the plain
  % Octave loop that adds r(:, i) == r(:, i)' for every sweep (which gives
  % P alone), printed as the loop's time over ours. The contenders take
  % turns within every round; round 0 warms up and is not counted; each
  % figure is the fastest of ROUNDS counted rounds (of one, with no
  % warm-up, for the shapes that say so). Every round must give the loop's
  % P exactly. Needs gibbs_similarity and bench_aid
  % (build/x86_64/bench/octave) on the path.
  bench_aid ("cases");          % the process keeps the memory it frees, as in the other rows
  shapes = similarity_shapes ();
  printf ("\ngibbs_similarity against the plain loop over the sweeps, labels uniform on 1..K; fastest of %d rounds unless said\n", ...
          rounds);
  printf ("  %5s %6s %5s %12s %12s %12s %12s %10s\n", "D", "S", "K", "[P, c]", "P", ...
          "loop (P)", "loop/[P, c]", "loop/P");
  worst = inf;
  for row = 1:rows (shapes)
    [D, S, K, once] = deal (shapes(row, 1), shapes(row, 2), shapes(row, 3), shapes(row, 4));
    rand ("seed", row);
    r = ceil (K * rand (D, S));
    times = inf (1, 3);
    passes = 0:rounds;
    if (once)
      passes = 1;
    end
    for pass = passes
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
        error ("bench_similarity: gibbs_similarity and the loop gave different matrices at D = %d, S = %d", D, S);
      end
      if (pass > 0)
        times = min (times, t);
      end
    end
    note = "";
    if (once)
      note = "  (1 round)";
    end
    printf ("  %5d %6d %5d %10.3f s %10.3f s %10.3f s %12.1f %10.1f%s\n", D, S, K, times, ...
            times(3) / times(1), times(3) / times(2), note);
    worst = min (worst, times(3) / times(1));
  end
  verdict = "met";
  if (worst < 3)
    verdict = "MISSED";
  end
  printf ("  the least of the loop over [P, c] = gibbs_similarity (r): %.1f (>=3 %s)\n", worst, verdict);
end
