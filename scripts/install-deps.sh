#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the chosen lists name that is not
# installed yet:
#   install-deps.sh demo      building and the demo (debian-packages-demo.txt)
#   install-deps.sh package   that and what packing and checking the .deb and
#                             the Windows zip need (debian-packages-package.txt)
#   install-deps.sh test      all that and what only the tests need
#                             (debian-packages.txt); the default
# Idempotent: with everything present it changes nothing and never touches
# the network.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
case "${1:-test}" in
  demo) lists=("$here/debian-packages-demo.txt") ;;
  package) lists=("$here/debian-packages-demo.txt" "$here/debian-packages-package.txt") ;;
  test) lists=("$here/debian-packages-demo.txt" "$here/debian-packages-package.txt" "$here/debian-packages.txt") ;;
  *) echo "usage: $0 [demo|package|test]" >&2; exit 2 ;;
esac
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$' | sort -u)

missing=()
for package in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps: run this as root (or install sudo) to install them" >&2
    exit 1
  fi
  sudo=(sudo)
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
# Recommended packages come too: Wine and the X tools are tested with them.
# Other installs may be running on the same machine: wait for their lock
# instead of failing.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -q)
"${apt[@]}" update
"${apt[@]}" install -y "${missing[@]}"
# Some font packages land after fontconfig has built its caches, and the
# first program that draws text (the window manager of the window tests)
# would then rebuild them itself, which on a busy machine takes longer than
# a test waits for a window.
if command -v fc-cache >/dev/null; then "${sudo[@]}" fc-cache -s; fi
