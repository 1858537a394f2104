function e = draws_ess(H)
%DRAWS_ESS  Effective sample size of chains, as posterior computes it.
%
%   Effective sample size of the chains in the columns of H (at least 6
%   draws each, not all equal), from their FFT autocovariances, Geyer's
%   initial positive sequence and its monotone form, as R's posterior
%   computes it.

% This file belongs to mex-functions: make_mex may write over it.

[n, m] = size(H);
L = 2 ^ nextpow2(2 * n);
Y = H - repmat(mean(H, 1), n, 1);
F = fft(Y, L);
acov = real(ifft(F .* conj(F)));
acov = mean(acov(1:n, :), 2) / n;     % averaged over the chains
mean_var = acov(1) * n / (n - 1);
var_plus = mean_var * (n - 1) / n + var(mean(H, 1));
rho = zeros(n, 1);                     % rho(t + 1): lag t
rho(1) = 1;
even = 1;
odd = 1 - (mean_var - acov(2)) / var_plus;
rho(2) = odd;
% Geyer's initial positive sequence: pairs of lags (t, t + 1) while their
% sum stays positive; a pair that turns negative is left out, but its
% even lag, where positive, still enters the estimate.
t = 0;
while t < n - 5 && even + odd > 0
  t = t + 2;
  even = 1 - (mean_var - acov(t + 1)) / var_plus;
  odd = 1 - (mean_var - acov(t + 2)) / var_plus;
  if even + odd >= 0
    rho(t + 1) = even;
    rho(t + 2) = odd;
  end
end
if even > 0
  rho(t + 1) = even;
end
% Its monotone form: no pair larger than the one before it.
for k = 2:2:t - 2
  if rho(k + 1) + rho(k + 2) > rho(k - 1) + rho(k)
    rho(k + 1) = (rho(k - 1) + rho(k)) / 2;
    rho(k + 2) = rho(k + 1);
  end
end
S = n * m;
tau = max(-1 + 2 * sum(rho(1:t)) + rho(t + 1), 1 / log10(S));
e = S / tau;
