function h = gibbs_plot(out, model, opts)
%GIBBS_PLOT  Trace plots, rank histograms and the ordered similarity matrix of a gibbs_run result.
%
%   gibbs_plot(out, model)
%   gibbs_plot(out, model, opts)
%   h = gibbs_plot(...)
%
%   out is a gibbs_run result and model the model it ran (its x, mu,
%   sigma, a, b), as gibbs_summary takes them.  One figure is drawn, of
%   the kind opts.kind:
%
%     'trace'       (default) a panel per quantity: its value at every
%                   kept sweep, one line per chain, a legend of the
%                   chains' seeds
%     'rank'        a row of panels per quantity, one per chain: the
%                   histogram of the ranks of that chain's draws among the
%                   draws of all chains (ties given their average rank),
%                   in opts.bins bins over 0..S for S draws in all, and a
%                   dashed line at the count every bin has on average.
%                   Chains that agree give flat histograms alike; a chain
%                   apart from the others piles up at one end (Vehtari,
%                   Gelman, Simpson, Carpenter and Buerkner 2021)
%     'similarity'  the similarity matrix of gibbs_similarity over all
%                   chains' kept sweeps, the values ordered by the groups
%                   of a partition (opts.partition, else that of
%                   gibbs_partition), red lines between the groups
%
%   opts is a struct of any of the fields
%     kind        'trace', 'rank' or 'similarity'
%     quantities  a cell of the names of gibbs_summary(out, model)'s
%                 quantities to draw (default {'loglik', 'components'})
%     bins        the rank histograms' bins, 1 or more (default 20)
%     partition   D x 1 whole numbers 1 or more: the groups to order by
%     file        '' (default): the figure is drawn on the screen; else
%                 the name of a file (.png, .pdf, .svg or .eps) the figure
%                 is written to from a hidden figure, which is then closed
%                 unless its handle h is asked for
%   h is the figure's handle.  Axes carry labels, panels titles and, in
%   the trace plots, a legend.
%
%   Without a display (octave-cli) give a file: the figure is hidden and
%   drawn by gnuplot (pngcairo for .png, so no Ghostscript is needed).  In
%   MATLAB the function runs as written but for that choice of Octave's
%   toolkit and device, for which MATLAB's own print -dpng (-dpdf, -dsvg,
%   -depsc) is used instead.
%
%   Drawing moves the C library's rand(), which gibbs_chain draws from:
%   Octave makes every new graphics object's handle from it.  Seed with
%   gibbs_seed before the next chain that must be a given seed's.
%
%   Errors
%     gibbs_plot: needs a gibbs_run result and its model, and may take opts
%     gibbs_plot: opts must be a struct of any of the fields kind, quantities, bins, partition, file
%     gibbs_plot: opts.kind must be trace, rank or similarity
%     gibbs_plot: opts.quantities must be a cell of names of quantities
%     gibbs_plot: opts.bins must be a whole number of at least 1
%     gibbs_plot: opts.partition must be D whole numbers 1 or more
%     gibbs_plot: opts.file must be the name of a .png, .pdf, .svg or .eps file
%     gibbs_plot: cannot write FILE
%   and those of gibbs_summary for out, model and the quantities.
%
%   Example: the rank histograms of four chains' log-likelihood, written
%   to a file (the % lines under a statement show what it displays)
%     m.x = [-2; -1; 0; 1; 2; 3];
%     m.mu = repmat([-1 1 -2 2 0 3], 6, 1);
%     m.sigma = 2 * ones(6, 6);
%     m.a = ones(3, 6) / 3;
%     m.b = ones(2, 3) / 2;
%     opts = struct('sweeps', 400, 'burnin', 100, 'progress', false);
%     out = gibbs_run(m, 1:4, opts);
%     file = fullfile(tempdir, 'ranks.png');
%     gibbs_plot(out, m, struct('kind', 'rank', 'quantities', {{'loglik'}}, 'file', file));
%     exist(file, 'file')
%     % ans = 2
%     delete(file);
%
%   See also gibbs_summary, gibbs_partition, gibbs_similarity, gibbs_run.

