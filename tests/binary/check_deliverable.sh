#!/bin/sh
# Checks the binary form of one deliverable: ELF class and machine, exactly
# two exports at version MEX, host operations bound at v7.0, nothing of the
# C++ runtime, and only the host and C libraries as NEEDED entries.
# usage: check_deliverable.sh FILE i386|x86_64
set -u
file=$1
arch=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }

[ -f "$file" ] || { echo "FAIL: no such file $file"; exit 1; }
header=$(readelf -h "$file")
case $arch in
  i386)
    echo "$header" | grep -q 'Class: *ELF32' || bad "not ELF32"
    echo "$header" | grep -q 'Machine: *Intel 80386' || bad "machine is not 80386"
    case $file in *.mexglx) ;; *) bad "extension is not .mexglx" ;; esac ;;
  x86_64)
    echo "$header" | grep -q 'Class: *ELF64' || bad "not ELF64"
    echo "$header" | grep -q 'Machine: *Advanced Micro Devices X86-64' || bad "machine is not x86-64" ;;
  *) echo "unknown arch $arch"; exit 2 ;;
esac
echo "$header" | grep -q 'Type: *DYN' || bad "not a shared object"

syms=$(readelf --dyn-syms -W "$file" | awk 'NR > 3 && $1 ~ /:$/ {print $4, $5, $7, $8}')

# Defined symbols: the two exports, plus the symbol GNU ld gives the version
# definition itself (ABS, named MEX).
defined=$(echo "$syms" | awk '$3 != "UND" {print $4 " " $3 " " $1}' | sort)
got_names=$(echo "$defined" | awk '{print $1}' | sort | tr '\n' ' ')
[ "$got_names" = "MEX mexFunction@@MEX mexVersion@@MEX " ] || bad "defined dynamic symbols are: $got_names"
echo "$defined" | grep -q '^MEX ABS ' || bad "version symbol MEX is not the ABS version definition"
echo "$defined" | grep '@@MEX' | grep -qv ' FUNC$' && bad "an export is not a function"

# Imports: every host operation at v7.0; the rest from the C library or the
# weak start-up hooks; nothing versioned for the C++ runtime or libgcc_s.
allowed_host="mxGetM mxGetN mxGetPr mxIsDouble mxIsSparse mxGetScalar mxCreateDoubleMatrix
mxGetNumberOfDimensions mxGetDimensions mxSetDimensions mxMalloc mxFree mexErrMsgTxt mexPrintf"
for s in $(echo "$syms" | awk '$3 == "UND" && $4 != "" {print $4}'); do
  name=${s%%@*}
  ver=${s#*@}
  [ "$ver" = "$s" ] && ver=""
  case $name in
    mx*|mex*)
      echo " $allowed_host " | tr '\n' ' ' | grep -q " $name " || bad "imports $name, not a host operation we rely on"
      [ "$ver" = "v7.0" ] || bad "$name is bound at '$ver', not v7.0" ;;
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__gmon_start__) ;;
    *)
      case $ver in
        GLIBC_*) ;;
        *) bad "imports $s from outside the C library" ;;
      esac ;;
  esac
done

needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case $lib in
    libmx.so|libmex.so|libmat.so|libc.so.6|libm.so.6) ;;
    *) bad "NEEDED $lib" ;;
  esac
done
for lib in libmx.so libmex.so libmat.so; do
  echo " $needed" | grep -q " $lib " || bad "not linked against $lib"
done

[ $fail -eq 0 ] && echo "ok: $file"
exit $fail
