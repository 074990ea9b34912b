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

# The web page: emscripten builds it, Node serves and tests it. Its exports use zlib, libpng and
# giflib compiled to WebAssembly from their Debian sources, of the versions wsatool links here,
# so that both write the same bytes.
VORN_WEB_PACKAGES="cmake make emscripten nodejs dpkg-dev xz-utils bzip2 zlib1g-dev libpng-dev libgif-dev"
VORN_WEB_TREE=$VORN_ROOT/build/wasm
VORN_WEB_SITE=$VORN_ROOT/build/web
VORN_WEB_SOURCES=$VORN_ROOT/build/web-sources
# Each source package with the binary package whose version it must match.
VORN_WEB_LIBRARIES="zlib:zlib1g libpng1.6:libpng16-16 giflib:libgif7"

# apt_sources TOOL ARGS...: apt-get or apt-cache reading the deb-src twins of the machine's own
# package sources from a private state folder, leaving the system's apt configuration as it is.
apt_sources() {
    local tool=$1 state=$VORN_WEB_SOURCES/apt f
    shift
    mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources.list.d/$(basename "$f")"
    done
    {
        [ -f /etc/apt/sources.list ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list
        for f in /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
        done
    } >"$state/sources.list.d/machine.list" 2>/dev/null || true
    "$tool" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$state/sources.list.d" \
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o Debug::NoLocking=1 \
        -o APT::Sandbox::User=root "$@"
}

# fetch_source SRC BIN: unpacks source package SRC at the version of binary package BIN (or, when
# that exact source is no longer offered, another of the same upstream release) into
# build/web-sources/SRC, once.
fetch_source() {
    local src=$1 bin=$2 want upstream candidates v up dir=$VORN_WEB_SOURCES/$1
    local download=$VORN_WEB_SOURCES/download
    want=$(dpkg-query -W -f='${source:Version}' "$bin")
    [ -f "$dir/.version" ] && [ "$(cat "$dir/.version")" = "$want" ] && return 0
    upstream=${want#*:}
    upstream=${upstream%-*}
    candidates=$(apt_sources apt-cache -qq showsrc "$src" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV | uniq)
    rm -rf "$download" "$dir"
    mkdir -p "$download"
    for v in "$want" $candidates; do
        up=${v#*:}
        [ "${up%-*}" = "$upstream" ] || continue
        if (cd "$download" && apt_sources apt-get -qq source --download-only "$src=$v" >/dev/null 2>&1); then
            (cd "$download" && dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null) || break
            rm -f "$VORN_WEB_SOURCES"/*.orig.tar.*
            echo "$want" >"$dir/.version"
            [ "$v" = "$want" ] || echo "scripts: $src $want is no longer offered as source; using $v" >&2
            rm -rf "$download"
            return 0
        fi
        rm -f "$download"/*
    done
    rm -rf "$download"
    echo "scripts: cannot fetch the source package $src $upstream" >&2
    return 1
}

# fetch_web_sources: the library sources the page's exports are built from, when missing.
fetch_web_sources() {
    local pair need=0
    for pair in $VORN_WEB_LIBRARIES; do
        [ "$(cat "$VORN_WEB_SOURCES/${pair%%:*}/.version" 2>/dev/null)" = \
            "$(dpkg-query -W -f='${source:Version}' "${pair#*:}")" ] || need=1
    done
    [ $need -eq 0 ] && return 0
    echo "Fetching the Debian sources of zlib, libpng and giflib" >&2
    apt_sources apt-get -qq update >/dev/null || return 1
    for pair in $VORN_WEB_LIBRARIES; do
        fetch_source "${pair%%:*}" "${pair#*:}" || return 1
    done
}

# build_web: fetches the library sources, configures build/wasm with emscripten and builds the
# page into build/web, quietly when all goes well; without the sources, the page lacks its
# downloads.
build_web() {
    local log sources=$VORN_WEB_SOURCES
    if ! fetch_web_sources; then
        echo "scripts: building the web page without its downloads" >&2
        sources=
    fi
    # Debian's emcc needs its JavaScript modules on NODE_PATH for optimised builds, and emcmake's
    # test emulator flag is refused by current Node: nothing here runs under it.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    if ! log=$(emcmake cmake -S "$VORN_ROOT" -B "$VORN_WEB_TREE" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CROSSCOMPILING_EMULATOR= -DVORN_WEB_SITE="$VORN_WEB_SITE" \
        -DVORN_WEB_SOURCES="$sources" 2>&1 &&
        cmake --build "$VORN_WEB_TREE" -j "$VORN_JOBS" 2>&1); then
        echo "$log" >&2
        echo "scripts: the web page's build failed" >&2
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
