## softmax as Octave calls it: worked values, shapes, a plain Octave
## reference, and refused calls that leave Octave usable.

%!test
%! y = softmax ([1 2; 3 4]);
%! assert (y, [0.119203 0.119203; 0.880797 0.880797], 5e-7);

%!test
%! assert (softmax ([1; 2; 3]), [0.090031; 0.244728; 0.665241], 5e-7);
%! assert (softmax ([1 2 3]), [1 1 1]);
%! assert (softmax (5), 1);
%! assert (softmax ([7; 7; 7; 7]), 0.25 * ones (4, 1), 1e-16);

%!test
%! ## exact results at the edges of the double range
%! assert (softmax ([0; 1000]), [0; 1]);
%! assert (softmax ([0; -1100.5]), [1; 0]);
%! assert (softmax ([1e308; 1e308]), [0.5; 0.5]);
%! assert (softmax ([1e300]), 1);
%! assert (softmax ([-1e300]), 1);

%!test
%! y = softmax ([NaN 1 -Inf -Inf; 1 Inf 0 -Inf; 2 2 2 -Inf]);
%! assert (all (isnan (y(:, [1 2 4]))(:)));
%! assert (y(:, 3), [0; 0.119203; 0.880797], 5e-7);

%!test
%! x = reshape (sin (1:24) * 5, [2 3 4]);
%! y = softmax (x);
%! assert (size (y), [2 3 4]);
%! assert (sum (y, 1), ones (1, 3, 4), 1e-15);

%!test
%! for shape = {[0 3], [3 0], [0 0], [3 0 2]}
%!   assert (size (softmax (zeros (shape{1}))), shape{1});
%! end

%!test
%! ## real parts only; the result is real
%! y = softmax (complex ([1; 3], [100; -50]));
%! assert (isreal (y));
%! assert (y, softmax ([1; 3]));

%!test
%! ## against the plain vectorized expression; on a dyadic grid the shifted
%! ## differences are exact, so only the final roundings remain
%! rand ("seed", 3); randn ("seed", 3);
%! for shape = {[50 40], [1000 3], [3 1000], [7 5 6]}
%!   x = round (randn (shape{1}) * 2^20 * 10) / 2^20;
%!   e = exp (x - max (x, [], 1));
%!   ref = e ./ sum (e, 1);
%!   y = softmax (x);
%!   assert (size (y), size (x));
%!   assert (max (abs (y(:) - ref(:)) ./ ref(:)) < 1e-14);
%! end

%!test
%! ## arbitrary doubles: the difference from the column's shifted maximum
%! ## (about 355) is rounded to half its ulp, some 3e-14 at most
%! randn ("seed", 5);
%! x = randn (200, 300) * 10;
%! e = exp (x - max (x));
%! ref = e ./ sum (e);
%! rel = abs (softmax (x) - ref) ./ ref;
%! assert (max (rel(:)) < 1e-13);

%!test
%! x = [3 -1; 0.5 2];
%! x0 = x;
%! y = softmax (x);
%! assert (x, x0);

%!test assert_refused ("nargin", @softmax, 1)
%!test assert_refused ("nargin", @softmax, 1, 1, 2)
%!test assert_refused ("nargin", @softmax, 0)
%!test assert_refused ("nargout", @softmax, 0, [1 2])
%!test assert_refused ("nargout", @softmax, 2, [1 2])
%!test assert_refused ("x", @softmax, 1, single ([1 2]))
%!test assert_refused ("x", @softmax, 1, int8 ([1 2]))
%!test assert_refused ("x", @softmax, 1, int32 ([1 2]))
%!test assert_refused ("x", @softmax, 1, true (2))
%!test assert_refused ("x", @softmax, 1, 'ab')
%!test assert_refused ("x", @softmax, 1, {1, 2})
%!test assert_refused ("x", @softmax, 1, struct ('a', 1))
%!test assert_refused ("x", @softmax, 1, sparse ([1 0; 0 1]))

%!test
%! ## refused calls leave Octave working and the function correct
%! for k = 1:50
%!   try
%!     [a, b] = softmax (k);
%!   catch
%!     assert (lasterr (), fixed_message ("softmax", "nargout"));
%!   end
%! end
%! assert (softmax ([1; 3]), [0.119203; 0.880797], 5e-7);
