function names = manifest_names (kind)
  % NAMES = manifest_names (KIND): the names of the manifest's lines of
  % KIND ("mex" for the MEX-files, "mfile" for the M functions, "private"
  % for their private functions), in the
  % manifest's order, from deliverables.txt at the top of the tree.
  file = fullfile (fileparts (mfilename ("fullpath")), "..", "..", "deliverables.txt");
  tok = regexp (fileread (file), ['(?m)^' kind ' +(\w+) '], "tokens");
  names = cellfun (@(t) t{1}, tok, "uniformoutput", false);
  if (isempty (names))
    error ("manifest_names: no %s line in %s", kind, file);
  end
end
