function check_doc_example (doc, first_line)
  % Runs the ```matlab block of the page DOC whose first line is FIRST_LINE,
  % as it stands, and compares what it prints, line for line, with the
  % next fenced block of the page. Needs the functions it calls on the path.
  lines = strsplit (fileread (doc), "\n");
  start = find (strcmp (lines, "```matlab"));
  start = start(strcmp (lines(min (start + 1, numel (lines))), first_line));
  if (numel (start) != 1)
    error ("check_doc_example: %s has no single ```matlab block starting '%s'", doc, first_line);
  end
  [code, next] = block (lines, start + 1);
  opens = find (strncmp (lines(next:end), "```", 3), 1);
  if (isempty (opens))
    error ("check_doc_example: no block of output after the example in %s", doc);
  end
  shown = block (lines, next + opens);
  printed = strsplit (regexprep (evalc (strjoin (code, "\n")), '\n$', ''), "\n");
  printed = regexprep (printed, '\s+$', '');
  if (! isequal (printed, shown))
    error ("check_doc_example: the example of %s prints\n%s\nbut the page shows\n%s", ...
           doc, strjoin (printed, "\n"), strjoin (shown, "\n"));
  end
  printf ("%s: the example ran and printed the %d lines the page shows\n", doc, numel (shown));
end

function [body, after] = block (lines, from)
  % The lines from FROM up to the closing fence, and the line after it.
  close = find (strcmp (lines(from:end), "```"), 1);
  if (isempty (close))
    error ("check_doc_example: a block without its closing fence");
  end
  body = lines(from:from + close - 2);
  after = from + close;
end
