function bench_partition ()
  % The time of gibbs_partition on D = 2000 values and S = 1000 sweeps of
  % six groups whose values leave them in a fifth of the sweeps (labels 1..8
  % then), under both losses, next to gibbs_similarity on the same draws
  % (its point partition is the best sampled one under Binder's loss, where
  % gibbs_partition's search starts), printed as our time over its time. One
  % round each: the VI search alone takes about a minute. Each search's
  % expected loss must be at most that of its start. Needs gibbs_partition
  % and gibbs_similarity on the path.
  D = 2000;
  S = 1000;
  rand ("state", 1);
  truth = ceil (6 * rand (D, 1));
  r = repmat (truth, 1, S);
  f = rand (D, S) < 0.2;
  r(f) = ceil (8 * rand (nnz (f), 1));
  t0 = tic ();
  [P, cs] = gibbs_similarity (r);
  peer = toc (t0);
  printf ("\ngibbs_partition, D = %d values, S = %d sweeps, 6 groups and a fifth of the labels uniform on 1..8\n", D, S);
  printf ("  %-46s %10s %8s %14s %16s\n", "call", "time", "groups", "expected loss", "this / similarity");
  printf ("  %-46s %8.3f s %8d %14s %16.2f\n", "[P, c] = gibbs_similarity (r)", peer, max (cs), "", 1);
  for loss = {"binder", "vi"}
    t0 = tic ();
    [c, info] = gibbs_partition (r, struct ("loss", loss{1}));
    t = toc (t0);
    if (info.expected_loss > info.sampled_loss)
      error ("bench_partition: the search ended worse than its start");
    end
    printf ("  %-46s %8.3f s %8d %14.6g %16.2f\n", ...
            sprintf ("gibbs_partition (r, struct ('loss', '%s'))", loss{1}), t, info.groups, ...
            info.expected_loss, t / peer);
  end
end