% This file belongs to mex-functions: make_mex may write over it.

if nargin < 2 || nargin > 3
  error('gibbs_plot: needs a gibbs_run result and its model, and may take opts');
end
if nargin < 3
  opts = struct();
end
[kind, quantities, bins, partition, file] = options(opts);
% What is drawn is worked out, and checked, before any figure is made.
if strcmp(kind, 'similarity')
  [P, partition] = similarity_of(out, partition);
else
  [s, T] = gibbs_summary(out, model, quantities);
end
% A panel of about 320 x 240 pixels.
Q = numel(quantities);
C = size(out.r, 3);
switch kind
  case 'trace'
    size_px = [900, 60 + 240 * Q];
  case 'rank'
    size_px = [40 + 240 * C, 60 + 220 * Q];
  otherwise
    size_px = [760, 700];
end
if isempty(file)
  h = figure('position', [0 0 size_px]);
else
  h = hidden_figure(size_px);
end
% Names such as mu[3] or a seed's chain would be read as TeX.
set(h, 'defaulttextinterpreter', 'none', 'defaultaxesfontsize', 9, 'defaulttextfontsize', 9);
if strcmp(kind, 'similarity')
  draw_similarity(P, partition);
else
  sweeps = out.burnin + out.thin * (1:size(T, 2));
  if strcmp(kind, 'trace')
    draw_traces(T, s.variable, sweeps, out.seeds);
  else
    draw_ranks(T, s.variable, bins, out.seeds);
  end
end
if ~isempty(file)
  write(h, file);
  if nargout == 0
    close(h);
  end
end
if nargout == 0
  clear h
end

function [kind, quantities, bins, partition, file] = options(opts)
kind = 'trace';
quantities = {'loglik', 'components'};
bins = 20;
partition = [];
file = '';
if ~isstruct(opts) || numel(opts) ~= 1 ...
   || ~all(ismember(fieldnames(opts), {'kind', 'quantities', 'bins', 'partition', 'file'}))
  error('gibbs_plot: opts must be a struct of any of the fields kind, quantities, bins, partition, file');
end
if isfield(opts, 'kind')
  kind = opts.kind;
  if ~ischar(kind) || ~any(strcmp(kind, {'trace', 'rank', 'similarity'}))
    error('gibbs_plot: opts.kind must be trace, rank or similarity');
  end
end
if isfield(opts, 'quantities')
  quantities = opts.quantities;
  if ischar(quantities)
    quantities = {quantities};
  end
  if ~iscell(quantities) || isempty(quantities) || ~all(cellfun('isclass', quantities, 'char'))
    error('gibbs_plot: opts.quantities must be a cell of names of quantities');
  end
end
if isfield(opts, 'bins')
  bins = opts.bins;
  if ~isnumeric(bins) || ~isscalar(bins) || ~isreal(bins) || ~(bins >= 1) || bins ~= fix(bins) ...
     || isinf(bins)
    error('gibbs_plot: opts.bins must be a whole number of at least 1');
  end
  bins = double(bins);
end
if isfield(opts, 'partition')
  partition = opts.partition;
end
if isfield(opts, 'file')
  file = opts.file;
  ok = ischar(file) && (isempty(file) || size(file, 1) == 1);
  if ok && ~isempty(file)
    [folder, base, ext] = fileparts(file);
    ok = any(strcmp(lower(ext), {'.png', '.pdf', '.svg', '.eps'})) && ~isempty(base);
  end
  if ~ok
    error('gibbs_plot: opts.file must be the name of a .png, .pdf, .svg or .eps file');
  end
end

function draw_traces(T, names, sweeps, seeds)
[C, N, Q] = size(T);
labels = cell(1, C);
for c = 1:C
  labels{c} = sprintf('chain %d (seed %d)', c, seeds(c));
