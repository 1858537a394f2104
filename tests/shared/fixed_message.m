function [shown, text] = fixed_message (fn, key)
  % [SHOWN, TEXT] = fixed_message (FN, KEY): the fixed message KEY of the
  % function FN, from messages.def beside this file. TEXT is the message
  % itself, SHOWN the error message Octave gives for it ("FN: TEXT"). The
  % frame's messages (nargin, nargout) belong to every function, and a
  % function that shares another's messages has those too.
  persistent owners keys texts sharers shared
  if (isempty (owners))
    [owners, keys, texts, sharers, shared] = read_table (fullfile (fileparts (mfilename ("fullpath")), "messages.def"));
  end
  speaks_for = [{fn, "frame"}, shared(strcmp (sharers, fn))];
  row = find (strcmp (keys, key) & ismember (owners, speaks_for));
  if (numel (row) != 1)
    error ("fixed_message: no single message %s of %s", key, fn);
  end
  text = texts{row};
  shown = [fn ": " text];
end

function [owners, keys, texts, sharers, shared] = read_table (file)
  lines = strsplit (fileread (file), "\n");
  lines = lines(! cellfun (@isempty, lines) & ! strncmp (lines, "//", 2));
  owners = keys = texts = sharers = shared = {};
  for i = 1:numel (lines)
    tok = regexp (lines{i}, '^FIXED_MESSAGE\((\w+), (\w+), "([^"\\]*)"\)$', "tokens", "once");
    share = regexp (lines{i}, '^SHARES_MESSAGES\((\w+), (\w+)\)$', "tokens", "once");
    if (! isempty (tok))
      [owners{end+1}, keys{end+1}, texts{end+1}] = tok{:};
    elseif (! isempty (share))
      [sharers{end+1}, shared{end+1}] = share{:};
    else
      error ("fixed_message: cannot read line '%s' of %s", lines{i}, file);
    end
  end
end
