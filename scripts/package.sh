#!/usr/bin/env bash
# Packs the downloads as a user gets them and checks them: the Debian package
# (built with Debian's hardening flags, the suite run on that build, packed,
# checked and linted: build/package/gridwhirl_*.deb) and the Windows zip of
# the cross-built DLL (build/windows-i686/gridwhirl-*-windows-x86.zip).
# `./run package` runs this after installing what it needs
# (debian-packages-package.txt); the packages stage of scripts/test.sh runs
# the same. Every step counts: the first that fails stops it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

rm -f build/package/gridwhirl_*.deb build/windows-i686/gridwhirl-*-windows-x86.zip
cmake --workflow --preset package
scripts/check-package.sh deb build/package/gridwhirl_*.deb
cmake --workflow --preset package-windows
scripts/check-package.sh zip build/windows-i686/gridwhirl-*-windows-x86.zip
