function [chain, trace, pid, host] = seeded_chain (seed, sweeps)
  % [CHAIN, TRACE, PID, HOST] = seeded_chain (SEED, SWEEPS): the chain of
  % one model that gibbs_seed (SEED) starts, as [r; s] of SWEEPS sweeps
  % (default 300), its log-likelihood trace, and the process and machine
  % that ran it. The model: 40 values from three groups, K = 3 components,
  % J = 2 states, priors and sigmas wide enough that every draw stays open.
  if (nargin < 2)
    sweeps = 300;
  end
  x = [linspace(-6, -2, 14), linspace(-1, 1, 12), linspace(2, 7, 14)]';
  D = numel (x);
  mu = repmat ([-5 -3 -1 1 3 6], D, 1);
  sigma = 1.5 * ones (D, 6);
  gibbs_seed (seed);
  [r, s] = gibbs_chain (x, mu, sigma, ones (3, D) / 3, ones (2, 3) / 2, sweeps);
  chain = [r; s];
  trace = gibbs_loglik (x, mu, sigma, r, s);
  pid = getpid ();
  host = gethostname ();
end
