function [P, c] = gibbs_similarity(r)
%GIBBS_SIMILARITY  Label-free summary of sampled assignments: similarity matrix and point partition.
%
%   [P, c] = gibbs_similarity(r)
%
%   r holds the kept sweeps of one chain, or of several chains side by
%   side: r(d, i) is the component of value d after sweep i, as gibbs_chain
%   returns it.  Components may swap labels between chains and within a
%   chain (label switching), so averaging r, or counting how often value d
%   is in component k, means nothing; which values share a component does.
%
%   P is the D x D posterior similarity matrix: P(d, e) is the fraction of
%   the S sweeps in which values d and e are in one component (P(d, d) is
%   1).  c is the D x 1 point partition: the sampled partition (a column
%   of r) whose co-membership matrix (1 where two values share a
%   component, else 0) is closest to P in squared distance summed over all
%   D^2 elements (least-squares clustering); where several sweeps are
%   equally close, the earliest.  Its components are relabelled 1, 2, ...
%   in the order of their first value, so c does not depend on the labels
%   the chain happened to use.
%
%   Inputs
%     r   D x S, a real full numeric matrix (double, single or an integer
%         class) of whole numbers 1 or more; D >= 1 values, S >= 1 sweeps.
%         Only which values share a label in each sweep matters: the
%         labels themselves may be any such numbers, and differ from sweep
%         to sweep.
%
%   Limits
%     P alone takes 8*D^2 bytes: 32 MB for D = 2000, 3.2 GB for D = 20000,
%     so with M bytes of memory D cannot pass sqrt(M/8) (about 46000 for
%     16 GB).  The call holds at most about three D x D matrices at once
%     (P, a block's product and their sum), besides working blocks of at
%     most max(8*D^2, 8 MB) bytes each and copies of r, so it needs D below
%     about sqrt(M/24) (about 27000 for 16 GB); it never holds one matrix
%     per sweep.  Sweeps are compared in whole numbers, exactly, while
%     D^2 * S is below 2^53 (about 9e15).  Its time grows as D^2 * S:
%     D = 2000 and S = 1000 take a few seconds.
%
%   Errors
%     gibbs_similarity: needs the one input r
%     gibbs_similarity: r must be a real full numeric matrix
%     gibbs_similarity: r must have at least one value and one sweep
%     gibbs_similarity: r must hold whole numbers 1 or more
%
%   Example: three values, three sweeps; sweep 2 is sweep 1 with the two
%   labels swapped (the % lines under a statement show what it displays)
%     r = [1 2 1; 1 2 2; 2 1 1];
%     [P, c] = gibbs_similarity(r)
%     % P =
%     %   1.0000   0.6667   0.3333
%     %   0.6667   1.0000        0
%     %   0.3333        0   1.0000
%     % c =
%     %   1
%     %   1
%     %   2
%
%   See also gibbs_chain, gibbs_seed, gibbs_loglik.

% This file belongs to mex-functions: make_mex may write over it.

if nargin ~= 1
  error('gibbs_similarity: needs the one input r');
end
if ~isnumeric(r) || ~isreal(r) || issparse(r) || ndims(r) > 2
  error('gibbs_similarity: r must be a real full numeric matrix');
end
D = size(r, 1);
S = size(r, 2);
if D < 1 || S < 1
  error('gibbs_similarity: r must have at least one value and one sweep');
end
r = double(r);
if any(~(r(:) >= 1) | r(:) ~= fix(r(:)) | isinf(r(:)))
  error('gibbs_similarity: r must hold whole numbers 1 or more');
end

% Elements of a working block: the size of P, or 8 MB where P is smaller.
budget = max(D * D, 2^20);
% Sweeps taken at once: their labels, relabelled, fill one block.
chunk = max(1, floor(budget / D));
% Indicator columns of one product: about 8 MB of them, which the
% product reads many times over, is faster than more (and needs fewer
% additions of D x D matrices than fewer).
zcols = max(64, floor(2^20 / D));

% N(d, e) counts the sweeps in which d and e share a component: the sum,
% over sweeps and components, of z * z' for the indicator z of each
% component.  Indicators of many sweeps side by side make one product,
% which BLAS computes as a symmetric rank update (skipping the zeros).
% Every count is a whole number, so the order of the sums does not matter.
N = [];
for s0 = 1:chunk:S
  js = s0:min(S, s0 + chunk - 1);
  [lab, K] = relabel(r(:, js));
  first = 1;
  while first <= numel(js)
    % As many sweeps as fill at most zcols indicator columns (or one).
    last = first - 1 + max(1, sum(cumsum(K(first:end)) <= zcols));
    b = first:last;
    off = cumsum([0 K(b(1:end-1))]);
    Z = zeros(D, sum(K(b)));
    Z(repmat((1:D)', 1, numel(b)) + D * (lab(:, b) + repmat(off, D, 1) - 1)) = 1;
    if isempty(N)
      N = Z * Z';
    else
      N = N + Z * Z';
    end
    clear Z;
    first = last + 1;
  end
end

if nargout > 1
  score = zeros(1, S);
  for s0 = 1:chunk:S
    js = s0:min(S, s0 + chunk - 1);
    if S > chunk
      % One chunk's labels are still at hand; others are made again.
      [lab, K] = relabel(r(:, js));
    end
    score(js) = chunk_scores(N, lab, K, S, budget);
  end
  % The first of the smallest: the earliest of equally close sweeps.
  [best, s] = min(score);
  c = first_appearance(r(:, s));
end
P = N / S;


% Labels of every column replaced by 1..K(j), K(j) being the number of
% distinct labels of column j (in the order of the labels' values).
function [lab, K] = relabel(x)
[D, n] = size(x);
top = max(x(:));
if top <= D
  % Small labels: a table of the labels present in each column.
  at = x + top * repmat(0:n-1, D, 1);
  seen = zeros(top, n);
  seen(at) = 1;
  g = cumsum(seen, 1);
  lab = g(at);
  K = g(top, :);
else
  [v, i] = sort(x, 1);
  g = cumsum([ones(1, n); double(diff(v, 1, 1) ~= 0)], 1);
  lab = zeros(D, n);
  lab(i + D * repmat(0:n-1, D, 1)) = g;
  K = g(D, :);
end


% For each sweep j of a chunk (labels 1..K(j) in lab(:, j)), the figure it
% is ranked by: S times its squared distance to P, less the same constant
% for every sweep (S * ||P||^2), so
%   S * sum_k n_k^2 - 2 * sum_k z_k' * N * z_k,
% n_k the size of its component k and z_k its indicator.  A whole number.
%
% z_k' * N * z_k sums N over the pairs of values within one component:
% sum_k n_k^2 elements of N, gathered one component at a time, which costs
% about four times a plain pass over them.  Where the components are few
% and large, runs of sweeps do better: over a run the values fall into U
% patterns (values alike in every sweep of the run), and every component
% of those sweeps is a union of patterns, so N summed over pairs of
% patterns (NU, U x U) serves every sweep of the run at U^2 each, for one
% pass over N per run.  A run grows while U stays within D / 4 and its
% work within the budget; each run takes the cheaper way, by the counts
% of elements each touches.
function score = chunk_scores(N, lab, K, S, budget)
[D, n] = size(lab);
% sum_k n_k^2 of every sweep.
counts = full(sparse(lab, repmat(1:n, D, 1), 1, max(K), n));
sq = sum(counts .^ 2, 1);
score = S * sq;
umax = max(16, floor(D / 4));
first = 1;
while first <= n
  pat = lab(:, first);
  U = K(first);
  last = first;
  while last < n
    [p, u] = relabel((pat - 1) * K(last + 1) + lab(:, last + 1));
    if u > umax || u * sum(K(first:last + 1)) > budget
      break;
    end
    pat = p;
    U = u;
    last = last + 1;
  end
  b = first:last;
  if 4 * sum(sq(b)) + 1000 * sum(K(b)) < D * D + 2 * D * U + numel(b) * U * U
    for j = b
      [v, i] = sort(lab(:, j));
      ends = [find(diff(v)); D];
      from = 1;
      within = 0;
      for k = 1:numel(ends)
        q = i(from:ends(k));
        within = within + sum(sum(N(q, q)));
        from = ends(k) + 1;
      end
      score(j) = score(j) - 2 * within;
    end
  else
    H = sparse(1:D, pat, 1, D, U);
    NU = H' * (N * H);
    % One value of each pattern stands for it: all its values share its
    % labels in every sweep of the run.
    [sorted, at] = sort(pat);
    rep = at([1; find(diff(sorted)) + 1]);
    L = lab(rep, b);
    off = cumsum([0 K(b(1:end-1))]);
    cols = L + repmat(off, U, 1);
    rows = repmat((1:U)', 1, numel(b));
    E = sparse(rows, cols, 1, U, sum(K(b)));
    Y = NU * E;
    score(b) = score(b) - 2 * sum(Y(rows + U * (cols - 1)), 1);
  end
  first = last + 1;
end


% The components of x relabelled 1, 2, ... in the order of their first value.
function c = first_appearance(x)
D = numel(x);
[v, i] = sort(x);
new = [true; diff(v) ~= 0];
g = cumsum(new);
firsts = i(new);
[ordered, order] = sort(firsts);
rank = zeros(numel(firsts), 1);
rank(order) = (1:numel(firsts))';
c = zeros(D, 1);
c(i) = rank(g);

%!function [P, c, s] = by_loops (r)
%!  ## the definitions, one pair of values and one sweep at a time; the
%!  ## distances in whole numbers (S^2 times the squared distance), so that
%!  ## equally close sweeps tie exactly
%!  [D, S] = size (r);
%!  N = zeros (D);
%!  for i = 1:S
%!    for d = 1:D
%!      for e = 1:D
%!        N(d, e) += r(d, i) == r(e, i);
%!      endfor
%!    endfor
%!  endfor
%!  P = N / S;
%!  best = Inf;
%!  for i = 1:S
%!    dist = 0;
%!    for d = 1:D
%!      for e = 1:D
%!        dist += (S * (r(d, i) == r(e, i)) - N(d, e))^2;
%!      endfor
%!    endfor
%!    if (dist < best)
%!      best = dist;
%!      s = i;
%!    endif
%!  endfor
%!  c = by_first_value (r(:, s));
%!endfunction

%!function c = by_first_value (x)
%!  ## each label replaced by the number of labels seen up to its first value
%!  c = zeros (numel (x), 1);
%!  seen = [];
%!  for d = 1:numel (x)
%!    k = find (seen == x(d));
%!    if (isempty (k))
%!      seen(end+1) = x(d);
%!      k = numel (seen);
%!    endif
%!    c(d) = k;
%!  endfor
%!endfunction

%!test
%! ## small cases against the definitions: D, S, labels drawn from 1..K,
%! ## and an offset added to every label (beyond D the labels take
%! ## another path to be counted)
%! cases = [1  1  1  0;   1  5  3  0;   5  1  4  0;   6  8  2  0;  9 12  3  0;
%!          12 30  5  0;  20  7 20  0;  15 25  4 100;  8 40  8  1e9; 30 10  2  0];
%! rand ("seed", 3);
%! for t = 1:rows (cases)
%!   [D, S, K, shift] = deal (cases(t, 1), cases(t, 2), cases(t, 3), cases(t, 4));
%!   r = ceil (K * rand (D, S)) + shift;
%!   [P, c] = gibbs_similarity (r);
%!   [P0, c0] = by_loops (r);
%!   assert (P, P0, 0);
%!   assert (c, c0);
%! endfor

%!test
%! ## a chain of gibbs_chain itself, and its labels in other classes
%! x = [-10.2; -9.8; 0.1; -0.1; 13; 12.9; 0.5; -9.5];
%! mu = repmat ([-10 -13 0 3 10 13], 8, 1);
%! gibbs_seed (5);
%! [r, s] = gibbs_chain (x, mu, 4 * ones (8, 6), ones (3, 8) / 3, ones (2, 3) / 2, 40);
%! [P, c] = gibbs_similarity (r);
%! [P0, c0] = by_loops (r);
%! assert (P, P0, 0);
%! assert (c, c0);
%! for cls = {"single", "uint8", "int32"}
%!   [Pc, cc] = gibbs_similarity (cast (r, cls{1}));
%!   assert (Pc, P, 0);
%!   assert (cc, c);
%! endfor

%!test
%! ## known by construction: 20 copies of one partition of 12 values into
%! ## groups of 5, 4 and 3, each under labels permuted its own way, and 5
%! ## sweeps of labels at random between them
%! truth = [3 3 1 3 2 1 3 2 1 3 2 2]';
%! rand ("seed", 11);
%! r = zeros (12, 25);
%! for i = 1:20
%!   perm = randperm (3) + 4 * (i > 10);   # other labels again in the second half
%!   r(:, i) = perm(truth)';
%! endfor
%! r(:, 21:25) = ceil (3 * rand (12, 5));
%! r = r(:, [21 1:10 22 23 11:20 24 25]);
%! [P, c] = gibbs_similarity (r);
%! assert (c, [1 1 2 1 3 2 1 3 2 1 3 3]');
%! same = truth == truth';
%! assert (all (P(same) >= 20 / 25) && all (P(! same) <= 5 / 25));
%! assert (diag (P), ones (12, 1));
%! assert (P, P');

%!test
%! ## equally close sweeps: the earliest; components numbered by their first value
%! assert (nthargout (2, @gibbs_similarity, [1 1; 1 2]), [1; 1]);
%! assert (nthargout (2, @gibbs_similarity, [1 1; 2 1]), [1; 2]);
%! assert (nthargout (2, @gibbs_similarity, [7; 3; 7; 5]), [1; 2; 1; 3]);
%! ## one value, one sweep; every value alone
%! [P, c] = gibbs_similarity (4);
%! assert ([P, c], [1, 1]);
%! [P, c] = gibbs_similarity ((1:100)');
%! assert (P, eye (100));
%! assert (c, (1:100)');

%!test
%! ## what labels and the order of sweeps cannot change: P exactly; and
%! ## chains side by side give the mean of their matrices by sweeps
%! rand ("seed", 7);
%! r = ceil (4 * rand (40, 60));
%! [P, c] = gibbs_similarity (r);
%! relabelled = r;
%! for i = 1:60
%!   perm = randperm (4) * 10;
%!   relabelled(:, i) = perm(r(:, i))';
%! endfor
%! [Q, d] = gibbs_similarity (relabelled);
%! assert (Q, P, 0);
%! assert (d, c);
%! assert (gibbs_similarity (r(:, randperm (60))), P, 0);
%! P1 = gibbs_similarity (r(:, 1:25));
%! P2 = gibbs_similarity (r(:, 26:60));
%! assert (P, (25 * P1 + 35 * P2) / 60, 4 * eps);

%!function [P, c] = by_sweeps (r)
%!  ## the plain loop over the sweeps, and every sweep's distance to P in
%!  ## whole numbers
%!  [D, S] = size (r);
%!  N = zeros (D);
%!  for i = 1:S
%!    N += r(:, i) == r(:, i)';
%!  endfor
%!  P = N / S;
%!  dist = zeros (1, S);
%!  for i = 1:S
%!    dist(i) = sumsq ((S * (r(:, i) == r(:, i)') - N)(:));
%!  endfor
%!  [~, s] = min (dist);
%!  c = by_first_value (r(:, s));
%!endfunction

%!test
%! ## larger cases against the plain loop, each taking its own ways through
%! ## the work: more sweeps than one block of labels holds, in runs of
%! ## several sweeps, with a group of values that mostly holds together;
%! ## many small components, summed one at a time; more labels in a sweep
%! ## than a run may hold; sweeps of 2 and of 60 labels interleaved
%! rand ("seed", 2);
%! r = ceil (3 * rand (300, 3600));
%! r(1:100, 1:2:end) = 1;
%! mixed = [ceil(2 * rand(200, 20)), ceil(60 * rand(200, 20))];
%! cases = {r, ceil(40 * rand (200, 40)), ceil(150 * rand (150, 30)), ...
%!          mixed(:, [1:10 21:30 11:20 31:40])};
%! for t = 1:numel (cases)
%!   [P, c] = gibbs_similarity (cases{t});
%!   [P0, c0] = by_sweeps (cases{t});
%!   assert (P, P0, 0);
%!   assert (c, c0);
%! endfor

%!error <needs the one input r> gibbs_similarity ()
%!error <r must be a real full numeric matrix> gibbs_similarity ({1})
%!error <r must be a real full numeric matrix> gibbs_similarity ("ab")
%!error <r must be a real full numeric matrix> gibbs_similarity (true (2))
%!error <r must be a real full numeric matrix> gibbs_similarity ([1 2] + 1i)
%!error <r must be a real full numeric matrix> gibbs_similarity (sparse ([1 2]))
%!error <r must be a real full numeric matrix> gibbs_similarity (ones (2, 2, 2))
%!error <r must have at least one value and one sweep> gibbs_similarity (zeros (0, 3))
%!error <r must have at least one value and one sweep> gibbs_similarity (zeros (3, 0))
%!error <r must hold whole numbers 1 or more> gibbs_similarity ([1 0])
%!error <r must hold whole numbers 1 or more> gibbs_similarity ([1 1.5])
%!error <r must hold whole numbers 1 or more> gibbs_similarity ([1 NaN])
%!error <r must hold whole numbers 1 or more> gibbs_similarity ([1 Inf])
%!error <r must hold whole numbers 1 or more> gibbs_similarity (int8 ([1 -1]))
