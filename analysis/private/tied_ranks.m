function r = tied_ranks(v)
%TIED_RANKS  Ranks of v, equal values given their average rank.

% This file belongs to mex-functions: make_mex may write over it.

S = numel(v);
[s, order] = sort(v);
starts = [true; diff(s) ~= 0];
first = find(starts);
last = [first(2:end) - 1; S];
r = zeros(S, 1);
group = cumsum(double(starts));   % the run of equal values each sorted draw is in
r(order) = (first(group) + last(group)) / 2;
