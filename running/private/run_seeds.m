function seeds = run_seeds(seeds)
%RUN_SEEDS  Seeds of gibbs_seed, all different, as a row; else gibbs_run's message.

% This file belongs to mex-functions: make_mex may write over it.

if ~isa(seeds, 'double') || ~isreal(seeds) || isempty(seeds) || ...
   sum(size(seeds) > 1) > 1 || ndims(seeds) > 2 || ...
   any(seeds(:) < 0 | seeds(:) > 4294967295 | seeds(:) ~= fix(seeds(:))) || ...
   numel(unique(seeds)) ~= numel(seeds)
  error('gibbs_run: seeds must be a vector of different seeds');
end
seeds = full(reshape(seeds, 1, numel(seeds)));
