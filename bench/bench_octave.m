## The benchmarks of the Octave build, in one octave-cli process: each
## function's MEX-file next to the no-op MEX-file (the host floor), the C
## floor (bench_floor, timed inside this process) and the plain Octave peer.
## Contenders run in turn within every round, so a slow spell of the machine
## falls on all of them alike; round 0 warms up and is not counted; each
## figure is the median of the counted rounds. Prints rows of the table of
## `make bench` (the columns of bench/bench_table.h).
## Needs on the path: the Octave MEX-files, bench_noop.mex and bench_floor.mex,
## and this folder (for gibbs_chain_octave):
##   octave-cli --norc --path BUILD/octave --path BUILD/bench/octave \
##     --path bench bench/bench_octave.m [--header] [--reps N]
1;

function t = call1 (f, x)
  tic ();
  y = f (x);
  t = toc ();
endfunction

function t = call_gibbs (f, x, mu, sigma, a, b, samples)
  tic ();
  [r, s] = f (x, mu, sigma, a, b, samples);
  t = toc ();
endfunction

function t = softmax_expr (X)
  tic ();
  E = exp (X - max (X));
  Y = E ./ sum (E);
  t = toc ();
endfunction

function t = cdf_expr (x)
  tic ();
  lev = fix (x) + 1;
  cdf = cumsum (accumarray (lev(:), 1, [256 1])) / numel (x);
  y = reshape (cdf(lev), rows (x), numel (x) / rows (x));
  t = toc ();
endfunction

function m = medians (contenders, reps)
  n = numel (contenders);
  t = zeros (reps, n);
  for r = 0:reps
    for c = 1:n
      v = contenders{c} ();
      if (r > 0)
        t(r, c) = v;
      endif
    endfor
  endfor
  m = median (t, 1);
endfunction

function s = value_cell (v)
  if (isnan (v))
    s = "-";
  elseif (v < 100)
    s = sprintf ("%.2f", v);
  else
    s = sprintf ("%.1f", v);
  endif
endfunction

## kind "<": met when ratio <= target; ">": when ratio > target; "=": when
## ratio >= target.
function s = ratio_cell (ratio, kind, target)
  if (isnan (ratio))
    s = "-";
    return;
  endif
  switch (kind)
    case "<"
      ok = ratio <= target;
      s = sprintf ("%.2f (<=%.1f %s)", ratio, target, ifelse_str (ok));
    case ">"
      ok = ratio > target;
      s = sprintf ("%.2f (>%.0f %s)", ratio, target, ifelse_str (ok));
    case "="
      ok = ratio >= target;
      s = sprintf ("%.2f (>=%.0f %s)", ratio, target, ifelse_str (ok));
    otherwise
      s = sprintf ("%.2f", ratio);
  endswitch
endfunction

function s = ifelse_str (ok)
  if (ok)
    s = "met";
  else
    s = "MISSED";
  endif
endfunction

function bench_row (fn, sz, unit, ours, noop, floor_v, peer, floor_kind, floor_target,
                    peer_kind, peer_target)
  added = ours - noop;
  printf ("%-11s %-12s %-15s %-8s %9s %9s %9s %9s %9s  %-20s %s\n", fn, sz,
          "octave x86_64", unit, value_cell (ours), value_cell (noop),
          value_cell (added), value_cell (floor_v), value_cell (peer),
          ratio_cell (added / floor_v, floor_kind, floor_target),
          ratio_cell (peer / ours, peer_kind, peer_target));
  fflush (stdout);
endfunction

function bench_softmax (M, N, reps)
  randn ("state", 1);
  X = randn (M, N);
  n = M * N;
  m = medians ({@() call1(@softmax, X), @() call1(@bench_noop, X), ...
                @() bench_floor("exp", X, 1), @() softmax_expr(X)}, reps);
  ns = 1e9 / n;
  bench_row ("softmax", sprintf ("%dx%d", M, N), "ns/elem", m(1) * ns, m(2) * ns,
             m(3) * ns, m(4) * ns, "<", 1.2, ">", 1);
endfunction

function bench_cdf_remap (side, reps)
  rand ("state", 2);
  x = floor (rand (side) * 256) + rand (side) * 0.999;
  n = numel (x);
  m = medians ({@() call1(@cdf_remap, x), @() call1(@bench_noop, x), ...
                @() bench_floor("count_lookup", x, 1), @() cdf_expr(x)}, reps);
  ns = 1e9 / n;
  bench_row ("cdf_remap", sprintf ("%dx%d", side, side), "ns/elem", m(1) * ns,
             m(2) * ns, m(3) * ns, m(4) * ns, "<", 1.5, "=", 2);
endfunction

## The model of the stand-in host's benchmark: J*K separated means, values
## around them, deviations in 0.5..1.5, normalised priors.
function bench_gibbs (D, K, J, samples, peer_samples, reps)
  rand ("state", 3);
  randn ("state", 3);
  centres = 3 * randn (J * K, 1);
  x = centres(J * (randi (K, D, 1) - 1) + randi (J, D, 1)) + 0.5 * randn (D, 1);
  mu = repmat (centres', D, 1) + 0.1 * randn (D, J * K);
  sigma = 0.5 + rand (D, J * K);
  a = rand (K, D); a = a ./ sum (a, 1);
  b = rand (J, K); b = b ./ sum (b, 1);
  ## The peer's time per sweep is what is compared. Its initial draws, a
  ## loop of D + K Octave calls, cost as much as several of its sweeps, so
  ## it runs 1 and 1 + peer_samples sweeps and the difference counts.
  m = medians ({@() call_gibbs(@gibbs_chain, x, mu, sigma, a, b, samples), ...
                @() call_gibbs(@bench_noop, x, mu, sigma, a, b, samples), ...
                @() bench_floor("gibbs", x, mu, sigma, a, b, samples, 1), ...
                @() call_gibbs(@gibbs_chain_octave, x, mu, sigma, a, b, 1), ...
                @() call_gibbs(@gibbs_chain_octave, x, mu, sigma, a, b, 1 + peer_samples)},
               reps);
  us = 1e6 / samples;
  bench_row ("gibbs_chain", sprintf ("%d,%d,%d,%d", D, K, J, samples), "us/sweep",
             m(1) * us, m(2) * us, m(3) * us, (m(5) - m(4)) * 1e6 / peer_samples,
             "<", 1.3, "=", 10);
endfunction

args = argv ();
reps = 7;
header = false;
i = 1;
while (i <= numel (args))
  switch (args{i})
    case "--header"
      header = true;
    case "--reps"
      i += 1;
      reps = str2double (args{i});
    otherwise
      error ("bench_octave: unknown argument %s", args{i});
  endswitch
  i += 1;
endwhile

if (header)
  printf ("%-11s %-12s %-15s %-8s %9s %9s %9s %9s %9s  %-20s %s\n", "function",
          "size", "build", "unit", "ours", "no-op", "added", "floor", "peer",
          "added/floor", "peer/ours");
endif
bench_softmax (1000, 10000, reps);
bench_softmax (10, 1000000, reps);
bench_cdf_remap (4096, reps);
bench_gibbs (1000, 20, 4, 100, 20, reps);
bench_gibbs (200, 10, 3, 200, 40, reps);
