#!/bin/sh
# The second launch against a program that links the same libraries and exits, on an X display and a
# session bus of their own and a fresh profile. See bench/second_launch/second_launch.cpp for what is
# measured.
#
#   bench/second-launch.sh BUILD_TREE [ROUNDS]
#
# BUILD_TREE was configured with -DVARNELODE_GTK=ON -DVARNELODE_BENCH=ON and built (the targets varnelode,
# links_only and second_launch). The running instance's page need not load; a tree configured with
# -DVARNELODE_SITE_ORIGIN=http://127.0.0.1:PORT keeps it off the network. The JSON figures go to standard
# output, one line per round to standard error.
set -eu
tree=$(cd "$1" && pwd)
rounds=${2:-30}
id=$(sed -n 's/^VARNELODE_BUNDLE_ID:STRING=//p' "$tree/CMakeCache.txt")
app=$tree/src/varnelode
baseline=$tree/bench/second_launch/links_only
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The baseline is only fair if the loader has the same libraries to map.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort; }
needed "$app" > "$home/app.needed"
needed "$baseline" > "$home/baseline.needed"
if ! cmp -s "$home/app.needed" "$home/baseline.needed"; then
    echo "second-launch.sh: the baseline does not link the same libraries as the application:" >&2
    diff -u "$home/app.needed" "$home/baseline.needed" >&2 || true
    exit 2
fi
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# Services that the session bus starts on demand write to the standard output they inherit, so the
# figures go out on a descriptor of their own.
exec 3>&1 1>&2
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    sh -c 'exec "$@" >&3' second-launch "$tree/bench/second_launch/second_launch" \
    --app "$app" --baseline "$baseline" --id "$id" --rounds "$rounds"
