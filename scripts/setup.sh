# shellcheck shell=bash
# Shared set-up of scripts/run, scripts/test and bench/compare; sourced, not
# run.  ROOT is the repository, found from this file's own location, so that
# the scripts work when started through a symbolic link and from any folder.
#
# ensure_packages run|test: installs the Debian packages the project needs
#   that are missing (apt-get, through sudo when not root), with one line
#   saying which and apt-get's own output in build/packages.log; does nothing
#   when all are there.  With "run", what building and running needs; with
#   "test", also what only the tests and the packages need.
# build_preset NAME [TARGET...]: configures the build tree of the CMake
#   preset NAME (CMakePresets.json) and builds it incrementally, all of it
#   or only the TARGETs, CMAKE_BUILD_PARALLEL_LEVEL compiles at a time.
#   Configuring every time is quick and picks up a changed preset or option.
# build_errors LOG: the lines of a failed build's output that say why (a
#   compiler's errors, CMake's error with its message).
# bvp_parameter NAME: bvp_solver's compiled-in value NAME (c, intervals,
#   solve_bytes, output_subdirectory, profile_file_name, ...), as the built
#   tools/bvp_parameters prints it; needs build_preset default first.
# project_version: the project's version, as the installed ode-plot says
#   it (CMakeLists.txt holds the two equal).
#
# A command that fails ends the script, with a line saying which command
# failed and where.

set -eEuo pipefail
on_error() {
    local command="${2%%$'\n'*}"
    [ "${#command}" -le 100 ] && [ "$command" = "$2" ] || command="${command:0:100} ..."
    say "$(basename "$0"): a step failed with exit status $1 (${BASH_SOURCE[1]}, line $3): $command"
    exit "$1"
}
trap 'on_error $? "$BASH_COMMAND" "$LINENO"' ERR

ROOT="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)"
# How many compiles and how many tests run at once: CMake's and CTest's own
# variables decide, as the caller sets them, CMAKE_BUILD_PARALLEL_LEVEL for
# the compiles and CTEST_PARALLEL_LEVEL for the tests (by default as many
# as the compiles); unset, one per CPU this process may use.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}"

# Building and running: the compiler, CMake, Ninja (the presets' builds,
# which compile a target's units without waiting for the targets it links)
# and make (a plain cmake -S . -B build), Eigen, scdoc (the build makes the
# manual pages) and gnuplot, which draws the pictures.
RUN_PACKAGES=(g++ cmake ninja-build make libeigen3-dev scdoc gnuplot-nox)
# The tests and the packages: GoogleTest and Google Benchmark, clang (the
# tests built a second time) and clang-format, shellcheck for the scripts,
# dpkg-dev (cpack finds the programs' library dependencies with it), man-db
# (the manual pages shown as man shows them), lintian, which judges the
# package, numpy, with which a test runs the README's recipe, and acl,
# whose setfacl gives the file step's tests their folders' default ACLs;
# and ccache, through which the builds compile (cmake/ProjectOptions.cmake).
TEST_PACKAGES=(libgtest-dev libbenchmark-dev clang clang-format shellcheck dpkg-dev man-db lintian python3-numpy acl
    ccache)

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
    local -a wanted=("${RUN_PACKAGES[@]}") missing
    [ "$1" != test ] || wanted+=("${TEST_PACKAGES[@]}")
    mapfile -t missing < <(missing_packages "${wanted[@]}")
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
    local log="$ROOT/build/packages.log"
    mkdir -p "$ROOT/build"
    say "Installing missing Debian packages: ${missing[*]} (apt-get's output: ${log#"$ROOT"/})"
    if ! { "${apt[@]}" update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        say "error: could not install the Debian packages: ${missing[*]} (apt-get's output is in $log)"
        say "       install them by hand (apt-get install ${missing[*]}) and run this command again"
        exit 1
    fi
}

build_preset() {
    local preset="$1"
    shift
    local targets=()
    [ "$#" -eq 0 ] || targets=(--target "$@")
    # A tree configured by another generator (make, before the presets named
    # Ninja) is configured afresh, as CMake refuses to change a tree's.
    local cache="$ROOT/build/CMakeCache.txt" fresh=()
    [ "$preset" = default ] || cache="$ROOT/build-$preset/CMakeCache.txt"
    [ ! -e "$cache" ] || grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache" || fresh=(--fresh)
    (cd "$ROOT" && cmake --preset "$preset" "${fresh[@]}" >&2 && cmake --build --preset "$preset" "${targets[@]}" >&2)
}

build_errors() {
    # (CMake writes its message on the indented lines below "CMake Error".)
    awk '/^CMake Error/ { indented = 1; print; next }
        indented && /^  / { print; next }
        { indented = 0 }
        /(error|Error)[: ]/ && !/^g?make|ninja: build stopped/' "$1" | sed "s|$ROOT/||" | head -n 8 | cut -c 1-200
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

project_version() { sed -n 's/^version=//p' "$ROOT/scripts/plot"; }
