## Octave-side tests of the cdf_remap MEX-file: worked examples, refusals,
## and agreement with a plain Octave expression of the same mapping.
## Run with the built .mex on the path: test ("test_cdf_remap").
1;

## The mapping in plain Octave, used as the reference: the empirical
## cumulative distribution of the truncated levels, over the whole array.
%!function y = ref_remap (x)
%!  lev = fix (x(:)) + 1;
%!  cdf = cumsum (accumarray (lev, 1, [256 1])) / numel (x);
%!  y = reshape (cdf(lev), rows (x), numel (x) / rows (x));
%!endfunction

## Exact agreement; on a mismatch, names the first one rather than letting
## assert list every element of a large image.
%!function assert_same_as_ref (x)
%!  y = cdf_remap (x);
%!  ref = ref_remap (x);
%!  assert (size (y), size (ref));
%!  bad = find (y != ref);
%!  if (! isempty (bad))
%!    error ("%d of %d elements differ; first at %d: %.17g, expected %.17g",
%!           numel (bad), numel (y), bad(1), y(bad(1)), ref(bad(1)));
%!  endif
%!endfunction

## Worked examples: input, expected result.
%!test
%! cases = {
%!   [0 0 255 255],         [0.5 0.5 1 1];
%!   [3.7 3.2 1],           [1 1 1/3];
%!   [10 20; 30 40],        [0.25 0.5; 0.75 1];
%!   7*ones(3, 4),          ones(3, 4);
%!   [-0.5 0 0.9],          [1 1 1];
%!   255.9,                 1;
%!   [12.9; 12; 13],        [2/3; 2/3; 1];
%!   [-0.999 255.999],      [0.5 1];
%!   [5 1 5 3]',            [1 0.25 1 0.5]';
%! };
%! for c = 1:rows (cases)
%!   y = cdf_remap (cases{c, 1});
%!   assert (y, cases{c, 2}, 0);
%!   assert (class (y), "double");
%!   assert (isreal (y));
%! endfor

## Equal levels give bit-identical outputs, the top level exactly 1.
%!test
%! y = cdf_remap ([3 200 3.99 200.5 17]);
%! assert (y(1) == y(3));
%! assert (y(2) == 1 && y(4) == 1);
%! assert (y(5), 3/5, 0);

## Trailing dimensions are folded into the columns, one histogram overall.
%!test
%! x = reshape ([12 1 11 2 10 3 9 4 8 5 7 6], [2 2 3]);
%! y = cdf_remap (x);
%! assert (size (y), [2 6]);
%! assert (y, reshape ([12 1 11 2 10 3 9 4 8 5 7 6], 2, 6) / 12, 0);

%!test
%! y = cdf_remap (zeros (2, 3, 4, 5));
%! assert (size (y), [2 60]);
%! assert (all (y(:) == 1));

## Complex input: only the real parts are read, the result is real.
%!test
%! y = cdf_remap (complex ([1 2 2], [300 -5 NaN]));
%! assert (isreal (y));
%! assert (y, [1/3 1 1], 0);

## The input is left as it was.
%!test
%! x = [3.7 0.2; 255 9.5];
%! x0 = x;
%! y = cdf_remap (x);
%! assert (x, x0);
%! assert (y, [0.5 0.25; 1 0.75], 0);

## A random 512x512 image agrees exactly with the plain expression.
%!test
%! rand ("state", 4);
%! x = floor (rand (512) * 256) + rand (512) * 0.999;
%! assert (size (cdf_remap (x)), [512 512]);
%! assert_same_as_ref (x);

## Integer levels, few of them present, non-square.
%!test
%! rand ("state", 7);
%! x = floor (rand (300, 170) * 4) * 60;
%! assert_same_as_ref (x);

## Argument counts: inputs are checked first.
%!test assert_refused ("nargin", @cdf_remap, 1)
%!test assert_refused ("nargin", @cdf_remap, 1, 1, 1)
%!test assert_refused ("nargin", @cdf_remap, 2, 1, 1)
%!test assert_refused ("nargout", @cdf_remap, 0, 1)
%!test assert_refused ("nargout", @cdf_remap, 2, 1)

## Class, emptiness and sparsity.
%!test
%! bad = {uint8([1 2]), true(2), single([1 2]), int32(5), "ab", {1}, ...
%!        struct("a", 1), zeros(0, 0), zeros(0, 5), zeros(5, 0), ...
%!        zeros(2, 0, 3), sparse([1 2; 0 3]), sparse(1, 1, 4)};
%! for c = 1:numel (bad)
%!   try
%!     y = cdf_remap (bad{c});
%!     error ("case %d accepted", c);
%!   catch err
%!     assert (err.message, fixed_message ("cdf_remap", "invalid"));
%!   end_try_catch
%! endfor

## Levels outside 0..255, anywhere in the array, refuse the call.
%!test
%! msg = fixed_message ("cdf_remap", "range");
%! bad = {-1, 256, NaN, Inf, -Inf, -1.5, 256.1, 1e300, -1e300, ...
%!        [1 2 3 NaN], [NaN 1 2], [0 255; 255 -1], [5; 5; 300], ...
%!        complex([1 -2], [0 0])};
%! for c = 1:numel (bad)
%!   y = "untouched";
%!   try
%!     y = cdf_remap (bad{c});
%!     error ("case %d accepted", c);
%!   catch err
%!     assert (err.message, msg);
%!   end_try_catch
%!   assert (y, "untouched");
%! endfor
