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
%   folder, and the M functions that deliverables.txt names beside them
%   (and their private functions in the folder private/ there).
%   It ends by printing the addpath call, with the folder's
%   absolute path, that makes the functions callable (it can be pasted as
%   it stands, whatever the folder's name holds).  FILES lists the
%   MEX-files written, by absolute path.
%
%   make_mex writes over no file it did not write.  Its help files and M
%   functions carry a line that marks them as this project's, and a
%   MEX-file counts as its own when the help file beside it does.  When
%   OUTDIR already holds a file of one of these names without the mark
%   (your own softmax.m, say), make_mex stops before it writes anything,
%   naming every such file: move them, or choose another folder.
%   Temporary files of the build go to a folder of its own, removed when
%   it ends, whether the build succeeded or failed.
%
%   The sources need a GCC-compatible C++17 compiler: g++ on Linux, clang
%   on macOS, or MinGW-w64 on Windows (Microsoft Visual C++ cannot build
%   them).  They are compiled with the flags of deliverables.txt, among
%   them -ffp-contract=off -fno-fast-math, so that every operation rounds
%   to IEEE binary64 on its own and results do not depend on the compiler
%   fusing a multiply and an add; on a 32-bit x86 host also with its
%   flags_i386, SSE2 arithmetic rather than x87 extended precision.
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
  outdir = expand_home (outdir);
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
  [targets, flags, flags_i386, mfiles] = read_manifest (fullfile (root, 'deliverables.txt'));
  % Before anything is written: a file of ours in the folder may be
  % replaced, a file of the user's never.
  refuse_foreign_files (outdir, targets(:, 1), mfiles(:, 1));
  % 32-bit x86 would otherwise compute in x87 extended precision.
  if is_x86_32 (computer ())
    flags = strtrim ([flags ' ' flags_i386]);
  end
  % By its name in the repository: the builds run from its top.
  version_src = fullfile ('frame', 'mexversion.cpp');

  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
  if ~in_octave
    check_matlab_compiler ();
  end

  work = '';
  if in_octave
    % mkoctfile makes its object files in TMPDIR and leaves them there when
    % a compile fails: the builds get a folder of their own, removed below.
    work = tempname ();
    [ok, msg] = mkdir (work);
    if ~ok
      error ('make_mex: cannot create %s: %s', work, msg);
    end
    old_tmpdir = getenv ('TMPDIR');
    setenv ('TMPDIR', work);
  end
  % The work folder goes, and TMPDIR is put back, whether the builds fail
  % or not.
  err = [];
  try
    files = build_all (targets, mfiles, root, here, outdir, version_src, flags, in_octave, work);
  catch
    err = lasterror ();
  end
  if in_octave
    end_work (work, old_tmpdir);
  end
  if ~isempty (err)
    rethrow (err);
  end
  % Doubled quotes, so that the line can be pasted as it stands.
  fprintf ('add the folder to the path to use them: addpath (''%s'')\n', ...
           strrep (outdir, '''', ''''''));
  if nargout == 0
    clear files
  end
end

function files = build_all (targets, mfiles, root, here, outdir, version_src, flags, in_octave, work)
  files = cell (1, size (targets, 1));
  for t = 1:size (targets, 1)
    name = targets{t, 1};
    src = fullfile (root, targets{t, 2});
    if ~exist (src, 'file')
      error ('make_mex: source %s not found', src);
    end
    dest = fullfile (outdir, [name '.' mexext()]);
    % The help file first: a MEX-file here is ours only beside our help file.
    copy_file (fullfile (here, 'help', [name '.m']), fullfile (outdir, [name '.m']));
    if in_octave
      % mkoctfile puts the output path into its link command unquoted, which
      % a space in the path breaks: build under a temporary name, then move.
      out = fullfile (work, [name '.' mexext()]);
      % mkoctfile takes its compiler flags from the environment only; they
      % replace its defaults, and the caller's setting is put back after.
      % It also hands the sources' names to a shell in double quotes, where
      % a folder named with a quote, a $ or a backquote breaks the command
      % or runs another: it compiles them from the top of the repository,
      % by their names there, which hold none of these.
      old_flags = getenv ('CXXFLAGS');
      setenv ('CXXFLAGS', flags);
      old_dir = pwd ();
      try
        cd (root);
        mex ('-o', out, targets{t, 2}, version_src);
      catch
        cd (old_dir);
        setenv ('CXXFLAGS', old_flags);
        rethrow (lasterror ());
      end
      cd (old_dir);
      setenv ('CXXFLAGS', old_flags);
    else
      out = dest;
      % -largeArrayDims: sizes are size_t, and mxGetPr of a complex array
      % gives its real parts, as the sources expect.
      mex ('-largeArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], ...
           '-outdir', outdir, '-output', name, src, fullfile (root, version_src));
    end
    if ~exist (out, 'file')
      error ('make_mex: %s was not built', dest);
    end
    if ~strcmp (out, dest)
      % Beside it first, then renamed over it: a session that has the old
      % MEX-file loaded keeps reading the file it opened.
      part = tempname (outdir, ['.' name '-']);
      copy_file (out, part);
      [err, msg] = rename (part, dest);
      if err ~= 0
        delete (part);
        error ('make_mex: cannot move %s to %s: %s', out, dest, msg);
      end
    end
    files{t} = dest;
    fprintf ('built %s\n', dest);
  end
  for t = 1:size (mfiles, 1)
    dest = fullfile (outdir, [mfiles{t, 1} '.m']);
    if ~exist (fileparts (dest), 'dir')
      [ok, msg] = mkdir (fileparts (dest));
      if ~ok
        error ('make_mex: cannot create %s: %s', fileparts (dest), msg);
      end
    end
    copy_file (fullfile (root, mfiles{t, 2}), dest);
  end
end

function copy_file (src, dest)
  % Byte for byte, with no shell: Octave's copyfile and movefile hand the
  % names to one in double quotes, where a folder named with a quote, a $ or
  % a backquote breaks the command or runs another.
  in = fopen (src, 'r');
  if in < 0
    error ('make_mex: cannot read %s', src);
  end
  bytes = fread (in, Inf, 'uint8=>uint8');
  fclose (in);
  [out, msg] = fopen (dest, 'w');
  if out < 0
    error ('make_mex: cannot write %s: %s', dest, msg);
  end
  count = fwrite (out, bytes, 'uint8');
  if fclose (out) ~= 0 || count ~= numel (bytes)
    error ('make_mex: cannot write %s', dest);
  end
end

function end_work (work, old_tmpdir)
  % The caller's TMPDIR back, as it was (unset stays unset).
  if isempty (old_tmpdir)
    unsetenv ('TMPDIR');
  else
    setenv ('TMPDIR', old_tmpdir);
  end
  if exist (work, 'dir')
    confirm_recursive_rmdir (false, 'local');
    rmdir (work, 's');
  end
end

function refuse_foreign_files (outdir, mex_names, m_names)
  % Every file make_mex would write that is already in OUTDIR and is not
  % one of ours, named in one message.
  foreign = {};
  for t = 1:numel (mex_names)
    help_file = fullfile (outdir, [mex_names{t} '.m']);
    mex_file = fullfile (outdir, [mex_names{t} '.' mexext()]);
    help_ours = carries_mark (help_file);
    if exist (help_file, 'file') && ~help_ours
      foreign{end+1} = help_file;
    end
    % A MEX-file cannot carry the mark: it is ours when its help file is.
    if exist (mex_file, 'file') && ~help_ours
      foreign{end+1} = mex_file;
    end
  end
  for t = 1:numel (m_names)
    m_file = fullfile (outdir, [m_names{t} '.m']);
    if exist (m_file, 'file') && ~carries_mark (m_file)
      foreign{end+1} = m_file;
    end
  end
  if ~isempty (foreign)
    list = sprintf (', %s', foreign{:});
    error ('make_mex: %s holds files that make_mex did not write, and it writes over none: %s; move them or choose another folder', ...
           outdir, list(3:end));
  end
end

function yes = carries_mark (file)
  % True for a plain file holding the line that marks this project's help
  % files and M functions.
  mark = '% This file belongs to mex-functions: make_mex may write over it.';
  yes = false;
  if exist (file, 'dir') || ~exist (file, 'file')
    return;
  end
  fid = fopen (file, 'r');
  if fid < 0
    return;
  end
  line = fgetl (fid);
  while ischar (line) && ~yes
    yes = strcmp (deblank (line), mark);
    line = fgetl (fid);
  end
  fclose (fid);
end

function [targets, flags, flags_i386, mfiles] = read_manifest (file)
  % Lines "mex NAME SOURCE", "mfile NAME SOURCE", "private NAME SOURCE",
  % "flags ..." and "flags_i386 ..."; # starts a comment.  A private
  % function's NAME comes back as private/NAME, where it is shipped.
  fid = fopen (file, 'r');
  if fid < 0
    error ('make_mex: cannot read %s', file);
  end
  targets = cell (0, 2);
  mfiles = cell (0, 2);
  flags = '';
  flags_i386 = '';
  line = fgetl (fid);
  while ischar (line)
    words = split_words (line);
    if isempty (words)
      % a blank line: nothing to read
    elseif strcmp (words{1}, 'mex') && numel (words) == 3
      targets(end+1, :) = words(2:3);
    elseif strcmp (words{1}, 'mfile') && numel (words) == 3
      mfiles(end+1, :) = words(2:3);
    elseif strcmp (words{1}, 'private') && numel (words) == 3
      name = fullfile ('private', words{2});
      mfiles(end+1, :) = {name, words{3}};
    elseif strcmp (words{1}, 'flags')
      flags = strtrim (line(numel ('flags')+1:end));
    elseif strcmp (words{1}, 'flags_i386')
      flags_i386 = strtrim (line(numel ('flags_i386')+1:end));
    end
    line = fgetl (fid);
  end
  fclose (fid);
  if isempty (targets) || isempty (flags)
    error ('make_mex: %s names no MEX-file or no flags', file);
  end
end

function p = expand_home (p)
  % No shell sees the name, so mkdir and the paths built from it would take
  % a leading ~ literally.
  home = getenv ('HOME');
  if ~isempty (home) && (strcmp (p, '~') || strncmp (p, '~/', 2) || strncmp (p, ['~' filesep], 2))
    p = [home p(2:end)];
  end
end

function yes = is_x86_32 (host)
  % MATLAB names its 32-bit x86 platforms; Octave gives its host type, such
  % as i686-pc-linux-gnu.
  yes = any (strcmp (host, {'GLNX86', 'PCWIN', 'MACI'})) || ...
        ~isempty (regexp (host, '^i[3-6]86-', 'once'));
end

function words = split_words (line)
  % The words of LINE between blanks and tabs.
  words = {};
  [w, rest] = strtok (line);
  while ~isempty (w)
    words{end+1} = w;
    [w, rest] = strtok (rest);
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
