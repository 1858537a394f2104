function check_help_example (help_file, mex_dir)
  % Runs the Example block of a help file as typed, in a fresh octave-cli
  % with mex_dir on the path, and compares what every statement displays
  % with the output the help text shows beneath it.
  %
  % In the block, indented five spaces under a line "%   Example..." (and
  % the lines continuing it at its own indentation), a line
  % is a statement unless it starts with "%"; "%" lines under a statement
  % show what it displays (blank lines left out), as Octave and MATLAB print
  % it in format short.  The comparison is word by word, numbers by value, so
  % column widths may differ.  A statement that displays something must show
  % it, and one that shows something must display it.
  [stmts, shown] = example_block (help_file);
  if (isempty (stmts))
    error ("%s: no Example block", help_file);
  endif
  if (all (cellfun (@isempty, shown)))
    error ("%s: the Example block shows no output to compare", help_file);
  endif
  out = run_block (stmts, mex_dir);
  for i = 1:numel (stmts)
    got = words (out{i});
    want = words (shown{i});
    if (! same_words (got, want))
      error (["%s: the Example statement\n  %s\ndisplays\n%s\nbut the help " ...
              "text shows\n%s"], help_file, stmts{i}, indent (out{i}), ...
             indent (strjoin (shown{i}, "\n")));
    endif
  endfor
  printf ("%s: %d statements ran, %d displayed outputs as shown\n", help_file, ...
          numel (stmts), sum (! cellfun (@isempty, shown)));
endfunction

function [stmts, shown] = example_block (help_file)
  lines = strsplit (fileread (help_file), "\n");
  stmts = {};
  shown = {};
  head = find (strncmp (lines, "%   Example", 11), 1);
  if (isempty (head))
    return;
  endif
  pending = "";
  started = false;
  for i = head + 1:numel (lines)
    if (! strncmp (lines{i}, "%     ", 6))
      % The heading may run on over lines of its own indentation.
      if (! started && strncmp (lines{i}, "%   ", 4))
        continue;
      endif
      break;
    endif
    started = true;
    text = lines{i}(7:end);
    if (strncmp (strtrim (text), "%", 1))
      if (isempty (stmts))
        error ("%s: shown output before the first Example statement", help_file);
      endif
      shown{end}{end + 1} = regexprep (strtrim (text), '^% ?', '');
    elseif (regexp (text, '\.\.\.\s*$'))
      pending = [pending regexprep(text, '\.\.\.\s*$', ' ')];
    else
      stmts{end + 1} = [pending text];
      shown{end + 1} = {};
      pending = "";
    endif
  endfor
endfunction

function out = run_block (stmts, mex_dir)
  % One marker line before each statement splits the session's output.
  marker = "@@ example statement @@";
  dir = tempname ();
  mkdir (dir);
  unwind_protect
    script = fullfile (dir, "example_block.m");
    fid = fopen (script, "w");
    fprintf (fid, "addpath ('%s');\n", mex_dir);
    for i = 1:numel (stmts)
      fprintf (fid, "disp ('%s')\n%s\n", marker, stmts{i});
    endfor
    fclose (fid);
    % The block runs where it may write files, as at the reader's prompt;
    % what it makes with tempname lies in that folder too, removed with it.
    cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
    [status, text] = system (sprintf (['cd "%s" && TMPDIR="%s" "%s" --norc --no-history ' ...
                                       '--no-window-system "%s" 2>&1'], dir, dir, cli, script));
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (dir, "s");
  end_unwind_protect
  parts = strsplit (text, [marker "\n"], "collapsedelimiters", false);
  if (status != 0 || numel (parts) != numel (stmts) + 1)
    error ("the Example block failed in octave-cli (status %d):\n%s", status, text);
  endif
  out = parts(2:end);
endfunction

function w = words (text)
  if (iscell (text))
    text = strjoin (text, " ");
  endif
  w = regexp (text, '\S+', 'match');
endfunction

function same = same_words (got, want)
  same = numel (got) == numel (want);
  for k = 1:numel (got) * same
    g = str2double (got{k});
    same = same && (strcmp (got{k}, want{k}) || (! isnan (g) && g == str2double (want{k})));
  endfor
endfunction

function s = indent (text)
  s = regexprep (strtrim (text), '(^|\n)', '$1    ');
endfunction
