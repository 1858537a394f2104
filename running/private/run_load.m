function [vars, why] = run_load(file, names)
%RUN_LOAD  The variables of a file the run layer wrote, or why it cannot be one.
%
%   [vars, why] = run_load(file, names) loads file; why is '' when it
%   holds every variable of the cell names, else the cause ("damaged or
%   truncated", "it lacks ..."), and the caller's message says what to do.

% This file belongs to mex-functions: make_mex may write over it.

vars = [];
why = '';
try
  vars = load(file);
catch
  why = 'damaged or truncated';
  return
end
for i = 1:numel(names)
  if ~isfield(vars, names{i})
    why = sprintf('it holds no %s', names{i});
    return
  end
end
