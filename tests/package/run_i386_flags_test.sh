#!/bin/sh
# The 32-bit flags of deliverables.txt (flags_i386) reach the compiler in
# each route that can build for 32-bit x86, and only there: make_mex, told
# the host by a stand-in computer(), and the package's Makefile, told it by
# a stand-in octave-config. Stand-ins of mex and mkoctfile note the flags
# they are given and write empty outputs.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
. "$root/scripts/on_exit.sh"
on_exit 'rm -rf "$tmp"'
unset MAKEFLAGS MFLAGS MAKELEVEL
mkdir -p "$tmp/home" "$tmp/fake" "$tmp/bin" "$tmp/work"
flags=$(sed -n 's/^flags //p' "$root/deliverables.txt")
flags_i386=$(sed -n 's/^flags_i386 //p' "$root/deliverables.txt")
[ -n "$flags" ] && [ -n "$flags_i386" ] || { echo "FAIL: no flags or flags_i386 in deliverables.txt" >&2; exit 1; }
fails=0
check() {
  if [ "$1" = "$2" ]; then echo "ok: $3"; else echo "FAIL: $3: got '$1', want '$2'"; fails=1; fi
}

cat > "$tmp/fake/computer.m" <<'EOF'
function c = computer ()
  c = getenv ("FAKE_HOST");
end
EOF
cat > "$tmp/fake/mex.m" <<'EOF'
function mex (varargin)
  fid = fopen (getenv ("FAKE_LOG"), "a");
  fprintf (fid, "%s\n", getenv ("CXXFLAGS"));
  fclose (fid);
  fclose (fopen (varargin{find (strcmp (varargin, "-o")) + 1}, "w"));
end
EOF
cat > "$tmp/bin/octave-config" <<'EOF'
#!/bin/sh
case "$2" in CANONICAL_HOST_TYPE) echo "$FAKE_HOST";; API_VERSION) echo api-v0;; esac
EOF
cat > "$tmp/bin/mkoctfile" <<'EOF'
#!/bin/sh
echo "$CXXFLAGS" >> "$FAKE_LOG"
while [ $# -gt 0 ]; do [ "$1" = -o ] && : > "$2"; shift; done
EOF
chmod +x "$tmp/bin/"*
archive=$("$root/packaging/make_package.sh" "$tmp/pkg")
tar -C "$tmp/pkg" -xzf "$archive"
src=$(echo "$tmp"/pkg/*/src)

# distinct_flags LOG: the sets of flags the log holds, one line each.
distinct_flags() { sort -u "$1" | sed 's/ -MMD -MP$//' | sort -u; }

export HOME="$tmp/home" FAKE_HOST FAKE_LOG
# host type | 32-bit x86? | the routes that can meet it (MATLAB's platform
# names come from computer() alone)
while IFS='|' read -r FAKE_HOST x86_32 routes; do
  want=$flags
  [ "$x86_32" = yes ] && want="$flags $flags_i386"

  FAKE_LOG=$tmp/make_mex.log
  rm -f "$FAKE_LOG"
  spawn env -C "$tmp/work" octave-cli --norc --no-history --no-window-system --eval \
    "addpath ('$root/octave'); addpath ('$tmp/fake'); warning ('off', 'all'); make_mex ('$tmp/mm');" \
    > "$tmp/octave.log" 2>&1 || cat "$tmp/octave.log"
  check "$(distinct_flags "$FAKE_LOG" 2>&1)" "$want" "make_mex on $FAKE_HOST"

  [ "$routes" = both ] || continue
  FAKE_LOG=$tmp/package.log
  rm -f "$FAKE_LOG"
  make -C "$src" clean > /dev/null 2>&1 || true
  PATH="$tmp/bin:$PATH" make -C "$src" > "$tmp/make.log" 2>&1 || cat "$tmp/make.log"
  check "$(distinct_flags "$FAKE_LOG" 2>&1 | grep -v '^$')" "$want" "the package's Makefile on $FAKE_HOST"
done <<HOSTS
i686-pc-linux-gnu|yes|both
i386-pc-linux-gnu|yes|both
i686-w64-mingw32|yes|both
GLNX86|yes|make_mex
PCWIN|yes|make_mex
x86_64-pc-linux-gnu|no|both
GLNXA64|no|make_mex
aarch64-unknown-linux-gnu|no|both
HOSTS

[ $fails -eq 0 ] && echo "32-bit flags test passed" || { echo "FAIL: 32-bit flags test" >&2; exit 1; }
