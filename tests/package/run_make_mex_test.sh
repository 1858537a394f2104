#!/bin/sh
# Runs octave/make_mex.m in octave-cli into a temporary folder whose name
# holds a space, then checks in a fresh octave-cli that the folder alone
# makes the manifest's functions callable with their help text; and into
# ~/folder, which is the home folder's.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir -p "$tmp/home" "$tmp/work"
export HOME="$tmp/home" MM_ROOT="$root" MM_OUT="$tmp/out dir"
octave() { spawn env -C "$tmp/work" octave-cli --norc --no-history --no-window-system "$@"; }

cat > "$tmp/build.m" <<'EOF'
1;
function check (ok, what)
  if (! ok)
    error ("make_mex test: %s", what);
  endif
  printf ("ok: %s\n", what);
endfunction

out = getenv ("MM_OUT");
work = pwd ();
## As make demo calls it: from the top of the clone, through a relative
## path entry, which make_mex must leave in place.
cd (getenv ("MM_ROOT"));
addpath ("octave");
## make_mex sets the compiler flags for its own builds only.
setenv ("CXXFLAGS", "-DCALLER_FLAGS");
lastwarn ("");
log = evalc ("files = make_mex (out);");
check (any (strcmp (strsplit (path (), pathsep ()), "octave")) && isempty (lastwarn ()),
       "make_mex leaves the caller's relative path entries in place");
rmpath ("octave");
cd (work);
addpath (fullfile (getenv ("MM_ROOT"), "octave"));
check (strcmp (getenv ("CXXFLAGS"), "-DCALLER_FLAGS"), "make_mex puts the caller's CXXFLAGS back");
addpath (fullfile (getenv ("MM_ROOT"), "tests", "shared"));
names = manifest_names ("mex");
check (isequal (files, cellfun (@(n) fullfile (out, [n ".mex"]), names, "uniformoutput", false)),
       "make_mex returns the manifest's MEX-files");
for i = 1:numel (names)
  check (isfile (files{i}) && isfile (fullfile (out, [names{i} ".m"])),
         [names{i} ": MEX-file and help file written"]);
endfor
## The last line printed is the addpath call to paste, naming the folder
## by its absolute path, also when make_mex was given a relative one.
function folder = suggested_folder (log)
  t = regexp (log, "addpath \\('([^']*)'\\)\n$", "tokens", "once");
  folder = "";
  if (! isempty (t))
    folder = t{1};
  endif
endfunction
check (strcmp (suggested_folder (log), out), "make_mex (OUT) ends with addpath ('OUT')");
log = evalc ("files = make_mex ('mine');");
mine = fullfile (pwd, "mine");
check (strcmp (suggested_folder (log), mine), "make_mex ('mine') suggests the absolute folder");
check (strcmp (files{1}, fullfile (mine, "softmax.mex")), "make_mex ('mine') returns absolute paths");
cd (getenv ("MM_ROOT"));
eval (regexp (log, "addpath \\(.*\\)(?=\n$)", "match", "once"));
check (strcmp (which ("softmax"), fullfile (mine, "softmax.mex")),
       "the suggested addpath works from another folder");
cd (work);
evalc ("files = make_mex (\"~/in home\");");
check (strcmp (files{1}, fullfile (getenv ("HOME"), "in home", "softmax.mex"))
       && isfile (files{1}) && ! exist (fullfile (work, "~"), "file"),
       "make_mex ('~/in home') writes to the home folder, and no folder ~ here");
EOF

cat > "$tmp/check.m" <<'EOF'
addpath (fullfile (getenv ("MM_ROOT"), "tests", "package"), fullfile (getenv ("MM_ROOT"), "tests", "shared"));
addpath (getenv ("MM_OUT"));
check_functions (getenv ("MM_OUT"));
EOF

# A source that does not compile, in a copy of the tree: make_mex stops
# with the host's error and still puts the caller's CXXFLAGS back.
mkdir "$tmp/broken"
(cd "$root" && cp -R octave frame softmax gibbs equalization deliverables.txt "$tmp/broken/")
echo '#error this source is broken on purpose' >> "$tmp/broken/softmax/softmax.cpp"
export MM_BROKEN="$tmp/broken"
cat > "$tmp/broken.m" <<'EOF'
addpath (fullfile (getenv ("MM_BROKEN"), "octave"));
setenv ("CXXFLAGS", "-DCALLER_FLAGS");
try
  make_mex (fullfile (getenv ("MM_BROKEN"), "out"));
  error ("make_mex test: a broken source was built");
catch
  msg = lasterr ();
end
if (! isempty (strfind (msg, "make_mex test:")))
  error (msg);
elseif (! strcmp (getenv ("CXXFLAGS"), "-DCALLER_FLAGS"))
  error ("make_mex test: CXXFLAGS not put back after a failed build");
endif
printf ("ok: a failed build stops make_mex (%s) and puts the caller's CXXFLAGS back\n", msg);
EOF

# The compiler's messages of the failed build go to a log, shown on failure.
broken() {
  octave "$tmp/broken.m" > "$tmp/broken.log" 2>&1 && grep '^ok:' "$tmp/broken.log" ||
    { cat "$tmp/broken.log" >&2; return 1; }
}

if octave "$tmp/build.m" && octave "$tmp/check.m" && broken; then
  echo "make_mex test passed"
else
  echo "FAIL: make_mex test" >&2
  exit 1
fi
