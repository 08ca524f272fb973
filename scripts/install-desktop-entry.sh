#!/usr/bin/env bash
# Installs the desktop entry for the current user, so that quorvelin:// addresses (invite links,
# shared links) open the program: the entry goes to ~/.local/share/applications with the path of
# the built program, and becomes the handler of the scheme; its icon goes into the user's icon
# theme (~/.local/share/icons/hicolor/scalable/apps).
#   bash scripts/install-desktop-entry.sh [path of the program]
# Without a path it takes build/release/quorvelin (what scripts/run.sh builds).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$root/build/release/quorvelin}"
if [ ! -x "$program" ]; then
  echo "No program at $program: build it first (bash scripts/run.sh) or give its path." >&2
  exit 1
fi
program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
case "$program" in *$'\n'*) echo "The program's path holds a line break; move it elsewhere." >&2; exit 1 ;; esac
# The Exec key takes the path in double quotes, with \ " ` $ escaped by a backslash, and the
# entry's string rules double every backslash once more.
quoted="${program//\\/\\\\\\\\}"
quoted="${quoted//\"/\\\\\"}"
quoted="${quoted//\`/\\\\\`}"
quoted="${quoted//\$/\\\\\$}"
while IFS= read -r line; do
  case "$line" in
    Exec=*) printf 'Exec="%s" %%u\n' "$quoted" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$root/resources/quorvelin.desktop" > "$applications/quorvelin.desktop"
# The entry's Icon=quorvelin: the application's icon in the user's icon theme.
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$icons"
cp "$root/resources/icons/app/quorvelin.svg" "$icons/quorvelin.svg"
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor" || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default quorvelin.desktop x-scheme-handler/quorvelin
else
  # What xdg-mime would write: the user's choice of handler for the scheme.
  config="${XDG_CONFIG_HOME:-$HOME/.config}"
  mkdir -p "$config"
  list="$config/mimeapps.list"
  touch "$list"
  if ! grep -q '^\[Default Applications\]' "$list"; then
    printf '[Default Applications]\n' >> "$list"
  fi
  sed -i '/^x-scheme-handler\/quorvelin=/d' "$list"
  sed -i '/^\[Default Applications\]/a x-scheme-handler/quorvelin=quorvelin.desktop' "$list"
fi
echo "Installed $applications/quorvelin.desktop and $icons/quorvelin.svg for $program"
