function [chain, trace, pid, host] = seeded_chain (seed, sweeps)
  % [CHAIN, TRACE, PID, HOST] = seeded_chain (SEED, SWEEPS): the chain of
  % the tests' model (chain_model) that gibbs_seed (SEED) starts, as
  % [r; s] of SWEEPS sweeps (default 300), its log-likelihood trace, and
  % the process and machine that ran it.
  if (nargin < 2)
    sweeps = 300;
  end
  m = chain_model ();
  gibbs_seed (seed);
  [r, s] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, sweeps);
  chain = [r; s];
  trace = gibbs_loglik (m.x, m.mu, m.sigma, r, s);
  pid = getpid ();
  host = gethostname ();
end
