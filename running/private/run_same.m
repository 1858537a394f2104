function ok = run_same(u, v)
%RUN_SAME  True when u and v hold the same values, of the same classes and sizes, a NaN equal to a NaN.
%
%   Structs field by field (the same names), cells element by element:
%   what a model, a run's options or a file read back hold.  isequal
%   would call a model with a NaN another model than itself.

% This file belongs to mex-functions: make_mex may write over it.

ok = strcmp(class(u), class(v)) && isequal(size(u), size(v));
if ~ok
  return
end
if isstruct(u)
  names = fieldnames(u);
  ok = isequal(sort(names), sort(fieldnames(v)));
  for k = 1:numel(u)
    for i = 1:numel(names)
      if ~ok
        return
      end
      ok = run_same(u(k).(names{i}), v(k).(names{i}));
    end
  end
elseif iscell(u)
  for k = 1:numel(u)
    if ~ok
      return
    end
    ok = run_same(u{k}, v{k});
  end
elseif isnumeric(u) || islogical(u) || ischar(u)
  ok = isequal(u, v) || all((u(:) == v(:)) | (isnan(u(:)) & isnan(v(:))));
else
  ok = isequal(u, v);
end
