% The gibbs_run call of the tests in this folder, on a model of D = 200
% values, K = 5 components and J = 2 states, with the seeds, sweeps,
% burn-in, thinning and memory of the environment (RC_SEEDS, RC_SWEEPS,
% RC_BURNIN, RC_THIN, RC_MEMORY) and the checkpoint folder RC_CHECKPOINT
% (none when empty), and where set, the workers RC_WORKERS and the seconds
% between progress lines RC_PROGRESS. RC_COMPARE=1 then runs the same
% chains without a checkpoint and prints "same" or "differ"; RC_WHOLE=1 first asks
% gibbs_chain for the whole chain at once and prints "whole: MESSAGE";
% RC_PEAK=1 prints "peak N": the bytes by which the process's peak
% resident size grew during the call. The functions are on the path, or
% in RC_MEXDIR when that is set.
1;
function kib = resident_kib (field)
  text = fileread ("/proc/self/status");
  kib = str2double (regexp (text, [field ":\\s*(\\d+) kB"], "tokens", "once"){1});
end

if (! isempty (getenv ("RC_MEXDIR")))
  addpath (getenv ("RC_MEXDIR"));
end
num = @(name) str2num (getenv (name));
D = 200;
m.x = sin (1:D)' * 3;
m.mu = repmat ([-3 -2 -1 0 1 2 3 4 -4 -5], D, 1);
m.sigma = ones (D, 10);
m.a = ones (5, D) / 5;
m.b = ones (2, 5) / 2;
seeds = num ("RC_SEEDS");
o = struct ("sweeps", num ("RC_SWEEPS"), "burnin", num ("RC_BURNIN"), "thin", num ("RC_THIN"), ...
            "memory", num ("RC_MEMORY"), "checkpoint", getenv ("RC_CHECKPOINT"));
for name = {"workers", "progress"}
  if (! isempty (getenv (["RC_" upper(name{1})])))
    o.(name{1}) = num (["RC_" upper(name{1})]);
  end
end
if (strcmp (getenv ("RC_WHOLE"), "1"))
  try
    [r, s] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, o.sweeps);
    printf ("whole: ran\n");
  catch err
    printf ("whole: %s\n", err.message);
  end
  clear r s
end
peak = strcmp (getenv ("RC_PEAK"), "1");
if (peak)
  % A first call reads gibbs_run and loads the MEX-files, which the
  % process then keeps.
  gibbs_run (m, seeds, struct ("sweeps", 1, "progress", false));
  % The peak so far is put back to what the process holds now (Linux 4.0
  % and later), so that what follows is the call's own.
  fid = fopen ("/proc/self/clear_refs", "w");
  fprintf (fid, "5");
  fclose (fid);
  before = resident_kib ("VmRSS");
end
out = gibbs_run (m, seeds, o);
if (peak)
  printf ("peak %d\n", 1024 * (resident_kib ("VmHWM") - before));
  printf ("kept %d\n", 8 * (numel (out.r) + numel (out.s) + numel (out.loglik)));
end
if (strcmp (getenv ("RC_COMPARE"), "1"))
  o.checkpoint = "";
  o.progress = false;
  want = gibbs_run (m, seeds, o);
  if (isequaln (out, want) && isequaln (typecast (out.loglik(:), "uint64"), typecast (want.loglik(:), "uint64")))
    printf ("same\n");
  else
    printf ("differ\n");
  end
end
