#!/bin/sh
# Installs the Octave package archive into a temporary prefix and checks, in
# a fresh octave-cli, that pkg load makes the functions callable with
# their help text, that the package's own tests pass, and that it uninstalls.
#   tests/package/run_package_test.sh [ARCHIVE]
# Without ARCHIVE, one is assembled from the current sources first. Nothing
# outside the temporary folder changes: HOME and both package lists point
# into it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'

if [ $# -ge 1 ]; then
  archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  archive=$("$root/packaging/make_package.sh" "$tmp/dist")
fi
[ -f "$archive" ] || { echo "FAIL: no archive $archive" >&2; exit 1; }
# The building page gives the Octave version the package declares.
octave_version=$(sed -n 's/^Depends: .*octave (>= \([0-9.]*\)).*/\1/p' "$root/packaging/DESCRIPTION")
grep -q "needs Octave $octave_version or later" "$root/docs/building.md" ||
  { echo "FAIL: docs/building.md does not say the package needs Octave ${octave_version:-?} or later" >&2; exit 1; }

mkdir -p "$tmp/home" "$tmp/work"
export HOME="$tmp/home" PKG_TMP="$tmp" PKG_ARCHIVE="$archive" PKG_TESTS="$root/tests/package"
octave() { spawn env -C "$tmp/work" octave-cli --norc --no-history --no-window-system "$@"; }

# Every session first points pkg at the temporary lists.
cat > "$tmp/lists.m" <<'EOF'
t = getenv ("PKG_TMP");
pkg ("prefix", fullfile (t, "prefix"), fullfile (t, "archprefix"));
pkg ("local_list", fullfile (t, "local_list"));
pkg ("global_list", fullfile (t, "global_list"));
EOF

cat > "$tmp/install.m" <<'EOF'
source (fullfile (getenv ("PKG_TMP"), "lists.m"));
pkg ("install", "-local", getenv ("PKG_ARCHIVE"));
EOF

cat > "$tmp/check.m" <<'EOF'
1;
function check (ok, what)
  if (! ok)
    error ("package test: %s", what);
  endif
  printf ("ok: %s\n", what);
endfunction


source (fullfile (getenv ("PKG_TMP"), "lists.m"));
addpath (getenv ("PKG_TESTS"), fullfile (getenv ("PKG_TESTS"), "..", "shared"));
names = manifest_names ("mex");
archprefix = fullfile (getenv ("PKG_TMP"), "archprefix");

info = pkg ("list");
check (numel (info) == 1 && strcmp (info{1}.name, "mex-functions")
       && strcmp (info{1}.version, "1.0.0"), "pkg list shows mex-functions 1.0.0");
check (all (cellfun (@(n) exist (n) == 0, names)), "nothing callable before pkg load");

desc = pkg ("describe", "-verbose", "mex-functions");
listed = cellfun (@(p) p.functions, desc{1}.provides, "uniformoutput", false);
listed = [listed{:}];
check (all (ismember ([names, manifest_names("mfile")], listed)) && ismember ("demo_mex", listed),
       "the package's INDEX lists every function of the manifest and the demo");

pkg load mex-functions
check_functions (fullfile (archprefix, "mex-functions-1.0.0", [__octave_config_info__("canonical_host_type") "-" __octave_config_info__("api_version")]),
                 fullfile (getenv ("PKG_TMP"), "prefix", "mex-functions-1.0.0"));

out = evalc ("pkg test mex-functions");
pass = str2double (regexp (out, 'PASS +(\d+)', 'tokens', 'once'));
fail = str2double (regexp (out, 'FAIL +(\d+)', 'tokens', 'once'));
if (isempty (fail) || fail != 0)
  disp (out);
endif
check (pass >= 30 && fail == 0, sprintf ("pkg test: %d passed, %d failed", pass, fail));

pkg unload mex-functions
check (exist ("softmax") == 0, "pkg unload removes the functions");
pkg uninstall -local mex-functions
info = pkg ("list");
check (isempty (info) && ! isfolder (fullfile (archprefix, "mex-functions-1.0.0")), "pkg uninstall removes the package");
EOF

echo "installing $archive"
octave "$tmp/install.m" > "$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; echo "FAIL: pkg install" >&2; exit 1; }
# The licence goes with the installed package, as LICENSE has it.
cmp -s "$root/LICENSE" "$tmp/prefix/mex-functions-1.0.0/packinfo/COPYING" ||
  { echo "FAIL: the installed package's COPYING is not LICENSE" >&2; exit 1; }
echo "ok: the installed package carries COPYING"
if octave "$tmp/check.m"; then
  echo "package test passed"
else
  echo "FAIL: package test" >&2
  exit 1
fi
