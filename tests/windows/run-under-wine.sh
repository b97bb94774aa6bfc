#!/bin/sh
# Runs a Qt Test program under Wine for CTest and prints its log. A Windows
# program without a console sends Qt Test's log to the debugger rather than to
# standard output, so the log goes to a file that is printed afterwards.
log=$(mktemp)
"${HALVIK_WINE64:-/usr/lib/wine/wine64}" "$@" -o "Z:$log,txt"
status=$?
cat "$log"
rm -f "$log"
exit $status
