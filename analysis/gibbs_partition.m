function [c, info] = gibbs_partition(r, opts)
%GIBBS_PARTITION  The partition of least posterior expected loss (VI or Binder), and its 95% credible ball.
%
%   [c, info] = gibbs_partition(r)
%   [c, info] = gibbs_partition(r, opts)
%   [c, info] = gibbs_partition(P, opts)
%
%   r is D x S, the kept sweeps of one or more chains side by side, as
%   gibbs_similarity takes it (only which values share a label in a sweep
%   matters).  c is the D x 1 partition, numbered 1, 2, ... by first
%   value, that minimises the posterior expected loss, the mean over the
%   S sampled partitions of the loss against each:
%
%     'vi'      (default) the variation of information of Meila (2007),
%               in bits (log base 2, as R's mcclust and salso):
%               VI(c, c') = (1/D) (sum_k n_k log2 n_k + sum_l m_l log2 m_l
%                           - 2 sum_kl n_kl log2 n_kl)
%               for the group sizes n_k of c, m_l of c' and n_kl of the
%               values in both group k of c and group l of c'
%     'binder'  Binder's loss with equal unit costs: the number of pairs
%               of values that one partition puts together and the other
%               apart
%
%   opts is a struct of any of the fields
%     loss     'vi' or 'binder'
%     starts   random starts of the search, besides the best sampled
%              partition (default 10)
%     seed     the seed of the search's own random stream, a whole number
%              1 to 2^31 - 2 (default 1)
%
%   The search (SALSO, Dahl, Johnson and Mueller 2022, without its
%   merge-and-split moves): from each start, values are taken one at a
%   time and moved to the group (or a new one) that lowers the expected
%   loss most, sweep after sweep until no single move lowers it.  The
%   starts are the best sampled partition (each distinct column of r once)
%   and opts.starts partitions built by sequential allocation: the values
%   in a random order, each put where the expected loss of those placed
%   so far is least.  The order comes from a stream of the function's own
%   (the minimal standard generator, x <- 16807 x mod 2^31 - 1, from
%   opts.seed), so neither rand, randn nor gibbs_chain's generator is
%   drawn from or moved, and the same inputs give the same c.  The result
%   is never worse than the best sampled partition; under Binder's loss
%   that is gibbs_similarity's c.
%
%   info is a struct of the fields
%     loss            'vi' or 'binder'
%     expected_loss   the posterior expected loss of c
%     groups          the number of groups of c
%     sampled_loss    that of the best sampled partition
%     ball            the 95% credible ball around c under the same loss
%                     (Wade and Ghahramani 2018), from the sampled
%                     partitions: radius, the smallest distance from c
%                     within which 95% of them lie, and three of the
%                     sampled partitions in the ball (D x 1 each, numbered
%                     as c): horizontal (the farthest from c), upper (of
%                     the fewest groups, the farthest from c among them)
%                     and lower (of the most groups, likewise); the earliest
%                     sweep of equals.  Also upper_groups and lower_groups.
%
%   From the similarity matrix P of gibbs_similarity (square, symmetric,
%   values 0 to 1, ones on the diagonal, and not all whole numbers of 1 or
%   more as r is) only Binder's loss can be given: its expectation is a
%   function of P, VI's is not; the credible ball and sampled_loss then
%   need the draws and are empty.
%
%   Limits
%     The search is local: it finds a partition no single move improves,
%     not always the best of all; more starts make a better one likelier.
%     Its memory is the similarity matrix (8 D^2 bytes, for Binder's loss)
%     or a table of 8 K L S bytes (VI: K groups, L the most labels of a
%     sweep).  Finding the best sampled partition under VI compares every
%     pair of distinct sampled partitions, a time growing as D S^2:
%     D = 2000 and S = 1000 take about a minute under VI and half of
%     one under Binder's loss on a shared machine (make bench).  The ball is made of
%     the sampled partitions alone, as the bounds Wade and Ghahramani
%     give are found among them.
%
%   Errors
%     gibbs_partition: needs the input r (or P), and may take opts
%     gibbs_partition: r must be a real full numeric matrix of whole numbers 1 or more, or a similarity matrix
%     gibbs_partition: opts must be a struct of any of the fields loss, starts, seed
%     gibbs_partition: opts.loss must be vi or binder
%     gibbs_partition: opts.starts must be a whole number of at least 0
%     gibbs_partition: opts.seed must be a whole number from 1 to 2^31 - 2
%     gibbs_partition: the VI loss needs the draws r, not P
%
%   Example: six values, four sweeps (the % lines under a statement show
%   what it displays)
%     r = [1 1 2 1; 1 1 2 1; 1 2 2 2; 2 2 1 2; 2 2 1 2; 2 1 1 3];
%     [c, info] = gibbs_partition(r);
%     c'
%     % ans =
%     %    1   1   2   2   2   3
%     info.expected_loss
%     % ans = 0.8035
%     info.ball.radius
%     % ans = 1.3774
%     [info.groups, info.ball.upper_groups, info.ball.lower_groups]
%     % ans =
%     %    3   2   3
%
%   See also gibbs_similarity, gibbs_summary.

% This file belongs to mex-functions: make_mex may write over it.

if nargin < 1 || nargin > 2
  error('gibbs_partition: needs the input r (or P), and may take opts');
end
if nargin < 2
  opts = struct();
end
[loss, starts, seed] = options(opts);
if ~isnumeric(r) || ~isreal(r) || issparse(r) || ndims(r) > 2 || isempty(r)
  error('gibbs_partition: r must be a real full numeric matrix of whole numbers 1 or more, or a similarity matrix');
end
r = double(r);
D = size(r, 1);
if all(r(:) >= 1 & r(:) == fix(r(:)) & ~isinf(r(:)))
  R = canonical(r);
  P = [];
elseif size(r, 2) == D && all(r(:) >= 0 & r(:) <= 1) && isequal(r, r.') && all(diag(r) == 1)
  if strcmp(loss, 'vi')
    error('gibbs_partition: the VI loss needs the draws r, not P');
  end
  R = [];
  P = r;
else
  error('gibbs_partition: r must be a real full numeric matrix of whole numbers 1 or more, or a similarity matrix');
end

if isempty(R)
  start = sequential(1:D, loss, P, [], D);  % P holds no sampled partition to start from
else
  [U, first] = unique(R.', 'rows', 'first');
  first = sort(first);
  if strcmp(loss, 'binder')
    [P, start] = gibbs_similarity(R);     % its c is the best sampled under Binder's loss
  else
    E = zeros(numel(first), 1);
    for u = 1:numel(first)
      E(u) = mean(distances(R(:, first(u)), R, 'vi'));
    end
    [ignore, u] = min(E);
    start = R(:, first(u));
  end
end
[best, E] = sweeten(start, loss, P, R, 1:D);
x = seed;
for k = 1:starts
  [order, x] = stream_perm(D, x);
  [c1, E1] = sweeten(sequential(order, loss, P, R, D), loss, P, R, order);
  if E1 < E - 1e-12 * max(1, abs(E))
    best = c1;
    E = E1;
  end
end
c = canonical(best);
if nargout < 2
  return
end
info.loss = loss;
info.expected_loss = expected(c, loss, P, R);
info.groups = max(c);
if isempty(R)
  info.sampled_loss = [];
  info.ball = [];
else
  info.sampled_loss = expected(start, loss, P, R);
  info.ball = ball(c, R, loss);
end

function [loss, starts, seed] = options(opts)
loss = 'vi';
starts = 10;
seed = 1;
if ~isstruct(opts) || numel(opts) ~= 1 ...
   || ~all(ismember(fieldnames(opts), {'loss', 'starts', 'seed'}))
  error('gibbs_partition: opts must be a struct of any of the fields loss, starts, seed');
end
if isfield(opts, 'loss')
  loss = opts.loss;
  if ~ischar(loss) || ~any(strcmp(loss, {'vi', 'binder'}))
    error('gibbs_partition: opts.loss must be vi or binder');
  end
end
if isfield(opts, 'starts')
  starts = opts.starts;
  if ~isnumeric(starts) || ~isscalar(starts) || ~isreal(starts) || ~(starts >= 0) ...
     || starts ~= fix(starts) || isinf(starts)
    error('gibbs_partition: opts.starts must be a whole number of at least 0');
  end
  starts = double(starts);
end
if isfield(opts, 'seed')
  seed = opts.seed;
  if ~isnumeric(seed) || ~isscalar(seed) || ~isreal(seed) || ~(seed >= 1) ...
     || ~(seed <= 2^31 - 2) || seed ~= fix(seed)
    error('gibbs_partition: opts.seed must be a whole number from 1 to 2^31 - 2');
  end
  seed = double(seed);
end

function R = canonical(r)
% Every column's labels renumbered 1, 2, ... in the order of first value.
[D, S] = size(r);
R = zeros(D, S);
for s = 1:S
  [u, i, j] = unique(r(:, s), 'first');
  [ignore, o] = sort(i);
  rank = zeros(numel(u), 1);
  rank(o) = 1:numel(u);
  R(:, s) = rank(j(:));
end

function [p, x] = stream_perm(D, x)
% A random order of 1..D from the minimal standard generator.
u = zeros(D, 1);
for k = 1:D
  x = mod(16807 * x, 2147483647);
  u(k) = x;
end
[ignore, p] = sort(u);
p = p(:).';

function f = nlog2n(n)
f = zeros(size(n));
f(n > 0) = n(n > 0) .* log2(n(n > 0));

function d = distances(c, R, loss)
% The loss of c against every column of R, 1 x S.
[D, S] = size(R);
K = max(c);
L = max(R(:));
keys = repmat(c(:), 1, S) + K * (R - 1) + K * L * repmat(0:S - 1, D, 1);
N = reshape(accumarray(keys(:), 1, [K * L * S, 1]), K * L, S);
n = accumarray(c(:), 1, [K, 1]);
m = reshape(sum(reshape(N, K, L * S), 1), L, S);
if strcmp(loss, 'vi')
  d = (sum(nlog2n(n)) + sum(nlog2n(m), 1) - 2 * sum(nlog2n(N), 1)) / D;
else
  d = sum(n .* (n - 1)) / 2 + sum(m .* (m - 1), 1) / 2 - sum(N .* (N - 1), 1);
end

function E = expected(c, loss, P, R)
if ~isempty(R)
  E = mean(distances(c, R, loss));
  return
end
same = repmat(c(:), 1, numel(c)) == repmat(c(:).', numel(c), 1);
D = numel(c);
W = 1 - 2 * P;
E = (sum(P(:)) - D) / 2 + (sum(W(same)) + D) / 2;

function c = sequential(order, loss, P, R, D)
% Values placed one at a time, each where the expected loss of the values
% placed so far is least.
c = zeros(D, 1);
st = state(c, loss, P, R);
for i = order
  [k, st] = best_group(i, c, st, loss, P);
  c(i) = k;
  st = add(st, i, k, loss);
end

function [c, E] = sweeten(c, loss, P, R, order)
% Single moves, sweep after sweep, while one lowers the expected loss.
st = state(c, loss, P, R);
moved = true;
while moved
  moved = false;
  for i = order
    k0 = c(i);
    st = remove(st, i, k0, loss);
    c(i) = 0;
    [k, st, delta] = best_group(i, c, st, loss, P);
    stay = delta(k0);
    if st.n(k0) == 0
      stay = 0;                            % alone in its group: as good as a new one
    end
    if delta(k) >= stay - 1e-12
      k = k0;
    else
      moved = true;
    end
    c(i) = k;
    st = add(st, i, k, loss);
  end
end
c = canonical(c);
E = expected(c, loss, P, R);

function st = state(c, loss, P, R)
D = numel(c);
st.K = max([c; 0]);
cap = max(8, 2 * st.K);
st.n = zeros(cap, 1);
if st.K > 0
  st.n(1:st.K) = accumarray(c(c > 0), 1, [st.K, 1]);
end
if strcmp(loss, 'vi')
  [D, S] = size(R);
  L = max(R(:));
  st.S = S;
  st.cols = R + L * repmat(0:S - 1, D, 1);   % each value's column of the table, per sweep
  st.N = zeros(cap, L * S);
  for i = find(c(:) > 0).'
    st.N(c(i), st.cols(i, :)) = st.N(c(i), st.cols(i, :)) + 1;
  end
  st.g = nlog2n(1:D + 1) - nlog2n(0:D);      % g(n + 1): n log n from n to n + 1
end

function st = add(st, i, k, loss)
if k > size(st.n, 1)
  st.n(2 * k) = 0;
  if strcmp(loss, 'vi')
    st.N(2 * k, 1) = 0;
  end
end
st.K = max(st.K, k);
st.n(k) = st.n(k) + 1;
if strcmp(loss, 'vi')
  st.N(k, st.cols(i, :)) = st.N(k, st.cols(i, :)) + 1;
end

function st = remove(st, i, k, loss)
st.n(k) = st.n(k) - 1;
if strcmp(loss, 'vi')
  st.N(k, st.cols(i, :)) = st.N(k, st.cols(i, :)) - 1;
end

function [k, st, delta] = best_group(i, c, st, loss, P)
% The change of the expected loss (up to a factor and a constant that do
% not depend on the group) of putting value i, placed nowhere, into each
% group 1..K and into a new one, K + 1; k the least, the lowest of equals.
K = st.K;
if strcmp(loss, 'vi')
  G = st.g(st.N(1:K, st.cols(i, :)) + 1);
  delta = [reshape(st.g(st.n(1:K) + 1), 1, K) - 2 * reshape(sum(reshape(G, K, st.S), 2), 1, K) / st.S, 0];
else
  w = 1 - 2 * P(:, i);
  in = c > 0;
  delta = [reshape(accumarray(c(in), w(in), [K, 1]), 1, K), 0];
end
% Empty groups are left as they are: a new group is the one to go to.
delta([reshape(st.n(1:K), 1, K) == 0, false]) = Inf;
[ignore, k] = min(delta);

function b = ball(c, R, loss)
d = distances(c, R, loss);
S = numel(d);
sd = sort(d);
b.radius = sd(ceil(0.95 * S - 1e-9));
in = find(d <= b.radius);
groups = max(R(:, in), [], 1);
b.horizontal = farthest(in, d);
top = in(groups == min(groups));
b.upper = farthest(top, d);
low = in(groups == max(groups));
b.lower = farthest(low, d);
b.upper_groups = min(groups);
b.lower_groups = max(groups);
b.horizontal = R(:, b.horizontal);
b.upper = R(:, b.upper);
b.lower = R(:, b.lower);

function s = farthest(set, d)
[ignore, k] = max(d(set));
s = set(k);

%!function [best, E] = exhaustive (r, loss)
%!  ## every partition of 1..D, as restricted growth strings, and the least
%!  ## mean loss against the columns of r, written from the definitions
%!  D = rows (r);
%!  a = ones (D, 1);
%!  best = [];
%!  E = Inf;
%!  P = gibbs_similarity (r);
%!  while true
%!    if (strcmp (loss, "vi"))
%!      e = mean (pair_loss (a, r, loss));
%!    else
%!      A = bsxfun (@eq, a, a');
%!      e = sum (abs (A(:) - P(:))) / 2;
%!    endif
%!    if (e < E - 1e-12)
%!      E = e;
%!      best = a;
%!    endif
%!    ## the next restricted growth string
%!    k = D;
%!    while (k > 1 && a(k) > max (a(1:k-1)))
%!      k--;
%!    endwhile
%!    if (k == 1)
%!      break;
%!    endif
%!    a(k)++;
%!    a(k+1:end) = 1;
%!  endwhile
%!endfunction

%!function d = pair_loss (c, e, loss)
%!  ## the loss of c against each column of e: VI in bits as the entropies
%!  ## less twice the mutual information; Binder as pairs counted one by one
%!  [D, S] = size (e);
%!  d = zeros (1, S);
%!  for s = 1:S
%!    if (strcmp (loss, "vi"))
%!      J = accumarray ([c(:) e(:, s)], 1) / D;
%!      px = sum (J, 2);
%!      py = sum (J, 1);
%!      nz = J > 0;
%!      PXY = px * py;
%!      I = sum (J(nz) .* log2 (J(nz) ./ PXY(nz)));
%!      d(s) = -sum (px(px > 0) .* log2 (px(px > 0))) - sum (py(py > 0) .* log2 (py(py > 0))) - 2 * I;
%!    else
%!      for i = 1:D
%!        for j = i+1:D
%!          d(s) += (c(i) == c(j)) != (e(i, s) == e(j, s));
%!        endfor
%!      endfor
%!    endif
%!  endfor
%!endfunction

%!function r = noisy_draws (D, S, seed)
%!  ## draws around two or three groups, each value leaving its group at times
%!  rand ("state", seed);
%!  truth = 1 + mod ((1:D)', 3) .* (rand (D, 1) < 0.8);
%!  r = repmat (truth, 1, S);
%!  flip = rand (D, S) < 0.3;
%!  r(flip) = ceil (4 * rand (nnz (flip), 1));
%!endfunction

%!test
%! ## one case by hand: sweeps c, c, e of c = (1 1 2), e = (1 2 2);
%! ## VI(c, e) = (2 log2 2 + 2 log2 2) / 3 = 4/3 bits, Binder(c, e) = 2 pairs
%! r = [1 1 1; 1 1 2; 2 2 2];
%! [c, info] = gibbs_partition (r);
%! assert (c, [1; 1; 2]);
%! assert (info.expected_loss, 4 / 9, 1e-15);
%! assert (info.groups, 2);
%! assert (info.ball.radius, 4 / 3, 1e-15);
%! assert (info.ball.horizontal, [1; 2; 2]);
%! [c, info] = gibbs_partition (r, struct ("loss", "binder"));
%! assert (c, [1; 1; 2]);
%! assert (info.expected_loss, 2 / 3, 1e-15);
%! assert (info.ball.radius, 2);
%! assert ([pair_loss([1 1 2], [1; 2; 2], "vi") pair_loss([1 1 2], [1; 2; 2], "binder")], [4/3 2], 1e-15);

%!test
%! ## the search finds the best of every partition, under both losses
%! for t = 1:3
%!   D = 6 + t;
%!   r = noisy_draws (D, 12, t);
%!   for loss = {"vi", "binder"}
%!     [c, info] = gibbs_partition (r, struct ("loss", loss{1}));
%!     [b, E] = exhaustive (r, loss{1});
%!     assert (info.expected_loss, E, 1e-9 * E);
%!     assert (info.expected_loss <= info.sampled_loss + 1e-12);
%!     assert (info.groups, max (c));
%!   endfor
%! endfor

%!test
%! ## from the best sampled partition alone (no random starts), a partition
%! ## no move of one value to another group, or to a new one, improves
%! r = noisy_draws (14, 40, 19);      # its best sampled partition improvable under both
%! for loss = {"vi", "binder"}
%!   [c, info] = gibbs_partition (r, struct ("loss", loss{1}, "starts", 0));
%!   assert (mean (pair_loss (c, r, loss{1})), info.expected_loss, 1e-12 * info.expected_loss);
%!   for i = 1:14
%!     for k = 1:max (c) + 1
%!       e = c;
%!       e(i) = k;
%!       assert (mean (pair_loss (e, r, loss{1})) >= info.expected_loss - 1e-12);
%!     endfor
%!   endfor
%!   assert (info.expected_loss < info.sampled_loss);
%! endfor

%!test
%! ## never worse than gibbs_similarity's point partition; from P the same
%! ## Binder partition as from r; the ball holds 95% of the sampled ones
%! r = noisy_draws (40, 200, 7);
%! [P, cs] = gibbs_similarity (r);
%! [c, info] = gibbs_partition (r, struct ("loss", "binder"));
%! W = 1 - 2 * P;
%! binder = @(c) sum (W(bsxfun (@eq, c, c')));
%! assert (binder (c) <= binder (cs) + 1e-9);
%! assert (info.sampled_loss >= info.expected_loss);
%! [d, dinfo] = gibbs_partition (P, struct ("loss", "binder"));
%! assert (d, c);
%! assert (dinfo.expected_loss, info.expected_loss, 1e-9 * info.expected_loss);
%! assert (isempty (dinfo.ball));
%! [c, info] = gibbs_partition (r);
%! in = 0;
%! for s = 1:200
%!   in += pair_loss (c, r(:, s), "vi") <= info.ball.radius + 1e-12;
%! endfor
%! assert (in >= 190 && in < 200);
%! assert (pair_loss (c, info.ball.horizontal, "vi"), info.ball.radius, 1e-12);
%! assert (max (info.ball.upper), info.ball.upper_groups);
%! assert (info.ball.upper_groups <= info.ball.lower_groups);

%!test
%! ## labels do not matter; the search's stream moves neither rand nor randn
%! r = noisy_draws (30, 50, 8);
%! rand ("state", 5); randn ("state", 6); x = rand (); y = randn ();
%! rand ("state", 5); randn ("state", 6);
%! [c, info] = gibbs_partition (r, struct ("starts", 4, "seed", 99));
%! assert ([rand() randn()], [x y]);
%! ## nor the C library's rand(), which gibbs_chain draws from
%! m = {[0; 1; 5], repmat([0 1 5 6], 3, 1), ones(3, 4), ones(2, 3) / 2, ones(2, 2) / 2};
%! gibbs_seed (7);
%! [r1, s1] = gibbs_chain (m{:}, 30);
%! gibbs_seed (7);
%! gibbs_partition (r, struct ("loss", "binder", "starts", 2));
%! [r2, s2] = gibbs_chain (m{:}, 30);
%! assert (isequaln (r1, r2) && isequaln (s1, s2));
%! perm = [3 1 4 2];
%! [d, dinfo] = gibbs_partition (perm(r), struct ("starts", 4, "seed", 99));
%! assert (d, c);
%! assert (dinfo.expected_loss, info.expected_loss, 1e-12);

%!error <needs the input r> gibbs_partition ()
%!error <r must be a real full numeric matrix> gibbs_partition ([1 0.5; 2 1])
%!error <r must be a real full numeric matrix> gibbs_partition ({1})
%!error <opts must be a struct of any of the fields> gibbs_partition ([1 2], struct ("los", "vi"))
%!error <opts.loss must be vi or binder> gibbs_partition ([1 2], struct ("loss", "ls"))
%!error <opts.starts must be a whole number> gibbs_partition ([1 2], struct ("starts", -1))
%!error <opts.seed must be a whole number from 1> gibbs_partition ([1 2], struct ("seed", 0))
%!error <the VI loss needs the draws r, not P> gibbs_partition ([1 0.5; 0.5 1])
