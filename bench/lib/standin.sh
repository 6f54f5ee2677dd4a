# Sourced by the comparison scripts that run the stand-in server: `client` and
# `server` from BUILD_DIR, a private configuration directory under `work`, and
# on exit the server stopped and `work` removed. A script that starts more
# sets its own EXIT trap after this one.
: "${BUILD_DIR:?set BUILD_DIR to a release build directory}"
client=$BUILD_DIR/cli/orvane
server=$BUILD_DIR/standin/server/orvane-server

work=$(mktemp -d)
export orvane_CONFIG_DIR=$work/config orvane_SERVER_EXE=$server
mkdir -p "$orvane_CONFIG_DIR"
trap '"$client" server stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
