function shapes = similarity_shapes ()
  % The shapes bench_similarity times gibbs_similarity on, one per row:
  % D values, S sweeps, labels drawn uniformly from 1..K (K = D: every
  % sweep a partition of its own, nearly all components single values),
  % and the counted rounds (0: as many as bench_similarity is given; 1:
  % one round and no warm-up, where the plain loop takes over a minute).
  % tests/bench/check_similarity_grid.m compares gibbs_similarity with
  % the plain loop on the smaller of them.
  shapes = [  50   1000    4  0;
              50  50000    4  0;
             500   1000  500  0;
             500  10000    4  0;
            2000   1000    4  0;
            5000   1000 5000  1];
end
