## [r, s] = gibbs_chain_octave (x, mu, sigma, a, b, samples)
## The sampler of gibbs_chain written in plain Octave, for comparison: the
## same model, the same sizes from the same shapes, the same scan (states of
## all components, then the component of every value under the new states),
## the same shifted softmax and cumulative draw. It draws from Octave's own
## rand, so its chains are not those of the MEX-file, only their law is.
## The component update of all values is one vectorised step: given the
## states, the values' components are independent, so drawing them at once
## is the same conditional.
function [r_out, s_out] = gibbs_chain_octave (x, mu, sigma, a, b, samples)
  D = rows (x);
  K = fix (numel (a) / D);
  J = fix (numel (b) / K);
  samples = fix (samples);
  a = reshape (a(1:K*D), K, D);
  b = reshape (b(1:J*K), J, K);
  mu = reshape (mu, D, J * K);
  sigma = reshape (sigma, D, J * K);
  log_sigma = log (sigma);
  log_a = log (a)';             # D x K
  log_b = log (b);              # J x K
  half_log_2pi = -0.5 * log (6.283185307179586);

  r = zeros (D, 1);
  s = zeros (K, 1);
  for d = 1:D
    r(d) = draw (a(:, d));
  endfor
  for k = 1:K
    s(k) = draw (b(:, k));
  endfor

  r_out = zeros (D, samples);
  s_out = zeros (K, samples);
  rows_d = (1:D)';
  for i = 1:samples
    for k = 1:K
      ## Terms of every value under its current assignment; only the values
      ## of component k change with the candidate state.
      e = rows_d + D * (J * (r - 1) + s(r) - 1);
      z = (x - mu(e)) ./ sigma(e);
      t = (-0.5 * z .* z - log_sigma(e)) + half_log_2pi;
      own = (r == k);
      cols = J * (k - 1) + (1:J);
      zj = (x(own) - mu(own, cols)) ./ sigma(own, cols);
      tj = (-0.5 * zj .* zj - log_sigma(own, cols)) + half_log_2pi;
      p = sum (t(! own)) + sum (tj, 1)';
      s(k) = draw (softmax_col (p + log_b(:, k)));
    endfor

    cols = J * (0:K-1) + s';
    z = (x - mu(:, cols)) ./ sigma(:, cols);
    w = -0.5 * z .* z - log_sigma(:, cols) + log_a;
    m = max (w, [], 2) - 354.891356446692;
    w = exp (w - m);
    w = w ./ sum (w, 2);
    c = cumsum (w, 2);
    r = 1 + sum (rand (D, 1) >= c, 2);
    for d = find (r > K)'
      r(d) = last_with_room (c(d, :));
    endfor

    r_out(:, i) = r;
    s_out(:, i) = s;
  endfor
endfunction

function y = softmax_col (v)
  y = exp (v - (max (v) - 354.891356446692));
  y = y / sum (y);
endfunction

## First category whose running sum lies above u; past every sum, the
## highest category with a non-empty interval.
function i = draw (w)
  c = cumsum (w(:));
  i = find (! (rand () >= c), 1);
  if (isempty (i))
    i = last_with_room (c');
  endif
endfunction

function i = last_with_room (c)
  i = find (c > [0, c(1:end-1)], 1, "last");
  if (isempty (i))
    i = 1;
  endif
endfunction
