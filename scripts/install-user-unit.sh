#!/usr/bin/env bash
# Installs the systemd user unit of varlume for the user who runs it:
#   scripts/install-user-unit.sh [program-folder]
# program-folder holds the built varlume, its services and data files
# (default: build/Varlume of this checkout; build it first, e.g. with
# scripts/run.sh). Then:
#   systemctl --user enable --now varlume   starts it now and at each login
#   systemctl --user stop varlume           ends varlume and its services
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
folder="${1:-$here/../build/Varlume}"
if [ ! -x "$folder/varlume" ]; then
  echo "install-user-unit.sh: no built varlume in $folder; build it first (scripts/run.sh builds it)." >&2
  exit 1
fi
folder="$(cd "$folder" && pwd)"
if [[ ! "$folder" =~ ^[A-Za-z0-9._/+-]+$ ]]; then
  echo "install-user-unit.sh: the unit line cannot hold the path $folder as it is (only letters, digits and . _ / + -)." >&2
  exit 1
fi
units="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"
mkdir -p "$units"
sed "s|@PROGRAM_FOLDER@|$folder|g" "$here/varlume.service" > "$units/varlume.service.new"
mv "$units/varlume.service.new" "$units/varlume.service"
echo "Installed $units/varlume.service (varlume in $folder)."
# A running user manager reads the unit at once; without one it reads it at
# the next login.
if command -v systemctl >/dev/null 2>&1 && systemctl --user daemon-reload >/dev/null 2>&1; then
  echo "Start it now and at each login with: systemctl --user enable --now varlume"
else
  echo "No user service manager answers now; after the next login: systemctl --user enable --now varlume"
fi
