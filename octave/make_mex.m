function files = make_mex (outdir)
% make_mex  Compile this repository's MEX-functions with the host's mex command.
%
%   make_mex
%   make_mex (OUTDIR)
%   FILES = make_mex (...)
%
%   Builds the MEX-functions that deliverables.txt at the top of this
%   repository names, from their sources, with the mex command of the
%   running MATLAB or Octave (in Octave, mex calls mkoctfile), writes them
%   to OUTDIR (default: build/make_mex under the top of the repository),
%   and copies their help files next to them, since MATLAB and Octave only
%   find the help of a MEX-file in a .m file of the same name in the same
%   folder, and the M functions that deliverables.txt names beside them.
%   It ends by printing the addpath call, with the folder's
%   absolute path, that makes the functions callable.  FILES lists the
%   MEX-files written, by absolute path.
%
%   The sources need a GCC-compatible C++17 compiler: g++ on Linux, clang
%   on macOS, or MinGW-w64 on Windows (Microsoft Visual C++ cannot build
%   them).  They are compiled with the flags of deliverables.txt, among
%   them -ffp-contract=off -fno-fast-math, so that every operation rounds
%   to IEEE binary64 on its own and results do not depend on the compiler
%   fusing a multiply and an add.
%
%   Example
%     addpath ('octave')             % from the top of the repository
%     make_mex                       % ends with the addpath line to type
%     addpath (fullfile (pwd, 'build', 'make_mex'))
%     Y = softmax ([1 2; 3 4])
%
%   See also mex, mkoctfile, softmax, gibbs_chain, cdf_remap.

  here = fileparts (mfilename ('fullpath'));
  root = fileparts (here);
  if nargin < 1 || isempty (outdir)
    outdir = fullfile (root, 'build', 'make_mex');
  end
  if ~exist (outdir, 'dir')
    [ok, msg] = mkdir (outdir);
    if ~ok
      error ('make_mex: cannot create %s: %s', outdir, msg);
    end
  end
  % From here on the folder is absolute, so that the FILES returned and the
  % addpath suggested still hold after the caller changes folder.
  outdir = absolute_folder (outdir);

  % The MEX-files, their sources and the compile flags, as every build reads them.
  [targets, flags, mfiles] = read_manifest (fullfile (root, 'deliverables.txt'));
  version_src = fullfile (root, 'frame', 'mexversion.cpp');

  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
  if ~in_octave
    check_matlab_compiler ();
  end

  files = cell (1, size (targets, 1));
  for t = 1:size (targets, 1)
    name = targets{t, 1};
    src = fullfile (root, targets{t, 2});
    if ~exist (src, 'file')
      error ('make_mex: source %s not found', src);
    end
    if in_octave
      out = fullfile (outdir, [name '.' mexext()]);
      % mkoctfile takes its compiler flags from the environment only; they
      % replace its defaults, and the caller's setting is put back after.
      old_flags = getenv ('CXXFLAGS');
      setenv ('CXXFLAGS', flags);
      try
        mex ('-o', out, src, version_src);
      catch err
        setenv ('CXXFLAGS', old_flags);
        rethrow (err);
      end
      setenv ('CXXFLAGS', old_flags);
    else
      out = fullfile (outdir, [name '.' mexext()]);
      % -largeArrayDims: sizes are size_t, and mxGetPr of a complex array
      % gives its real parts, as the sources expect.
      mex ('-largeArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], ...
           '-outdir', outdir, '-output', name, src, version_src);
    end
    if ~exist (out, 'file')
      error ('make_mex: %s was not built', out);
    end
    files{t} = out;

    help_src = fullfile (here, 'help', [name '.m']);
    [ok, msg] = copyfile (help_src, fullfile (outdir, [name '.m']));
    if ~ok
      error ('make_mex: cannot copy %s: %s', help_src, msg);
    end
    fprintf ('built %s\n', out);
  end
  for t = 1:size (mfiles, 1)
    src = fullfile (root, mfiles{t, 2});
    [ok, msg] = copyfile (src, fullfile (outdir, [mfiles{t, 1} '.m']));
    if ~ok
      error ('make_mex: cannot copy %s: %s', src, msg);
    end
  end
  fprintf ('add the folder to the path to use them: addpath (''%s'')\n', outdir);
  if nargout == 0
    clear files
  end
end

function [targets, flags, mfiles] = read_manifest (file)
  % Lines "mex NAME SOURCE", "mfile NAME SOURCE" and "flags ..."; # starts
  % a comment.
  fid = fopen (file, 'r');
  if fid < 0
    error ('make_mex: cannot read %s', file);
  end
  targets = cell (0, 2);
  mfiles = cell (0, 2);
  flags = '';
  line = fgetl (fid);
  while ischar (line)
    words = regexp (strtrim (line), '\s+', 'split');
    if strcmp (words{1}, 'mex') && numel (words) == 3
      targets(end+1, :) = words(2:3);
    elseif strcmp (words{1}, 'mfile') && numel (words) == 3
      mfiles(end+1, :) = words(2:3);
    elseif strcmp (words{1}, 'flags')
      flags = strtrim (line(numel ('flags')+1:end));
    end
    line = fgetl (fid);
  end
  fclose (fid);
  if isempty (targets) || isempty (flags)
    error ('make_mex: %s names no MEX-file or no flags', file);
  end
end

function p = absolute_folder (p)
  % Not by a cd into the folder: the host would re-resolve every relative
  % entry of the caller's path against it.
  if ~(strncmp (p, '/', 1) || strncmp (p, '\', 1) || (numel (p) > 1 && p(2) == ':'))
    p = fullfile (pwd, p);
  end
end

function check_matlab_compiler ()
  % Fail early with a clear message rather than with a page of MSVC errors.
  try
    cc = mex.getCompilerConfigurations ('C++', 'Selected');
  catch
    return;   % a release without this query: let mex report what it finds
  end
  if isempty (cc)
    error ('make_mex: no C++ compiler is set up for mex; run mex -setup C++');
  end
  if ~isempty (strfind (lower (cc(1).ShortName), 'msvc'))
    error (['make_mex: %s cannot build these sources (they use GCC ' ...
            'attributes); select MinGW-w64 with mex -setup C++'], cc(1).Name);
  end
end
