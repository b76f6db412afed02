# Helpers for tests that run inside tests/gui/gui-session: source "$GUI_LIB".
# Window ids are decimal, as xdotool prints them; geometry is in root
# coordinates. Every wait polls with a deadline, never a fixed sleep.

# Under set -e a failing step ends the test without a word: name it.
if [[ $- == *e* ]]; then
  set -E
  trap '[[ $BASH_SUBSHELL == 0 ]] && echo "FAIL: ${BASH_SOURCE[0]##*/} line $LINENO stopped at: $BASH_COMMAND" >&2' ERR
fi

# gui_wait SECONDS CMD...: runs CMD every 50 ms until it succeeds; 1 when
# SECONDS pass first.
gui_wait() {
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS > end)) && return 1
    sleep 0.05
  done
}

# gui_geometry WID: prints "X Y WIDTH HEIGHT" of a window, in root coordinates.
gui_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^  Width/ {w=$NF} /^  Height/ {h=$NF}
    END {if (w != "") print x, y, w, h; else exit 1}'
}

# gui_viewable WID: true while the window is mapped and viewable.
gui_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# gui_windows CLASS: the viewable windows of an application class, one id a line.
gui_windows() {
  local w
  for w in $(xdotool search --class "^$1\$" 2>/dev/null); do
    gui_viewable "$w" && echo "$w"
  done
}

# gui_tray_icon [CLASS]: the id of CLASS's icon embedded in the XEmbed tray
# (trayer's "panel"; default Korvanelle); 1 when it is not embedded.
gui_tray_icon() {
  local panel tree w
  panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -n 1)
  [[ -n $panel ]] || return 1
  tree=$(xwininfo -id "$panel" -tree 2>/dev/null)
  for w in $(gui_windows "${1:-Korvanelle}"); do
    if grep -q "$(printf '0x%x ' "$w")" <<<"$tree"; then echo "$w"; return 0; fi
  done
  return 1
}

# gui_hover_until SECONDS WID CMD...: rests the pointer on the window the way
# a hand does (entering, a few small moves) until CMD succeeds, entering
# again every 3 s; 1 when SECONDS pass first.
gui_hover_until() {
  local end=$((SECONDS + $1)) wid=$2 c; shift 2
  read -r -a c < <(gui_centre "$wid") || return 1
  while ((SECONDS <= end)); do
    gui_pointer_to 0 "$((c[1] + 200))"
    gui_pointer_to "$((c[0] - 4))" "${c[1]}"
    sleep 0.1
    gui_pointer_to "${c[0]}" "${c[1]}"
    sleep 0.1
    gui_pointer_to "$((c[0] + 2))" "${c[1]}"
    gui_wait 3 "$@" && return 0
  done
  return 1
}

# gui_popover [CLASS] [WIDTH]: the id of CLASS's viewable popup of WIDTH
# (default 324) pixels; 1 when none is open.
gui_popover() {
  local w g
  for w in $(gui_windows "${1:-Korvanelle}"); do
    read -r -a g < <(gui_geometry "$w") || continue
    if [[ ${g[2]} == "${2:-324}" ]]; then echo "$w"; return 0; fi
  done
  return 1
}

# gui_centre WID: prints "X Y" of the window's centre.
gui_centre() {
  local g
  read -r -a g < <(gui_geometry "$1") || return 1
  echo "$((g[0] + g[2] / 2)) $((g[1] + g[3] / 2))"
}

# gui_pointer_to X Y: moves the pointer and waits until it is there.
# (xdotool's --sync waits for a motion that never comes when the pointer
# already is there.)
gui_pointer_to() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  [[ $X == "$1" && $Y == "$2" ]] || xdotool mousemove --sync "$1" "$2"
}

# gui_click WID [BUTTON]: clicks the centre of the window (default button 1).
gui_click() {
  local c
  read -r -a c < <(gui_centre "$1") || return 1
  gui_pointer_to "${c[0]}" "${c[1]}" && xdotool click "${2:-1}"
}

# gui_hover WID: rests the pointer on the centre of the window.
gui_hover() {
  local c
  read -r -a c < <(gui_centre "$1") || return 1
  gui_pointer_to "${c[0]}" "${c[1]}"
}

# gui_shot FILE [WID]: a PNG of the screen, or of the part a window covers
# (taken from the screen, so it shows what the user sees).
gui_shot() {
  local g
  if [[ -z ${2:-} ]]; then import -window root "$1"; return; fi
  read -r -a g < <(gui_geometry "$2") || return 1
  import -window root -crop "${g[2]}x${g[3]}+${g[0]}+${g[1]}" +repage "$1"
}

# gui_crop FILE OUT X Y WIDTH HEIGHT [SCALE%]: a region of FILE, enlarged
# for looking at (default 100%).
gui_crop() {
  convert "$1" -crop "${5}x${6}+${3}+${4}" +repage -filter point -resize "${7:-100}%" "$2"
}

# gui_count_colour FILE '#RRGGBB' [FUZZ%]: how many pixels of FILE lie
# within FUZZ (default 12%) of the colour.
gui_count_colour() {
  convert "$1" -alpha off -fuzz "${3:-12}%" -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:round(mean*w*h)]' info:
}

# gui_alive PID: true while the process runs (an exited process waiting to
# be reaped, a zombie, counts as gone).
gui_alive() {
  local state
  state=$(awk '/^State:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# gui_toplevel WID: the child of the root that holds the window (itself for
# an override-redirect window, else the window manager's frame), in hex.
gui_toplevel() {
  local w root parent
  w=$(printf '0x%x' "$1")
  root=$(xwininfo -root | awk '/Window id:/ {print $4; exit}')
  while :; do
    parent=$(xwininfo -id "$w" -children 2>/dev/null | awk '/Parent window id:/ {print $4; exit}')
    [[ -n $parent ]] || return 1
    [[ $parent == "$root" ]] && { echo "$w"; return 0; }
    w=$parent
  done
}

# gui_above A B: true when window A lies above window B in the stack (each
# counted by its top-level window). xwininfo lists the root's children
# from the top of the stack down.
gui_above() {
  local a b
  a=$(gui_toplevel "$1") && b=$(gui_toplevel "$2") || return 1
  xwininfo -root -children | awk -v a="$a" -v b="$b" '
    $1 == a {print "above"; exit} $1 == b {print "below"; exit}' | grep -qx above
}
