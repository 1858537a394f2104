function assert_refused (key, f, nout, varargin)
  % Fails unless calling F with NOUT outputs and the inputs after NOUT ends
  % with F's fixed message KEY, exactly as Octave shows it.
  want = fixed_message (func2str (f), key);
  got = message_of (f, nout, varargin{:});
  if (! strcmp (got, want))
    error ("assert_refused: expected '%s', got '%s'", want, got);
  end
end
