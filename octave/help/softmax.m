% softmax  Normalise every column of a double array with the softmax function.
%
%   Y = softmax (X)
%
%   Exponentiates every element of X after a shift common to its column and
%   divides it by the sum of its column's exponentials, so that every column
%   of Y is non-negative and sums to 1.  Columns always run along the first
%   dimension: for an array of more than two dimensions, every run of
%   size (X, 1) elements along dimension 1 is one column.
%
%   Input
%     X   full double array of any size M x N x ..., real or complex (only
%         the real parts of a complex X are read).
%   Output
%     Y   real double array of exactly the size of X.  Y(:, k) is
%         exp (X(:, k) - max (X(:, k))) / sum (exp (X(:, k) - max (X(:, k))))
%         (and likewise for every column of an N-d X), to the accuracy
%         below.
%
%   Accuracy.  The shift is the column's maximum less 354.89, so every
%   shifted element lies near 355, where doubles are 2^-44 = 5.7e-14 apart:
%   each element of Y carries a relative error of up to about
%   2^-44 + (n+2)*2^-53 for a column of n elements, some 256 times the
%   rounding of a single operation, not the last bit.  Measured on
%   2026-12-24 (x86_64 and i386 builds alike, AMD EPYC, Debian 12, GCC
%   12.2) against the same softmax in long double over 20,000 random
%   columns of 1 to 64 normal values of spreads 1 to 100: largest 5.73e-14
%   (258 units of 2^-52), in a column of 49; the C++ test
%   SoftmaxValues.RelativeErrorWithinTheHelpsBound checks the bound on
%   every build.  Elements below about 1e-290 lose more as they near
%   underflow.
%
%   Only differences within a column matter, and large values do not
%   overflow: softmax ([1e308; 1e308]) is [0.5; 0.5].  An element more than
%   about 745 below its column's maximum gives exactly 0.  A column holding
%   a NaN or +Inf becomes all NaN; -Inf elements give 0 when their column
%   also holds a finite value.  A row vector gives all ones (each of its
%   columns has one element), and an empty X gives an empty Y of its size.
%
%   Errors (Octave puts "softmax: " in front of each message)
%     wrong number of input arguments    not exactly one input
%     wrong number of output arguments   not exactly one output: a call
%                                        that assigns no result is refused
%     X must be a full double array      X is single, an integer type,
%                                        logical, char, cell, struct or
%                                        sparse
%
%   Example (the % lines under a statement show what it displays)
%     Y = softmax ([1 2; 3 4])
%     % Y =
%     %    0.1192   0.1192
%     %    0.8808   0.8808
%     Z = softmax ([1000 -Inf; 1001 0])   % no overflow; -Inf gives 0
%     % Z =
%     %    0.2689        0
%     %    0.7311   1.0000
%     P = softmax (randn (3, 4, 2));
%     size (P)                           % the size of the input
%     % ans =
%     %    3   4   2
%
%   softmax is a compiled MEX-function; this file holds only its help text
%   and must sit in the same folder as the MEX-file.
%
%   See also gibbs_chain, cdf_remap, exp.

% This file belongs to mex-functions: make_mex may write over it.

%!test
%! Y = softmax ([1 2; 3 4]);
%! assert (Y, [1 1; 1 1] ./ (1 + exp ([2 2; -2 -2])), 1e-15);
%! assert (softmax ([1; 2; 3]), [0.090030573170380; 0.244728471054798; 0.665240955774822], 1e-14);

%!test
%! X = reshape (0:23, 2, 3, 4);
%! Y = softmax (X);
%! assert (size (Y), [2 3 4]);
%! assert (sum (Y, 1), ones (1, 3, 4), 1e-15);
%! assert (softmax ([1 2 3]), [1 1 1]);
%! assert (size (softmax (zeros (3, 0, 2))), [3 0 2]);

%!test
%! assert (softmax ([1e308; 1e308]), [0.5; 0.5]);
%! assert (softmax ([0; 1000]), [0; 1]);
%! assert (all (isnan (softmax ([1 0; NaN 0]))(:, 1)));
%! assert (softmax ([1 0; NaN 0])(:, 2), [0.5; 0.5]);

%!error <wrong number of input arguments> y = softmax ()
%!error <wrong number of input arguments> y = softmax (1, 2)
%!error <wrong number of output arguments> softmax (1)
%!error <wrong number of output arguments> [a, b] = softmax (1)
%!error <X must be a full double array> y = softmax (single ([1 2]))
%!error <X must be a full double array> y = softmax (int8 ([1 2]))
%!error <X must be a full double array> y = softmax (sparse ([1 2]))
