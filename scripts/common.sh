# Shared by the scripts in this folder: installs missing Debian packages, configures and builds.
# Source it; it defines functions only.

VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VORN_JOBS=$(nproc 2>/dev/null || echo 2)

# The packages every build needs.
VORN_BUILD_PACKAGES="cmake make g++ pkg-config libsdl1.2-dev libpng-dev libgif-dev libgtest-dev libbenchmark-dev"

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

# The web page: emscripten builds it, Node serves and tests it.
VORN_WEB_PACKAGES="cmake make emscripten nodejs"
VORN_WEB_TREE=$VORN_ROOT/build/wasm
VORN_WEB_SITE=$VORN_ROOT/build/web

# build_web: configures build/wasm with emscripten and builds the page into build/web, quietly
# when all goes well.
build_web() {
    local log
    # Debian's emcc needs its JavaScript modules on NODE_PATH for optimised builds, and emcmake's
    # test emulator flag is refused by current Node: nothing here runs under it.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    if ! log=$(emcmake cmake -S "$VORN_ROOT" -B "$VORN_WEB_TREE" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CROSSCOMPILING_EMULATOR= -DVORN_WEB_SITE="$VORN_WEB_SITE" 2>&1 &&
        cmake --build "$VORN_WEB_TREE" -j "$VORN_JOBS" 2>&1); then
        echo "$log" >&2
        echo "scripts/web: the web page's build failed" >&2
        return 1
    fi
}

# web_tests: builds the page and runs its tests in headless Chromium against the wsatool of
# build/release (built first), installing emscripten, Chromium, Node and the tests' npm
# packages (web/package-lock.json) when they are missing.
web_tests() {
    ensure_packages $VORN_WEB_PACKAGES chromium || return 1
    command -v npm >/dev/null || ensure_packages npm || return 1
    build_web || return 1
    if [ ! -x "$VORN_RELEASE/tools/wsatool/wsatool" ]; then
        build_release wsatool || return 1
    fi
    (cd "$VORN_ROOT/web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2) || {
        echo "scripts: cannot install the web tests' npm packages" >&2
        return 1
    }
    VORN_WSATOOL=$VORN_RELEASE/tools/wsatool/wsatool VORN_WEB_SITE=$VORN_WEB_SITE \
        node --test "$VORN_ROOT/web/test/page.test.mjs"
}
