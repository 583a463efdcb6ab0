# What the bench scripts share. Sourced.

# The peak RSS in KiB of a command, from /usr/bin/time -v.
peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}

# Runs of the named commands in turn, round after round (so that the machine's load falls on all
# alike), from a warm page cache, into JSON: paired_runs FILE JSON -n NAME CMD ...
paired_runs() {
  local file=$1 json=$2
  shift 2
  cat "$file" >/dev/null
  python3 bench/paired_runs.py "$RUNS" "$json" "$@"
}
