function check_against_posterior ()
  % gibbs_diagnostics against R's posterior package, run here by Rscript on
  % traces this function writes from fixed generator states: every figure
  % of every case within 1e-9 relative, or NaN where the package gives NA.
  % Prints the largest relative difference per figure and case. Needs
  % gibbs_diagnostics, the other functions (for the faithful run), this
  % folder and tests/shared on the path, and Rscript with the posterior
  % package.
  [names, traces] = cases ();
  here = fileparts (mfilename ("fullpath"));
  peer = posterior_peer (fullfile (here, "posterior_figures.R"), names, traces);

  figures = {"rhat", "ess_bulk", "ess_tail", "rhat_basic"};
  tol = 1e-9;
  printf ("%-12s %2s %14s %14s %14s %14s   (largest relative difference from posterior)\n", ...
          "case", "P", figures{:});
  row = 0;
  worst = 0;
  for c = 1:numel (names)
    d = gibbs_diagnostics (traces{c});
    P = size (traces{c}, 3);
    diff = zeros (1, 4);
    na = zeros (1, 4);               % quantities with NA from both, per figure
    for p = 1:P
      row = row + 1;
      words = strsplit (peer{row}, " ");
      check_ok (strcmp (words{1}, names{c}) && str2double (words{2}) == p, ...
                sprintf ("posterior's line %d is of %s, quantity %d", row, names{c}, p));
      theirs = str2double (words(3:6));
      ours = [d.rhat(p), d.ess_bulk(p), d.ess_tail(p), d.rhat_basic(p)];
      both_na = isnan (theirs) & isnan (ours);
      check_ok (isequal (isnan (theirs), isnan (ours)), ...
                sprintf ("%s, quantity %d: NaN exactly where posterior gives NA", names{c}, p));
      rel = abs (ours - theirs) ./ abs (theirs);
      rel(both_na) = 0;
      diff = max (diff, rel);
      na = na + both_na;
    end
    cells = cell (1, 4);
    for k = 1:4
      if (na(k) == P)
        cells{k} = "both NA";
      elseif (na(k) > 0)
        cells{k} = sprintf ("%.1e, %d NA", diff(k), na(k));
      else
        cells{k} = sprintf ("%.1e", diff(k));
      end
    end
    printf ("%-12s %2d %14s %14s %14s %14s\n", names{c}, P, cells{:});
    worst = max ([worst, diff]);
  end
  check_ok (row == numel (peer), "posterior gave no more lines than the cases asked for");
  check_ok (worst <= tol, sprintf ("every figure within %g relative of posterior's (largest %.1e)", ...
                                   tol, worst));
end

function [names, traces] = cases ()
  % Each case from a generator state of its own, so that a case added or
  % changed leaves the others as they are.
  names = {};
  traces = {};
  randn ("state", 1);
  names{end + 1} = "normal";       % independent draws, 4 chains
  traces{end + 1} = randn (4, 1000);

  randn ("state", 2);
  T = randn (4, 1000);
  T(3, :) = T(3, :) + linspace (0, 2.5, 1000);
  names{end + 1} = "drifting";     % one chain walking away from the others
  traces{end + 1} = T;

  names{end + 1} = "ar1";          % strongly autocorrelated: phi = 0.97
  traces{end + 1} = ar1_chains (4, 3000, 0.97, 3);

  names{end + 1} = "antithetic";   % phi = -0.6: the ESS cap at S log10(S)
  traces{end + 1} = ar1_chains (3, 500, -0.6, 4);

  randn ("state", 5);
  names{end + 1} = "odd_n";        % N odd: the middle draw belongs to no half
  traces{end + 1} = randn (3, 999) + 0.3 * [zeros(2, 999); ones(1, 999)];

  randn ("state", 16);
  % Few draws and an odd N, where the middle draw moves the median that the
  % folded R-hat takes, and one wider chain, so that the folded R-hat is
  % the larger.
  names{end + 1} = "odd_short";
  traces{end + 1} = diag ([1 1 1 3]) * randn (4, 25);

  randn ("state", 6);
  names{end + 1} = "ties";         % integer-valued, such as a component's size
  traces{end + 1} = max (0, round (12 + 3 * ar1_chains (4, 800, 0.6, 6)));

  names{end + 1} = "ties_top";     % few values: the 95% quantile is the largest
  traces{end + 1} = double (ar1_chains (4, 400, 0.5, 7) > -1) + double (ar1_chains (4, 400, 0.5, 8) > 1.2);

  randn ("state", 9);
  names{end + 1} = "scales";       % chains of unequal scale around one centre
  traces{end + 1} = diag ([1 2 5 20]) * randn (4, 600);

  randn ("state", 10);
  names{end + 1} = "two_chains";   % the fewest chains, and the fewest draws that
  traces{end + 1} = randn (2, 12); % give an ESS

  randn ("state", 11);
  names{end + 1} = "eight_chains";
  traces{end + 1} = ar1_chains (8, 250, 0.8, 11) + 0.05 * randn (8, 1);

  % One trace at scales far from 1: large, but not so large that
  % posterior's squares of the draws overflow, and small, but not so
  % small that posterior takes the trace for a constant (it does below
  % about 1e-20, whatever the trace).
  names{end + 1} = "scaled";
  T = ar1_chains (4, 400, 0.6, 17) + 1;
  traces{end + 1} = cat (3, 1e150 * T, 3e-10 * T);

  % A discrete posterior on real data, as gibbs_diagnostics judges a run:
  % its kept log-likelihood, tied at the top in a third of the draws, and
  % its components in use, 2 in every draw.
  out = faithful_run ();
  kept = out.burnin + out.thin:out.thin:out.sweeps;
  used = 1 + sum (diff (sort (out.r, 1), 1, 1) != 0, 1);
  names{end + 1} = "faithful";
  traces{end + 1} = cat (3, out.loglik(:, kept), permute (used, [3 2 1]));

  % M x N x P: several of the above side by side, and a constant quantity.
  names{end + 1} = "quantities";
  traces{end + 1} = cat (3, ar1_chains (4, 501, 0.3, 12), ar1_chains (4, 501, 0.9, 13), ...
                         round (3 * ar1_chains (4, 501, 0.7, 14)), 2 * ones (4, 501), ...
                         exp (ar1_chains (4, 501, 0.5, 15)));
end