end
for q = 1:Q
  subplot(Q, 1, q);
  plot(sweeps, T(:, :, q).');
  xlabel('sweep');
  ylabel(names{q});
  title(sprintf('%s at every kept sweep', names{q}));
  if q == 1
    legend(labels{:});
  end
end

function draw_ranks(T, names, bins, seeds)
[C, N, Q] = size(T);
for q = 1:Q
  ranks = reshape(tied_ranks(reshape(T(:, :, q), [], 1)), C, N);
  edges = (0:bins) * (C * N) / bins;
  for c = 1:C
    counts = zeros(1, bins);
    for k = 1:bins
      counts(k) = sum(ranks(c, :) > edges(k) & ranks(c, :) <= edges(k + 1));
    end
    subplot(Q, C, (q - 1) * C + c);
    bar((edges(1:end - 1) + edges(2:end)) / 2, counts, 1);
    hold on;
    plot(edges([1 end]), [1 1] * N / bins, 'k--');
    hold off;
    xlim(edges([1 end]));
    set(gca, 'xtick', [0, C * N / 2, C * N]);
    xlabel(sprintf('rank of %d', C * N));
    ylabel(sprintf('draws of %s', names{q}));
    title(sprintf('chain %d (seed %d)', c, seeds(c)));
  end
end


function [P, c] = similarity_of(out, c)
% The matrix and the partition to order it by, the given one checked.
[D, kept, C] = size(out.r);
r = reshape(out.r, D, kept * C);
if ~isempty(c) && (~isnumeric(c) || ~isreal(c) || numel(c) ~= D || ...
                   any(~(c(:) >= 1) | c(:) ~= fix(c(:)) | isinf(c(:))))
  error('gibbs_plot: opts.partition must be D whole numbers 1 or more');
end
P = gibbs_similarity(r);
if isempty(c)
  c = gibbs_partition(r);
end

function draw_similarity(P, c)
D = size(P, 1);
[sorted, order] = sort(c(:));
imagesc(P(order, order), [0 1]);
colormap(flipud(gray(64)));
colorbar;
hold on;
for e = (find(diff(sorted)) + 0.5)'
  plot([0.5 D + 0.5], [e e], 'r-');
  plot([e e], [0.5 D + 0.5], 'r-');
end
hold off;
axis square;
sizes = accumarray(sorted, 1)';
title('P(d, e): the kept sweeps in which values d and e share a component');
xlabel(sprintf('values by group of the partition (%d groups of %s values)', ...
               numel(find(sizes)), mat2str(sizes(sizes > 0))));
ylabel('values in the same order');

function h = hidden_figure(size_px)
if exist('OCTAVE_VERSION', 'builtin')
  % Without a window system gnuplot draws the hidden figure itself.
  warning('off', 'Octave:gnuplot-graphics', 'local');
  h = figure('visible', 'off', 'position', [0 0 size_px]);
  graphics_toolkit(h, 'gnuplot');
else
  h = figure('visible', 'off', 'position', [0 0 size_px]);
  % MATLAB prints the paper size at the resolution that -dpng takes.
  set(h, 'paperunits', 'inches', 'paperposition', [0 0 size_px] / 100);
end

function write(h, file)
[folder, base, ext] = fileparts(file);
ext = lower(ext);
devices = {'.png', '-dpng'; '.pdf', '-dpdf'; '.svg', '-dsvg'; '.eps', '-depsc'};
device = devices{strcmp(devices(:, 1), ext), 2};
if exist('OCTAVE_VERSION', 'builtin') && strcmp(ext, '.png')
  device = '-dpngcairo';                 % no Ghostscript needed
  warning('off', 'print:nogs', 'local');
end
if exist('OCTAVE_VERSION', 'builtin')
  % gnuplot reads the file's name inside its own commands, where a quote
  % ends it and a backquote runs a command: it draws into a temporary
  % file of a plain name, whose bytes are then copied (with no shell).
  drawn = [tempname ext];
  try
    print(h, drawn, device);
    copy_bytes(drawn, file);
  catch
    why = lasterr;
    if exist(drawn, 'file')
      delete(drawn);
    end
    rethrow(struct('message', why, 'identifier', ''));
  end
  delete(drawn);
else
  print(h, file, device, '-r100');
end

function copy_bytes(from, to)
in = fopen(from, 'r');
bytes = fread(in, Inf, 'uint8=>uint8');
fclose(in);
out = fopen(to, 'w');
if out < 0
  error('gibbs_plot: cannot write %s', to);
end
count = fwrite(out, bytes, 'uint8');
if fclose(out) ~= 0 || count ~= numel(bytes)
  error('gibbs_plot: cannot write %s', to);
end

%!shared m, out, dir
%! m.x = [-2; -1; 0; 1; 2; 3];
%! m.mu = repmat ([-1 1 -2 2 0 3], 6, 1);
%! m.sigma = 2 * ones (6, 6);
%! m.a = ones (3, 6) / 3;
%! m.b = ones (2, 3) / 2;
%! out = gibbs_run (m, [3 5 8], struct ("sweeps", 300, "burnin", 60, "thin", 2, "progress", false));
%! dir = tempname ();
%! mkdir (dir);

%!function check_png (file)
%!  ## a PNG file, drawn: its signature, and more than one colour in it
%!  f = fopen (file, "r");
%!  head = fread (f, 8, "uint8")';
%!  fclose (f);
%!  assert (head, [137 80 78 71 13 10 26 10]);
%!  img = imread (file);
%!  assert (numel (unique (img(:))) > 2);
%!endfunction

%!function ax = panel (h, title_text)
%!  ## the axes whose title is title_text
%!  ax = [];
%!  for a = findobj (h, "type", "axes")'
%!    if (strcmp (get (get (a, "title"), "string"), title_text))
%!      ax(end + 1) = a;
%!    endif
%!  endfor
%!endfunction

%!testif ; ! isempty (file_in_path (EXEC_PATH, "gnuplot"))  # drawn by gnuplot, where there is one
%! ## rank histograms: each bar is the count of the chain's draws whose rank
%! ## among all draws (ties averaged) falls in its bin
%! file = fullfile (dir, "ranks.png");
%! h = gibbs_plot (out, m, struct ("kind", "rank", "bins", 8, "file", file, ...
%!                                 "quantities", {{"loglik", "mu[2]"}}));
%! unwind_protect
%!   check_png (file);
%!   [s, T] = gibbs_summary (out, m);
%!   q = [1 4];           # loglik and mu[2]
%!   for p = 1:2
%!     v = reshape (T(:, :, q(p)), [], 1);
%!     rank = sum (v' < v, 2) + (sum (v' == v, 2) + 1) / 2;
%!     rank = reshape (rank, 3, 120);
%!     for c = 1:3
%!       want = zeros (1, 8);
%!       for i = 1:120
%!         k = ceil (rank(c, i) / 45);
%!         want(k)++;
%!       endfor
%!       axs = panel (h, sprintf ("chain %d (seed %d)", c, out.seeds(c)));
%!       ylab = get (cell2mat (get (axs, "ylabel")), "string");
%!       ax = axs(strcmp (ylab, ["draws of " s.variable{q(p)}]));
%!       assert (numel (ax), 1);
%!       bars = findobj (ax, "type", "hggroup");
%!       assert (get (bars, "ydata")(:)', want);
%!       assert (sum (want), 120);
%!     endfor
%!   endfor
%! unwind_protect_cleanup
%!   close (h);
%! end_unwind_protect

%!testif ; ! isempty (file_in_path (EXEC_PATH, "gnuplot"))  # drawn by gnuplot, where there is one
%! ## trace plots: a line per chain holding its draws at the kept sweeps,
%! ## and a legend of the seeds
%! file = fullfile (dir, "trace.png");
%! h = gibbs_plot (out, m, struct ("file", file));
%! unwind_protect
%!   check_png (file);
%!   [~, T] = gibbs_summary (out, m);
%!   ax = panel (h, "components at every kept sweep");
%!   lines = findobj (ax, "type", "line");
%!   got = sortrows (cell2mat (get (lines, "ydata")));
%!   assert (got, sortrows (T(:, :, 2)));
%!   assert (get (lines(1), "xdata"), 62:2:300);
%!   assert (get (get (ax, "xlabel"), "string"), "sweep");
%!   leg = findobj (h, "type", "axes", "tag", "legend");
%!   assert (get (leg, "string"), {"chain 1 (seed 3)", "chain 2 (seed 5)", "chain 3 (seed 8)"});
%! unwind_protect_cleanup
%!   close (h);
%! end_unwind_protect

%!testif ; ! isempty (file_in_path (EXEC_PATH, "gnuplot"))  # drawn by gnuplot, where there is one
%! ## the similarity matrix in the order of the partition, a red line
%! ## on either axis between two groups; the figure closed after writing
%! file = fullfile (dir, "similarity.png");
%! c = [2; 1; 2; 3; 1; 3];
%! h = gibbs_plot (out, m, struct ("kind", "similarity", "partition", c, "file", file));
%! unwind_protect
%!   check_png (file);
%!   P = gibbs_similarity (reshape (out.r, 6, []));
%!   ax = panel (h, "P(d, e): the kept sweeps in which values d and e share a component");
%!   img = findobj (ax, "type", "image");
%!   assert (get (img, "cdata"), P([2 5 1 3 4 6], [2 5 1 3 4 6]));
%!   red = findobj (h, "type", "line", "color", [1 0 0]);
%!   assert (numel (red), 4);
%! unwind_protect_cleanup
%!   close (h);
%! end_unwind_protect
%! before = numel (findall (0, "type", "figure"));
%! gibbs_plot (out, m, struct ("kind", "similarity", "file", file));
%! assert (numel (findall (0, "type", "figure")), before);
%! check_png (file);

%!testif ; ! isempty (file_in_path (EXEC_PATH, "gnuplot"))  # drawn by gnuplot, where there is one
%! ## drawing moves the C library's rand(): the chain after a figure is
%! ## another than the seed's, until gibbs_seed puts the stream back
%! gibbs_seed (7);
%! [r1, s1] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, 40);
%! gibbs_seed (7);
%! gibbs_plot (out, m, struct ("file", fullfile (dir, "moves.png")));
%! [r2, s2] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, 40);
%! assert (! isequaln (r1, r2));
%! gibbs_seed (7);
%! [r3, s3] = gibbs_chain (m.x, m.mu, m.sigma, m.a, m.b, 40);
%! assert (isequaln (r3, r1) && isequaln (s3, s1));

