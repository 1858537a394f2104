function L = gibbs_loglik(x, mu, sigma, r, s)
%GIBBS_LOGLIK  Log-likelihood of the data after every sweep of a gibbs_chain run.
%
%   L = gibbs_loglik(x, mu, sigma, r, s)
%
%   For the chain [r, s] = gibbs_chain(x, mu, sigma, a, b, samples), L is
%   the 1 x samples trace of log p(x | r, s): for sweep i, the sum over the
%   D values of the Gaussian log-density of x(d) under the mean and the
%   standard deviation of its component k = r(d, i) in that component's
%   state j = s(k, i),
%
%     L(i) = sum over d of  -((x(d) - m) / sd)^2 / 2 - log(sd) - log(2*pi) / 2
%     with m = mu(d, J*(k-1)+j) and sd = sigma(d, J*(k-1)+j).
%
%   One number per sweep, comparable across chains of one model: the
%   traces of several chains (each seeded with gibbs_seed) agreeing in
%   level and spread is the evidence that the chains have converged.
%
%   Inputs
%     x, mu, sigma   as given to gibbs_chain: x D x 1; mu and sigma
%                    D x J*K, or D x J x K
%     r, s           as gibbs_chain returns them: r D x samples (components
%                    1..K), s K x samples (states 1..J)
%   K is the number of rows of s and J = numel(mu) / (D*K).  Values are
%   used as given: a sigma that is not positive gives a value that means
%   nothing (Inf, NaN or complex), as it does in gibbs_chain.
%
%   Errors
%     gibbs_loglik: needs the five inputs x, mu, sigma, r, s
%     gibbs_loglik: x must be a column vector of doubles
%     gibbs_loglik: r must be D x samples and s K x samples
%     gibbs_loglik: mu and sigma must be D x J*K (or D x J x K) doubles
%     gibbs_loglik: r must hold components 1..K and s states 1..J
%
%   Example: two values, K = 2 components with one state each
%   (the % lines under a statement show what it displays)
%     x = [0; 2];
%     mu = [0 2; 0 2];                % component 1 has mean 0, component 2 mean 2
%     sigma = ones(2, 2);
%     r = [1 1; 1 2];                 % sweep 2 puts x(2) in component 2
%     s = ones(2, 2);
%     L = gibbs_loglik(x, mu, sigma, r, s)
%     % L =
%     %   -3.8379  -1.8379
%
%   See also gibbs_chain, gibbs_seed, gibbs_similarity.

if nargin ~= 5
  error('gibbs_loglik: needs the five inputs x, mu, sigma, r, s');
end
D = size(x, 1);
if ~isa(x, 'double') || issparse(x) || D < 1 || numel(x) ~= D
  error('gibbs_loglik: x must be a column vector of doubles');
end
K = size(s, 1);
S = size(r, 2);
if ndims(r) > 2 || ndims(s) > 2 || size(r, 1) ~= D || size(s, 2) ~= S || K < 1
  error('gibbs_loglik: r must be D x samples and s K x samples');
end
JK = numel(mu) / D;
J = JK / K;
if ~isa(mu, 'double') || ~isa(sigma, 'double') || size(mu, 1) ~= D || ...
   ~isequal(size(sigma), size(mu)) || J < 1 || J ~= fix(J)
  error('gibbs_loglik: mu and sigma must be D x J*K (or D x J x K) doubles');
end
r = double(r);
s = double(s);
if any(r(:) < 1 | r(:) > K | r(:) ~= fix(r(:))) || any(s(:) < 1 | s(:) > J | s(:) ~= fix(s(:)))
  error('gibbs_loglik: r must hold components 1..K and s states 1..J');
end

