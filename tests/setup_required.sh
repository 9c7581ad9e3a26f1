# Sourced by the test scripts: what a test does when a tool or DOS machine
# of the set-up is missing. Where CI is set, or once scripts/deps.sh has run
# in this source tree (it leaves .deps-done at the top of the tree), the test
# fails; elsewhere it is skipped (exit code 77) with a line "not set up: ..."
# that scripts/skipped.sh gathers into the run's summary.

setup_required() {
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  [ -n "${CI:-}" ] || [ -f "$top/.deps-done" ]
}

missing_setup() {  # missing_setup WHAT: ends the script
  if setup_required; then
    local because="scripts/deps.sh has run"
    [ -z "${CI:-}" ] || because="CI is set"
    echo "$1: required here, because $because (scripts/deps.sh installs it)" >&2
    exit 1
  fi
  echo "not set up: $1"
  exit 77
}
