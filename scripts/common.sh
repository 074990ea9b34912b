# Shared by the scripts in this folder: installs missing Debian packages, configures and builds.
# Source it; it defines functions only.

VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VORN_JOBS=$(nproc 2>/dev/null || echo 2)

# The packages every build needs.
VORN_BUILD_PACKAGES="cmake make g++ pkg-config libsdl1.2-dev libpng-dev libgif-dev libgtest-dev libbenchmark-dev libzopfli-dev"

# ensure_packages PKG...: installs those of PKG that are not installed yet, through apt-get,
# as root or with sudo.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# build_tree DIR CMAKE-ARGS...: configures DIR (once) and builds everything in it.
build_tree() {
    local dir=$1
    shift
    cmake -S "$VORN_ROOT" -B "$dir" "$@" >/dev/null &&
        cmake --build "$dir" -j "$VORN_JOBS"
}

# build_release TARGET...: configures build/release as a Release build and builds TARGETs in it,
# quietly when all goes well, with the build's output on standard error when it does not.
VORN_RELEASE=$VORN_ROOT/build/release
build_release() {
    local log
    if ! log=$(cmake -S "$VORN_ROOT" -B "$VORN_RELEASE" -DCMAKE_BUILD_TYPE=Release 2>&1 &&
        cmake --build "$VORN_RELEASE" --target "$@" -j "$VORN_JOBS" 2>&1); then
        echo "$log" >&2
        return 1
    fi
}
