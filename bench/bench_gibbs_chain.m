## Benchmark (not a test): gibbs_chain on D = 200 values, K = 10 components,
## J = 3 states, 200 sweeps, against gibbs_chain_octave, the same sampler in
## plain Octave, in the same process. Prints sweeps per second and the ratio.
## Run in octave-cli with the built gibbs_chain.mex on the path:
##   octave-cli --norc --path BUILD_DIR --path bench bench/bench_gibbs_chain.m
1;

function t = best_time (f, reps)
  t = Inf;
  for r = 1:reps
    tic ();
    f ();
    t = min (t, toc ());
  endfor
endfunction

## Called with nargout 0, gibbs_chain would refuse the call.
function gibbs_chain_wrapper (x, mu, sigma, a, b, samples)
  [r, s] = gibbs_chain (x, mu, sigma, a, b, samples);
endfunction

## Exact posterior of (r, s) on a model small enough to enumerate, state
## index r(1) + K r(2) + ... then the states, all 0-based.
function p = exact_posterior (x, mu, sigma, a, b)
  D = rows (x); K = columns (b); J = rows (b);
  n_r = K ^ D; n_s = J ^ K;
  lp = zeros (n_r * n_s, 1);
  for is = 0:n_s-1
    s = mod (fix (is ./ J .^ (0:K-1)), J);
    for ir = 0:n_r-1
      r = mod (fix (ir ./ K .^ (0:D-1)), K);
      col = J * r + s(r + 1) + 1;
      e = (1:D) + D * (col - 1);
      z = (x' - mu(e)) ./ sigma(e);
      lp(is * n_r + ir + 1) = sum (log (b((0:K-1) * J + s + 1))) ...
          + sum (log (a((0:D-1) * K + r + 1))) ...
          + sum (-0.5 * z .^ 2 - log (sigma(e)) - 0.5 * log (2 * pi));
    endfor
  endfor
  p = exp (lp - max (lp));
  p = p / sum (p);
endfunction

function tv = visits_tv (r, s, p, K, J)
  D = rows (r); Kn = rows (s);
  id = (K .^ (0:D-1)) * (r - 1) + K ^ D * ((J .^ (0:Kn-1)) * (s - 1));
  seen = accumarray (id' + 1, 1, [numel(p) 1]) / columns (r);
  tv = 0.5 * sum (abs (seen - p));
endfunction

## Both samplers first show that they sample the same law: the exact
## posterior of a tiny model.
x = [-1.0; 0.3; 1.4];
mu = zeros (3, 4); sigma = ones (3, 4);
mean_kj = [-1.0 0.6; 1.3 -0.2];
dev_kj = [0.7 1.0; 0.5 1.2];
for d = 1:3
  for k = 1:2
    for j = 1:2
      mu(d, 2 * (k - 1) + j) = mean_kj(k, j) + 0.15 * (d - 1);
      sigma(d, 2 * (k - 1) + j) = dev_kj(k, j) * (1 + 0.1 * (d - 1));
    endfor
  endfor
endfor
a = [0.7 0.35 0.5; 0.3 0.65 0.5];
b = [0.55 0.3; 0.45 0.7];
p = exact_posterior (x, mu, sigma, a, b);
[r, s] = gibbs_chain (x, mu, sigma, a, b, 100000);
tv_mex = visits_tv (r, s, p, 2, 2);
rand ("state", 3);
[r, s] = gibbs_chain_octave (x, mu, sigma, a, b, 20000);
tv_oct = visits_tv (r, s, p, 2, 2);
printf ("total variation from the exact posterior: mex %.4f (1e5 sweeps), octave %.4f (2e4 sweeps)\n",
        tv_mex, tv_oct);
if (tv_mex > 0.02 || tv_oct > 0.04)
  error ("bench_gibbs_chain: a sampler does not follow the posterior");
endif

## The benchmark model.
D = 200; K = 10; J = 3; samples = 200;
rand ("state", 1);
randn ("state", 1);
centres = 3 * randn (J * K, 1);
r_true = randi (K, D, 1);
x = centres(J * (r_true - 1) + randi (J, D, 1)) + 0.5 * randn (D, 1);
mu = repmat (centres', D, 1) + 0.1 * randn (D, J * K);
sigma = 0.5 + rand (D, J * K);
a = rand (K, D); a = a ./ sum (a, 1);
b = rand (J, K); b = b ./ sum (b, 1);

reps = 5;
[r, s] = gibbs_chain (x, mu, sigma, a, b, samples);   # warm-up
t_mex = best_time (@() gibbs_chain_wrapper (x, mu, sigma, a, b, samples), reps);
t_oct = best_time (@() gibbs_chain_octave (x, mu, sigma, a, b, samples), 3);

printf ("gibbs_chain, D = %d, K = %d, J = %d, %d sweeps; best of %d (mex), 3 (octave)\n",
        D, K, J, samples, reps);
printf ("  octave gibbs_chain_octave %10.1f sweeps/s\n", samples / t_oct);
printf ("  gibbs_chain mex           %10.1f sweeps/s\n", samples / t_mex);
printf ("  ratio mex / octave: %.1f\n", t_oct / t_mex);