%!test
%! confirm_recursive_rmdir (false, "local");
%! rmdir (dir, "s");

%!testif ; ! isempty (file_in_path (EXEC_PATH, "gnuplot"))  # drawn by gnuplot, where there is one
%! ## a file name is never read as a command: a quote and backquotes in it
%! ## are only characters of the name
%! folder = tempname ();
%! mkdir (folder);
%! unwind_protect
%!   file = fullfile (folder, "it's `touch ran`.png");
%!   old = cd (folder);
%!   unwind_protect
%!     gibbs_plot (out, m, struct ("kind", "trace", "file", file));
%!   unwind_protect_cleanup
%!     cd (old);
%!   end_unwind_protect
%!   f = fopen (file, "r");
%!   head = fread (f, 8, "uint8=>char")';
%!   fclose (f);
%!   assert (head(2:4), "PNG");
%!   assert (! exist (fullfile (folder, "ran"), "file"));
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!error <needs a gibbs_run result and its model> gibbs_plot (1)
%!error <opts must be a struct of any of the fields> gibbs_plot (out, m, struct ("kinds", "rank"))
%!error <opts.kind must be trace, rank or similarity> gibbs_plot (out, m, struct ("kind", "hist"))
%!error <quantities must be a cell of names of quantities of the run> gibbs_plot (out, m, struct ("quantities", {{"mu[7]"}}, "file", [tempname() ".png"]))
%!error <opts.quantities must be a cell of names> gibbs_plot (out, m, struct ("quantities", {{1}}))
%!error <opts.bins must be a whole number> gibbs_plot (out, m, struct ("bins", 0))
%!error <opts.partition must be D whole numbers> gibbs_plot (out, m, struct ("kind", "similarity", "partition", [1 2], "file", [tempname() ".png"]))
%!error <opts.file must be the name of a .png> gibbs_plot (out, m, struct ("file", "x.jpg"))
