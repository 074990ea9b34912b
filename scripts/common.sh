# Shared by the scripts in this folder: installs missing Debian packages, configures and builds,
# builds and runs the fuzz harnesses, and runs test suites with one summary line each.
# Source it; it defines functions only.

VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# All cores unless the caller asks for fewer (VORN_JOBS=4 scripts/test on a shared machine).
VORN_JOBS=${VORN_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The packages every build needs.
VORN_BUILD_PACKAGES="cmake make g++ pkg-config libsdl1.2-dev libpng-dev libgif-dev libgtest-dev libbenchmark-dev nettle-dev libgmp-dev libzopfli-dev"
# What the libFuzzer harnesses need besides: clang and its fuzzer and sanitizer runtimes.
VORN_FUZZ_PACKAGES="clang-14 libclang-rt-14-dev"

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
# so that both write the same bytes; its archive reader uses nettle's Blowfish, SHA-1 and
# mini-gmp, from nettle's source the same way.
VORN_WEB_PACKAGES="cmake make emscripten nodejs dpkg-dev xz-utils bzip2 zlib1g-dev libpng-dev libgif-dev"
VORN_WEB_TREE=$VORN_ROOT/build/wasm
VORN_WEB_SITE=$VORN_ROOT/build/web
VORN_WEB_SOURCES=$VORN_ROOT/build/web-sources
# Each source package with the binary package whose version it must match.
VORN_WEB_LIBRARIES="zlib:zlib1g libpng1.6:libpng16-16 giflib:libgif7 nettle:libnettle8"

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
    echo "Fetching the Debian sources of zlib, libpng, giflib and nettle" >&2
    apt_sources apt-get -qq update >/dev/null || return 1
    for pair in $VORN_WEB_LIBRARIES; do
        fetch_source "${pair%%:*}" "${pair#*:}" || return 1
    done
}

# build_web: fetches the library sources, configures build/wasm with emscripten and builds the
# page into build/web, quietly when all goes well.
build_web() {
    local log
    fetch_web_sources || return 1
    # Debian's emcc needs its JavaScript modules on NODE_PATH for optimised builds, and emcmake's
    # test emulator flag is refused by current Node: nothing here runs under it.
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    if ! log=$(emcmake cmake -S "$VORN_ROOT" -B "$VORN_WEB_TREE" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CROSSCOMPILING_EMULATOR= -DVORN_WEB_SITE="$VORN_WEB_SITE" \
        -DVORN_WEB_SOURCES="$VORN_WEB_SOURCES" 2>&1 &&
        cmake --build "$VORN_WEB_TREE" -j "$VORN_JOBS" 2>&1); then
        echo "$log" >&2
        echo "scripts: the web page's build failed" >&2
        return 1
    fi
}

# ---- Fuzzing ----

# fuzz_compiler: prints the clang++ that can link libFuzzer harnesses, or fails when there is none.
fuzz_compiler() {
    local cxx
    for cxx in clang++-14 clang++; do
        command -v "$cxx" >/dev/null || continue
        echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
            "$cxx" -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null || continue
        echo "$cxx"
        return 0
    done
    return 1
}

