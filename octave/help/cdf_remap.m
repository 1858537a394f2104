% cdf_remap  Histogram equalization of an array of intensity levels 0..255.
%
%   Y = cdf_remap (X)
%
%   Replaces every element of X by the fraction of all elements of X whose
%   level is at or below its own, that is by the empirical cumulative
%   distribution of the levels at its level.  The level of an element is
%   its integer part, truncated toward zero: 12.9 has level 12, and 0.4 and
%   -0.7 both have level 0.  One histogram covers the whole array, not each
%   column.
%
%   Input
%     X   non-empty full double array of any size M x N x ..., real or
%         complex (only the real parts are read), whose elements lie above
%         -1 and below 256.  Convert an image of class uint8 with double ()
%         first.
%   Output
%     Y   real double array of size M x numel (X) / M: always two-
%         dimensional, so a 2 x 2 x 3 X gives a 2 x 6 Y (reshape (Y, size (X))
%         restores the shape).  Every element lies in 1/numel (X) .. 1, the
%         elements of the highest level present give exactly 1, and elements
%         of equal level give equal values.
%
%   Errors (Octave puts "cdf_remap: " in front of each message)
%     wrong number of input arguments    not exactly one input
%     wrong number of output arguments   not exactly one output: a call
%                                        that assigns no result is refused
%     x and/or y are invalid             X is not double (uint8, logical,
%                                        ...), is sparse, or is empty
%     x must hold levels 0 to 255 (every value above -1 and below 256)
%                                        an element is -1 or below, 256 or
%                                        above, NaN or infinite
%
%   Example (the % lines under a statement show what it displays)
%     Y = cdf_remap ([0 0 255 255])
%     % Y =
%     %    0.5000   0.5000   1.0000   1.0000
%     img = [100 100 101 103; 100 102 102 103; 101 101 103 103];
%     eq = reshape (cdf_remap (img), size (img))   % in the shape of img
%     % eq =
%     %    0.2500   0.2500   0.5000   1.0000
%     %    0.2500   0.6667   0.6667   1.0000
%     %    0.5000   0.5000   1.0000   1.0000
%     out = uint8 (round (255 * eq))   % as 8-bit levels, spread out to 255
%     % out =
%     %     64    64   128   255
%     %     64   170   170   255
%     %    128   128   255   255
%     size (cdf_remap (zeros (2, 2, 3)))   % the result is always 2-D
%     % ans =
%     %    2   6
%   For a grey-level image file, X = double (imread (FILE)) gives the input,
%   and imwrite (reshape (cdf_remap (X), size (X)), OUTFILE) writes the
%   equalized image.
%
%   cdf_remap is a compiled MEX-function; this file holds only its help
%   text and must sit in the same folder as the MEX-file.
%
%   See also softmax, gibbs_chain, hist, cumsum.

% This file belongs to mex-functions: make_mex may write over it.

%!test
%! assert (cdf_remap ([0 0 255 255]), [0.5 0.5 1 1], 0);
%! assert (cdf_remap ([3.7 3.2 1]), [1 1 1/3], 0);
%! assert (cdf_remap ([10 20; 30 40]), [0.25 0.5; 0.75 1], 0);
%! assert (cdf_remap ([-0.5 0 0.9]), [1 1 1], 0);

%!test
%! X = reshape ([5 1 5 3 200 7 7 0 255 1 1 9], 2, 2, 3);
%! Y = cdf_remap (X);
%! assert (size (Y), [2 6]);
%! lev = X(:);
%! assert (Y(:), arrayfun (@(v) sum (lev <= v), lev) / 12, 0);

%!error <wrong number of input arguments> y = cdf_remap ()
%!error <wrong number of input arguments> y = cdf_remap (1, 2)
%!error <wrong number of output arguments> cdf_remap (1)
%!error <wrong number of output arguments> [p, q] = cdf_remap (1)
%!error <x and/or y are invalid> y = cdf_remap (uint8 ([1 2]))
%!error <x and/or y are invalid> y = cdf_remap (true (2))
%!error <x and/or y are invalid> y = cdf_remap (zeros (0, 5))
%!error <x must hold levels 0 to 255> y = cdf_remap ([3 256])
%!error <x must hold levels 0 to 255> y = cdf_remap ([3 -1])
%!error <x must hold levels 0 to 255> y = cdf_remap ([3 NaN])
