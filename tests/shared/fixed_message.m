function [shown, text] = fixed_message (fn, key)
  % [SHOWN, TEXT] = fixed_message (FN, KEY): the fixed message KEY of the
  % function FN, from messages.def beside this file. TEXT is the message
  % itself, SHOWN the error message Octave gives for it ("FN: TEXT"). The
  % frame's messages (nargin, nargout) belong to every function.
  persistent owners keys texts
  if (isempty (owners))
    [owners, keys, texts] = read_table (fullfile (fileparts (mfilename ("fullpath")), "messages.def"));
  end
  row = find (strcmp (keys, key) & (strcmp (owners, fn) | strcmp (owners, "frame")));
  if (numel (row) != 1)
    error ("fixed_message: no single message %s of %s", key, fn);
  end
  text = texts{row};
  shown = [fn ": " text];
end

function [owners, keys, texts] = read_table (file)
  lines = strsplit (fileread (file), "\n");
  lines = lines(! cellfun (@isempty, lines) & ! strncmp (lines, "//", 2));
  owners = keys = texts = cell (size (lines));
  for i = 1:numel (lines)
    tok = regexp (lines{i}, '^FIXED_MESSAGE\((\w+), (\w+), "([^"\\]*)"\)$', "tokens", "once");
    if (isempty (tok))
      error ("fixed_message: cannot read line '%s' of %s", lines{i}, file);
    end
    [owners{i}, keys{i}, texts{i}] = tok{:};
  end
end
