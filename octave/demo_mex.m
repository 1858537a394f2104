function files = demo_mex (outdir)
% demo_mex  A short tour of softmax, cdf_remap, gibbs_chain and gibbs_seed, with pictures.
%
%   demo_mex
%   demo_mex (OUTDIR)
%   FILES = demo_mex (...)
%
%   Runs each of the four MEX-functions on a small synthetic example,
%   prints what it did, and writes PNG files to OUTDIR (default: the folder
%   demo_output under the current folder):
%
%     cdf_remap_before.png   a low-contrast image, levels 90..140
%     cdf_remap_after.png    the same image after cdf_remap
%     cdf_remap_curves.png   both histograms and the mapping curve
%     gibbs_chain.png        data coloured by component of the point
%                            partition, and the state of every component
%                            over the sweeps
%     similarity.png         the chain's similarity matrix (gibbs_similarity),
%                            values ordered by the point partition
%     many_chains.png        the log-likelihood traces of four seeded
%                            chains, run side by side, with their R-hat
%                            and bulk-ESS (gibbs_diagnostics)
%     ranks.png              the rank histograms of those chains'
%                            log-likelihood and components in use
%                            (gibbs_plot), after their summary
%                            (gibbs_summary) and partition (gibbs_partition)
%
%   FILES lists the files written.  The MEX-functions must be on the path:
%   from the top of the repository, after make demo (or make_mex ('build/demo')),
%     addpath ('build/demo'); addpath ('octave'); demo_mex
%
%   The four chains run through gibbs_run, each with a progress line at
%   its end, in four workers when Octave's parallel package is installed
%   (Debian: octave-parallel), else one after another.
%
%   See also softmax, cdf_remap, gibbs_chain, gibbs_seed, gibbs_loglik,
%   gibbs_diagnostics, gibbs_similarity, gibbs_run, gibbs_summary,
%   gibbs_partition, gibbs_plot.

  if nargin < 1 || isempty (outdir)
    outdir = fullfile (pwd, 'demo_output');
  end
  require_mex ({'softmax', 'cdf_remap', 'gibbs_chain', 'gibbs_seed', 'gibbs_resume'});
  if ~exist (outdir, 'dir')
    [ok, msg] = mkdir (outdir);
    if ~ok
      error ('demo_mex: cannot create %s: %s', outdir, msg);
    end
  end

  demo_softmax ();
  [chain_files, model] = demo_gibbs_chain (outdir);
  remap_files = demo_cdf_remap (outdir);
  [chain_run, run] = demo_many_chains (outdir, model);
  written = [remap_files, chain_files, chain_run, ...
             demo_summary(outdir, rmfield (model, {'samples', 'burn_in'}), run)];

  fprintf ('\nThe demo wrote %d files to %s:\n', numel (written), outdir);
  for i = 1:numel (written)
    fprintf ('  %s\n', written{i});
  end
  if nargout > 0
    files = written;
  end
end

% --- softmax ---------------------------------------------------------------

function demo_softmax ()
  banner ('softmax: Y = softmax (X) normalises every column of X');
  X = [1 2 0; 3 4 0; 0 -Inf 0];
  fprintf ('X =\n');
  disp (X);
  Y = softmax (X);
  fprintf ('Y = softmax (X) =\n');
  disp (Y);
  fprintf ('sum (Y) = %s   (every column sums to 1)\n', mat2str (sum (Y), 6));
  fprintf (['column 2: -Inf gives exactly %g; column 3: three equal values ' ...
            'give 1/3 each\n'], Y(3, 2));
  % Only differences within a column matter, and no value is too large.
  shifted = softmax (X + 1e6);
  fprintf ('max |softmax (X + 1e6) - softmax (X)| = %g\n', max (abs (shifted(:) - Y(:))));
end

% --- cdf_remap --------------------------------------------------------------

