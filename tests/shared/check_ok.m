function check_ok (ok, what)
  % Ends with an error naming WHAT unless OK; else prints "ok: WHAT".
  if (! ok)
    error ("FAIL: %s", what);
  end
  printf ("ok: %s\n", what);
end