mu = reshape(full(mu), D, JK);
sigma = reshape(full(sigma), D, JK);
% Element (d, i): the column of mu and sigma for value d after sweep i,
% J*(k-1)+j for k = r(d, i) and j = s(k, i).
sweep = repmat(0:S-1, D, 1);
state = reshape(s(r + K * sweep), D, S);
e = repmat((1:D)', 1, S) + D * (J * (r - 1) + state - 1);
m = reshape(mu(e), D, S);
sd = reshape(sigma(e), D, S);
z = (repmat(x, 1, S) - m) ./ sd;
L = reshape(sum(-0.5 * z .^ 2 - log(sd) - 0.5 * log(2 * pi), 1), 1, S);

%!shared x, mu, sigma, a, b
%! ## D = 6 values, K = 3 components, J = 2 states
%! x = [-10.2; -9.8; 0.1; -0.1; 13; 12.9];
%! mu = repmat ([-10 -13 0 3 10 13], 6, 1) + 0.1 * reshape (1:36, 6, 6);
%! sigma = 0.5 + reshape (mod (0:35, 5), 6, 6) / 4;
%! a = ones (3, 6) / 3;
%! b = ones (2, 3) / 2;

%!function L = by_loops (x, mu, sigma, r, s)
%!  ## the definition, one value at a time, with the density written out
%!  [D, S] = size (r);
%!  K = rows (s);
%!  J = numel (mu) / (D * K);
%!  mu = reshape (mu, D, []);
%!  sigma = reshape (sigma, D, []);
%!  L = zeros (1, S);
%!  for i = 1:S
%!    for d = 1:D
%!      c = J * (r(d, i) - 1) + s(r(d, i), i);
%!      L(i) += log (exp (-(x(d) - mu(d, c))^2 / (2 * sigma(d, c)^2)) / (sqrt (2 * pi) * sigma(d, c)));
%!    endfor
%!  endfor
%!endfunction

%!test
%! gibbs_seed (17);
%! [r, s] = gibbs_chain (x, mu, sigma, a, b, 60);
%! L = gibbs_loglik (x, mu, sigma, r, s);
%! assert (size (L), [1 60]);
%! assert (L, by_loops (x, mu, sigma, r, s), 1e-12 * max (abs (L)));
%! ## a D x J x K mu and sigma are read the same way
%! assert (gibbs_loglik (x, reshape (mu, 6, 2, 3), reshape (sigma, 6, 2, 3), r, s), L);
%! ## each sweep on its own gives its own value
%! assert (gibbs_loglik (x, mu, sigma, r(:, 7), s(:, 7)), L(7));

%!test
%! ## the state of every component matters only through the values it holds
%! r = repmat ([1; 1; 2; 2; 3; 3], 1, 4);
%! s = [1 2 1 1; 1 1 1 2; 2 2 2 2];
%! L = gibbs_loglik (x, mu, sigma, r, s);
%! assert (L, by_loops (x, mu, sigma, r, s), 1e-12);
%! assert (L(1) != L(2) && L(1) == L(3) && L(1) != L(4));
%! ## the assignment of the groups to their own components is far likelier
%! bad = gibbs_loglik (x, mu, sigma, repmat ([3; 3; 1; 1; 2; 2], 1, 4), s);
%! assert (all (L > bad + 100));

%!test
%! ## one value, one component, one state; and no sweep at all
%! assert (gibbs_loglik (1, 1, 2, [1 1], [1 1]), repmat (-log (2) - log (2 * pi) / 2, 1, 2), 1e-15);
%! assert (size (gibbs_loglik (x, mu, sigma, zeros (6, 0), zeros (3, 0))), [1 0]);

%!error <needs the five inputs> gibbs_loglik (1, 2, 3, 4)
%!error <x must be a column vector of doubles> gibbs_loglik (x', mu, sigma, ones (6, 2), ones (3, 2))
%!error <x must be a column vector of doubles> gibbs_loglik (single (x), mu, sigma, ones (6, 2), ones (3, 2))
%!error <r must be D x samples and s K x samples> gibbs_loglik (x, mu, sigma, ones (5, 2), ones (3, 2))
%!error <r must be D x samples and s K x samples> gibbs_loglik (x, mu, sigma, ones (6, 2), ones (3, 3))
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, mu(:, 1:5), sigma(:, 1:5), ones (6, 2), ones (3, 2))
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, mu, sigma(:, 1:4), ones (6, 2), ones (3, 2))
%!error <r must hold components 1..K and s states 1..J> gibbs_loglik (x, mu, sigma, 4 * ones (6, 2), ones (3, 2))
%!error <r must hold components 1..K and s states 1..J> gibbs_loglik (x, mu, sigma, ones (6, 2), 3 * ones (3, 2))
%!error <r must hold components 1..K and s states 1..J> gibbs_loglik (x, mu, sigma, 1.5 * ones (6, 2), ones (3, 2))
