function check_summary_against_posterior ()
  % gibbs_summary against R's posterior package (summarise_draws with its
  % default summary, convergence and MCSE measures), run here by Rscript on
  % traces this function writes from fixed generator states: every figure
  % of every case within 1e-9 relative, or NaN where the package gives NA.
  % Prints the largest relative difference per measure over all cases, and
  % the cases where a measure is NA. Needs gibbs_summary, gibbs_diagnostics
  % and this folder on the path, and Rscript with the posterior package.
  [names, traces] = cases ();
  here = fileparts (mfilename ("fullpath"));
  peer = posterior_peer (fullfile (here, "posterior_summary.R"), names, traces);

  measures = strsplit (peer{1}, " ");
  check_ok (numel (measures) == 14, "posterior gives 14 measures");
  tol = 1e-9;
  worst = zeros (1, numel (measures));
  na = repmat ({{}}, 1, numel (measures));
  row = 1;
  for c = 1:numel (names)
    s = gibbs_summary (traces{c});
    for p = 1:size (traces{c}, 3)
      row = row + 1;
      words = strsplit (peer{row}, " ");
      check_ok (strcmp (words{1}, names{c}) && str2double (words{2}) == p, ...
                sprintf ("posterior's line %d is of %s, quantity %d", row, names{c}, p));
      theirs = str2double (words(3:end));
      mc = false (size (theirs));
      if (size (traces{c}, 2) < 12)
        % No ESS from fewer than 12 draws per chain, as gibbs_diagnostics
        % gives none: posterior's figures there are no estimate.
        mc = strncmp (measures, "ess", 3) | strncmp (measures, "mcse", 4);
        check_ok (all (isnan (cellfun (@(k) s.(k)(p), measures(mc)))), ...
                  sprintf ("%s: no ESS or MCSE from fewer than 12 draws", names{c}));
        theirs(mc) = NaN;
      end
      ours = zeros (1, numel (measures));
      for k = 1:numel (measures)
        ours(k) = s.(measures{k})(p);
      end
      if (size (traces{c}, 2) < 12)
        ours(mc) = NaN;
      end
      check_ok (isequal (isnan (theirs), isnan (ours)), ...
                sprintf ("%s, quantity %d: NaN exactly where posterior gives NA", names{c}, p));
      rel = abs (ours - theirs) ./ max (abs (theirs), realmin);
      rel(theirs == ours) = 0;
      rel(isnan (theirs)) = 0;
      worst = max (worst, rel);
      if (any (rel > tol))
        printf ("%s, quantity %d: off in %s\n", names{c}, p, strjoin (measures(rel > tol), " "));
      end
      for k = find (isnan (theirs) & ! mc)
        na{k}{end + 1} = sprintf ("%s/%d", names{c}, p);
      end
    end
  end
  check_ok (row == numel (peer), "posterior gave no more lines than the cases asked for");
  printf ("%-12s %10s   %s\n", "measure", "largest", "NA in both (case/quantity)");
  for k = 1:numel (measures)
    printf ("%-12s %10.1e   %s\n", measures{k}, worst(k), strjoin (na{k}, " "));
  end
  shorts = names(cellfun (@(T) size (T, 2) < 12, traces));
  printf ("no ESS or MCSE from fewer than 12 draws per chain, where posterior gives them: %s\n", ...
          strjoin (shorts, " "));
  check_ok (max (worst) <= tol, sprintf ("every figure within %g relative of posterior's (largest %.1e)", ...
                                         tol, max (worst)));
end

function [names, traces] = cases ()
  % Each case from a generator state of its own.
  names = {};
  traces = {};
  randn ("state", 21);
  names{end + 1} = "normal";
  traces{end + 1} = randn (4, 1000);

  randn ("state", 22);
  T = randn (4, 800);
  T(2, :) = T(2, :) + linspace (0, 3, 800);
  names{end + 1} = "drifting";     % one chain walking away from the others
  traces{end + 1} = T;

  names{end + 1} = "ties";         % integer-valued, such as a component count
  traces{end + 1} = max (0, round (6 + 2 * ar1_chains (4, 600, 0.7, 23)));

  names{end + 1} = "ties_few";     % three values: the quantiles on a tie
  traces{end + 1} = double (ar1_chains (3, 400, 0.5, 24) > -0.5) + double (ar1_chains (3, 400, 0.5, 25) > 1);

  randn ("state", 26);
  names{end + 1} = "scales";       % chains of unequal scale around one centre
  traces{end + 1} = diag ([1 3 10 0.1]) * randn (4, 500);

  randn ("state", 27);             % Student t with 2 and 1 degrees of freedom
  A = randn (4, 700);
  B = randn (4, 700);
  C = randn (4, 700);
  names{end + 1} = "heavy_tails";
  traces{end + 1} = cat (3, A ./ sqrt ((B .^ 2 + C .^ 2) / 2), A ./ abs (B));

  names{end + 1} = "odd_n";        % N odd: the middle draw in no half
  traces{end + 1} = ar1_chains (3, 777, 0.9, 28);

  randn ("state", 29);
  names{end + 1} = "short";        % halves of 4, 6 and 12 draws
  traces{end + 1} = randn (3, 8);
  names{end + 1} = "short_odd";
  traces{end + 1} = randn (2, 13);
  names{end + 1} = "short_24";
  traces{end + 1} = exp (randn (4, 24));

  % M x N x P with a constant quantity (of a value that sums with rounding), and a few values of many ties.
  names{end + 1} = "quantities";
  traces{end + 1} = cat (3, ar1_chains (4, 300, 0.3, 31), 0.35 * ones (4, 300), ...
                         round (ar1_chains (4, 300, 0.6, 32)), exp (ar1_chains (4, 300, 0.8, 33)));
end
