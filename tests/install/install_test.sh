#!/bin/sh
# Installs the build into a temporary prefix and checks what a user gets: the
# files and the library's soname, the programs running from the prefix, and a
# C host built against the installed copy through its CMake package and
# through pkg-config.
#   install_test.sh BUILD_DIR WORK_DIR
# Environment: CMAKE, CC, GENERATOR, HOST_FLAGS (the build's sanitizer flags,
# empty or not), SABLEX_VERSION, SABLEX_SOURCE_DIR, LIBDIR (relative to the
# prefix).
set -eu

build=$1
work=$2
here=$SABLEX_SOURCE_DIR/tests/install
fail() {
    echo "install_test: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
lib=$prefix/$LIBDIR
major=${SABLEX_VERSION%%.*}
"$CMAKE" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# ---- The installed files ----
for f in include/sablex/mrw.h bin/sablex bin/treeline \
         "$LIBDIR/libsablex.so.$SABLEX_VERSION" "$LIBDIR/pkgconfig/sablex.pc" \
         "$LIBDIR/cmake/sablex/sablexConfig.cmake" \
         "$LIBDIR/cmake/sablex/sablexConfigVersion.cmake" \
         "$LIBDIR/cmake/sablex/sablexTargets.cmake" \
         share/sablex/setup-fonts.sh; do
    [ -e "$prefix/$f" ] || fail "cmake --install wrote no $f"
done
cmp -s "$SABLEX_SOURCE_DIR/include/sablex/mrw.h" "$prefix/include/sablex/mrw.h" ||
    fail "the installed mrw.h is not the public header"
[ "$(readlink "$lib/libsablex.so")" = "libsablex.so.$major" ] ||
    fail "libsablex.so does not link to libsablex.so.$major"
[ "$(readlink "$lib/libsablex.so.$major")" = "libsablex.so.$SABLEX_VERSION" ] ||
    fail "libsablex.so.$major does not link to libsablex.so.$SABLEX_VERSION"
readelf -d "$lib/libsablex.so.$SABLEX_VERSION" | grep -q "Library soname: \[libsablex.so.$major\]" ||
    fail "the library's soname is not libsablex.so.$major"
"$CMAKE" -DLIB="$lib/libsablex.so" -DHEADER="$prefix/include/sablex/mrw.h" \
    -P "$SABLEX_SOURCE_DIR/tests/host/check_exports.cmake" >/dev/null
# An installed program that still looked into the build tree would work here
# and nowhere else.
for f in "$prefix/bin/sablex" "$lib/libsablex.so"; do
    if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
        fail "$f searches the build tree for libraries"
    fi
done

# ---- The programs from the prefix ----
# A font directory that lists no fonts, for documents that draw no text.
mkdir -p "$work/fonts"
: >"$work/fonts/Fonts.ini"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark B.V.\\PostScript]\n"FontPath"="%s"\n' \
    "$work/fonts" >"$work/registry.reg"
printf '%%!PS\nnewpath 100 100 moveto 300 100 lineto 200 300 lineto closepath fill showpage\n' \
    >"$work/triangle.ps"
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Installed) show showpage\n' \
    >"$work/text.ps"

env -u LD_LIBRARY_PATH SABLEX_REGISTRY="$work/registry.reg" \
    "$prefix/bin/sablex" --quiet "$work/triangle.ps" "$work/cli.svg" ||
    fail "the installed sablex failed on a triangle"
grep -q '<svg' "$work/cli.svg" || fail "the installed sablex wrote no SVG"

# The installed font script builds a font directory the installed program uses.
sh "$prefix/share/sablex/setup-fonts.sh" "$work/share" >/dev/null
env -u LD_LIBRARY_PATH SABLEX_REGISTRY="$work/share/registry.reg" \
    "$prefix/bin/sablex" --quiet "$work/text.ps" "$work/text.svg" ||
    fail "the installed sablex failed on text with the installed font directory"
grep -q 'Installed' "$work/text.svg" || fail "the text is missing from the SVG"

