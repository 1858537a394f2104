function check_parcellfun_chains ()
  % Chains of seeds 1..8 run by parcellfun of Octave's parallel package, in
  % forked workers, against the same seeds run one after another here: the
  % same chains and traces bit for bit, eight different chains, and a
  % worker's failure ending the call with an error rather than a shorter
  % result. Needs the MEX-files, gibbs_loglik and tests/parallel on the path.
  pkg load parallel
  seeds = num2cell (1:8);
  [par_chain, par_trace, par_pid] = parcellfun (4, @seeded_chain, seeds, ...
      "UniformOutput", false, "VerboseLevel", 0);
  [seq_chain, seq_trace] = cellfun (@seeded_chain, seeds, "UniformOutput", false);

  pids = unique ([par_pid{:}]);
  check_ok (! any (pids == getpid ()) && numel (pids) > 1, ...
         sprintf ("the chains ran in %d worker processes, not here", numel (pids)));
  check_ok (isequaln (par_chain, seq_chain), "every parallel chain equals the chain of its seed run in turn");
  check_ok (same_bits (par_trace, seq_trace), ...
         "and so does its log-likelihood trace, bit for bit");
  distinct = true;
  for i = 1:numel (seeds)
    for j = i + 1:numel (seeds)
      distinct = distinct && ! isequaln (seq_chain{i}, seq_chain{j});
    end
  end
  check_ok (distinct, "the eight chains differ from each other");

  % Eight workers, one chain each, give the same chains again.
  again = parcellfun (8, @seeded_chain, seeds, "UniformOutput", false, "VerboseLevel", 0);
  check_ok (isequaln (again, seq_chain), "eight workers give the same chains");

  % A refused seed in one worker: the call fails as a whole.
  failed = "";
  try
    part = parcellfun (4, @seeded_chain, {1, 2, -1, 4}, "UniformOutput", false, "VerboseLevel", 0);
  catch err
    failed = err.message;
  end
  check_ok (! isempty (strfind (failed, "could not receive result")), ...
         sprintf ("a failing worker ends parcellfun with an error (%s)", failed));
  % Caught in the worker itself, the worker's own message comes back.
  [chain, message] = parcellfun (4, @guarded_chain, {1, 2, -1, 4}, "UniformOutput", false, ...
                                 "VerboseLevel", 0);
  check_ok (isequaln (chain([1 2 4]), seq_chain([1 2 4])) && isempty (chain{3}) ...
         && strcmp (message{3}, fixed_message ("gibbs_seed", "n")), ...
         "a worker that catches its own error returns its message");
  printf ("parcellfun chains test passed\n");
end

function [chain, message] = guarded_chain (seed)
  chain = [];
  message = "";
  try
    chain = seeded_chain (seed);
  catch err
    message = err.message;
  end
end
