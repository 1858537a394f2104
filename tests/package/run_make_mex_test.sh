#!/bin/sh
# Runs octave/make_mex.m in octave-cli into a temporary folder whose name
# holds a space, then checks in a fresh octave-cli that the folder alone
# makes the manifest's functions callable with their help text; and into
# ~/folder, which is the home folder's. A folder whose name holds quotes
# gets an addpath line that runs as printed; a folder holding files of the
# user's of our names is refused before anything is written, while one of
# make_mex's own is written again; no temporary file is left behind by a
# build that succeeds or one that fails.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
mkdir -p "$tmp/home" "$tmp/work"
export HOME="$tmp/home" MM_ROOT="$root" MM_OUT="$tmp/out dir"
# Each run has a TMPDIR of its own, which must be empty once it is over.
octave() {
  mkdir "$tmp/tmp.$1"
  spawn env -C "$tmp/work" TMPDIR="$tmp/tmp.$1" octave-cli --norc --no-history --no-window-system "$tmp/$1.m"
}
no_temporaries() {
  if [ -n "$(ls -A "$tmp/tmp.$1")" ]; then
    echo "FAIL: the $1 run left temporary files:" >&2
    ls -lA "$tmp/tmp.$1" >&2
    return 1
  fi
  echo "ok: the $1 run left no temporary file"
}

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
function line = printed_addpath (log)
  line = regexp (log, "addpath \\(.*\\)(?=\n$)", "match", "once");
endfunction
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
eval (printed_addpath (log));
check (strcmp (which ("softmax"), fullfile (mine, "softmax.mex")),
       "the suggested addpath works from another folder");
cd (work);
evalc ("files = make_mex (\"~/in home\");");
check (strcmp (files{1}, fullfile (getenv ("HOME"), "in home", "softmax.mex"))
       && isfile (files{1}) && ! exist (fullfile (work, "~"), "file"),
       "make_mex ('~/in home') writes to the home folder, and no folder ~ here");
## Quotes of both kinds, a space and what a shell would expand in the
## folder's name: the printed line, pasted as it stands from another
## folder, finds the functions there.
quoted = fullfile (work, "it's a \"folder\" $(false) `false` \\n");
log = evalc ("make_mex (quoted);");
cd (getenv ("MM_ROOT"));
eval ([printed_addpath(log) ";"]);
check (strcmp (which ("softmax"), fullfile (quoted, "softmax.mex")),
       "the printed addpath line runs as it stands for a folder named with quotes");
rmpath (quoted);
cd (work);
## Into a folder of its own again: what make_mex wrote it writes again.
before = dir (out);
log = evalc ("files = make_mex (out);");
after = dir (out);
check (isequal (sort ({after.name}), sort ({before.name})) && isfile (files{1}),
       "make_mex writes again over the files it wrote");
EOF

# A folder holding files of the user's under our names: make_mex stops
# before anything is written, naming each of them and none of its own.
export MM_MINE="$tmp/user's folder"
mkdir "$MM_MINE"
echo "% the user's own softmax" > "$MM_MINE/softmax.m"
echo "the user's own MEX-file" > "$MM_MINE/gibbs_chain.mex"
echo "% the user's own gibbs_loglik" > "$MM_MINE/gibbs_loglik.m"
cp "$root/octave/help/cdf_remap.m" "$MM_MINE/cdf_remap.m"
echo "a MEX-file beside a help file of ours" > "$MM_MINE/cdf_remap.mex"
# The user's folder, file for file and byte for byte.
snapshot() { (cd "$MM_MINE" && ls -l --time-style=+%s.%N && cat ./*); }
snapshot > "$tmp/mine.before"

# The message of the error that CALL ends with; an error of the test's own,
# naming WHAT, when it ends without one.
cat > "$tmp/work/failure_of.m" <<'EOF'
function msg = failure_of (call, what)
  try
    call ();
  catch
    msg = lasterr ();
    return;
  end
  error ("make_mex test: %s", what);
end
EOF
cat > "$tmp/foreign.m" <<'EOF'
mine = getenv ("MM_MINE");
addpath (fullfile (getenv ("MM_ROOT"), "octave"));
msg = failure_of (@() make_mex (mine), "make_mex wrote into a folder of the user's files");
named = @(f) ! isempty (strfind (msg, fullfile (mine, f)));
if (! strncmp (msg, "make_mex: ", 10) || ! all (cellfun (named, {"softmax.m", "gibbs_chain.mex", "gibbs_loglik.m"}))
    || named ("cdf_remap.m") || named ("cdf_remap.mex"))
  error ("make_mex test: the refusal does not name exactly the user's files: %s", msg);
endif
printf ("ok: make_mex refuses a folder of the user's files, naming them (%s)\n", msg);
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
msg = failure_of (@() make_mex (fullfile (getenv ("MM_BROKEN"), "out")), "a broken source was built");
if (! strcmp (getenv ("CXXFLAGS"), "-DCALLER_FLAGS"))
  error ("make_mex test: CXXFLAGS not put back after a failed build");
endif
printf ("ok: a failed build stops make_mex (%s) and puts the caller's CXXFLAGS back\n", msg);
EOF

# The compiler's messages of the failed build go to a log, shown on failure.
broken() {
  octave broken > "$tmp/broken.log" 2>&1 && grep '^ok:' "$tmp/broken.log" ||
    { cat "$tmp/broken.log" >&2; return 1; }
}

# The user's folder as it was.
untouched() {
  snapshot > "$tmp/mine.after"
  if cmp -s "$tmp/mine.before" "$tmp/mine.after"; then
    echo "ok: the user's folder is as it was"
  else
    echo "FAIL: make_mex changed the user's folder:" >&2
    diff "$tmp/mine.before" "$tmp/mine.after" >&2
    return 1
  fi
}

if octave build && no_temporaries build && octave check && broken && no_temporaries broken &&
   octave foreign && untouched; then
  echo "make_mex test passed"
else
  echo "FAIL: make_mex test" >&2
  exit 1
fi
