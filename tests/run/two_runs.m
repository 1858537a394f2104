% One of two gibbs_run calls started together on one checkpoint folder,
% TR_FOLDER, by run_two_writers_test.sh: model TR_MODEL (1 or 2, which
% differ in their means), in pieces of TR_PIECE sweeps (default 150).
% Prints "refused: MESSAGE" when the call is refused, else "same" or
% "differ" against the same call without a checkpoint. With
% TR_ARRAY it writes that job-array folder's run.mat instead (seeds 3 and
% 8), and with TR_COMPARE=1 too prints "same" or "differ": seed 8's result
% there against gibbs_run's. The functions are in TR_MEXDIR.
1;
addpath (getenv ("TR_MEXDIR"));
m.x = sin (1:40)' * 3;
m.mu = repmat ([-3 -1 1 3], 40, 1) * str2double (getenv ("TR_MODEL"));
m.sigma = ones (40, 4);
m.a = ones (2, 40) / 2;
m.b = ones (2, 2) / 2;
o = struct ("sweeps", 3000, "burnin", 10, "thin", 3, "progress", false, ...
            "memory", 20 * 42 * 150, "checkpoint", getenv ("TR_FOLDER"));
if (! isempty (getenv ("TR_PIECE")))
  o.memory = 20 * 42 * str2double (getenv ("TR_PIECE"));
end
if (! isempty (getenv ("TR_ARRAY")))
  file = fullfile (getenv ("TR_ARRAY"), "result_8.mat");
  if (strcmp (getenv ("TR_COMPARE"), "1"))
    got = load (file);
    if (isequaln (got.out, gibbs_run (m, 8, setfield (rmfield (o, "checkpoint"), "sweeps", 60000))))
      disp ("same");
    else
      disp ("differ");
    end
  else
    model = m;
    seeds = [3 8];
    ## a run of some seconds, in pieces of a few milliseconds
    opts = setfield (rmfield (o, "checkpoint"), "sweeps", 60000);
    save ("-mat", fullfile (getenv ("TR_ARRAY"), "run.mat"), "model", "seeds", "opts");
  end
  return;
end
try
  got = gibbs_run (m, [3 8], o);
catch err
  printf ("refused: %s\n", err.message);
  return;
end_try_catch
if (isequaln (got, gibbs_run (m, [3 8], rmfield (o, "checkpoint"))))
  disp ("same");
else
  disp ("differ");
end
