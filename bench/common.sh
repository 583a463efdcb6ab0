# What the bench scripts share. Sourced.

# The peak RSS in KiB of a command, from /usr/bin/time -v.
peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}
