# Sourced by the measuring scripts: memory as the machine pays for it.
# VmRSS counts every resident page of a process, also the pages of its
# program and libraries that sit in the page cache and are shared with every
# other process that maps them; dropping those from the resident set frees
# nothing. Pss shares each page among the processes that map it, and the
# anonymous pages (heap, stacks, relocated data) are what only this process
# holds and what the machine would have to find room for. Anonymous, not
# Private_Dirty: the service reads its database through a mapping, and a
# page the kernel has not yet written back counts as private dirty to the
# one process that maps it, though it is page cache the kernel flushes and
# may then drop. Both from /proc/PID/smaps_rollup, in KiB.

# mem_kib PID: "VmRSS Pss Anonymous" in KiB ("0 0 0" once it has gone).
mem_kib() {
  awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Anonymous:/ { d = $2 }
       END { printf "%d %d %d\n", r, p, d }' "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0 0"
}

# pss_file_kib PID: the part of Pss that is clean file pages (the program's
# and its libraries' code and read-only data): page cache the kernel may
# drop and read again at any time, counted whole where only this process
# maps the file (its own executable).
pss_file_kib() { awk '/^Pss_File:/ { print $2; f = 1 } END { if (!f) print 0 }' "/proc/$1/smaps_rollup" 2>/dev/null; }

# touched_reset PID: clears the referenced bit of every page PID maps, so
# that touched_kib reads what it used from then on. Fails where the caller
# may not write the process's clear_refs.
touched_reset() { echo 1 >"/proc/$1/clear_refs" 2>/dev/null; }

# touched_kib PID: KiB of pages PID touched since touched_reset: what the
# kernel has to leave resident for it to run on without reading pages back,
# where Pss also counts every page of code it ran once, at start-up, and the
# neighbours the kernel mapped beside it. Only mappings no other process
# shares (Pss equals Rss) count: a shared page carries a referenced flag
# the other processes set too (a sleeping process reads a megabyte of libc
# as touched). Pages the kernel maps beside a page that faults in count as
# touched, so the figure reads high while new code still runs.
touched_kib() {
  awk 'function end() { if (rss == pss) t += ref; rss = pss = ref = 0 }
       /^[0-9a-f]+-[0-9a-f]+ / { end() }
       /^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } /^Referenced:/ { ref = $2 }
       END { end(); print t + 0 }' "/proc/$1/smaps" 2>/dev/null || echo 0
}

# mem_line PID: "VmRSS N KiB, Pss N KiB (file N), anon N KiB".
mem_line() {
  local r p d
  read -r r p d < <(mem_kib "$1")
  echo "VmRSS $r KiB, Pss $p KiB (file $(pss_file_kib "$1")), anon $d KiB"
}

# judge WHAT VALUE_KIB LIMIT_KIB: "WHAT N KiB <= LIMIT KiB: met" or "... NOT met".
judge() {
  if (($2 <= $3)); then echo "$1 $2 KiB <= $3 KiB: met"; else echo "$1 $2 KiB > $3 KiB: NOT met"; fi
}
