function [model, states] = gibbs_model(x, K, opts)
%GIBBS_MODEL  The model of gibbs_run for a data vector: K components, each with a state from a grid of means and deviations.
%
%   model = gibbs_model(x, K)
%   [model, states] = gibbs_model(x, K, opts)
%
%   Builds the struct of x, mu, sigma, a and b that gibbs_run (and
%   gibbs_chain) take, for the common use: the D values of x fall into K
%   components, and each component is in one of J states, a pair of a
%   mean and a standard deviation from a grid.  Every state is open to
%   every component, so the components differ only by the values they
%   hold and the state those values choose; the priors are flat unless
%   opts gives them.
%
%   What the model can express, and what it cannot:
%   - A value's density is normal with the mean and deviation of its
%     component's state: a mixture of at most K normals, each with a mean
%     and a deviation from the grid.  Means and deviations are not
%     estimated on a continuum: a group between two grid means is fitted
%     by the nearer one, and a deviation between two of the grid's by one
%     of them.
%   - The weights of the components are the prior a, fixed: they are not
%     learned from the data.  A large group and a small one have the same
%     weight under flat priors.
%   - K is fixed.  Fewer groups than K leave components empty or split a
%     group; more groups than K put several in one component, which then
%     takes a wide deviation.
%   - Values are one-dimensional, each with the same grid.
%
%   Inputs
%     x      the D data values, a vector of finite real doubles (a row is
%            taken as a column)
%     K      the number of components, a whole number of at least 1
%     opts   a struct of any of the fields
%       means  the grid's means, a vector (default: from min(x) to max(x)
%              in steps of at most h, below)
%       sds    the grid's standard deviations, a vector of positive
%              numbers (default: h * [0.5 1 2])
%       a      the prior weights of the K components: K of them, the same
%              for every value, or K x D, column d for x(d) (default: all
%              equal).  Weights in any scale, at least 0, some above 0 in
%              every column
%       b      the prior weights of the J states: J of them, the same for
%              every component, or J x K, column k for component k
%              (default: all equal), as a
%   h is the bandwidth of a normal kernel density of x by Silverman's rule
%   of thumb, 0.9 * min(std(x), IQR/1.34) * D^(-1/5) (IQR the distance
%   between the quartiles of x as R's quantile gives them, std(x) where
%   the IQR is 0), as R's bw.nrd0 computes it: the scale at which the
%   data's own shape shows.  Deviations half, once and twice that let each
%   component choose its spread; means no further apart than h put a grid
%   mean within h/2 of every value.  The defaults need two different
%   values in x.
%
%   Outputs
%     model   the struct of gibbs_run: x (D x 1), mu and sigma (D x J*K,
%             column J*(k-1)+j the mean and deviation of state j for
%             component k, the same in every row), a (K x D) and b (J x K)
%     states  J x 2: the mean and the deviation of every state, in the
%             order of the grid, the means running fastest: state
%             j = p + P*(q-1) is means(p) and sds(q), P = numel(means).
%             out.s(k, i, c) of gibbs_run is a state of this list
%
%   Choosing K and the grid, and seeing that a choice was poor: the grid
%   must cover the data (a value far from every mean fits badly whatever
%   its component) and be finer than the groups; K at least the number of
%   groups one expects.  gibbs_similarity's c shows the groups the run
%   found: a component that holds values of two visible groups (one wide
%   deviation for both), a group split in two components that share
%   their values back and forth (P between 0 and 1 within a group), or
%   components that stay empty all say that K or the grid does not fit;
%   so does a group's component whose deviation is the grid's widest or
%   narrowest, or whose state never moves.  Run two or three K: the
%   chains of a K too small tend to disagree (out.diagnostics), each
%   merging other groups.  docs/fitting.md shows both on real data.
%
%   Errors
%     gibbs_model: needs the inputs x and K, and may take opts
%     gibbs_model: x must be a vector of finite real doubles
%     gibbs_model: K must be a whole number of at least 1
%     gibbs_model: opts must be a struct of any of the fields means, sds, a, b
%     gibbs_model: opts.means must be a vector of finite real numbers
%     gibbs_model: opts.sds must be a vector of positive finite numbers
%     gibbs_model: opts.a must be K or K x D weights, finite, at least 0, some above 0 in every column
%     gibbs_model: opts.b must be J or J x K weights, finite, at least 0, some above 0 in every column
%     gibbs_model: x must hold two different values for the default grid: give opts.means and opts.sds
%
%   Example: six values in two groups, K = 2, a grid of 4 means and 2
%   deviations (the % lines under a statement show what it displays)
%     x = [1.1; 0.9; 1.0; 4.8; 5.2; 5.0];
%     [m, states] = gibbs_model(x, 2, struct('means', [0 1 3 5], 'sds', [0.2 1]));
%     size(m.mu)
%     % ans =
%     %    6   16
%     states(3, :)                    % state 3: the third mean, the first deviation
%     % ans =
%     %    3.0000   0.2000
%     out = gibbs_run(m, 1:4, struct('sweeps', 200, 'burnin', 100, 'progress', false));
%     [P, c] = gibbs_similarity(reshape(out.r, 6, 400));
%     c'
%     % ans =
%     %    1   1   1   2   2   2
%
%   See also gibbs_run, gibbs_chain, gibbs_similarity, gibbs_loglik.

