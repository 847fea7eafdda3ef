# Sourced by scripts/test and scripts/sanitize. As root, the suite runs again as an unprivileged
# user: checks of permissions take the other branch there, and a test must not lean on root's
# rights or on files another user left behind. The test executables run directly, with home, XDG
# folders and TMPDIR in a fresh private folder.
#
# unprivileged_pass BUILD_DIR JOBS [EXECUTABLE...]: all of the build's test executables when none
# is named. The sanitizers' *_OPTIONS are passed on as they are set.

# The tests of the logs that skipped, by reason: what never ran as this user.
unprivileged_skips() {
    awk '
        /^\[ RUN      \] / { name = $4; reason = ""; grab = 0; next }
        / Skipped$/ { grab = 1; next }
        grab && reason == "" && !/^\[/ { reason = $0; next }
        /^\[  SKIPPED \] [^ ]+\.[^ ]+ \([0-9]+ ms\)$/ {
            if (reason == "") reason = "(no reason given)"
            print reason "\t" $4
            grab = 0
        }' "$@" |
        sort | awk -F'\t' '
        $1 != last { if (last != "") flush(); last = $1; count = 0; names = "" }
        { count++; if (count <= 3) names = names (count > 1 ? ", " : "") $2 }
        function flush() { printf "  %4d  %s\n        e.g. %s%s\n", count, last, names, (count > 3 ? ", ..." : "") }
        END { if (last != "") flush() }'
}

unprivileged_pass() {
    local build=$1 jobs=$2
    shift 2
    local uid=65534 builddir
    builddir=$(cd "$build" && pwd)
    local as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
    local tests=("$@")
    if [ ${#tests[@]} -eq 0 ]; then
        mapfile -t tests < <(find "$builddir/tests" -mindepth 2 -maxdepth 2 -type f -name '*Tests' -perm -u+x | sort)
    fi
    if [ ${#tests[@]} -eq 0 ]; then
        echo "Unprivileged pass: no test executables in $builddir/tests" >&2
        return 1
    fi
    local dir=""
    local part
    IFS=/ read -ra parts <<<"${builddir#/}"
    for part in "${parts[@]}" tests; do
        dir="$dir/$part"
        if ! "${as[@]}" test -x "$dir"; then
            echo "Unprivileged pass skipped: uid $uid cannot enter $dir (mode $(stat -c %a "$dir")," \
                 "owner $(stat -c %U "$dir")), so it cannot reach the build in $builddir."
            return 0
        fi
    done

    private=$(mktemp -d "${TMPDIR:-/tmp}/vf-unprivileged.XXXXXX")
    trap 'rm -rf "$private"' EXIT
    mkdir -m 0700 "$private"/{home,config,data,cache,state,runtime,tmp,logs}
    chown -R "$uid:$uid" "$private"
    echo "Unprivileged pass: ${#tests[@]} test executables as uid $uid, output in $private/logs"
    local failed=0
    printf '%s\0' "${tests[@]}" | xargs -0 -n1 -P"$jobs" "${as[@]}" env -i \
        PATH="$PATH" LANG="${LANG:-C.UTF-8}" HOME="$private/home" \
        XDG_CONFIG_HOME="$private/config" XDG_DATA_HOME="$private/data" XDG_CACHE_HOME="$private/cache" \
        XDG_STATE_HOME="$private/state" XDG_RUNTIME_DIR="$private/runtime" TMPDIR="$private/tmp" \
        QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="${TSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" LOGS="$private/logs" \
        bash -c 'name=${1##*/}; cd "$TMPDIR" && "$1" >"$LOGS/$name.log" 2>&1 || touch "$LOGS/$name.failed"' run \
        || failed=1
    local mark
    for mark in "$private"/logs/*.failed; do
        [ -e "$mark" ] || continue
        failed=1
        local log=${mark%.failed}.log
        echo "---- ${log##*/} (uid $uid)"
        grep -E -A8 ': Failure$|Sanitizer' "$log" | head -80 || true
        tail -25 "$log"
    done
    # Each skipped test's own line, with its time; gtest repeats the names, without, in its summary.
    local skipped
    skipped=$(cat "$private"/logs/*.log | grep -cE '^\[  SKIPPED \] [^ ]+\.[^ ]+ \([0-9]+ ms\)$' || true)
    if [ "$failed" = 0 ]; then
        echo "Unprivileged pass: all ${#tests[@]} test executables passed ($skipped test(s) skipped)"
    else
        echo "Unprivileged pass: FAILED" >&2
    fi
    if [ "$skipped" != 0 ]; then
        echo "Never run as uid $uid (tests by reason):"
        unprivileged_skips "$private"/logs/*.log
    fi
    return "$failed"
}
