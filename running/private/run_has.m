function yes = run_has(s, names)
%RUN_HAS  True when s is one struct with every field of the cell names.

% This file belongs to mex-functions: make_mex may write over it.

yes = isstruct(s) && numel(s) == 1;
for i = 1:numel(names)
  yes = yes && isfield(s, names{i});
end
