# Shared by the fixture tools' caching wrappers (ffmpeg, ffprobe): sourced, never run.
# The caller sets `self_dir` (this folder) and `tool` (the program's name).

# The real program: the first on PATH that is not in this folder.
find_real() {
  local d
  IFS=: read -r -a path_dirs <<<"${PATH:-}"
  for d in "${path_dirs[@]}"; do
    [ -n "$d" ] && [ "$(cd "$d" 2>/dev/null && pwd)" != "$self_dir" ] && [ -x "$d/$tool" ] && { real="$d/$tool"; return 0; }
  done
  echo "$tool: not found behind the fixture cache" >&2
  exit 127
}

# What `$real -version` prints, kept in the cache under the program file's identity (device, inode,
# size, time), so that each call does not start the program once more just to learn its version.
# Empty when nothing can be kept.
version_text() {
  local id file tmp
  id=$(stat -L -c '%d-%i-%s-%Y' "$real" 2>/dev/null) || return 0
  file="$cache/.version-$tool-$id"
  if [ ! -f "$file" ]; then
    mkdir -p "$cache" 2>/dev/null || return 0
    tmp=$(mktemp "$file.XXXXXX" 2>/dev/null) || return 0
    if "$real" -version >"$tmp" 2>/dev/null && [ -s "$tmp" ]; then mv -f "$tmp" "$file"; else rm -f "$tmp"; return 0; fi
  fi
  cat "$file"
}

# `-version` alone (or after -hide_banner or a log level) answers from the kept text.
answer_version() {
  local a
  for a in "$@"; do
    case "$a" in -version|-hide_banner|-v|quiet|error|panic|fatal|warning) ;; *) return 0 ;; esac
  done
  [ "${!#}" = -version ] || return 0
  local text
  text=$(version_text)
  [ -n "$text" ] || return 0
  printf '%s\n' "$text"
  exit 0
}
