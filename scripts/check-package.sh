#!/usr/bin/env bash
# Checks what gridwhirl ships, as a user gets it:
#   check-package.sh install BUILD-DIR WORK-DIR   installs the build into a
#       prefix of its own under WORK-DIR and checks that tree
#   check-package.sh deb FILE.deb                 the Debian package: its
#       fields, its files, stripped binaries, no maintainer scripts, lintian
#   check-package.sh zip FILE.zip                 the Windows download
# A tree is checked for exactly the expected files (no tests, benchmarks or
# reference module), `gridwhirl --version`, the plug-in found without
# --plugin (also after the whole prefix is moved), a rendered frame, text
# files with every placeholder filled in and LF line ends, and a man page
# that lists the same options as --help; the zip's text files end their
# lines with CR LF.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() { echo "check-package: $*" >&2; exit 1; }

# The files a tree under PREFIX must hold, relative to it, sorted.
expected_files() {
  local libdir="$1" docs="$2"
  {
    echo bin/gridwhirl
    echo "$libdir/gridwhirl/gridwhirl.svp"
    echo share/bash-completion/completions/gridwhirl
    echo share/fish/vendor_completions.d/gridwhirl.fish
    echo share/zsh/vendor-completions/_gridwhirl
    echo share/man/man1/gridwhirl.1.gz
    echo share/doc/gridwhirl/README.md
    (cd "$here/../docs" && find . -type f | sed 's|^\./|share/doc/gridwhirl/docs/|')
    echo share/doc/gridwhirl/THIRD-PARTY-NOTICES.txt
    echo share/gridwhirl/slurm/render-library.sbatch
    if [[ $docs == debian ]]; then
      echo share/doc/gridwhirl/changelog.Debian.gz
      echo share/doc/gridwhirl/copyright
    else
      echo share/doc/gridwhirl/LICENSE
    fi
  } | sort
}

# Runs the installed program as a user would, in a home of its own so that
# no settings of the caller's are read or written.
run_installed() {
  local prefix="$1"; shift
  (cd / && env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
     "$prefix/bin/gridwhirl" "$@")
}

