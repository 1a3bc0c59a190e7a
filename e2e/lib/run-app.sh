#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it and records its
# exit status, which the driver itself does not report.
"$HOLVANE_E2E_BINARY" "$@"
status=$?
[ -n "$HOLVANE_E2E_STATUS" ] && echo "$status" > "$HOLVANE_E2E_STATUS"
exit $status
