function slurm_chains (what, folder, sweeps, thin)
  % The Octave side of the Slurm test, on the run folder FOLDER:
  %   slurm_chains ("prepare", FOLDER, SWEEPS, THIN)  writes run.mat: the
  %       tests' model, seeds 1..8, SWEEPS sweeps in pieces of at most a
  %       tenth of them, a tenth burn-in, every THIN-th kept, a progress
  %       line at least every 0.2 s
  %   slurm_chains ("in_turn", FOLDER)  gibbs_run of the seeds of run.mat
  %       one after another in this process, into FOLDER/in_turn.mat
  %   slurm_chains ("check", FOLDER)  gibbs_gather (FOLDER) must equal the
  %       chains in turn, bit for bit
  % Needs the MEX-files, the M functions, tests/parallel and tests/shared on
  % the path.
  switch (what)
    case "prepare"
      model = chain_model ();
      seeds = 1:8;
      % A piece of n sweeps may take 20 (D + K) n bytes; a progress line
      % at least every 0.2 s, so that a task shows early that it has
      % written a checkpoint.
      opts = struct ("sweeps", sweeps, "burnin", sweeps / 10, "thin", thin, ...
                     "memory", 20 * (rows (model.x) + rows (model.a)) * sweeps / 10, ...
                     "progress", 0.2);
      save ("-mat", fullfile (folder, "run.mat"), "model", "seeds", "opts");
    case "in_turn"
      run = load (fullfile (folder, "run.mat"));
      opts = run.opts;
      opts.progress = false;
      out = gibbs_run (run.model, run.seeds, opts);
      save ("-mat", fullfile (folder, "in_turn.mat"), "out");
    case "check"
      got = gibbs_gather (folder);
      want = load (fullfile (folder, "in_turn.mat")).out;
      check_ok (isequal (got.seeds, want.seeds), ...
                sprintf ("gibbs_gather returns the seeds %s of the run", mat2str (got.seeds)));
      check_ok (isequal (size (got.r), size (want.r)) && isequal (got.r, want.r) ...
                && isequal (got.s, want.s), ...
                sprintf ("the array's %d chains (%d kept sweeps each) equal the same seeds run in turn", ...
                         numel (got.seeds), columns (got.r)));
      check_ok (same_bits ({got.loglik}, {want.loglik}), ...
                "and so do their log-likelihood traces, bit for bit");
      check_ok (isequal (got, want) && isstruct (got.diagnostics), ...
                sprintf ("and the whole of what gibbs_run returns, diagnostics included (R-hat %.4f)", ...
                         got.diagnostics.rhat));
    otherwise
      error ("slurm_chains: no step %s", what);
  end
end
