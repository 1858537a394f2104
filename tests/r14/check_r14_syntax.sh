#!/bin/sh
# Scans MATLAB-language files for syntax that MATLAB R14 (7.0, 2004), or
# with --level 7.3 MATLAB 7.3 (R2006b), does not run: Octave's extensions
# and later additions, functions and options among them. Every code line is
# checked, and so is every line of an Example block in a help comment,
# since a user types those as they stand; other comment lines (the %!
# test blocks among them) are comments to MATLAB and are not checked.
#   tests/r14/check_r14_syntax.sh [--level r14|7.3] DIR|FILE...
# Prints FILE:LINE: what, a tab and the line, for every finding; exits 1 if there is any
# (or if no .m file was given at all), else 0.
set -eu
level=r14
if [ "${1:-}" = "--level" ]; then
  case "${2:-}" in
    r14|7.3) level=$2 ;;
    *) echo "$0: the level is r14 or 7.3" >&2; exit 2 ;;
  esac
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--level r14|7.3] DIR|FILE..." >&2; exit 2; }

list=$(mktemp)
. "$(dirname "$0")/../../scripts/on_exit.sh"
on_exit 'rm -f "$list"'
for p in "$@"; do
  if [ -d "$p" ]; then
    find "$p" -type f -name '*.m' | LC_ALL=C sort >> "$list"
  elif [ -f "$p" ]; then
    echo "$p" >> "$list"
  else
    echo "$0: no such file or folder: $p" >&2
    exit 2
  fi
done
[ -s "$list" ] || { echo "$0: no .m file in $*" >&2; exit 1; }

# File names go to awk one per line, so a name must hold no newline.
status=0
while IFS= read -r f; do
  awk -v file="$f" -v level="$level" '
    BEGIN {
      # Names that 7.3 lacks: Octave-only functions and keywords, and those
      # MATLAB added after 7.3.
      n = split("printf fflush print_usage assert bsxfun strsplit strjoin puts fputs fdisp " \
                "isrow iscolumn narginchk validateattributes inputParser MException rng " \
                "nthargout isargout isfile isfolder contains startsWith endsWith " \
                "histcounts repelem unwind_protect unwind_protect_cleanup " \
                "classdef parfor spmd containers getReport isequaln", names, " ")
      for (i = 1; i <= n; i++) banned[names[i]] = 1
      # What to write instead, where the older release has it under
      # another name.
      instead["isequaln"] = "use isequalwithequalnans"
      # Names that 7.3 has and R14 lacks.
      if (level == "r14") {
        n = split("arrayfun typecast", names, " ")
        for (i = 1; i <= n; i++) banned[names[i]] = 1
      }
      release = (level == "r14") ? "MATLAB R14" : "MATLAB 7.3"
      # Options added after 7.3, as FUNCTION:OPTION.
      n = split("regexp:split regexpi:split unique:stable union:stable intersect:stable " \
                "setdiff:stable sum:omitnan mean:omitnan max:omitnan min:omitnan", opts, " ")
      for (i = 1; i <= n; i++) {
        split(opts[i], pair, ":")
        option_fn[i] = pair[1]; option_name[i] = pair[2]
      }
      n_options = n
      n = split("endfunction endif endwhile endfor endswitch end_try_catch end_unwind_protect", ends, " ")
      for (i = 1; i <= n; i++) banned_end[ends[i]] = 1
      found = 0; first_code = ""; in_example = 0
    }
    function report(what, line) {
      printf "%s:%d: %s\t%s\n", file, FNR, what, line
      found = 1
    }
    function is_word(c) { return c ~ /[A-Za-z0-9_]/ }
    # Checks one line of code; "where" tells a code line from an example line.
    function check_code(text, where,    i, k, c, code, raw, in_str, prev, last, depth, rest, w) {
      code = ""; in_str = 0; prev = " "; last = " "; depth = 0
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (in_str) {
          if (c == "\047") {
            if (substr(text, i + 1, 1) == "\047") { i++; continue }
            in_str = 0; code = code "\047"; prev = c; last = c
          }
          continue
        }
        if (c == "\047") {
          # A quote after a name, a number, a closing bracket, a dot or a
          # transpose is a transpose; anywhere else it opens a string.
          if (is_word(prev) || prev ~ /[\]\)}.\047]/) { code = code c; prev = c; last = c; continue }
          in_str = 1; code = code "\047S"; prev = c; last = c; continue
        }
        if (c == "%") break
        if (substr(text, i, 3) == "...") break
        if (c == "\"") { report(where "double-quoted string (use single quotes)", text); break }
        if (c == "#") { report(where "# comment (use %)", text); break }
        if (c == "[" || c == "{") depth++
        if ((c == "]" || c == "}") && depth > 0) depth--
        if (c == "(" && last == ")" && (prev == ")" || depth == 0))
          report(where "indexing the result of a call or index (assign it first)", text)
        code = code c; prev = c
        if (c != " " && c != "\t") last = c
      }
      if (in_str) report(where "unterminated string", text)
      # The code before any comment, strings and all, for the options.
      raw = substr(text, 1, i - 1)
      for (k = 1; k <= n_options; k++)
        if (raw ~ ("(^|[^A-Za-z0-9_.])" option_fn[k] "[ \t]*\\(.*\047" option_name[k] "\047"))
          report(where option_fn[k] " option \047" option_name[k] "\047 (not in " release ")", text)
      if (code ~ /!/) report(where "! or != (use ~ or ~=)", text)
      if (code ~ /\+\+|--/) report(where "++ or -- operator", text)
      if (code ~ /[-+*\/^|&]=/) report(where "compound assignment such as += (write x = x + ...)", text)
      if (code ~ /\*\*/) report(where "** power (use ^)", text)
      if (code ~ /~[ \t]*[,\])]/) report(where "~ in place of an output (name the output)", text)
      if (code ~ /(^|[^A-Za-z0-9_.])catch[ \t]+[A-Za-z]/) report(where "catch with an identifier (use lasterr)", text)
      if (where == "" && first_code == "" && code !~ /^[ \t;,]*$/) {
        first_code = code; sub(/^[ \t]+/, "", first_code)
        first_code = (first_code ~ /^function([^A-Za-z0-9_]|$)/) ? "function" : "script"
      }
      rest = code
      while (match(rest, /[A-Za-z_][A-Za-z0-9_]*/)) {
        w = substr(rest, RSTART, RLENGTH)
        if (RSTART == 1 || substr(rest, RSTART - 1, 1) != ".") {
          if (w in banned) report(where w " (not in " release ((w in instead) ? "; " instead[w] : "") ")", text)
          if (w in banned_end) report(where w " (use end)", text)
          if (w == "function" && where == "" && first_code != "function")
            report(where "function defined in a script", text)
        }
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
    {
      sub(/\r$/, "")
      line = $0
      if (line ~ /^[ \t]*%/) {
        text = line; sub(/^[ \t]*%/, "", text)
        if (text ~ /^[!{}]/) { in_example = 0; next }
        ind = match(text, /[^ \t]/) ? RSTART - 1 : -1
        if (in_example) {
          if (ind < 0) next
          if (ind > example_indent) { check_code(text, "example: "); next }
          in_example = 0
        }
        if (text ~ /^[ \t]*Examples?([ \t:]|$)/) { in_example = 1; example_indent = ind }
        next
      }
      in_example = 0
      check_code(line, "")
    }
    END { exit found }
  ' "$f" || status=1
done < "$list"
exit $status