check_tree() {
  local prefix="$1" libdir="$2" docs="$3"
  local found
  found="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
  if [[ "$found" != "$(expected_files "$libdir" "$docs")" ]]; then
    diff <(expected_files "$libdir" "$docs") <(printf '%s\n' "$found") >&2 || true
    fail "$prefix does not hold exactly the expected files (- expected, + found)"
  fi

  local version
  version="$(run_installed "$prefix" --version)" || fail "gridwhirl --version failed"
  [[ "$version" =~ ^gridwhirl\ [0-9]+\.[0-9]+\.[0-9]+ ]] || fail "gridwhirl --version printed '$version'"

  # The plug-in is found from the program's own place, wherever the prefix
  # is: first where it was installed, then moved elsewhere.
  local moved="$scratch/moved/prefix" place
  mkdir -p "$scratch/moved" "$scratch/home"
  for place in "$prefix" "$moved"; do
    [[ $place == "$moved" ]] && mv "$prefix" "$moved"
    local info
    info="$(run_installed "$place" info)" || fail "gridwhirl info without --plugin failed in $place"
    grep -qxF "file:        $(realpath "$place/$libdir/gridwhirl/gridwhirl.svp")" <<<"$info" ||
      fail "gridwhirl info in $place did not load $place/$libdir/gridwhirl/gridwhirl.svp: $info"
  done
  mv "$moved" "$prefix"

  run_installed "$prefix" demo -o "$scratch/frame.png" --at 1 --size 64x48 -q || fail "the installed gridwhirl did not render"
  [[ "$(head -c 8 "$scratch/frame.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
    fail "the installed gridwhirl wrote no PNG"
  [[ ! -e "$scratch/home/.config/gridwhirl/settings.ini" ]] || fail "rendering wrote the user's settings"

  "$here/check-text-files.sh" "$prefix" lf >/dev/null || fail "$prefix holds text files with unfilled placeholders or CR LF lines"

  gzip -dc "$prefix/share/man/man1/gridwhirl.1.gz" > "$scratch/gridwhirl.1"
  "$here/check-man-page.sh" "$prefix/bin/gridwhirl" "$scratch/gridwhirl.1" >/dev/null ||
    fail "the installed man page and --help differ"
  echo "check-package: $prefix holds the expected files and works"
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

case "${1:-}" in
  install)
    [[ $# -eq 3 ]] || fail "usage: $0 install BUILD-DIR WORK-DIR"
    build="$2" work="$3"
    libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"
    [[ -n "$libdir" && $libdir != /* ]] || fail "no relative CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"
    docs=plain
    grep -qx 'GRIDWHIRL_DEBIAN_PACKAGE:BOOL=ON' "$build/CMakeCache.txt" && docs=debian
    rm -rf "$work"
    cmake --install "$build" --prefix "$work/some/prefix" >/dev/null
    check_tree "$work/some/prefix" "$libdir" "$docs"
    ;;
  deb)
    [[ $# -eq 2 ]] || fail "usage: $0 deb FILE.deb"
    deb="$2"
    [[ "$(dpkg-deb -f "$deb" Package)" == gridwhirl ]] || fail "$deb is not the gridwhirl package"
    depends="$(dpkg-deb -f "$deb" Depends)"
    for needed in ffmpeg fonts-dejavu-core libc6 libsndfile1 libsdl2-2.0-0 libpng16-16; do
      grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
    done
    # No maintainer scripts: installing, upgrading or removing the package
    # runs nothing, so it cannot touch the users' settings in their homes.
    scripts="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -vxE 'control|md5sums|' || true)"
    [[ -z "$scripts" ]] || fail "$deb has maintainer scripts or other control files: $scripts"
    outside="$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./(usr(/.*)?)?$' || true)"
    [[ -z "$outside" ]] || fail "$deb installs outside /usr: $outside"

    dpkg-deb -x "$deb" "$scratch/root"
    multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
    for binary in usr/bin/gridwhirl "usr/lib/$multiarch/gridwhirl/gridwhirl.svp"; do
      sections="$(readelf -S "$scratch/root/$binary")"
      if grep -q '\.symtab' <<<"$sections"; then fail "$binary is not stripped"; fi
    done
    cp -a "$scratch/root/usr" "$scratch/usr"
    check_tree "$scratch/usr" "lib/$multiarch" debian

    if command -v lintian >/dev/null; then
      # Errors fail; warnings and notes are printed for the reader.
      lintian --fail-on error "$deb" || fail "lintian found errors in $deb"
    elif [[ "${CI:-}" == true ]]; then
      fail "lintian is not installed"
    else
      echo "check-package: lintian is not installed; the package was not linted" >&2
    fi
    echo "check-package: $deb is complete"
    ;;
  zip)
    [[ $# -eq 2 ]] || fail "usage: $0 zip FILE.zip"
    zip="$(realpath "$2")"
    top="$(basename "$zip" .zip)"
    listed="$(cmake -E tar tf "$zip" | grep -v '/$' | sort)"
    expected="$(printf '%s\n' "$top/INSTALL.txt" "$top/LICENSE.txt" "$top/THIRD-PARTY-NOTICES.txt" "$top/gridwhirl.svp" | sort)"
    [[ "$listed" == "$expected" ]] || fail "$zip holds: $listed"
    (cd "$scratch" && cmake -E tar xf "$zip")
    dll="$scratch/$top/gridwhirl.svp"
    # The same import and export tables as the build's own DLL checks demand.
    for table in imports exports; do
      cmake -DOBJDUMP="$(command -v i686-w64-mingw32-objdump)" -DDLL="$dll" -DTABLE="$table" \
        -P "$here/../windows/check_dll_tables.cmake" || fail "the zipped DLL's $table are wrong"
    done
    grep -q 'Plugins' "$scratch/$top/INSTALL.txt" || fail "INSTALL.txt does not say where the plug-in goes"
    version="${top#gridwhirl-}"
    version="${version%-windows-x86}"
    title="$(head -n 1 "$scratch/$top/INSTALL.txt" | tr -d '\r')"
    [[ $title == "gridwhirl $version - "* ]] || fail "INSTALL.txt's title does not name version $version: $title"
    "$here/check-text-files.sh" "$scratch/$top" crlf >/dev/null ||
      fail "$zip holds text files with unfilled placeholders or lines not ended by CR LF"
    echo "check-package: $zip holds the DLL, the install note and the licences"
    ;;
  *)
    fail "usage: $0 install BUILD-DIR WORK-DIR | deb FILE.deb | zip FILE.zip" ;;
esac
