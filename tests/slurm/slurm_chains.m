function slurm_chains (what, folder, sweeps, thin)
  % The Octave side of the Slurm test, on the run folder FOLDER:
  %   slurm_chains ("prepare", FOLDER, SWEEPS, THIN)  writes run.mat: the
  %       tests' model, seeds 1..8, SWEEPS sweeps, a tenth of them burn-in,
  %       every THIN-th kept
  %   slurm_chains ("in_turn", FOLDER)  runs the seeds of run.mat one after
  %       another in this process, into FOLDER/in_turn.mat
  %   slurm_chains ("check", FOLDER)  gibbs_gather (FOLDER) must equal the
  %       chains in turn, bit for bit
  % Needs the MEX-files, the M functions, tests/parallel and tests/shared on
  % the path.
  switch (what)
    case "prepare"
      model = chain_model ();
      seeds = 1:8;
      opts = struct ("sweeps", sweeps, "burnin", sweeps / 10, "thin", thin);
      save ("-mat", fullfile (folder, "run.mat"), "model", "seeds", "opts");
    case "in_turn"
      run = load (fullfile (folder, "run.mat"));
      out = in_turn (run.model, run.seeds, run.opts);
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
    otherwise
      error ("slurm_chains: no step %s", what);
  end
end

function out = in_turn (model, seeds, opts)
  % The chains of SEEDS one after another, from the sampler itself.
  kept = opts.burnin + opts.thin : opts.thin : opts.sweeps;
  D = numel (model.x);
  K = rows (model.a);
  out = struct ("r", zeros (D, numel (kept), numel (seeds)), ...
                "s", zeros (K, numel (kept), numel (seeds)), ...
                "loglik", zeros (numel (seeds), opts.sweeps), "seeds", seeds);
  for i = 1:numel (seeds)
    gibbs_seed (seeds(i));
    [r, s] = gibbs_chain (model.x, model.mu, model.sigma, model.a, model.b, opts.sweeps);
    out.r(:, :, i) = r(:, kept);
    out.s(:, :, i) = s(:, kept);
    out.loglik(i, :) = gibbs_loglik (model.x, model.mu, model.sigma, r, s);
  end
end
