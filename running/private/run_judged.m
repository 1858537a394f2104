function d = run_judged(out)
%RUN_JUDGED  The diagnostics of a run's result, or [] where they cannot be had.
%
%   d = run_judged(out) is gibbs_diagnostics(out), which judges the kept
%   sweeps' log-likelihood and number of components in use, for a result
%   of two or more chains with at least 4 kept sweeps whose log-likelihood
%   is finite; else [].  gibbs_run and gibbs_gather judge by this one rule.

% This file belongs to mex-functions: make_mex may write over it.

d = [];
kept = out.burnin + out.thin:out.thin:size(out.loglik, 2);
L = out.loglik(:, kept);
if size(out.loglik, 1) >= 2 && numel(kept) >= 4 && all(isfinite(L(:)))
  d = gibbs_diagnostics(out);
end
