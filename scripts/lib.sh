# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/run and scripts/test.
VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The names listed under the [purpose] of scripts/packages.txt.
vorn_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$VORN_ROOT/scripts/packages.txt" |
    awk -v want="[$1]" '/^\[/ { on = ($0 == want); next } on && NF'
}

vorn_missing_packages() {
  local p
  for p in $(vorn_packages "$1"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# The apt-get commands that install what the purposes given lack, one
# install per purpose, each on a line; nothing when all are there.
vorn_install_commands() {
  local purpose missing printed_update=
  for purpose in "$@"; do
    missing=$(vorn_missing_packages "$purpose" | tr '\n' ' ')
    [ -n "$missing" ] || continue
    if [ -z "$printed_update" ]; then
      echo "apt-get update"
      printed_update=1
    fi
    echo "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing% }  # $purpose"
  done
}

# Installs what the purposes given lack when run as root; otherwise prints
# the same commands for the user and returns 1.
vorn_install_packages() {
  local commands line
  commands=$(vorn_install_commands "$@")
  [ -n "$commands" ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "VORN needs Debian packages that are not installed. As root this script runs:" >&2
    while IFS= read -r line; do echo "  sudo $line" >&2; done <<<"$commands"
    return 1
  fi
  while IFS= read -r line; do
    echo "+ $line"
    # `apt-get update` may fail offline; the install says what is missing then.
    case $line in
      "apt-get update") apt-get update || true ;;
      *) env ${line%%  #*} </dev/null ;;
    esac
  done <<<"$commands"
}

vorn_jobs() { nproc 2>/dev/null || echo 2; }

# ctest in build folder $1 with $2 CPUs: a "cpus" slot for each in a
# resource file, which every test takes one of but those that mostly wait
# (cmake/VornTest.cmake); so a few more tests than CPUs run at once.
vorn_ctest() {
  local dir=$1 cpus=$2
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}]}]}\n' \
    "$cpus" >"$dir/cpus.json"
  (cd "$dir" && ctest --output-on-failure -j"$((cpus + 4))" --resource-spec-file "$dir/cpus.json")
}
