function H = split_chains(X)
%SPLIT_CHAINS  Each chain's two halves as chains of their own.
%
%   Each chain's first and last halves as chains of their own; the middle
%   draw of an odd N belongs to neither.

% This file belongs to mex-functions: make_mex may write over it.

N = size(X, 1);
n = floor(N / 2);
H = [X(1:n, :), X(N-n+1:N, :)];
