function peer = posterior_peer (script, names, traces)
  % PEER = posterior_peer (SCRIPT, NAMES, TRACES): the lines R's posterior
  % package prints for the traces, by the R SCRIPT (given the file of the
  % traces and the file to write), run through Rscript. Each trace goes on
  % a line of its own: its name, its three sizes, then every draw with all
  % its digits. Fails, showing what Rscript said, when it does not run.
  dir = tempname ();
  mkdir (dir);
  unwind_protect
    in = fullfile (dir, "traces.txt");
    out = fullfile (dir, "peer.txt");
    f = fopen (in, "w");
    for c = 1:numel (names)
      T = traces{c};
      fprintf (f, "%s %d %d %d", names{c}, size (T, 1), size (T, 2), size (T, 3));
      fprintf (f, " %.17g", T);
      fprintf (f, "\n");
    end
    fclose (f);
    [status, text] = system (sprintf ("Rscript '%s' '%s' '%s' 2>&1", script, in, out));
    printf ("%s", text);
    check_ok (status == 0, sprintf ("Rscript ran %s on the traces", script));
    peer = strsplit (strtrim (fileread (out)), "\n");
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (dir, "s");
  end_unwind_protect
end
