#!/usr/bin/env bash
# kvex-demo's live status in a real terminal: tmux, detached, on a private
# socket. At 80 and at 132 columns, and across a resize from 132 to 80, the
# status block must be redrawn in place (one block left in the whole
# history once the run is over) and none of its lines may wrap. With
# TERM=dumb it is printed as plain blocks, one every 5 s and one at the end
# (two in a 6-s run), fitted to the width all the same.
#
#   terminal.sh KVEX_DEMO CONFIG
set -euo pipefail
demo=$1
config=$2
command -v tmux >/dev/null || { echo "tmux is missing (scripts/install-deps.sh installs it)"; exit 1; }

dir=$(mktemp -d)
socket="$dir/tmux.socket"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# A session that lasts the whole script: without it the server exits with
# each check's last session, and the next check's client can reach it while
# it is going ("server exited unexpectedly", seen on a loaded 2-core run).
tmux -S "$socket" -f /dev/null new-session -d -s keep "sleep 3600"

failures=0
# check NAME COLUMNS [RESIZE_TO [TERM SECONDS BLOCKS]]
check() {
  local name=$1 columns=$2 resize=${3:-} term=${4:-} seconds=${5:-4} expected=${6:-1}
  local final=${resize:-$columns}
  tmux -S "$socket" -f /dev/null new-session -d -s "$name" -x "$columns" -y 50 \
    "${term:+TERM=$term} ONVIF_STANDIN_CONFIG='$config' '$demo' --duration $seconds; echo demo-exit=\$?; sleep 120"
  if [ -n "$resize" ]; then
    sleep 3.5
    tmux -S "$socket" resize-window -t "$name" -x "$resize" -y 50
  fi
  local capture="$dir/$name.txt"
  for _ in $(seq 300); do
    tmux -S "$socket" capture-pane -p -J -S - -t "$name" >"$capture"
    grep -q "^demo-exit=" "$capture" && break
    sleep 0.1
  done
  local problems=""
  grep -q "^demo-exit=0" "$capture" || problems+=" exit status not 0;"
  local blocks
  # A block's title: "-- 4.3 s: views open 4.0 s of 4 s -------..."
  blocks=$(grep -c -- "^-- .*-----$" "$capture" || true)
  [ "$blocks" = "$expected" ] || problems+=" ${blocks} status blocks in the history, not ${expected};"
  # The blocks: from a title line to the next message line or "Stopped".
  local long
  long=$(sed -n -E '/^-- .*-----$/,/^(Stopped|\[)/p' "$capture" |
         awk -v limit="$final" '!/^(Stopped|\[)/ && length($0) >= limit' | head -3 || true)
  [ -z "$long" ] || problems+=" lines of ${final} columns or more: ${long};"
  if [ -n "$problems" ]; then
    echo "FAIL $name:$problems"
    cat "$capture"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  tmux -S "$socket" kill-session -t "$name"
}

check narrow 80
check wide 132
# A resize races the redraw: the demo erases its block by moving the cursor
# up the rows it counts for the width it last read, and a resize that lands
# between that read and the terminal taking in the bytes (on a loaded
# machine the terminal can be far behind) reflows the block under it, so
# part of it stays in the history. No in-place redraw can rule that out; a
# layout that is wrong fails every time, so the resize gets a second try.
before=$failures
check resized 132 80
if [ "$failures" != "$before" ]; then
  echo "resized: once more, in case the resize met a redraw"
  failures=$before
  check resized-again 132 80
fi
check dumb 80 "" dumb 6 2
exit "$failures"