% This file belongs to mex-functions: make_mex may write over it.

if nargin < 2
  error('gibbs_model: needs the inputs x and K, and may take opts');
end
if ~isa(x, 'double') || ~isreal(x) || issparse(x) || isempty(x) || ...
   sum(size(x) > 1) > 1 || ndims(x) > 2 || any(~isfinite(x(:)))
  error('gibbs_model: x must be a vector of finite real doubles');
end
x = reshape(x, numel(x), 1);
D = numel(x);
if ~isnumeric(K) || ~isreal(K) || numel(K) ~= 1 || ~(K >= 1) || K ~= fix(K) || isinf(K)
  error('gibbs_model: K must be a whole number of at least 1');
end
K = double(K);
if nargin < 3
  opts = struct();
end
names = {'means', 'sds', 'a', 'b'};
if ~isstruct(opts) || numel(opts) ~= 1 || ~all(ismember(fieldnames(opts), names))
  error('gibbs_model: opts must be a struct of any of the fields means, sds, a, b');
end

if ~isfield(opts, 'means') || ~isfield(opts, 'sds')
  h = bandwidth(x);
end
if isfield(opts, 'means')
  means = opts.means;
  if ~isa(means, 'double') || ~isreal(means) || isempty(means) || ...
     sum(size(means) > 1) > 1 || ndims(means) > 2 || any(~isfinite(means(:)))
    error('gibbs_model: opts.means must be a vector of finite real numbers');
  end
else
  % At least two means, so that a grid spans the data even where h is
  % wider than their range.
  means = linspace(min(x), max(x), max(2, ceil((max(x) - min(x)) / h) + 1));
end
if isfield(opts, 'sds')
  sds = opts.sds;
  if ~isa(sds, 'double') || ~isreal(sds) || isempty(sds) || ...
     sum(size(sds) > 1) > 1 || ndims(sds) > 2 || any(~(sds(:) > 0) | isinf(sds(:)))
    error('gibbs_model: opts.sds must be a vector of positive finite numbers');
  end
else
  sds = h * [0.5 1 2];
