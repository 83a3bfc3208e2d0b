# shellcheck shell=bash
# Shared set-up of scripts/run and scripts/test; sourced, not run.
#
# ensure_packages: installs the Debian packages the project needs that are
#   missing (apt-get, through sudo when not root); does nothing when all are
#   there.
# build_preset NAME: configures the build tree of the CMake preset NAME
#   (CMakePresets.json) and builds it incrementally.  Configuring every time
#   is quick and picks up a changed preset or option.
# bvp_parameter NAME: bvp_solver's compiled-in value NAME (c, intervals,
#   solve_bytes, output_subdirectory, profile_file_name, ...), as the built
#   tools/bvp_parameters prints it; needs build_preset default first.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Build tools and libraries (clang builds the tests a second time, shellcheck
# checks the scripts, dpkg-dev lets cpack find the programs' library
# dependencies, scdoc builds the manual pages and man-db shows one, lintian
# judges the package);
# gnuplot draws the pictures.
REQUIRED_PACKAGES=(g++ clang cmake make libgtest-dev libbenchmark-dev libeigen3-dev gnuplot-nox shellcheck dpkg-dev
    scdoc lintian man-db)

say() { printf '%s\n' "$*" >&2; }

missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$package"
        fi
    done
}

ensure_packages() {
    local -a missing
    mapfile -t missing < <(missing_packages "${REQUIRED_PACKAGES[@]}")
    [ "${#missing[@]}" -eq 0 ] && return 0

    local -a apt
    if [ "$(id -u)" -eq 0 ]; then
        apt=(apt-get)
    elif command -v sudo >/dev/null 2>&1; then
        apt=(sudo apt-get)
    else
        say "error: these Debian packages are missing: ${missing[*]}"
        say "       install them as root (apt-get install ${missing[*]}) and run this command again"
        exit 1
    fi
    say "Installing missing Debian packages: ${missing[*]}"
    if ! { "${apt[@]}" update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; } >&2; then
        say "error: could not install the Debian packages: ${missing[*]}"
        say "       install them by hand (apt-get install ${missing[*]}) and run this command again"
        exit 1
    fi
}

build_preset() {
    local preset="$1"
    (cd "$ROOT" && cmake --preset "$preset" >&2 && cmake --build --preset "$preset" --parallel "$JOBS" >&2)
}

bvp_parameter() {
    local name="$1" key value
    while IFS='=' read -r key value; do
        if [ "$key" = "$name" ]; then
            printf '%s\n' "$value"
            return 0
        fi
    done < <("$ROOT/build/tools/bvp_parameters")
    say "error: tools/bvp_parameters does not know \"$name\""
    exit 1
}
