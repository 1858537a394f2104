## gibbs_loglik's memory beyond its inputs and output: the table of terms
## and a double a sweep, so the extra peak stays a few megabytes however
## many sweeps the chain has. Measured as the process's peak resident memory (VmHWM), reset
## just before the call (Linux: clear_refs), less what was resident then.
## Run with the built .mex on the path: test ("test_gibbs_loglik_memory").
1;

%!function kb = status_kb (field)
%!  status = fileread ("/proc/self/status");
%!  kb = str2double (regexp (status, [field ":\\s*(\\d+) kB"], "tokens", "once"){1});
%!endfunction

%!function extra = extra_bytes (x, mu, sigma, r, s)
%!  ## The peak of the call above what was resident before it.
%!  fid = fopen ("/proc/self/clear_refs", "w");
%!  assert (fid >= 0, "cannot reset the peak through /proc/self/clear_refs");
%!  fprintf (fid, "5");
%!  fclose (fid);
%!  before = status_kb ("VmRSS");
%!  assert (status_kb ("VmHWM") < before + 1024, "the peak was not reset");
%!  L = gibbs_loglik (x, mu, sigma, r, s);
%!  extra = 1024 * (status_kb ("VmHWM") - before);
%!endfunction

%!test
%! ## D = 2000 values, K = 5, J = 3; 1000 and 4000 sweeps, whose r alone is
%! ## 16 and 64 MB: the extra peak stays under 16 MB for both.
%! D = 2000; K = 5; J = 3;
%! rand ("seed", 3);
%! x = randn (D, 1);
%! mu = randn (D, J * K);
%! sigma = 0.5 + rand (D, J * K);
%! for S = [1000 4000]
%!   r = 1 + floor (K * rand (D, S));
%!   s = 1 + floor (J * rand (K, S));
%!   extra = extra_bytes (x, mu, sigma, r, s);
%!   printf ("      %d sweeps (r of %.0f MB): %.1f MB beyond the inputs\n", S, 8 * D * S / 2^20, extra / 2^20);
%!   assert (extra < 16 * 2^20);
%! endfor
