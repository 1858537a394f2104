function run_octave_test (name)
  % Runs the %!test blocks of one test file and exits non-zero on any failure,
  % so that ctest sees the outcome. The tests read their fixed messages and
  % models from tests/shared.
  addpath (fullfile (fileparts (mfilename ("fullpath")), "..", "shared"));
  [n, nmax] = test (name, "normal", stdout);
  printf ("%s: %d of %d passed\n", name, n, nmax);
  if (nmax == 0 || n < nmax)
    exit (1);
  end
end
