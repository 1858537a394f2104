function [run, result, checkpoint] = gibbs_array_task(folder, task)
%GIBBS_ARRAY_TASK  One task of a job array of chains: the chain of one seed, its result written whole.
%
%   gibbs_array_task(folder, task)
%   [run, result, checkpoint] = gibbs_array_task(folder)
%
%   folder holds run.mat, with the variables model, seeds and opts of a
%   call gibbs_run(model, seeds, opts). Task number task (1..numel(seeds))
%   runs gibbs_run(model, seeds(task), opts) with opts.checkpoint set to
%   folder/checkpoint/seed_SEED, and writes what it returns, as the
%   variable out, to folder/result_SEED.mat: written aside under another
%   name in folder, then renamed, so the file is either whole or absent.
%   A task run again after it was stopped (its machine lost, say) goes on
%   from the checkpoint and gives the same result as a task never
%   stopped.  running/gibbs_array.sh runs it as one task of a Slurm job
%   array; gibbs_gather collects the results.
%
%   With folder alone it runs nothing and returns the run (a struct with
%   the fields model, seeds and opts of run.mat) and, for every seed, the
%   names of its result file and of its checkpoint folder (cell arrays
%   like seeds), as gibbs_gather reads them.
%
%   A task that finds its result already there, made from the same model,
%   seed and options, does nothing more; a result of another run is
%   refused (as gibbs_run refuses a checkpoint of another run): use a new
%   folder for a new run.  It prints a line when it starts and one when
%   its result is written, and gibbs_run's progress lines between them
%   unless opts.progress is false.
%
%   Errors
%     gibbs_array_task: needs the inputs folder and task
%     gibbs_array_task: cannot read FOLDER/run.mat (model, seeds, opts)
%     gibbs_array_task: task N is not one of 1..numel(seeds) = M
%     gibbs_array_task: cannot make FOLDER/checkpoint/seed_SEED: REASON
%     gibbs_array_task: cannot write FOLDER/result_SEED.mat: REASON
%     gibbs_array_task: FOLDER/result_SEED.mat is the result of another model, seed or options
%     (and those of gibbs_run)
%
%   Example: the tasks of a two-seed run, one after the other
%   (the % lines under a statement show what it displays)
%     folder = tempname; mkdir(folder);
%     model.x = [-1; 1]; model.mu = [-1 1; -1 1]; model.sigma = ones(2, 2);
%     model.a = ones(2, 2) / 2; model.b = [1 1];
%     seeds = [5 6]; opts.sweeps = 4; opts.burnin = 2; opts.thin = 1;
%     opts.progress = false;
%     save(fullfile(folder, 'run.mat'), 'model', 'seeds', 'opts');
%     gibbs_array_task(folder, 2);
%     % gibbs_array_task: seed 6 (task 2) started
%     % gibbs_array_task: seed 6 (task 2) done
%     load(fullfile(folder, 'result_6.mat'));
%     size(out.r)
%     % ans =
%     %    2   2
%     out.seeds
%     % ans = 6
%
%   See also gibbs_gather, gibbs_run, gibbs_seed.

% This file belongs to mex-functions: make_mex may write over it.

if nargin < 1 || nargin > 2
  error('gibbs_array_task: needs the inputs folder and task');
end
file = fullfile(folder, 'run.mat');
planned = [];
if exist(file, 'file')
  planned = load(file);
end
if ~isstruct(planned) || ~isfield(planned, 'model') || ~isfield(planned, 'seeds') || ~isfield(planned, 'opts')
  error('gibbs_array_task: cannot read %s (model, seeds, opts)', file);
end
result = cell(size(planned.seeds));
checkpoint = cell(size(planned.seeds));
for i = 1:numel(planned.seeds)
  result{i} = fullfile(folder, sprintf('result_%d.mat', planned.seeds(i)));
  checkpoint{i} = fullfile(folder, 'checkpoint', sprintf('seed_%d', planned.seeds(i)));
end
if nargin == 1
  run = planned;
  return;
end
% As a task it returns nothing, so that a call without a semicolon shows
% only its lines.
if ~isnumeric(task) || numel(task) ~= 1 || task < 1 || task > numel(planned.seeds) || task ~= fix(task)
  error('gibbs_array_task: task %s is not one of 1..numel(seeds) = %d', ...
        num2str(task), numel(planned.seeds));
end
seed = planned.seeds(task);
final = result{task};
made_by = struct('model', planned.model, 'seed', seed, 'opts', planned.opts);
if exist(final, 'file')
  done = load(final);
  if ~isfield(done, 'made_by') || ~isequal(done.made_by, made_by)
    error('gibbs_array_task: %s is the result of another model, seed or options', final);
  end
  fprintf('gibbs_array_task: seed %d (task %d) already done\n', seed, task);
  return;