# fuzz_build DIR [CMAKE-ARGS...]: configures DIR as a libFuzzer build (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer), builds every harness the tree defines (fuzz_*), whoever added it,
# and sets the array VORN_FUZZ_TARGETS to their names. Quiet unless something fails.
fuzz_build() {
    local dir=$1 cxx log
    shift
    cxx=$(fuzz_compiler) || {
        echo "no clang++ that links libFuzzer harnesses" >&2
        return 1
    }
    log=$(cmake -S "$VORN_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON \
        -DCMAKE_C_COMPILER="${cxx/clang++/clang}" -DCMAKE_CXX_COMPILER="$cxx" "$@" 2>&1) || {
        echo "$log" >&2
        return 1
    }
    # Makefile generators list the targets as "... NAME", Ninja as "NAME: phony".
    mapfile -t VORN_FUZZ_TARGETS < <(cmake --build "$dir" --target help |
        sed -n -e 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\)$/\1/p' -e 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' |
        sort -u)
    if [ ${#VORN_FUZZ_TARGETS[@]} -eq 0 ]; then
        echo "no fuzz harnesses found" >&2
        return 1
    fi
    log=$(cmake --build "$dir" -j "$VORN_JOBS" --target "${VORN_FUZZ_TARGETS[@]}" 2>&1) || {
        echo "$log" >&2
        return 1
    }
}

# fuzz_run DIR TARGET SECONDS: runs one harness of DIR for SECONDS on its own copy of its corpus,
# DIR/corpus-NAME, seeded from fuzz/corpus/NAME (read only, so new inputs stay out of the
# repository). Its output goes to DIR/TARGET.log. On a crash, a leak or a slow input it shows
# the end of that log, names the input it kept (DIR/crash-NAME-* and the like) and fails.
fuzz_run() {
    local dir=$1 target=$2 seconds=$3
    local name=${target#fuzz_}
    local seeds=() kept
    mkdir -p "$dir/corpus-$name"
    [ -d "$VORN_ROOT/fuzz/corpus/$name" ] && seeds=("$VORN_ROOT/fuzz/corpus/$name")
    if "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$dir/crash-$name-" "$dir/corpus-$name" "${seeds[@]}" \
        >"$dir/$target.log" 2>&1; then
        return 0
    fi
    tail -n 40 "$dir/$target.log"
    kept=$(ls "$dir"/crash-"$name"-* 2>/dev/null | tr '\n' ' ')
    echo "$target failed; ${kept:+the input is kept as $kept}(log: $dir/$target.log)"
    return 1
}

# fuzz_executions TARGET-LOG: the number of inputs libFuzzer ran, from its final statistics.
fuzz_executions() {
    sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)$/\1/p' "$1" | tail -n 1
}

# ---- Test suites ----
#
# run_suite NAME COMMAND [ARGS...] runs one suite: COMMAND in a subshell with errexit on (the
# suite fails at its first failing command, or by returning non-zero), everything it prints kept
# in build/test-logs/NAME.log. Then it prints one line, "NAME: SUMMARY". COMMAND sets SUMMARY with
# suite_summary TEXT (without one it is "passed" or "failed (exit status N)"), or calls
# suite_skip REASON and returns 0 when it cannot run here. When COMMAND fails, its log is shown
# before that line, less the lines of build progress and of passed tests. finish_suites prints
# the last line, which names the suites that failed or says that all passed, and returns
# non-zero after a failure. With names in VORN_SUITES_WANTED only those suites run.

VORN_SUITE_LOGS=$VORN_ROOT/build/test-logs
VORN_SUITES_WANTED=()
VORN_SUITES_RUN=()
VORN_SUITES_FAILED=()
VORN_SUITES_SKIPPED=()
VORN_SUITES_TIMES=()
VORN_SUITES_START=$SECONDS

suite_summary() {
    printf '%s\n' "$*" >"$VORN_SUITE_SUMMARY"
}

suite_skip() {
    suite_summary "skipped: $*"
    : >"$VORN_SUITE_SUMMARY.skipped"
}

# Lines that only say something went well: CMake's and make's progress, ctest's started and
# passed tests.
suite_noise='^-- |^\[ *[0-9]+%\] |^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'

run_suite() {
    local name=$1
    shift
    if [ ${#VORN_SUITES_WANTED[@]} -gt 0 ] && ! [[ " ${VORN_SUITES_WANTED[*]} " == *" $name "* ]]; then
        return 0
    fi
    local log=$VORN_SUITE_LOGS/$name.log start=$SECONDS status summary errexit=${-//[^e]/}
    mkdir -p "$VORN_SUITE_LOGS"
    export VORN_SUITE_SUMMARY=$VORN_SUITE_LOGS/$name.summary
    rm -f "$VORN_SUITE_SUMMARY" "$VORN_SUITE_SUMMARY.skipped"
    if [ -t 1 ]; then printf '%s: running...' "$name"; fi
    # Run outside any condition, where errexit would be ignored inside the suite as well.
    set +e
    (
        set -e
        "$@"
    ) >"$log" 2>&1 </dev/null
    status=$?
    [ -z "$errexit" ] || set -e
    if [ -t 1 ]; then printf '\r\033[K'; fi
    summary=$(head -n 1 "$VORN_SUITE_SUMMARY" 2>/dev/null) || true
    if [ "$status" -ne 0 ]; then
        grep -avE "$suite_noise" "$log" || true
        : "${summary:=failed (exit status $status)}"
        VORN_SUITES_FAILED+=("$name")
    elif [ -e "$VORN_SUITE_SUMMARY.skipped" ]; then
        VORN_SUITES_SKIPPED+=("$name")
    fi
    : "${summary:=passed}"
    VORN_SUITES_RUN+=("$name")
    VORN_SUITES_TIMES+=("$name $((SECONDS - start)) s")
    echo "$name: $summary"
}

# suite_list WORD...: the words joined by ", ".
suite_list() {
    local IFS=,
    local joined="$*"
    echo "${joined//,/, }"
}

# suite_count N: "1 suite" or "N suites".
suite_count() {
    if [ "$1" -eq 1 ]; then echo "1 suite"; else echo "$1 suites"; fi
}

finish_suites() {
    local took="in $((SECONDS - VORN_SUITES_START)) s: $(suite_list "${VORN_SUITES_TIMES[@]}")"
    local name unknown=() logs=() problems=
    for name in "${VORN_SUITES_WANTED[@]}"; do
        [[ " ${VORN_SUITES_RUN[*]} " == *" $name "* ]] || unknown+=("$name")
    done
    if [ ${#VORN_SUITES_FAILED[@]} -gt 0 ]; then
        for name in "${VORN_SUITES_FAILED[@]}"; do logs+=("${VORN_SUITE_LOGS#"$VORN_ROOT"/}/$name.log"); done
        problems="$(suite_list "${VORN_SUITES_FAILED[@]}") (${#VORN_SUITES_FAILED[@]} of"
        problems+=" $(suite_count ${#VORN_SUITES_RUN[@]}); full output in ${logs[*]})"
    fi
    if [ ${#unknown[@]} -gt 0 ]; then
        problems+="${problems:+; }no suite is called $(suite_list "${unknown[@]}")"
    fi
    if [ -n "$problems" ]; then
        echo "FAILED: $problems${VORN_SUITES_RUN[*]:+ $took}"
        return 1
    fi
    local what
    what=$(suite_count $((${#VORN_SUITES_RUN[@]} - ${#VORN_SUITES_SKIPPED[@]})))
    [ ${#VORN_SUITES_SKIPPED[@]} -eq 0 ] || what+=", $(suite_list "${VORN_SUITES_SKIPPED[@]}") skipped"
    echo "All passed ($what) $took"
}
