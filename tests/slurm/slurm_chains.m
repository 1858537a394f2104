function slurm_chains (what, folder, sweeps, thin, n)
  % The Octave side of the Slurm tests, on the run folder FOLDER:
  %   slurm_chains ("prepare", FOLDER, SWEEPS, THIN[, N])  writes run.mat:
  %       the tests' model, seeds 1..N (8 unless given), SWEEPS sweeps in
  %       pieces of at most a tenth of them, a tenth burn-in, every THIN-th
  %       kept, a progress line at least every 0.2 s
  %   slurm_chains ("in_turn", FOLDER)  gibbs_run of the seeds of run.mat
  %       one after another in this process, into FOLDER/in_turn.mat
  %   slurm_chains ("check", FOLDER)  gibbs_gather (FOLDER) must equal the
  %       chains in turn, bit for bit; the seeds whose chains differ are
  %       named
  % Needs the MEX-files, the M functions, tests/parallel and tests/shared on
  % the path.
  switch (what)
    case "prepare"
      model = chain_model ();
      if (nargin < 5)
        n = 8;
      end
      seeds = 1:n;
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
      check_ok (isequaln (got.seeds, want.seeds), ...
                sprintf ("gibbs_gather returns the %d seeds of the run, in its order", numel (got.seeds)));
      % A seed's own draws and trace, so that a chain mixed with another's
      % is named.
      check_ok (isequaln (size (got.r), size (want.r)) && isequaln (size (got.s), size (want.s)) ...
                && isequaln (size (got.loglik), size (want.loglik)), ...
                sprintf ("its draws and traces have the sizes of the run in turn (%d kept sweeps)", ...
                         columns (want.r)));
      differ = [];
      for i = 1:numel (want.seeds)
        if (! (isequaln (got.r(:,:,i), want.r(:,:,i)) && isequaln (got.s(:,:,i), want.s(:,:,i)) ...
               && same_bits ({got.loglik(i,:)}, {want.loglik(i,:)})))
          differ(end+1) = want.seeds(i);
        end
      end
      note = "";
      if (! isempty (differ))
        note = sprintf (" (seeds %s differ)", mat2str (differ));
      end
      check_ok (isempty (differ), ["every seed's chain equals that seed run in turn" note]);
      check_ok (isequaln (size (got.r), size (want.r)) && isequaln (got.r, want.r) ...
                && isequaln (got.s, want.s), ...
                sprintf ("the array's %d chains (%d kept sweeps each) equal the same seeds run in turn", ...
                         numel (got.seeds), columns (got.r)));
      check_ok (same_bits ({got.loglik}, {want.loglik}), ...
                "and so do their log-likelihood traces, bit for bit");
      check_ok (isequaln (got, want) && isstruct (got.diagnostics), ...
                sprintf ("and the whole of what gibbs_run returns, diagnostics included (R-hat %.4f)", ...
                         got.diagnostics.rhat));
    otherwise
      error ("slurm_chains: no step %s", what);
  end
end