function written = demo_cdf_remap (outdir)
  banner ('cdf_remap: histogram equalization of intensity levels 0..255');

  % A smooth diagonal ramp with a faint texture and a disc, squeezed into
  % levels 90..140: the kind of washed-out image that equalization helps.
  [col, row] = meshgrid (1:256, 1:192);
  ramp = (col + 0.5 * row) / (256 + 0.5 * 192);
  texture = 0.05 * sin (2 * pi * col / 11) .* sin (2 * pi * row / 17);
  disc = 0.15 * (hypot (col - 170, row - 80) < 40);
  v = ramp + texture + disc;
  img = 90 + 50.999 * (v - min (v(:))) / (max (v(:)) - min (v(:)));

  Y = cdf_remap (img);

  lev = floor (img);
  out8 = round (255 * Y);
  fprintf ('input:  %d x %d doubles, levels %d..%d (%d distinct levels)\n', ...
           size (img, 1), size (img, 2), min (lev(:)), max (lev(:)), numel (unique (lev)));
  fprintf ('output: values %.4f..%g, i.e. 8-bit levels %d..%d\n', ...
           min (Y(:)), max (Y(:)), min (out8(:)), max (out8(:)));

  before = fullfile (outdir, 'cdf_remap_before.png');
  after = fullfile (outdir, 'cdf_remap_after.png');
  curves = fullfile (outdir, 'cdf_remap_curves.png');
  imwrite (uint8 (lev), before);
  imwrite (uint8 (out8), after);

  % The mapping is a step function of the level: every element of one level
  % gets the same value, the fraction of elements at or below that level.
  [levels, first] = unique (lev(:));
  mapped = 255 * Y(first);

  f = new_figure (1000, 720);
  axes ('position', [0.08 0.60 0.39 0.32]);
  bar (0:255, level_counts (lev), 1, 'facecolor', [0.3 0.3 0.3], 'edgecolor', 'none');
  xlim ([0 255]);
  title ('histogram before: levels 90..140');
  xlabel ('level');
  ylabel ('pixels');
  axes ('position', [0.58 0.60 0.39 0.32]);
  bar (0:255, level_counts (out8(:)), 1, 'facecolor', [0.2 0.4 0.8], 'edgecolor', 'none');
  xlim ([0 255]);
  title ('histogram after: round (255 * cdf_remap (X))');
  xlabel ('level');
  ylabel ('pixels');
  axes ('position', [0.08 0.08 0.89 0.38]);
  stairs (levels, mapped, 'linewidth', 2);
  hold on;
  plot ([0 255], [0 255], 'k--');
  hold off;
  axis ([0 255 0 260]);
  title ('mapping curve: level in -> 255 * fraction of pixels at or below it');
  xlabel ('input level');
  ylabel ('output level');
  legend ({'cdf_remap', 'identity'}, 'location', 'southeast', 'interpreter', 'none');
  save_png (f, curves);

  written = {before, after, curves};
  fprintf ('wrote %s\n', written{:});
end

function c = level_counts (lev)
  c = accumarray (lev(:) + 1, 1, [256 1])';
end

% --- gibbs_chain ------------------------------------------------------------

