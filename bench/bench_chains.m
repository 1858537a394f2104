function bench_chains (servers, rounds, cores)
  % The wall time of 8 seeded chains of one model run one after another,
  % by parcellfun on this machine, and with netcellfun on the cluster of
  % the servers named in the cell array SERVERS (none: that row is left
  % out), each the fastest of ROUNDS rounds and printed as a ratio to the
  % time of the chains run in turn. Every way must give the same chains.
  % Then the gibbs_run tables (bench_run below) for 8 chains and for
  % CORES chains.
  pkg load parallel
  seeds = num2cell (1:8);
  sweeps = repmat ({60000}, size (seeds));
  run_in_turn = @() cellfun (@seeded_chain, seeds, sweeps, "UniformOutput", false);
  run_forked = @() parcellfun (numel (seeds), @seeded_chain, seeds, sweeps, ...
                               "UniformOutput", false, "VerboseLevel", 0);
  ways = {"one after another", run_in_turn; ...
          sprintf("parcellfun, %d workers", numel (seeds)), run_forked};
  if (! isempty (servers))
    c = pconnect (servers, struct ("use_tls", false));
    per_server = numel (seeds) / numel (servers);
    network_set (c, "nlocaljobs", per_server);
    ways(end+1, :) = {sprintf("cluster, %d servers x %d jobs", numel (servers), per_server), ...
                      @() netcellfun (c, @seeded_chain, seeds, sweeps, "UniformOutput", false)};
  end
  times = inf (rows (ways), 1);
  want = run_in_turn ();
  for round = 1:rounds
    for i = 1:rows (ways)
      t0 = tic ();
      got = ways{i, 2} ();
      times(i) = min (times(i), toc (t0));
      if (! isequal (got, want))
        error ("bench_chains: %s gave other chains", ways{i, 1});
      end
    end
  end
  if (! isempty (servers))
    sclose (c);
  end
  printf ("\n8 seeded chains, D = 40, K = 3, J = 2, %d sweeps each; fastest of %d rounds\n", ...
          sweeps{1}, rounds);
  printf ("  %-32s %12s %18s\n", "run", "wall time", "ratio to in turn");
  for i = 1:rows (ways)
    printf ("  %-32s %10.3f s %18.3f\n", ways{i, 1}, times(i), times(i) / times(1));
  end
  bench_run (8, rounds);
  if (cores != 8)
    bench_run (cores, rounds);
  end
end
