## Octave-side tests of gibbs_resume and of gibbs_seed (n, skip): a chain
## run in pieces is the one chain, whatever the pieces, and a chain taken
## up from its seed and the count of values drawn goes on unchanged.
## Run with the built .mex on the path: test ("test_gibbs_resume").
1;

## A model of D values, K components and J states, with some zero prior
## weights, from Octave's own generator (which the MEX-files never touch).
%!function [x, mu, sigma, a, b] = model (D, K, J, state)
%!  rand ("twister", state);
%!  x = 3 * randn (D, 1);
%!  mu = 3 * randn (D, J * K);
%!  sigma = 0.5 + 2 * rand (D, J * K);
%!  a = rand (K, D) .* (rand (K, D) > 0.1);
%!  b = rand (J, K) .* (rand (J, K) > 0.1);
%!  a(1, :) = max (a(1, :), 0.01);   # every value keeps a component
%!  b(1, :) = max (b(1, :), 0.01);   # every component keeps a state
%!endfunction

## The chain of gibbs_chain, run as a first piece of gibbs_chain and the
## rest as pieces of gibbs_resume, each from the last column before it.
%!function [r, s] = in_pieces (pieces, x, mu, sigma, a, b)
%!  [r, s] = gibbs_chain (x, mu, sigma, a, b, pieces(1));
%!  for n = pieces(2:end)
%!    [r2, s2] = gibbs_resume (x, mu, sigma, a, b, n, r(:, end), s(:, end));
%!    r = [r r2];
%!    s = [s s2];
%!  endfor
%!endfunction

%!test
%! ## pieces of several sizes, on models of several sizes, equal the whole
%! ## chain; afterwards the generator stands where the whole chain left it
%! sizes = {[2 3 2], [40 6 3], [1 1 1], [7 4 1], [150 10 3]};
%! pieces = {[1 1], [1 59], [59 1], [20 20 20], ones(1, 12), [7 25 1 27]};
%! for i = 1:numel (sizes)
%!   [x, mu, sigma, a, b] = model (sizes{i}(1), sizes{i}(2), sizes{i}(3), i);
%!   for p = pieces
%!     total = sum (p{1});
%!     gibbs_seed (100 + i);
%!     [r, s] = gibbs_chain (x, mu, sigma, a, b, total);
%!     [r_next, s_next] = gibbs_chain (x, mu, sigma, a, b, 3);
%!     gibbs_seed (100 + i);
%!     [rp, sp] = in_pieces (p{1}, x, mu, sigma, a, b);
%!     assert ({rp, sp}, {r, s});
%!     [rq, sq] = gibbs_chain (x, mu, sigma, a, b, 3);
%!     assert ({rq, sq}, {r_next, s_next});
%!   endfor
%! endfor

%!test
%! ## gibbs_seed (n, skip) is gibbs_seed (n) and skip values drawn: a chain
%! ## taken up from its seed and the (D + K) * (sweeps + 1) values a new
%! ## chain of that many sweeps drew goes on as the chain that never stopped
%! [x, mu, sigma, a, b] = model (30, 4, 3, 7);
%! for seed = [0 3 4294967295]
%!   for first = [1 9 40]
%!     gibbs_seed (seed);
%!     [r1, s1] = gibbs_chain (x, mu, sigma, a, b, first);
%!     [r2, s2] = gibbs_resume (x, mu, sigma, a, b, 25, r1(:, end), s1(:, end));
%!     drawn = (30 + 4) * (first + 1);
%!     gibbs_seed (seed, drawn);
%!     [q2, t2] = gibbs_resume (x, mu, sigma, a, b, 25, r1(:, end), s1(:, end));
%!     assert ({q2, t2}, {r2, s2});
%!     gibbs_seed (seed, drawn - 1);      # one value short: another chain
%!     [q2, t2] = gibbs_resume (x, mu, sigma, a, b, 25, r1(:, end), s1(:, end));
%!     assert (! isequal ([q2; t2], [r2; s2]));
%!   endfor
%! endfor
%! ## a skip of 0 is the seed alone
%! gibbs_seed (8);
%! [r, s] = gibbs_chain (x, mu, sigma, a, b, 5);
%! gibbs_seed (8, 0);
%! [q, t] = gibbs_chain (x, mu, sigma, a, b, 5);
%! assert ({q, t}, {r, s});

%!test
%! ## a refused gibbs_resume or gibbs_seed leaves the generator where it was
%! [x, mu, sigma, a, b] = model (5, 3, 2, 9);
%! gibbs_seed (21);
%! [r, s] = gibbs_chain (x, mu, sigma, a, b, 10);
%! gibbs_seed (21);
%! bad = {{x, mu, sigma, a, b, 4, [1; 1; 1; 1; 4], ones(3, 1)}, ...
%!        {x, mu, sigma, a, b, 4, ones(5, 1), [1; 3; 1]}, ...
%!        {x, mu, sigma, a, b, 0, ones(5, 1), ones(3, 1)}, ...
%!        {x, mu, sigma, a, b, 4, ones(1, 5), ones(3, 1)}};
%! for i = 1:numel (bad)
%!   try
%!     [q, t] = gibbs_resume (bad{i}{:});
%!     error ("call %d was not refused", i);
%!   catch err
%!     assert (strncmp (err.message, "gibbs_resume: ", 14), err.message);
%!   end_try_catch
%! endfor
%! for skip = {-1, 0.5, NaN, 2^53 + 2, [1 2], single(3)}
%!   try
%!     gibbs_seed (5, skip{1});
%!     error ("skip %g was not refused", skip{1});
%!   catch err
%!     assert (err.message, fixed_message ("gibbs_seed", "skip"));
%!   end_try_catch
%! endfor
%! [q, t] = gibbs_chain (x, mu, sigma, a, b, 10);
%! assert ({q, t}, {r, s});
