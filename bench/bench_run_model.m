function [m, opts] = bench_run_model (D)
  % The model and options of make bench's gibbs_run table: D = 2000
  % values (or D), K = 10 components, J = 3 states, 2000 sweeps a chain,
  % every tenth kept after 500 of burn-in (the size of a new user's first
  % run).
  if (nargin < 1)
    D = 2000;
  end
  K = 10;
  J = 3;
  m.x = 5 * sin (1:D)';
  m.mu = repmat (linspace (-5, 5, J * K), D, 1);
  m.sigma = ones (D, J * K);
  m.a = ones (K, D) / K;
  m.b = ones (J, K) / J;
  opts = struct ("sweeps", 2000, "burnin", 500, "thin", 10, "progress", false);
end
