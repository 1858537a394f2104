function q = quantile7(v, prob)
%QUANTILE7  The type 7 sample quantile, as R's quantile gives it.
%
%   The sample quantile that interpolates between order statistics
%   (Hyndman and Fan's type 7).

% This file belongs to mex-functions: make_mex may write over it.

v = sort(v);
h = 1 + (numel(v) - 1) * prob;
lo = floor(h);
q = v(lo);
if h > lo && v(lo + 1) ~= q
  q = (1 - (h - lo)) * q + (h - lo) * v(lo + 1);
end
