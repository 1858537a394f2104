% sweep_time  Time of one gibbs_chain sweep in this session, by model size.
%
%   Prints, for models from tiny to large, the time per sweep and that time
%   divided by D*K*J: what the help of gibbs_chain uses to size a chain.
%   From the top of the repository, after make demo:
%     octave-cli --norc --no-history --no-window-system --path build/demo bench/sweep_time.m
%   Median of 5 calls of about 0.3 s each, after one warm-up call.

sizes = [1 2 1; 1 2 2; 10 2 2; 50 5 2; 200 10 1; 200 10 3; 200 10 12; 200 40 3; 1000 20 4];
fprintf ('%6s %4s %4s %9s %12s %14s\n', 'D', 'K', 'J', 'D*K*J', 'us/sweep', 'ns/(D*K*J)');
for i = 1:size (sizes, 1)
  D = sizes(i, 1);  K = sizes(i, 2);  J = sizes(i, 3);
  % A model whose chain keeps moving: every value near every mean.
  x = linspace (-1, 1, D)';
  mu = repmat (linspace (-0.5, 0.5, J * K), D, 1);
  sigma = ones (D, J * K);
  a = ones (K, D) / K;
  b = ones (J, K) / J;
  % Sweeps for about 0.3 s, from a first guess of 1 us plus 10 ns per unit.
  n = max (10, round (0.3 / (1e-6 + 1e-8 * D * K * J)));
  [r, s] = gibbs_chain (x, mu, sigma, a, b, n);
  t = zeros (1, 5);
  for k = 1:5
    tic;
    [r, s] = gibbs_chain (x, mu, sigma, a, b, n);
    t(k) = toc;
  end
  per_sweep = median (t) / n;
  fprintf ('%6d %4d %4d %9d %12.3f %14.1f\n', D, K, J, D * K * J, 1e6 * per_sweep, ...
           1e9 * per_sweep / (D * K * J));
end
