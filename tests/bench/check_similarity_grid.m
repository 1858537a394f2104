function check_similarity_grid ()
  % gibbs_similarity against the plain loop over the sweeps on the shapes
  % make bench times (similarity_shapes) that the loop goes through in a
  % few seconds, each from the labels the benchmark draws: P exactly, and
  % c the earliest sweep of the least squared distance to P, the distances
  % in whole numbers; and the call without gibbs_pairs. Needs
  % gibbs_similarity and bench/ on the path.
  shapes = similarity_shapes ();
  checked = 0;
  for row = 1:rows (shapes)
    [D, S, K] = deal (shapes(row, 1), shapes(row, 2), shapes(row, 3));
    if (D * D * S > 3e8)
      continue;
    end
    rand ("seed", row);
    r = ceil (K * rand (D, S));
    [P, c] = gibbs_similarity (r);
    N = zeros (D);
    for i = 1:S
      N = N + (r(:, i) == r(:, i)');
    end
    dist = zeros (1, S);
    for i = 1:S
      dist(i) = sumsq ((S * (r(:, i) == r(:, i)') - N)(:));
    end
    [~, s] = min (dist);
    [~, ~, c0] = unique (r(:, s), "first");
    [~, order] = sort (accumarray (c0, (1:D)', [], @min));
    rank(order) = 1:numel (order);
    c0 = rank(c0)';
    if (! isequal (P, N / S) || ! isequal (c, c0(:)))
      error ("FAIL: gibbs_similarity differs from the plain loop at D = %d, S = %d, K = %d", D, S, K);
    end
    printf ("ok: D = %d, S = %d, K = %d: P and c as the plain loop gives them\n", D, S, K);
    checked = checked + 1;
    clear rank;
  end
  if (checked < 3)
    error ("FAIL: only %d shapes of the grid checked", checked);
  end

  % Without gibbs_pairs beside it, gibbs_similarity has no other way to
  % count: the call ends with the host's error naming the MEX-file.
  dir = tempname ();
  mkdir (dir);
  unwind_protect
    copyfile (which ("gibbs_similarity"), dir);
    [status, text] = system (sprintf ("octave-cli --norc --no-history --no-window-system --eval \"addpath ('%s'); gibbs_similarity ([1 2; 1 1])\" 2>&1", dir));
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (dir, "s");
  end_unwind_protect
  if (status == 0 || isempty (strfind (text, "'gibbs_pairs' undefined")))
    error ("FAIL: gibbs_similarity without gibbs_pairs: %s", text);
  end
  printf ("ok: without gibbs_pairs the call ends naming it\n");
end
