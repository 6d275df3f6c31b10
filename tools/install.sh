#!/usr/bin/env bash
# Per-user install and uninstall, without root:
#   tools/install.sh install PREFIX BUILD     (the files of the CMake install rules)
#   tools/install.sh uninstall PREFIX
# The install records every file it put there and every folder it made, so that the uninstall
# removes exactly those. The settings file is never among them.
set -euo pipefail
action=$1
prefix=$2
list_rel=share/glimmerpad2/installed-files
list="$prefix/$list_rel"

case "$action" in
install)
  build=$3
  mkdir -p "$prefix"
  prefix=$(cd "$prefix" && pwd)
  list="$prefix/$list_rel"
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  # A trial install shows what the real one is going to make.
  DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" --strip >/dev/null
  root="$stage$prefix"
  entries=$(mktemp)
  trap 'rm -rf "$stage" "$entries"' EXIT
  if [ -f "$list" ]; then grep '^d ' "$list" >>"$entries" || true; fi
  (cd "$root" && find . -mindepth 1 -type d | sed 's|^\./||') | while read -r d; do
    [ -d "$prefix/$d" ] || echo "d $d"
  done >>"$entries"
  [ -d "$prefix/$(dirname "$list_rel")" ] || echo "d $(dirname "$list_rel")" >>"$entries"
  (cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||') | sed 's/^/f /' >>"$entries"
  echo "f $list_rel" >>"$entries"
  cmake --install "$build" --prefix "$prefix" --strip | sed -n 's/^-- Installing: /installed /p'
  mkdir -p "$(dirname "$list")"
  sort -u "$entries" >"$list"
  echo "Glimmerpad 2 is installed under $prefix:"
  echo "start it from the menu or as $prefix/bin/glimmerpad2."
  ;;
uninstall)
  if [ ! -f "$list" ]; then
    echo "Nothing of Glimmerpad 2 is installed under $prefix (no $list)." >&2
    exit 1
  fi
  entries=$(cat "$list")
  while read -r kind path; do
    if [ "$kind" = f ]; then rm -f "$prefix/$path"; fi
  done <<<"$entries"
  # Deepest first; a folder that holds anything else (the settings file) stays.
  { grep '^d ' <<<"$entries" || true; } | cut -c3- | awk '{ print length, $0 }' | sort -rn | cut -d' ' -f2- |
    while read -r d; do rmdir "$prefix/$d" 2>/dev/null || true; done
  # The login's autostart entry goes with the program it starts, and only then: another
  # install's entry stays. The entry names the program by its real path.
  real=$(cd -P "$prefix" 2>/dev/null && pwd -P || echo "$prefix")
  case ${XDG_CONFIG_HOME:-} in /*) config=$XDG_CONFIG_HOME ;; *) config=$HOME/.config ;; esac
  autostart=$config/autostart/glimmerpad2.desktop
  if [ -f "$autostart" ] &&
     [ "$(sed -n 's/^TryExec=//p' "$autostart" | sed 's/\\\\/\\/g')" = "$real/bin/glimmerpad2" ]; then
    rm -f "$autostart"
    echo "Its autostart entry $autostart is removed."
  fi
  echo "Glimmerpad 2 is removed from $prefix; its settings file, if any, is kept."
  ;;
*)
  echo "usage: $0 install PREFIX BUILD | uninstall PREFIX" >&2
  exit 2
  ;;
esac
