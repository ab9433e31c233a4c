#!/usr/bin/env bash
# The private X server of with-xvfb keeps running as it is when its last client
# leaves: a property that one client sets on the root window is still there for the
# next client. A server that resets itself between clients also closes, now and
# then, the connection of a program that starts during the reset; the tests that run
# several programs one after another on one server would then fail at random.
set -u
"$(dirname "${BASH_SOURCE[0]}")/with-xvfb" bash -c '
  xprop -root -f ORLEVANE_PROBE 8s -set ORLEVANE_PROBE kept || exit 1
  value=$(xprop -root ORLEVANE_PROBE) || exit 1
  if [ "$value" != "ORLEVANE_PROBE(STRING) = \"kept\"" ]; then
    echo "FAIL: the X server reset itself when its first client left: $value" >&2
    exit 1
  fi
  echo "the X server keeps its state between clients"
'
