#!/bin/sh
# Start-up and memory of the application against a bare web view, on an X display and a session bus of
# their own. See bench/startup.js for what is measured and how.
#
#   bench/startup.sh BUILD_TREE [ROUNDS]
#
# BUILD_TREE was configured with -DVARNELODE_GTK=ON -DVARNELODE_BENCH=ON
# -DVARNELODE_SITE_ORIGIN=http://127.0.0.1:PORT and built (the targets varnelode and bare_webview); the
# port comes from its cache. The JSON figures go to standard output, one line per round to standard error.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$1" && pwd)
rounds=${2:-10}
origin=$(sed -n 's/^VARNELODE_SITE_ORIGIN:STRING=//p' "$tree/CMakeCache.txt")
port=${origin##*:}
case "$origin" in
http://127.0.0.1:*) ;;
*) echo "startup.sh: $tree was built for the site $origin, not http://127.0.0.1:PORT" >&2; exit 2 ;;
esac
# Services that the session bus starts on demand (the accessibility registry) write to the standard
# output they inherit, so the figures go out on a descriptor of their own and everything else to
# standard error.
exec 3>&1 1>&2
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    node "$here/startup.js" --app "$tree/src/varnelode" --bare "$tree/bench/bare/bare_webview" --port "$port" \
    --rounds "$rounds" --json /dev/fd/3
