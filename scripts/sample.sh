#!/bin/sh
# Builds Sablex, makes the default font directory from Debian's
# fonts-urw-base35 and converts the bundled sample: scripts/sample.sh [OUTPUT]
# (default out/sample.svg; the extension chooses the format).
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
share=build/release/share/sablex
sh scripts/setup-fonts.sh "$share"
out=${1:-out/sample.svg}
mkdir -p "$(dirname "$out")"
rm -f "$out"
rc=0
SABLEX_REGISTRY="$share/registry.reg" build/release/tools/sablex/sablex samples/sample.ps "$out" || rc=$?
if [ -s "$out" ]; then
    echo "sablex: wrote $out (code $rc)"
else
    echo "sablex: the conversion ended with code $rc and wrote no file (README: what Sablex does not do)"
fi
exit $rc
