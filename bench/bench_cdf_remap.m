## Benchmark (not a test): cdf_remap on a 4096x4096 image of levels against
## the fastest of a few plain Octave expressions of the same mapping.
## Run in octave-cli with the built cdf_remap.mex on the path:
##   octave-cli --norc --path build/x86_64/octave bench/bench_cdf_remap.m
1;

function t = best_time (f, x, reps)
  t = Inf;
  for r = 1:reps
    tic ();
    y = f (x);
    t = min (t, toc ());
  endfor
endfunction

function y = expr_accumarray (x)
  lev = fix (x) + 1;
  cdf = cumsum (accumarray (lev(:), 1, [256 1])) / numel (x);
  y = reshape (cdf(lev), rows (x), numel (x) / rows (x));
endfunction

function y = expr_histc (x)
  lev = fix (x) + 1;
  cdf = cumsum (histc (lev(:), 1:256)) / numel (x);
  y = reshape (cdf(lev), rows (x), numel (x) / rows (x));
endfunction

reps = 5;
side = 4096;
rand ("state", 1);
x = floor (rand (side) * 256) + rand (side) * 0.999;
n = numel (x);

## Warm-up, and a check that the timings compare equal results.
y = cdf_remap (x);
if (! isequal (y, expr_accumarray (x)) || ! isequal (y, expr_histc (x)))
  error ("bench_cdf_remap: results differ");
endif

t_mex = best_time (@cdf_remap, x, reps);
names = {"accumarray+cumsum", "histc+cumsum"};
times = [best_time(@expr_accumarray, x, reps), best_time(@expr_histc, x, reps)];
[t_oct, best] = min (times);
## What creating a result of this size costs the host, for scale.
t_alloc = best_time (@(x) zeros (size (x)), x, reps);

printf ("cdf_remap on %dx%d (%d elements), best of %d runs\n", side, side, n, reps);
for k = 1:numel (names)
  printf ("  octave %-18s %8.3f ns/element\n", names{k}, 1e9 * times(k) / n);
endfor
printf ("  cdf_remap mex             %8.3f ns/element\n", 1e9 * t_mex / n);
printf ("  (octave zeros of that size  %8.3f ns/element)\n", 1e9 * t_alloc / n);
printf ("  ratio octave(%s) / mex: %.1f\n", names{best}, t_oct / t_mex);
