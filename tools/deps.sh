#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not installed yet: with
# apt-get when run as root; otherwise it prints the line to run, as root or with sudo, says how
# much it brings onto this machine, and fails.
set -euo pipefail
missing=()
for p in $(printf '%s\n' "$@" | sort -u); do
  # A package whose triggers have yet to run (another apt run just ended) is installed.
  case $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true) in
    installed | triggers-pending | triggers-awaited) ;;
    *) missing+=("$p") ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" = 0 ]; then
  echo "Installing:${missing[*]/#/ }"
  apt-get update
  DEBIAN_FRONTEND=noninteractive "${install[@]}"
  exit
fi

echo "Missing Debian packages:${missing[*]/#/ }. Install them as root with"
echo "  apt-get update && ${install[*]}"
echo "or with sudo:"
echo "  sudo apt-get update && sudo ${install[*]}"
# What apt would bring with them, from the package lists this machine already has.
new=$(apt-get -s -q "${install[@]:1}" 2>/dev/null | awk '$1 == "Inst" { print $2 }' || true)
if [ -n "$new" ]; then
  # shellcheck disable=SC2086
  apt-cache show --no-all-versions $new 2>/dev/null | awk -v n="$(wc -w <<<"$new")" '
    /^Size:/ { down += $2 } /^Installed-Size:/ { disk += $2 }
    END { printf "With what they need, that is %d package%s: about %.1f MB to download, %.1f MB on disk.\n",
                 n, n == 1 ? "" : "s", down / 1e6, disk * 1024 / 1e6 }'
fi
exit 1
