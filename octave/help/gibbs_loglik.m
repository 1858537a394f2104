% gibbs_loglik  Log-likelihood of the data after every sweep of a gibbs_chain run.
%
%   L = gibbs_loglik (x, mu, sigma, r, s)
%
%   For the chain [r, s] = gibbs_chain (x, mu, sigma, a, b, samples), L is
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
%   Each term is computed as written above, each operation rounded on its
%   own, and each sweep's terms are added in the order d = 1..D from 0, so
%   L(i) is the same double whichever sweeps the call is given, and the
%   same as  sum (T(sub2ind (size (T), (1:D)', J*(r(:,i)-1) + s(r(:,i),i))))
%   for the D x J*K table T of the terms, where sum adds in binary64 (a
%   32-bit Octave built for the x87 keeps its running sum wider, which
%   moves the last bits).
%
%   Inputs
%     x              as given to gibbs_chain: a real full D x 1 double
%     mu, sigma      as given to gibbs_chain: real full doubles, each
%                    D x J*K or D x J x K (each any shape of D rows holding
%                    J*K values per row, as gibbs_chain reads it: mu
%                    D x J*K beside sigma D x J x K is fine)
%     r, s           as gibbs_chain returns them: real full doubles, r
%                    D x samples (components 1..K), s K x samples (states
%                    1..J)
%   K is the number of rows of s and J = numel (mu) / (D*K).  Values are
%   used as given: a sigma that is not positive gives a value that means
%   nothing (Inf or NaN), as it does in gibbs_chain.
%   Output
%     L              a 1 x samples double row (1 x 0 for no sweep).
%
%   Memory: beyond its inputs and L, the term of every value under every
%   column of mu (8*D*J*K bytes, the size of mu) and 8 bytes per sweep,
%   whatever the number of sweeps.  Time: the terms once, then a few
%   nanoseconds a value and sweep.
%
%   Errors (Octave puts "gibbs_loglik: " in front of each message):
%     needs the five inputs x, mu, sigma, r, s
%                                        not five inputs
%     wrong number of output arguments   more than one output
%     x must be a column vector of doubles
%                                        x not a real full double D x 1,
%                                        D >= 1
%     r must be D x samples and s K x samples
%                                        r not of D rows, s not of as many
%                                        columns as r, no row of s, or
%                                        either of more than two
%                                        dimensions
%     r and s must be real full double matrices
%                                        r or s of another class (convert
%                                        labels with double), complex or
%                                        sparse
%     mu and sigma must be D x J*K (or D x J x K) doubles
%                                        mu or sigma not real full double,
%                                        not of D rows, of different
%                                        sizes, or not of J*K values a row
%                                        for a whole J >= 1
%     r must hold components 1..K and s states 1..J
%                                        any other label: a fraction, 0,
%                                        above K (or J), NaN or Inf
%
%   Example: two values, K = 2 components with one state each
%   (the % lines under a statement show what it displays)
%     x = [0; 2];
%     mu = [0 2; 0 2];                % component 1 has mean 0, component 2 mean 2
%     sigma = ones (2, 2);
%     r = [1 1; 1 2];                 % sweep 2 puts x(2) in component 2
%     s = ones (2, 2);
%     L = gibbs_loglik (x, mu, sigma, r, s)
%     % L =
%     %   -3.8379  -1.8379
%
%   gibbs_loglik is a compiled MEX-function; this file holds only its help
%   text and must sit in the same folder as the MEX-file.
%
%   See also gibbs_chain, gibbs_seed, gibbs_similarity, gibbs_run.

% This file belongs to mex-functions: make_mex may write over it.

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

%!function tol = sum_tolerance ()
%!  ## 0 where sum adds in binary64, as the MEX-file does: in order, each
%!  ## addition rounded; a relative 1e-12 where it keeps a wider running sum
%!  if (sum ([1, 2^-53, 2^-53]) == 1)
%!    tol = 0;
%!  else
%!    tol = -1e-12;
%!  endif
%!endfunction

%!function L = by_vectors (x, mu, sigma, r, s)
%!  ## the plain vector formula: the table of terms, and each sweep's
%!  ## D terms summed from the first
%!  [D, S] = size (r);
%!  K = rows (s);
%!  J = numel (mu) / (D * K);
%!  sigma = reshape (sigma, D, []);
%!  T = -0.5 * ((x - reshape (mu, D, [])) ./ sigma) .^ 2 - log (sigma) - 0.5 * log (2 * pi);
%!  L = zeros (1, S);
%!  for i = 1:S
%!    L(i) = sum (T(sub2ind (size (T), (1:D)', J * (r(:, i) - 1) + s(r(:, i), i))));
%!  endfor
%!endfunction

%!test
%! gibbs_seed (17);
%! [r, s] = gibbs_chain (x, mu, sigma, a, b, 60);
%! L = gibbs_loglik (x, mu, sigma, r, s);
%! assert (size (L), [1 60]);
%! assert (L, by_loops (x, mu, sigma, r, s), 1e-12 * max (abs (L)));
%! ## the very doubles of the vector formula
%! assert (L, by_vectors (x, mu, sigma, r, s), sum_tolerance ());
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
%! ## every pairing of shapes gibbs_chain accepts for mu and sigma, each
%! ## D rows of J*K values: the trace of the D x J*K pair
%! gibbs_seed (4);
%! [r, s] = gibbs_chain (x, mu, sigma, a, b, 30);
%! L = gibbs_loglik (x, mu, sigma, r, s);
%! shapes = {[6 6], [6 2 3], [6 1 6], [6 3 2], [6 6 1 1]};
%! for i = 1:numel (shapes)
%!   for j = 1:numel (shapes)
%!     m = reshape (mu, shapes{i});
%!     sd = reshape (sigma, shapes{j});
%!     gibbs_seed (4);
%!     [q, t] = gibbs_chain (x, m, sd, a, b, 30);
%!     assert ({q, t}, {r, s});
%!     assert (gibbs_loglik (x, m, sd, q, t), L);
%!   endfor
%! endfor

%!test
%! ## many sweeps of many values: the doubles of the vector formula, and of
%! ## each sweep on its own; a bad label in a late sweep is found
%! D = 5000;
%! xx = linspace (-3, 3, D)';
%! m = repmat ([-1 1 -2 2], D, 1);
%! sd = 1 + repmat (xx .^ 2, 1, 4);
%! S = 41;
%! r = 1 + mod (reshape (1:D*S, D, S), 2);
%! s = 1 + mod (reshape (1:2*S, 2, S) + 1, 2);
%! L = gibbs_loglik (xx, m, sd, r, s);
%! assert (L, by_vectors (xx, m, sd, r, s), sum_tolerance ());
%! for i = [1 13 14 40 41]
%!   assert (L(i), gibbs_loglik (xx, m, sd, r(:, i), s(:, i)));
%! endfor
%! r(D, S) = 3;
%! fail ("gibbs_loglik (xx, m, sd, r, s)", "r must hold components 1..K and s states 1..J");
%! ## every label that is not one of 1..K, in a late sweep: out of range,
%! ## a fraction within it, NaN and the infinities; and so for the states
%! for bad = [0 3 1.5 NaN Inf -Inf]
%!   q = 1 + mod (reshape (1:D*S, D, S), 2);
%!   q(D - 7, S - 1) = bad;
%!   fail ("gibbs_loglik (xx, m, sd, q, s)", "r must hold components 1..K and s states 1..J");
%!   t = s;
%!   t(2, S - 1) = bad;
%!   fail ("gibbs_loglik (xx, m, sd, r, t)", "r must hold components 1..K and s states 1..J");
%! endfor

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
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, mu, reshape (sigma, 3, 12), ones (6, 2), ones (3, 2))
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, mu, single (sigma), ones (6, 2), ones (3, 2))
%!error <r must hold components 1..K and s states 1..J> gibbs_loglik (x, mu, sigma, 4 * ones (6, 2), ones (3, 2))
%!error <r must hold components 1..K and s states 1..J> gibbs_loglik (x, mu, sigma, ones (6, 2), 3 * ones (3, 2))
%!error <r must hold components 1..K and s states 1..J> gibbs_loglik (x, mu, sigma, 1.5 * ones (6, 2), ones (3, 2))
%!error <wrong number of output arguments> [L, M] = gibbs_loglik (x, mu, sigma, ones (6, 2), ones (3, 2))
%!error <x must be a column vector of doubles> gibbs_loglik (complex (x), mu, sigma, ones (6, 2), ones (3, 2))
%!error <x must be a column vector of doubles> gibbs_loglik (zeros (0, 1), zeros (0, 6), zeros (0, 6), zeros (0, 2), ones (3, 2))
%!error <r must be D x samples and s K x samples> gibbs_loglik (x, mu, sigma, ones (6, 2, 2), ones (3, 2, 2))
%!error <r must be D x samples and s K x samples> gibbs_loglik (x, mu, sigma, ones (6, 2), zeros (0, 2))
%!error <r and s must be real full double matrices> gibbs_loglik (x, mu, sigma, int32 (ones (6, 2)), ones (3, 2))
%!error <r and s must be real full double matrices> gibbs_loglik (x, mu, sigma, ones (6, 2), single (ones (3, 2)))
%!error <r and s must be real full double matrices> gibbs_loglik (x, mu, sigma, sparse (ones (6, 2)), ones (3, 2))
%!error <r and s must be real full double matrices> gibbs_loglik (x, mu, sigma, ones (6, 2), complex (ones (3, 2)))
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, sparse (mu), sigma, ones (6, 2), ones (3, 2))
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, mu, complex (sigma), ones (6, 2), ones (3, 2))
%!error <mu and sigma must be D x J\*K> gibbs_loglik (x, mu(:, 1:4), sigma(:, 1:4), ones (6, 2), ones (3, 2))