end
fprintf('gibbs_array_task: seed %d (task %d) started\n', seed, task);
opts = planned.opts;
opts.checkpoint = checkpoint{task};
% Its folder says the seed has started; tasks running at once may make
% the parent folder together, so only the outcome counts.
[ok, msg] = mkdir(opts.checkpoint);
if ~exist(opts.checkpoint, 'dir')
  error('gibbs_array_task: cannot make %s: %s', opts.checkpoint, msg);
end
out = gibbs_run(planned.model, seed, opts);
% Aside under a name of this process's own, then renamed over the result:
% a reader, or a second copy of this task, never sees half a file.
[d, aside] = fileparts(tempname);
aside = fullfile(folder, [aside '.part']);
save(aside, '-mat', 'out', 'made_by');
[ok, msg] = rename_file(aside, final);
if ~ok
  delete(aside);
  error('gibbs_array_task: cannot write %s: %s', final, msg);
end
fprintf('gibbs_array_task: seed %d (task %d) done\n', seed, task);

function [ok, msg] = rename_file(from, to)
if exist('rename') > 1
  [status, msg] = rename(from, to);
  ok = status == 0;
else
  [ok, msg] = movefile(from, to, 'f');
end


%!shared folder, model, seeds, opts
%! model = struct ("x", [-1; 1; 3], "mu", [-1 1; -1 1; 3 3], "sigma", ones (3, 2), ...
%!                 "a", ones (2, 3) / 2, "b", [1 1]);
%! seeds = [11 3 7];
%! opts = struct ("sweeps", 12, "burnin", 3, "thin", 2, "progress", false);

%!function folder = new_run (model, seeds, opts)
%!  folder = tempname ();
%!  mkdir (folder);
%!  save ("-mat", fullfile (folder, "run.mat"), "model", "seeds", "opts");
%!endfunction

%!test
%! ## task 2 runs the chain of seeds(2): kept sweeps burnin+thin:thin:sweeps,
%! ## every sweep's log-likelihood, and nothing left beside the result
%! folder = new_run (model, seeds, opts);
%! unwind_protect
%!   gibbs_array_task (folder, 2);
%!   gibbs_seed (3);
%!   [r, s] = gibbs_chain (model.x, model.mu, model.sigma, model.a, model.b, 12);
%!   got = load (fullfile (folder, "result_3.mat")).out;
%!   assert (got.r, r(:, 5:2:12));
%!   assert (got.s, s(:, 5:2:12));
%!   assert (got.loglik, gibbs_loglik (model.x, model.mu, model.sigma, r, s));
%!   assert (got.seeds, 3);
%!   assert (got, gibbs_run (model, 3, opts));
%!   assert (sort ({dir(folder).name}), {".", "..", "checkpoint", "result_3.mat", "run.mat"});
%!   assert (isfolder (fullfile (folder, "checkpoint", "seed_3")));
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## a result of this run is kept as it is; one of other options is refused
%! folder = new_run (model, seeds, opts);
%! unwind_protect
%!   file = fullfile (folder, "result_7.mat");
%!   gibbs_array_task (folder, 3);
%!   first = fileread (file);
%!   gibbs_seed (99);
%!   again = evalc ("gibbs_array_task (folder, 3)");
%!   ## and as a task it returns nothing
%!   assert (strtrim (again), "gibbs_array_task: seed 7 (task 3) already done");
%!   assert (fileread (file), first);
%!   opts.thin = 3;
%!   save ("-mat", fullfile (folder, "run.mat"), "model", "seeds", "opts");
%!   fail ("gibbs_array_task (folder, 3)", "result_7.mat is the result of another model, seed or options");
%!   assert (fileread (file), first);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## with the folder alone: the run and every seed's file names, nothing run
%! folder = new_run (model, seeds, opts);
%! unwind_protect
%!   [run, result, checkpoint] = gibbs_array_task (folder);
%!   assert (run.seeds, seeds);
%!   assert (run.opts, opts);
%!   assert (result, fullfile (folder, {"result_11.mat", "result_3.mat", "result_7.mat"}));
%!   assert (checkpoint{3}, fullfile (folder, "checkpoint", "seed_7"));
%!   assert (numel (dir (folder)), 3);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## tasks outside 1..numel(seeds) and folders without a run are refused
%! folder = new_run (model, seeds, opts);
%! unwind_protect
%!   for task = {0, 4, 1.5, [1 2], "1"}
%!     fail ("gibbs_array_task (folder, task{1})", "task .* is not one of 1..numel\\(seeds\\) = 3");
%!   endfor
%!   fail ("gibbs_array_task (tempname (), 1)", "cannot read .*run.mat \\(model, seeds, opts\\)");
%!   x = 1;
%!   save ("-mat", fullfile (folder, "run.mat"), "x");
%!   fail ("gibbs_array_task (folder, 1)", "cannot read .*run.mat \\(model, seeds, opts\\)");
%!   assert (numel (dir (folder)), 3);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!error <needs the inputs folder and task> gibbs_array_task ()
