function x = r_dataset (name)
  % X = r_dataset (NAME): one of R's own data sets as a column of doubles,
  % read through Rscript with every digit R holds, so that the worked
  % examples run on data no one here made.
  %   "faithful"  faithful$eruptions (R's datasets: Old Faithful's
  %               eruption durations in minutes, 272 values)
  %   "galaxies"  MASS::galaxies (velocities of 82 galaxies in km/s)
  exprs = struct ("faithful", "faithful$eruptions", "galaxies", "MASS::galaxies");
  if (! ischar (name) || ! isfield (exprs, name))
    error ("r_dataset: NAME must be one of %s", strjoin (fieldnames (exprs)', ", "));
  end
  [status, text] = system (sprintf ("Rscript --vanilla -e 'cat(sprintf(\"%%.17g\", %s), sep = \"\\n\")'", ...
                                    exprs.(name)));
  if (status != 0)
    error ("r_dataset: Rscript failed on %s: %s", name, text);
  end
  x = str2double (strsplit (strtrim (text), "\n"))';
  if (isempty (x) || any (isnan (x)))
    error ("r_dataset: Rscript gave no numbers for %s: %s", name, text);
  end
end
