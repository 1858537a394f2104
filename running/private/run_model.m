function m = run_model(model)
%RUN_MODEL  The fields x, mu, sigma, a, b of a model, checked as gibbs_run checks them.
%
%   m = run_model(model) gives model's five fields alone, and ends the
%   call with gibbs_run's message when it is no such struct or when
%   gibbs_chain refuses its inputs.

% This file belongs to mex-functions: make_mex may write over it.

names = {'x', 'mu', 'sigma', 'a', 'b'};
if ~run_has(model, names)
  error('gibbs_run: model must be a struct with the fields x, mu, sigma, a, b');
end
for i = 1:numel(names)
  m.(names{i}) = model.(names{i});
end
% gibbs_chain's own tests, on one sweep (every chain is seeded afresh
% later): a model it refuses is refused before any file is touched.
[r, s] = gibbs_chain(m.x, m.mu, m.sigma, m.a, m.b, 1);
