#!/usr/bin/env bash
# One step of `make`: prints one line for it and keeps everything the step prints in a log file,
# which is printed only when the step fails.
#   scripts/step.sh LABEL LOG COMMAND...
# With SUMMARY=PATTERN, the log's lines matching PATTERN are printed after a step that worked.
set -uo pipefail
label=$1
log=$2
shift 2
mkdir -p "$(dirname "$log")"
start=$(date +%s)
printf '%s… ' "$label"
if "$@" >"$log" 2>&1; then
  echo "done ($(( $(date +%s) - start )) s)"
  if [[ -n "${SUMMARY:-}" ]]; then grep -E "$SUMMARY" "$log" || true; fi
  exit 0
else
  status=$?
  echo "failed ($(( $(date +%s) - start )) s); its output ($log):"
  cat "$log"
  exit "$status"
fi
