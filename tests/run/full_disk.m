% The steps of run_full_disk_test.sh on a small tmpfs, FD_DISK, whose free
% space a filler file FD_DISK/filler takes: FD_STEP=run calls gibbs_run
% with its checkpoint there and prints "error: MESSAGE" or "done";
% FD_STEP=check loads every checkpoint file there and prints "loadable N"
% and then, once the same call has ended, "same" or "differ" against the
% run without a checkpoint; FD_STEP=array writes run.mat of a job array
% there; FD_STEP=result compares the array task's result with gibbs_run's.
% The functions are in FD_MEXDIR.
1;
function t = ifelse_text (same)
  t = "differ";
  if (same)
    t = "same";
  endif
endfunction

addpath (getenv ("FD_MEXDIR"));
disk = getenv ("FD_DISK");
m.x = sin (1:40)' * 3;
m.mu = repmat ([-3 -1 1 3], 40, 1);
m.sigma = ones (40, 4);
m.a = ones (2, 40) / 2;
m.b = ones (2, 2) / 2;
seeds = [3 8];
o = struct ("sweeps", 400, "burnin", 10, "thin", 3, "progress", false, ...
            "memory", 20 * 42 * 20, "checkpoint", fullfile (disk, "checkpoint"));
switch (getenv ("FD_STEP"))
  case "run"
    try
      gibbs_run (m, seeds, o);
      disp ("done");
    catch err
      printf ("error: %s\n", err.message);
    end_try_catch
  case "check"
    ## every file there is whole: each loads, and holds what its name says
    files = dir (fullfile (o.checkpoint, "*.mat"));
    for i = 1:numel (files)
      v = load (fullfile (o.checkpoint, files(i).name));
      assert (isfield (v, "ck"));
    endfor
    printf ("loadable %d\n", numel (files));
    printf ("asides %d\n", numel (dir (fullfile (o.checkpoint, "*.part"))));
    if (strcmp (getenv ("FD_COMPARE"), "1"))
      same = isequaln (gibbs_run (m, seeds, o), gibbs_run (m, seeds, rmfield (o, "checkpoint")));
      disp (ifelse_text (same));
    endif
  case "array"
    folder = fullfile (disk, "array");
    mkdir (folder);
    opts = rmfield (o, "checkpoint");
    model = m;
    save ("-mat", fullfile (folder, "run.mat"), "model", "seeds", "opts");
  case "result"
    folder = fullfile (disk, "array");
    got = load (fullfile (folder, "result_8.mat"));
    disp (ifelse_text (isequaln (got.out, gibbs_run (m, 8, rmfield (o, "checkpoint")))));
endswitch
