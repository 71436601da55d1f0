#!/bin/sh
# The Debian package: its file name, its files (all under /usr, the same as
# `cmake --install` puts there), its control fields, and a program that runs
# from the unpacked tree.
set -eu
. "$(dirname "$0")/common.inc"
: "${DENISCOPE_BUILD_DIR:?the build directory}" "${CPACK:?cpack}"
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: dpkg-deb is not installed (apt install dpkg-dev)"
  exit 125
fi

version=$("$DENISCOPE" --version)
version=${version#deniscope }
"$CPACK" --config "$DENISCOPE_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$WORK/out-dir" >"$WORK/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$WORK/cpack.log")"
deb="$WORK/out-dir/deniscope_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$WORK/out-dir")"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$WORK/files"
expect_equal "$WORK/files" "./usr/bin/deniscope
./usr/share/bash-completion/completions/deniscope
./usr/share/doc/deniscope/copyright
./usr/share/fish/vendor_completions.d/deniscope.fish
./usr/share/man/man1/deniscope.1
./usr/share/zsh/vendor-completions/_deniscope
"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '^\./usr/' | grep -vx '\./' && fail "entries outside /usr"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print }' | grep . && fail "files not owned by root"

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = deniscope ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Recommends)" = "awscli, libcurl4, ca-certificates" ] || fail "Recommends: $(field Recommends)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Depends names what the program loads. A release build loads only the C
# library: the C++ runtime and RE2 are linked in and libcurl is opened when
# needed, so neither may become a dependency.
depends=$(field Depends)
needed=$(objdump -p "$DENISCOPE" | awk '$1 == "NEEDED" && $2 !~ /^ld-linux/ { print $2 }' | sort | tr '\n' ' ')
# (A sanitizer build loads its runtimes and the shared C++ library too.)
case "$depends" in libc6* | *", libc6"*) ;; *) fail "Depends: $depends" ;; esac
case "$depends" in *libcurl*) fail "libcurl is a dependency: $depends" ;; esac
if [ "$needed" = "libc.so.6 " ]; then
  echo "$depends" | grep -Eqx 'libc6 \(>= [0-9.]+\)' || fail "Depends of a program that loads only libc: $depends"
fi

# The unpacked program runs and finds nothing missing.
dpkg-deb -x "$deb" "$WORK/root"
[ "$("$WORK/root/usr/bin/deniscope" --version)" = "deniscope $version" ] || fail "the packaged program does not run"