end
P = numel(means);
Q = numel(sds);
J = P * Q;
states = [repmat(full(means(:)), Q, 1), reshape(repmat(full(sds(:))', P, 1), J, 1)];

% Flat priors unless given; a is checked before b.
a = ones(K, D) / K;
b = ones(J, K) / J;
a_ok = 1;
b_ok = 1;
if isfield(opts, 'a'), [a, a_ok] = weights_of(opts.a, K, D); end
if isfield(opts, 'b'), [b, b_ok] = weights_of(opts.b, J, K); end
if ~a_ok
  error('gibbs_model: opts.a must be K or K x D weights, finite, at least 0, some above 0 in every column');
end
if ~b_ok
  error('gibbs_model: opts.b must be J or J x K weights, finite, at least 0, some above 0 in every column');
end

model = struct('x', x, ...
               'mu', repmat(states(:, 1)', D, K), ...
               'sigma', repmat(states(:, 2)', D, K), ...
               'a', a, 'b', b);


function h = bandwidth(x)
% Silverman's rule of thumb as R's bw.nrd0 has it: the quartiles by
% linear interpolation between order statistics (R's quantile, type 7).
D = numel(x);
hi = std(x);
if ~(hi > 0)
  error('gibbs_model: x must hold two different values for the default grid: give opts.means and opts.sds');
end
xs = sort(x);
lo = min(hi, (quartile(xs, 0.75) - quartile(xs, 0.25)) / 1.34);
if ~(lo > 0)
  lo = hi;
end
h = 0.9 * lo * D ^ (-0.2);


function q = quartile(xs, p)
n = numel(xs);
at = 1 + (n - 1) * p;
below = floor(at);
above = min(n, below + 1);
q = xs(below) + (at - below) * (xs(above) - xs(below));


function [w, ok] = weights_of(w, rows, cols)
% rows weights for every column alike, or a rows x cols matrix.
ok = isa(w, 'double') && isreal(w) && ~issparse(w) && ndims(w) == 2;
if ok && numel(w) == rows && (size(w, 1) == 1 || size(w, 2) == 1)
  w = repmat(w(:), 1, cols);
end
ok = ok && isequal(size(w), [rows cols]) && all(isfinite(w(:)) & w(:) >= 0) && all(sum(w, 1) > 0);

%!shared x
%! x = [-4.1; -3.9; -4.0; 0.2; -0.1; 6.0; 6.3; 5.8];

%!test
%! ## every column of mu and sigma is the state its position names, for
%! ## every component and value: J*(k-1)+j is state j of component k
%! means = [-4 0 3 6 9];
%! sds = [0.25 1 4];
%! [m, states] = gibbs_model (x', 3, struct ("means", means, "sds", sds));
%! assert (m.x, x);
%! J = 15;
%! assert ([size(m.mu), size(m.sigma), size(m.a), size(m.b)], [8 3*J 8 3*J 3 8 J 3]);
%! for k = 1:3
%!   for p = 1:5
%!     for q = 1:3
%!       j = p + 5 * (q - 1);
%!       assert (states(j, :), [means(p) sds(q)]);
%!       assert (m.mu(:, J * (k - 1) + j), repmat (means(p), 8, 1));
%!       assert (m.sigma(:, J * (k - 1) + j), repmat (sds(q), 8, 1));
%!     endfor
%!   endfor
%! endfor
%! ## flat priors: every column of a and of b one set of equal weights
%! assert (m.a, ones (3, 8) / 3);
%! assert (m.b, ones (J, 3) / J);

%!test
%! ## the chain finds the three groups, and each group's component takes
%! ## the state nearest the group's centre
%! [m, states] = gibbs_model (x, 3, struct ("means", [-4 0 3 6 9], "sds", [0.25 1 4]));
%! gibbs_seed (5);
%! [r, s] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, 400);
%! [P, c] = gibbs_similarity (r(:, 101:end));
%! assert (c', [1 1 1 2 2 3 3 3]);
%! k = r(1, end);
%! assert (states(s(k, end), 1), -4);

%!test
%! ## priors given: a component the prior forbids holds no value, a state
%! ## of zero weight is never taken; a K x D a and a J x K b as given
%! opts = struct ("means", [-4 0 6], "sds", 1, "a", [1 1 0], "b", [1 0 1]);
%! m = gibbs_model (x, 3, opts);
%! gibbs_seed (2);
%! [r, s] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, 200);
%! assert (all (r(:) != 3));
%! assert (all (s(:) != 2));
%! a = rand (3, 8);
%! b = rand (3, 3);
%! m = gibbs_model (x, 3, struct ("means", [-4 0 6], "sds", 1, "a", a, "b", b));
%! assert ({m.a, m.b}, {a, b});

%!test
%! ## the default grid: means from min to max, deviations h/2, h, 2h with
%! ## Silverman's h, which comes from the sd (x), from the quartiles, taken
%! ## between order statistics (far tails), or from the sd where the
%! ## quartiles tie
%! cases = {x, "sd"; [-50; linspace(-1, 1.2, 10)'; 60], "quartiles"; ...
%!          [5 * ones(30, 1); 1; 2; 9; 14], "ties"};
%! for i = 1:rows (cases)
%!   v = cases{i, 1};
%!   [m, states] = gibbs_model (v, 2);
%!   q = sort (v);
%!   n = numel (v);
%!   iqr = interp1 (1:n, q, 1 + (n - 1) * 0.75) - interp1 (1:n, q, 1 + (n - 1) * 0.25);
%!   if (iqr == 0)
%!     from = "ties";
%!     spread = std (v);
%!   elseif (iqr / 1.34 < std (v))
%!     from = "quartiles";
%!     spread = iqr / 1.34;
%!   else
%!     from = "sd";
%!     spread = std (v);
%!   endif
%!   assert (from, cases{i, 2});
%!   h = 0.9 * spread * n ^ (-0.2);
%!   means = unique (states(:, 1));
%!   assert (unique (states(:, 2))', h * [0.5 1 2], 1e-12 * h);
%!   assert ([means(1) means(end)], [min(v) max(v)], 1e-12 * max (abs (v)));
%!   assert (max (diff (means)) <= h * (1 + 1e-12));
%!   assert (numel (means), ceil ((max (v) - min (v)) / h) + 1);
%! endfor
%! ## only one of the two given: the other from the data as ever
%! [m, states] = gibbs_model (x, 2, struct ("sds", 0.5));
%! assert (unique (states(:, 2)), 0.5);
%! assert ([min(states(:, 1)) max(states(:, 1))], [min(x) max(x)]);
%! ## a grid of one mean and one deviation is one state; one value needs a grid
%! [m, states] = gibbs_model (3, 1, struct ("means", 3, "sds", 1));
%! assert ({m.mu, m.sigma, m.a, m.b, states}, {3, 1, 1, 1, [3 1]});

%!test
%! ## gibbs_run takes the model as it is built
%! m = gibbs_model (x, 2);
%! out = gibbs_run (m, [1 2], struct ("sweeps", 20, "progress", false));
%! assert (size (out.r), [8 20 2]);

%!error <needs the inputs x and K, and may take opts> gibbs_model (x)
%!error <x must be a vector of finite real doubles> gibbs_model ([1 2; 3 4], 2)
%!error <x must be a vector of finite real doubles> gibbs_model ([], 2)
%!error <x must be a vector of finite real doubles> gibbs_model ([1; NaN], 2)
%!error <x must be a vector of finite real doubles> gibbs_model ([1; Inf], 2)
%!error <x must be a vector of finite real doubles> gibbs_model (single (x), 2)
%!error <x must be a vector of finite real doubles> gibbs_model (x + 1i, 2)
%!error <K must be a whole number of at least 1> gibbs_model (x, 0)
%!error <K must be a whole number of at least 1> gibbs_model (x, 2.5)
%!error <K must be a whole number of at least 1> gibbs_model (x, [2 3])
%!error <K must be a whole number of at least 1> gibbs_model (x, Inf)
%!error <K must be a whole number of at least 1> gibbs_model (x, NaN)
%!error <K must be a whole number of at least 1> gibbs_model (x, "2")
%!error <opts must be a struct of any of the fields means, sds, a, b> gibbs_model (x, 2, 1)
%!error <opts must be a struct of any of the fields means, sds, a, b> gibbs_model (x, 2, struct ("mean", 1))
%!error <opts.means must be a vector of finite real numbers> gibbs_model (x, 2, struct ("means", []))
%!error <opts.means must be a vector of finite real numbers> gibbs_model (x, 2, struct ("means", [0 NaN]))
%!error <opts.means must be a vector of finite real numbers> gibbs_model (x, 2, struct ("means", ones (2)))
%!error <opts.sds must be a vector of positive finite numbers> gibbs_model (x, 2, struct ("sds", [1 0]))
%!error <opts.sds must be a vector of positive finite numbers> gibbs_model (x, 2, struct ("sds", [1 -1]))
%!error <opts.sds must be a vector of positive finite numbers> gibbs_model (x, 2, struct ("sds", Inf))
%!error <opts.sds must be a vector of positive finite numbers> gibbs_model (x, 2, struct ("sds", NaN))
%!error <opts.a must be K or K x D weights> gibbs_model (x, 2, struct ("a", [1 1 1]))
%!error <opts.a must be K or K x D weights> gibbs_model (x, 2, struct ("a", [1 -1]))
%!error <opts.a must be K or K x D weights> gibbs_model (x, 2, struct ("a", [0 0]))
%!error <opts.a must be K or K x D weights> gibbs_model (x, 2, struct ("a", [ones(2, 7), [0; 0]]))
%!error <opts.a must be K or K x D weights> gibbs_model (x, 2, struct ("a", [1 NaN]))
%!error <opts.a must be K or K x D weights> gibbs_model (x, 2, struct ("a", ones (8, 2)))
%!error <opts.b must be J or J x K weights> gibbs_model (x, 2, struct ("means", [0 1], "sds", 1, "b", [1 1 1]))
%!error <opts.b must be J or J x K weights> gibbs_model (x, 2, struct ("means", [0 1], "sds", 1, "b", [1 Inf]))
%!error <opts.b must be J or J x K weights> gibbs_model (x, 2, struct ("means", [0 1], "sds", 1, "b", [0 0]))
%!error <x must hold two different values for the default grid> gibbs_model ([2; 2; 2], 2)
%!error <x must hold two different values for the default grid> gibbs_model ([2; 2; 2], 2, struct ("sds", 1))
%!error <x must hold two different values for the default grid> gibbs_model (2, 1)
