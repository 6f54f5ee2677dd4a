# Sourced by the scripts that report memory. peak_rss COMMAND...: the largest
# peak resident set of ten runs, in KiB. GNU time's %M is the command's own
# (a client forked from a larger process would report that process's).
peak_rss() {
  local most=0 kib
  for _ in {1..10}; do
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    ((kib > most)) && most=$kib
  done
  echo "$most"
}
