function cluster_client (server_a, server_b)
  % The client side of the cluster test, run in a network namespace of the
  % test beside the two servers SERVER_A and SERVER_B (their host names).
  % Seeds 1..8 across both servers give the chains of the same seeds run
  % in turn here. Then a run in two batches of four, during whose second
  % batch run_cluster_test.sh kills every process of SERVER_A: the client
  % must get an error, and the lost seeds run again on SERVER_B must give
  % exactly the missing chains.
  pkg load parallel
  seeds = num2cell (1:8);
  [seq_chain, seq_trace] = cellfun (@seeded_chain, seeds, "UniformOutput", false);
  none = repmat ({""}, size (seeds));

  % Debian's build has no TLS: the default options are refused.
  msg = "";
  try
    c = pconnect ({server_a});
  catch err
    msg = err.message;
  end
  check_ok (! isempty (strfind (msg, "TLS not available")), ["pconnect with TLS: " msg]);

  c = pconnect ({server_a, server_b}, struct ("use_tls", false));
  % With its default (every core of the server) the first server would
  % take all eight calls.
  network_set (c, "nlocaljobs", 2);
  [chain, trace, host] = netcellfun (c, @cluster_job, seeds, none, "UniformOutput", false);
  check_ok (isequaln (chain, seq_chain), "8 seeded chains across two servers equal the same seeds run in turn");
  check_ok (same_bits (trace, seq_trace), ...
         "and so do their log-likelihood traces, bit for bit");
  check_ok (all (ismember ({server_a, server_b}, host)), ...
         sprintf ("both servers ran chains (%s)", strjoin (unique (host), ", ")));

  % Batches of four, as many as the cluster runs at once; a batch that
  % fails is run again on the machines left.
  kept = netcellfun (c, @cluster_job, seeds(1:4), none(1:4), "UniformOutput", false);
  hold = repmat ({server_a}, 1, 4);
  lost = "";
  part = {};
  try
    part = netcellfun (c, @cluster_job, seeds(5:8), hold, "UniformOutput", false);
  catch err
    lost = err.message;
  end
  printf ("the client's error: %s\n", lost);
  check_ok (! isempty (lost) && isempty (part), "a machine lost mid-run ends netcellfun with an error, no result");
  check_ok (! isempty (strfind (lost, "communication error with server with index 1")), ...
         "the error names the failure and the machine (index 1 of the connections)");
  try
    sclose (c);
  catch
  end
  c = pconnect ({server_b}, struct ("use_tls", false));
  network_set (c, "nlocaljobs", 4);
  again = netcellfun (c, @cluster_job, seeds(5:8), none(1:4), "UniformOutput", false);
  check_ok (isequaln ([kept, again], seq_chain), ...
         "the lost seeds run again on the other server give exactly the missing chains");
  sclose (c);
  printf ("cluster client passed\n");
end

