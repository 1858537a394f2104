## The rows of the Octave build, in one octave-cli process: each function's
## MEX-file next to the no-op MEX-file (the host floor), the C floor (timed
## inside this process) and the plain Octave peer, on the cases and inputs of
## bench_aid, printed by it into the table of `make bench`. The contenders
## take turns within every round; round 0 warms up and is not counted; each
## figure is a contender's fastest round.
## Needs on the path the Octave MEX-files, bench_noop and bench_aid, and
## this folder (for gibbs_chain_octave):
##   octave-cli --norc --no-history --path BUILD/octave --path BUILD/bench/octave \
##     --path bench bench/bench_octave.m [--header] [--reps N] [--sweep-time]
## With --sweep-time it prints, in place of the rows, the time per sweep of
## gibbs_chain on models from the smallest to a large one.
1;

## Seconds of one call with nout results (gibbs_chain refuses fewer than two).
function t = timed (nout, f, varargin)
  out = cell (1, nout);
  tic ();
  [out{:}] = f (varargin{:});
  t = toc ();
endfunction

function t = softmax_peer (X)
  tic ();
  E = exp (X - max (X));
  Y = E ./ sum (E);
  t = toc ();
endfunction

function t = cdf_remap_peer (x)
  tic ();
  lev = fix (x) + 1;
  cdf = cumsum (accumarray (lev(:), 1, [256 1])) / numel (x);
  y = reshape (cdf(lev), rows (x), numel (x) / rows (x));
  t = toc ();
endfunction

function best = fastest (contenders, reps)
  best = inf (1, numel (contenders));
  for r = 0:reps
    for c = 1:numel (contenders)
      t = contenders{c} ();
      if (r > 0)
        best(c) = min (best(c), t);
      endif
    endfor
  endfor
endfunction

args = argv ();
reps = 7;
sweep_time = false;
i = 1;
while (i <= numel (args))
  switch (args{i})
    case "--header"
      bench_aid ("header");
    case "--reps"
      i += 1;
      reps = str2double (args{i});
    case "--sweep-time"
      sweep_time = true;
    otherwise
      error ("bench_octave: unknown argument %s", args{i});
  endswitch
  i += 1;
endwhile

if (sweep_time)
  bench_aid ("sweep header");
  models = bench_aid ("sweep models");
  for m = 1:rows (models)
    ## Sweeps for about 0.05 s, from a first guess of 1 us plus 10 ns per
    ## D*K*J unit.
    DKJ = num2cell (models(m, :));
    n = max (10, round (0.05 / (1e-6 + 1e-8 * prod (models(m, :)))));
    in = bench_aid ("model", DKJ{:}, n);
    t = fastest ({@() timed(2, @gibbs_chain, in{:})}, reps);
    bench_aid ("sweep row", DKJ{:}, t / n);
  endfor
  return;
endif

for c = 1:bench_aid ("cases")
  [fn, count, in] = bench_aid ("case", c);
  nout = 1 + strcmp (fn, "gibbs_chain");
  contenders = {@() timed(nout, str2func (fn), in{:}), @() timed(nout, @bench_noop, in{:}), ...
                @() bench_aid("floor", fn, in{:})};
  if (nout == 2)
    ## The peer's time per sweep is what is compared. Its initial draws, a
    ## loop of D + K Octave calls, cost as much as several of its sweeps, so
    ## it runs 1 and 1 + samples sweeps and the difference counts.
    contenders(end+1:end+2) = {@() timed(2, @gibbs_chain_octave, in{1:5}, 1), ...
                               @() timed(2, @gibbs_chain_octave, in{1:5}, 1 + count)};
    t = fastest (contenders, reps);
    scale = 1e6 / count;
    peer = (t(5) - t(4)) * scale;
  else
    contenders{end+1} = @() feval([fn "_peer"], in{1});
    t = fastest (contenders, reps);
    scale = 1e9 / count;
    peer = t(4) * scale;
  endif
  bench_aid ("row", c, t(1) * scale, t(2) * scale, t(3) * scale, peer);
endfor