function [written, model] = demo_gibbs_chain (outdir)
  banner ('gibbs_chain: a Gibbs sampler over components and their states');

  % The known model: K = 3 components of 1-D values, each in one of J = 2
  % states; the state moves the component's mean.  Component 3's two states
  % lie close together, so its state stays uncertain.
  K = 3;
  J = 2;
  means = [-6 -4.5;       % component 1 in state 1, state 2
            0  1.5;       % component 2
            5  5.3];      % component 3
  sd = 1.2;
  true_state = [2; 1; 2];
  sizes = [60 50 40];
  D = sum (sizes);

  rand ('state', 3);      % Octave's generators make the data; the chain
  randn ('state', 3);     % itself draws from the C library's rand()
  true_r = [1 * ones(sizes(1), 1); 2 * ones(sizes(2), 1); 3 * ones(sizes(3), 1)];
  true_r = true_r(randperm (D));
  x = zeros (D, 1);
  for d = 1:D
    k = true_r(d);
    x(d) = means(k, true_state(k)) + sd * randn ();
  end

  % mu(d, J*(k-1)+j) is the mean of x(d) when component k is in state j;
  % here the same for every d.  Flat priors over components and states.
  mu = repmat (reshape (means', 1, J * K), D, 1);
  sigma = sd * ones (D, J * K);
  a = ones (K, D) / K;
  b = ones (J, K) / J;
  samples = 600;
  burn_in = 100;

  fprintf ('D = %d values from K = %d components (sizes %s), J = %d states,\n', ...
           D, K, mat2str (sizes), J);
  fprintf ('true states %s, standard deviation %g; %d sweeps, the first %d dropped\n', ...
           mat2str (true_state'), sd, samples, burn_in);
  [r, s] = gibbs_chain (x, mu, sigma, a, b, samples);
  kept = burn_in + 1:samples;

  % The label-free summary of the kept sweeps: how often each pair of
  % values shares a component (P), and the sampled partition closest to
  % that (c), whatever labels the chain gave the components.  Each
  % component of c, and each of the chain's labels, is named after the true
  % component most of its values come from: a count per pair, where trying
  % every relabelling against the truth would take K! tries.
  [P, c] = gibbs_similarity (r(:, kept));
  found = max (c);
  c_to_true = most_common (c, true_r, found, K);
  agree = mean (c_to_true(c) == true_r);
  fprintf (['the point partition of gibbs_similarity has %d components and matches ' ...
            'the truth for %.1f%% of the values\n'], found, 100 * agree);
  to_true = most_common (reshape (r(:, kept), [], 1), repmat (true_r, numel (kept), 1), K, K);
  fprintf ('(each named after the true component most of its values come from; the chain''s 1 2 3 -> true %s)\n', ...
           mat2str (to_true'));
  within = repmat (c, 1, D) == repmat (c', D, 1);
  fprintf ('mean similarity P(d, e) within its components %.3f, between them %.3f\n', ...
           mean (P(within)), mean (P(~within)));

  fprintf ('posterior state frequencies over the kept sweeps:\n');
  fprintf ('  component   P(state 1)   P(state 2)   true state\n');
  for k = 1:K
    fprintf ('  %9d   %10.3f   %10.3f   %10d\n', k, mean (s(k, kept) == 1), ...
             mean (s(k, kept) == 2), true_state(to_true(k)));
  end

  file = fullfile (outdir, 'gibbs_chain.png');
  colours = [0.85 0.33 0.10; 0.00 0.45 0.74; 0.47 0.67 0.19; 0.49 0.18 0.56; 0.30 0.75 0.93];
  f = new_figure (1000, 760);
  axes ('position', [0.07 0.58 0.90 0.35]);
  hold on;
  for k = 1:found
    on = c == k;
    colour = colours(mod (k - 1, size (colours, 1)) + 1, :);
    plot (find (on), x(on), 'o', 'color', colour, 'markerfacecolor', colour, 'markersize', 4);
  end
  wrong = c_to_true(c) ~= true_r;
  plot (find (wrong), x(wrong), 'ko', 'markersize', 9);
  hold off;
  axis ([0 D + 1 floor(min (x)) - 1 ceil(max (x)) + 4]);
  title (sprintf ('data coloured by component of the point partition (%d of %d as in the truth)', ...
                  sum (~wrong), D));
  xlabel ('observed value d');
  ylabel ('x(d)');
  legend ([arrayfun(@(k) sprintf('component %d', k), 1:found, 'UniformOutput', false), ...
           {'not as in the truth'}], 'location', 'north', 'orientation', 'horizontal');

  axes ('position', [0.07 0.08 0.90 0.38]);
  hold on;
  for k = 1:K
    stairs (1:samples, s(k, :) + 3 * (k - 1), 'color', colours(k, :), 'linewidth', 1.5);
  end
  plot ([burn_in burn_in], [0.5 3 * K], 'k:');
  hold off;
  axis ([1 samples 0.5 3 * K - 0.5]);
  set (gca, 'ytick', sort ([(0:K - 1) * 3 + 1, (0:K - 1) * 3 + 2]), ...
       'yticklabel', {'c1 s1', 'c1 s2', 'c2 s1', 'c2 s2', 'c3 s1', 'c3 s2'});
  truth = sprintf ('c%d s%d, ', [1:K; true_state(to_true)']);
  title (sprintf (['state trace: state of each component after every sweep ' ...
                  '(true: %s; dotted: end of burn-in)'], truth(1:end - 2)));
  xlabel ('sweep');
  save_png (f, file);
  written = {file, draw_similarity(outdir, P, c)};
  fprintf ('wrote %s\n', written{:});
  model = struct ('x', x, 'mu', mu, 'sigma', sigma, 'a', a, 'b', b, ...
                  'samples', samples, 'burn_in', burn_in);
end

% Element i: the value of to most common among the elements where from is i
% (from holding 1..m, to 1..n).
function map = most_common (from, to, m, n)
  counts = accumarray ([from(:) to(:)], 1, [m n]);
  [top, map] = max (counts, [], 2);
end

% The similarity matrix, values grouped by the component of the point
% partition, lines between the groups.
function file = draw_similarity (outdir, P, c)
  [sorted, order] = sort (c);
  D = numel (c);
  edges = find (diff (sorted)) + 0.5;
  file = fullfile (outdir, 'similarity.png');
  f = new_figure (760, 700);
  imagesc (P(order, order), [0 1]);
  colormap (flipud (gray (64)));
  colorbar;
  hold on;
  for e = edges'
    plot ([0.5 D + 0.5], [e e], 'r-');
    plot ([e e], [0.5 D + 0.5], 'r-');
  end
  hold off;
  axis square;
  title ('P(d, e): the fraction of kept sweeps in which values d and e share a component');
  xlabel (sprintf ('values in the order of the point partition (components of %s values)', ...
                   mat2str (accumarray (c, 1)')));
  ylabel ('values in the same order');
  save_png (f, file);
end

% --- many chains: gibbs_run, gibbs_diagnostics ------------------------------

function [written, run] = demo_many_chains (outdir, model)
  banner ('gibbs_run, gibbs_diagnostics: four seeded chains side by side, and whether they agree');
  seeds = 1:4;
  workers = 0;
  how = 'one after another (no parallel package)';
  if exist ('OCTAVE_VERSION', 'builtin') && ~isempty (pkg ('list', 'parallel'))
    workers = numel (seeds);
    how = sprintf ('in parallel by gibbs_run, %d workers', workers);
  end
  % A progress line about every 10 s, and one as each chain ends.
  opts = struct ('sweeps', model.samples, 'burnin', model.burn_in, 'workers', workers, ...
                 'progress', true);
  run = gibbs_run (rmfield (model, {'samples', 'burn_in'}), seeds, opts);
  T = run.loglik;
  kept = model.burn_in + 1:model.samples;
  % gibbs_diagnostics of the traces past the burn-in
  d = run.diagnostics;
  fprintf ('%d chains of %d sweeps, seeds %s, run %s\n', numel (seeds), model.samples, ...
           mat2str (seeds), how);
  fprintf ('mean log p(x | r, s) over the kept sweeps: %s\n', ...
           sprintf ('%.2f  ', mean (T(:, kept), 2)));
  fprintf ('gibbs_diagnostics of the %d log-likelihood traces, sweeps %d..%d:\n', ...
           numel (seeds), kept(1), kept(end));
  fprintf ('  R-hat %.4f, bulk-ESS %.0f, tail-ESS %.0f (classic split R-hat %.4f)\n', ...
           d.rhat(1), d.ess_bulk(1), d.ess_tail(1), d.rhat_basic(1));
  % gibbs_run judges the components in use of every kept sweep too.
  fprintf ('  and the %s\n', d.verdict{2});
  if all (d.ok)
    verdict = 'the chains agree and hold enough draws';
  else
    failed = d.failed(! cellfun ('isempty', d.failed));
    verdict = ['not yet: ' failed{1} ' fail'];
  end
  fprintf ('  against R-hat below 1.01 and ESS of at least %d (100 per chain): %s\n', ...
           100 * numel (seeds), verdict);

  file = fullfile (outdir, 'many_chains.png');
  f = new_figure (1000, 500);
  colours = [0.85 0.33 0.10; 0.00 0.45 0.74; 0.47 0.67 0.19; 0.49 0.18 0.56];
  hold on;
  for i = 1:numel (seeds)
    plot (1:model.samples, T(i, :), 'color', colours(i, :));
  end
  lim = [min(min (T(:, kept))) max(max (T(:, kept)))];
  plot ([model.burn_in model.burn_in], lim + [-0.1 0.1] * diff (lim), 'k:');
  hold off;
  xlim ([1 model.samples]);
  ylim (lim + [-0.1 0.1] * diff (lim));
  title (sprintf (['log p(x | r, s) after every sweep of 4 chains, seeds 1..4 ' ...
                   '(R-hat %.3f, bulk-ESS %.0f; dotted: end of burn-in)'], d.rhat, d.ess_bulk));
  xlabel ('sweep');
  ylabel ('log-likelihood');
  legend (arrayfun (@(n) sprintf ('seed %d', n), seeds, 'UniformOutput', false), ...
          'location', 'southeast');
  save_png (f, file);
  written = {file};
  fprintf ('wrote %s\n', file);
end

% --- the summary, the partition by loss and the rank histograms -------------

function written = demo_summary (outdir, model, run)
  banner ('gibbs_summary, gibbs_partition, gibbs_plot: the four chains summarised, partitioned and drawn');
  gibbs_summary (run, model, {'loglik', 'components'});
  D = numel (model.x);
  r = reshape (run.r, D, []);
  r = r(:, 1:4:end);              % every fourth kept sweep: the search compares all pairs
  [c, info] = gibbs_partition (r);
  fprintf (['partition of least expected VI over %d sweeps: %d groups of %s values, ' ...
            'expected VI %.3f bits (best sampled %.3f)\n'], size (r, 2), info.groups, ...
           mat2str (accumarray (c, 1)'), info.expected_loss, info.sampled_loss);
  fprintf ('  95%% credible ball: radius %.3f bits, from %d to %d groups\n', ...
           info.ball.radius, info.ball.upper_groups, info.ball.lower_groups);
  file = fullfile (outdir, 'ranks.png');
  gibbs_plot (run, model, struct ('kind', 'rank', 'file', file));
  written = {file};
  fprintf ('wrote %s\n', file);
end

% --- helpers ----------------------------------------------------------------

function require_mex (names)
  % A same-named .m earlier on the path would hide a MEX-file.
  for i = 1:numel (names)
    if exist (names{i}) ~= 3
      found = which (names{i});
      if isempty (found)
        found = 'nothing';
      end
      error (['demo_mex: %s is not a MEX-file on the path (found: %s); ' ...
              'build them with make_mex (''build/demo''), then ' ...
              'addpath (''build/demo'')'], ...
             names{i}, found);
    end
  end
end

function banner (text)
  fprintf ('\n== %s\n\n', text);
end

function f = new_figure (width, height)
  if exist ('OCTAVE_VERSION', 'builtin')
    % octave-cli has no window system: gnuplot draws the figure itself.
    % The choice holds for this figure only.
    warning ('off', 'Octave:gnuplot-graphics', 'local');
    f = figure ('visible', 'off', 'position', [0 0 width height]);
    graphics_toolkit (f, 'gnuplot');
  else
    f = figure ('visible', 'off', 'position', [0 0 width height]);
    % MATLAB prints the paper size at the resolution that save_png asks.
    set (f, 'paperunits', 'inches', 'paperposition', [0 0 width height] / 100);
  end
  % Names such as cdf_remap hold underscores, which TeX would subscript.
  set (f, 'defaultaxesfontsize', 10, 'defaulttextfontsize', 10, ...
       'defaulttextinterpreter', 'none', 'defaultaxesticklabelinterpreter', 'none');
end

function save_png (f, file)
  if exist ('OCTAVE_VERSION', 'builtin')
    % pngcairo draws at the figure's size in pixels and needs no
    % Ghostscript, unlike -dpng under gnuplot.
    warning ('off', 'print:nogs', 'local');
    % gnuplot reads the file's name inside its own commands, where a quote
    % ends it and a backquote runs a command: it draws into a temporary
    % file of a plain name, whose bytes are then copied (with no shell).
    drawn = [tempname(tempdir (), 'demo_') '.png'];
    try
      print (f, drawn, '-dpngcairo');
      copy_bytes (drawn, file);
    catch
      err = lasterror ();
      if exist (drawn, 'file')
        delete (drawn);
      end
      rethrow (err);
    end
    delete (drawn);
  else
    print (f, file, '-dpng', '-r100');
  end
  close (f);
end

function copy_bytes (src, dest)
  in = fopen (src, 'r');
  if in < 0
    error ('demo_mex: cannot read %s', src);
  end
  bytes = fread (in, Inf, 'uint8=>uint8');
  fclose (in);
  out = fopen (dest, 'w');
  if out < 0
    error ('demo_mex: cannot write %s', dest);
  end
  count = fwrite (out, bytes, 'uint8');
  if fclose (out) ~= 0 || count ~= numel (bytes)
    error ('demo_mex: cannot write %s', dest);
  end
end

%!test
%! ## The whole demo, into a folder of its own: every file is a PNG of the
%! ## expected size, and the sampler recovers the known model.
%! d = tempname ();
%! unwind_protect
%!   out = evalc ("files = demo_mex (d);");
%!   assert (numel (files), 7);
%!   sizes = {[256 192], [256 192], [1000 720], [1000 760], [760 700], [1000 500], [1000 500]};
%!   for i = 1:7
%!     info = imfinfo (files{i});
%!     assert (info.Format, "PNG");
%!     assert ([info.Width info.Height], sizes{i});
%!   endfor
%!   assert (any (strfind (out, d)));
%!   agree = str2double (regexp (out, 'truth for ([\d.]+)%', 'tokens', 'once'));
%!   assert (agree >= 90);
%!   assert (any (strfind (out, "point partition of gibbs_similarity has 3 components")));
%!   P = str2double (regexp (out, 'within its components ([\d.]+), between them ([\d.]+)', 'tokens', 'once'));
%!   assert (P(1) > 0.9 && P(2) < 0.1);
%!   ## The table of posterior state frequencies: component, P(state 1),
%!   ## P(state 2), true state.  The states of components 1 and 2 lie 1.5
%!   ## standard deviations apart and are certain; component 3's are not.
%!   rows = regexp (out, '^ +(\d) +([\d.]+) +([\d.]+) +(\d)$', 'tokens', 'lineanchors');
%!   assert (numel (rows), 3);
%!   for k = 1:3
%!     v = str2double (rows{k});
%!     assert (v(1), k);
%!     assert (v(2) + v(3), 1, 2e-3);
%!     assert (v(1 + v(4)) > (k < 3) * 0.95 + (k == 3) * 0.5);
%!   endfor
%!   ## Four different chains, in parallel where the package is there
%!   ## (pkg test of our package sees only its own package list), that agree.
%!   if (isempty (pkg ("list", "parallel")))
%!     assert (any (strfind (out, "one after another (no parallel package)")));
%!   else
%!     assert (any (strfind (out, "in parallel by gibbs_run, 4 workers")));
%!   endif
%!   means = str2double (strsplit (strtrim (regexp (out, 'kept sweeps: ([-\d. ]+)', 'tokens', 'once'){1})));
%!   assert (numel (unique (means)), 4);
%!   ## The figures printed are gibbs_diagnostics' of the kept sweeps of
%!   ## the four chains, which agree and hold enough draws.
%!   fig = str2double (regexp (out, 'R-hat ([\d.]+), bulk-ESS (\d+), tail-ESS (\d+) \(classic split R-hat ([\d.]+)\)', 'tokens', 'once'));
%!   assert (numel (fig), 4);
%!   assert (fig(1) < 1.01 && fig(2) >= 400 && fig(3) >= 400 && fig(4) < 1.01);
%!   assert (any (strfind (out, "(100 per chain): the chains agree and hold enough draws")));
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   if (isfolder (d))
%!     rmdir (d, "s");
%!   endif
%! end_unwind_protect
