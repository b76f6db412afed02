#!/bin/bash
# Runs the harness against the real service inside a fresh network namespace
# (only loopback: the service's probes cannot leave the machine), with a
# temporary HOME. As root:  unshare -n app/harness/try-in-netns.sh BUILD_DIR
# Shows the token in the child's environment against the file, a kill -9 of
# the service and its relaunch, requests, and a clean quit.
set -u
BUILD=${1:-build}
H=$(readlink -f "$BUILD/app/harness/korvanelle-harness")
ip link set lo up
sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
export HOME=$(mktemp -d /tmp/kvh-XXXXXX)
export ZR_STREAM_TOKEN=inherited-value-that-must-be-replaced
TOKEN_FILE="$HOME/Library/Application Support/Korvanelle/stream-token"
mkfifo "$HOME/in"
( sleep 3; echo requests; sleep 6; echo pid; sleep 1; echo quit ) > "$HOME/in" &
"$H" < "$HOME/in" > "$HOME/out" 2>&1 &
HP=$!
sleep 3
CHILD=$(pgrep -P $HP zr-daemon | head -1)
echo "child $CHILD environ: $(tr '\0' '\n' < /proc/$CHILD/environ | grep ZR_STREAM_TOKEN)"
echo "token file: $(cat "$TOKEN_FILE") mode $(stat -c %a "$TOKEN_FILE")"
sleep 2
kill -9 "$CHILD"
sleep 3
NEW=$(pgrep -P $HP zr-daemon | head -1)
echo "relaunched child: $NEW"
wait $HP
sleep 2
if kill -0 "$NEW" 2>/dev/null; then echo "service still running after quit"; else echo "service gone after quit"; fi
cat "$HOME/out"
rm -rf "$HOME"
