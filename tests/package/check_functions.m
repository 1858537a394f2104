function check_functions (where, mwhere)
  % Checks that the manifest's MEX-files are the MEX-files in the folder
  % WHERE, that help finds their text, and that they compute and refuse as
  % documented, with the messages of tests/shared/messages.def
  % (fixed_message on the path). Ends with an error at the first failure.
  % The M functions of the manifest lie in MWHERE (default: WHERE).
  if nargin < 2
    mwhere = where;
  end
  mnames = manifest_names ('mfile');
  for i = 1:numel (mnames)
    n = mnames{i};
    check (exist (n) == 2 && strcmp (which (n), fullfile (mwhere, [n '.m'])), ...
           [n ' resolves to ' fullfile(mwhere, [n '.m'])]);
    check (~isempty (strfind (evalc (['help ' n]), 'See also')), [n ': help shows the whole text']);
  end
  % The M functions' private functions beside them, callable by them alone.
  pnames = manifest_names ('private');
  for i = 1:numel (pnames)
    n = pnames{i};
    check (exist (fullfile (mwhere, 'private', [n '.m']), 'file') == 2 && exist (n) == 0, ...
           [n ' lies in ' fullfile(mwhere, 'private') ', out of the path']);
  end
  names = manifest_names ('mex');
  for i = 1:numel (names)
    n = names{i};
    w = which (n);
    check (exist (n) == 3 && strcmp (fileparts (w), where) && strcmp (w(end-3:end), '.mex'), ...
           [n ' resolves to ' fullfile(where, [n '.mex'])]);
    h = get_help_text (n);
    check (strncmp (strtrim (h), [n '  '], numel (n) + 2), [n ': help starts with its name and summary']);
    check (~isempty (strfind (evalc (['help ' n]), 'See also')), [n ': help shows the whole text']);
  end
  check (~isempty (strfind (get_help_text ('softmax'), 'Y = softmax (X)')), 'softmax help gives the call form');
  check (~isempty (strfind (get_help_text ('gibbs_chain'), '[r, s] = gibbs_chain (x, mu, sigma, a, b, samples)')), ...
         'gibbs_chain help gives the call form');
  [~, invalid] = fixed_message ('cdf_remap', 'invalid');
  check (~isempty (strfind (get_help_text ('cdf_remap'), invalid)), 'cdf_remap help gives its messages');

  Y = softmax ([1 2; 3 4]);
  check (max (abs (Y(:) - [0.119202922022118; 0.880797077977882; 0.119202922022118; 0.880797077977882])) < 1e-15, ...
         'softmax ([1 2; 3 4])');
  Y = softmax (reshape (1:24, 2, 3, 4));
  s = sum (Y, 1);
  check (isequal (size (Y), [2 3 4]) && max (abs (s(:) - 1)) < 1e-15, 'softmax keeps an N-d shape');
  check (isequal (cdf_remap ([0 0 255 255]), [0.5 0.5 1 1]), 'cdf_remap ([0 0 255 255])');
  check (isequal (cdf_remap (reshape (0:11, 2, 2, 3)), reshape ((1:12) / 12, 2, 6)), 'cdf_remap of a 2x2x3 array');

  % Three groups far apart against sigma: from the second sweep on the
  % chain sits at the truth, and leaves it only with a probability below
  % exp (-30).
  x = [-10.2; -9.8; 0.1; -0.1; 13; 12.9];
  mu = repmat ([-10 -13 0 3 10 13], 6, 1);
  [r, s] = gibbs_chain (x, mu, 0.5 * ones (6, 6), ones (3, 6) / 3, ones (2, 3) / 2, 10);
  check (isequal (size (r), [6 10]) && isequal (size (s), [3 10]), 'gibbs_chain output sizes');
  check (isequal (r(:, 2:end), repmat ([1; 1; 2; 2; 3; 3], 1, 9)) && isequal (s(:, 2:end), repmat ([1; 1; 2], 1, 9)), ...
         'gibbs_chain recovers the components and states');

  check (strcmp (error_of ('y = softmax (1, 2);'), fixed_message ('softmax', 'nargin')), ...
         'softmax refuses two inputs');
  check (strcmp (error_of ('cdf_remap (7);'), fixed_message ('cdf_remap', 'nargout')), ...
         'cdf_remap refuses a call without output');
  check (strcmp (error_of ('[r, s] = gibbs_chain ([1 2], 1, 1, 1, 1, 1);'), fixed_message ('gibbs_chain', 'x')), ...
         'gibbs_chain checks x');

  % A seed fixes the chain that follows it.
  chain = @() gibbs_chain (x, mu, 4 * ones (6, 6), ones (3, 6) / 3, ones (2, 3) / 2, 30);
  gibbs_seed (11);
  [r1, s1] = chain ();
  gibbs_seed (12);
  [r2, s2] = chain ();
  gibbs_seed (11);
  [r3, s3] = chain ();
  check (isequal ([r1; s1], [r3; s3]) && ~isequal ([r1; s1], [r2; s2]), 'gibbs_seed fixes the chain');
  L = gibbs_loglik (x, mu, 4 * ones (6, 6), r1, s1);
  check (isequal (size (L), [1 30]) && all (isfinite (L)), 'gibbs_loglik gives one finite value per sweep');
  d = gibbs_diagnostics ([L; gibbs_loglik(x, mu, 4 * ones (6, 6), r2, s2); L(end:-1:1)]);
  % 90 draws are worth at most 90 log10(90) < 300, the least for 3 chains.
  check (all (isfinite ([d.rhat d.ess_bulk d.rhat_basic])) && d.ess_bulk <= 90 * log10 (90) ...
         && ~d.ok && strncmp (d.failed{1}, 'ess_bulk', 8), ...
         'gibbs_diagnostics judges three traces too short');
  check (strcmp (error_of ('gibbs_diagnostics (1:20);'), fixed_message ('gibbs_diagnostics', 'chains')), ...
         'gibbs_diagnostics refuses one trace');
  [P, c] = gibbs_similarity ([r1 r2]);
  check (isequal (size (P), [6 6]) && isequal (P, P') && all (diag (P) == 1) && ...
         all (abs (P(:) * 60 - round (P(:) * 60)) < 1e-9) && isequal (size (c), [6 1]) && c(1) == 1, ...
         'gibbs_similarity gives a similarity matrix of the 60 sweeps and a numbered partition');
  % Chains in pieces of 4 sweeps keep the columns of the chains drawn whole.
  model = struct ('x', x, 'mu', mu, 'sigma', 4 * ones (6, 6), 'a', ones (3, 6) / 3, 'b', ones (2, 3) / 2);
  out = gibbs_run (model, [12 11], struct ('sweeps', 30, 'burnin', 2, 'thin', 4, 'progress', false, ...
                                          'memory', 20 * 9 * 4));
  check (isequal (out.r(:, :, 2), r1(:, 6:4:30)) && isequal (out.s(:, :, 1), s2(:, 6:4:30)) ...
         && isequal (out.loglik(2, :), L), 'gibbs_run keeps the columns of the whole chains');
  check (strcmp (error_of ('gibbs_seed (0.5);'), fixed_message ('gibbs_seed', 'n')), ...
         'gibbs_seed refuses a fraction');

  % The chain in two pieces is the chain of one call; the second piece
  % again after the seed and a skip of the 9 * 11 values drawn before it.
  model = {x, mu, 4 * ones(6, 6), ones(3, 6) / 3, ones(2, 3) / 2};
  gibbs_seed (13);
  [r, s] = gibbs_chain (model{:}, 30);
  gibbs_seed (13);
  [r1, s1] = gibbs_chain (model{:}, 10);
  [r2, s2] = gibbs_resume (model{:}, 20, r1(:, end), s1(:, end));
  check (isequal ([r1 r2], r) && isequal ([s1 s2], s), 'gibbs_resume continues the chain');
  gibbs_seed (13, 9 * 11);
  [q2, t2] = gibbs_resume (model{:}, 20, r1(:, end), s1(:, end));
  check (isequal ([q2; t2], [r2; s2]), 'gibbs_seed (n, skip) takes the chain up');
  msg = '';
  try
    [q, t] = gibbs_resume (model{:}, 5, r1(:, end)', s1(:, end));
  catch err
    msg = err.message;
  end
  check (strcmp (msg, fixed_message ('gibbs_resume', 'r0')), 'gibbs_resume refuses a row r0');
end

function check (ok, what)
  if ~ok
    error ('check_functions: %s', what);
  end
  fprintf ('ok: %s\n', what);
end

function msg = error_of (code)
  msg = '';
  try
    eval (code);
  catch err
    msg = err.message;
  end
end
