% One call of the help's example model (D = 6, K = 3) with MC_SAMPLES
% sweeps (none when it is 0), of gibbs_chain or, when MC_FN is
% gibbs_resume, of gibbs_resume from a state; then a chain of 10 sweeps, which is a fresh
% session's first chain wherever the first call drew nothing. Prints
% "maxsize N" (the host's largest array), "ran N" or "error MESSAGE" for
% the first call, and "chain DIGITS" (r and s of the 10 sweeps). The
% functions are on the path, or in MC_MEXDIR when that is set. Run by
% tests/memory/run_memory_test.sh and by the 32-bit Octave test of the
% R14 folder.
if (! isempty (getenv ("MC_MEXDIR")))
  addpath (getenv ("MC_MEXDIR"));
end
x = [-10.2; -9.8; 0.1; -0.1; 13; 12.9];
m = [-10 -13; 0 3; 10 13];
mu = repmat (reshape (m', 1, 6), 6, 1);
sigma = 0.5 * ones (6, 6);
a = ones (3, 6) / 3;
b = ones (2, 3) / 2;
[~, maxsize] = computer ();
printf ("maxsize %d\n", maxsize);
n = str2double (getenv ("MC_SAMPLES"));
if (n > 0)
  try
    if (strcmp (getenv ("MC_FN"), "gibbs_resume"))
      [r, s] = gibbs_resume (x, mu, sigma, a, b, n, ones (6, 1), ones (3, 1));
    else
      [r, s] = gibbs_chain (x, mu, sigma, a, b, n);
    end
    printf ("ran %d\n", columns (r));
  catch err
    printf ("error %s\n", err.message);
  end
end
[r, s] = gibbs_chain (x, mu, sigma, a, b, 10);
printf ("chain %s\n", sprintf ("%d", [r(:); s(:)]));
