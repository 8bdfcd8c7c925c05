# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/test.
VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

vorn_install_packages() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$VORN_ROOT/scripts/packages.txt" | grep -v '^\s*$')
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "VORN needs these Debian packages:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

vorn_jobs() { nproc 2>/dev/null || echo 2; }
