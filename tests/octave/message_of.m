function msg = message_of (f, nout, varargin)
  % The error message that calling F with NOUT outputs and the inputs after
  % NOUT ends with, or "" when the call returns.
  msg = "";
  try
    if (nout == 0)
      f (varargin{:});
    else
      out = cell (1, nout);
      [out{:}] = f (varargin{:});
    end
  catch err
    msg = err.message;
  end
end