# Treeline is reached through bin/ and starts its server over the class file
# beside its real executable.
treeline_dir=$(dirname "$(readlink -f "$prefix/bin/treeline")")
[ -x "$treeline_dir/treeline" ] || fail "bin/treeline leads to no program"
answer=$(printf 'E (Object subclasses collect: [:e| e printString] ) asSortedCollection\n' |
    ASAN_OPTIONS=detect_leaks=0 "$treeline_dir/treeline-server" "$treeline_dir/treeline-classes.txt") ||
    fail "the installed treeline-server failed"
case $answer in
    "C "*) ;;
    *) fail "the installed treeline-server answered: $answer" ;;
esac
# The command line of a child of process $1, from /proc (procps may be
# missing); empty while it has none.
child_args() {
    parent=$1
    for stat in /proc/[0-9]*/stat; do
        line=$(cat "$stat" 2>/dev/null) || continue
        # Fields after the command name, which may hold spaces: state, parent.
        # shellcheck disable=SC2086
        set -- ${line##*) }
        if [ "${2:-}" = "$parent" ]; then
            tr '\0' ' ' <"${stat%/stat}/cmdline" 2>/dev/null | sed 's/ $//'
            return
        fi
    done
}

# Started through the link, Treeline starts that server as its child.
mkdir -p "$work/config"
env -u TREELINE_SERVERS XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/treeline" >"$work/treeline.log" 2>&1 &
treeline=$!
server=
tries=0
while [ -z "$server" ] && [ $tries -lt 300 ]; do
    sleep 0.1
    server=$(child_args "$treeline")
    tries=$((tries + 1))
done
kill "$treeline" 2>/dev/null || true
wait "$treeline" || true
[ "$server" = "$treeline_dir/treeline-server $treeline_dir/treeline-classes.txt" ] ||
    fail "the installed treeline started no server beside it (child: ${server:-none})"

# ---- Hosts built against the installed copy ----
# Runs host $1, which must load the installed library, on the triangle.
run_host() {
    name=$(basename "$1")
    ldd "$1" | grep -q "$lib/libsablex.so.$major" ||
        fail "$name does not load $lib/libsablex.so.$major"
    out=$(SABLEX_REGISTRY="$work/registry.reg" "$1" "$work/triangle.ps" "$work/$name.svg") ||
        fail "$name failed"
    [ "$out" = "format 22 pages 1 error 0" ] || fail "$name printed: $out"
    grep -q '<svg' "$work/$name.svg" || fail "$name wrote no SVG"
}

warn="-Wall -Wextra -Werror"
if ! { "$CMAKE" -S "$here/consumer" -B "$work/cmake-host" -G "$GENERATOR" \
           -DCMAKE_C_COMPILER="$CC" -DCMAKE_C_FLAGS="$warn $HOST_FLAGS" \
           -DCMAKE_EXE_LINKER_FLAGS="$HOST_FLAGS" -DCMAKE_PREFIX_PATH="$prefix" \
           -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DHOST_SOURCE="$here/host.c" \
           -DSABLEX_VERSION="$SABLEX_VERSION" &&
       "$CMAKE" --build "$work/cmake-host"; } >"$work/cmake-host.log" 2>&1; then
    cat "$work/cmake-host.log" >&2
    fail "the find_package host did not build"
fi
grep -q "^sablex_DIR:PATH=$lib/cmake/sablex\$" "$work/cmake-host/CMakeCache.txt" ||
    fail "find_package(sablex) found another package than the installed one"
run_host "$work/cmake-host/host"

export PKG_CONFIG_LIBDIR="$lib/pkgconfig"
[ "$(pkg-config --modversion sablex)" = "$SABLEX_VERSION" ] ||
    fail "pkg-config gives version $(pkg-config --modversion sablex)"
# shellcheck disable=SC2046,SC2086
"$CC" $warn $HOST_FLAGS -o "$work/pkg-config-host" "$here/host.c" \
    $(pkg-config --cflags --libs sablex) -pthread ||
    fail "the pkg-config host did not build"
LD_LIBRARY_PATH="$lib" run_host "$work/pkg-config-host"

rm -rf "$work"
echo "install_test: the installed copy works"
