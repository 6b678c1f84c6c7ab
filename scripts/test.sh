#!/bin/sh
# Builds Sablex in its release and sanitizer configurations and runs every
# test in both. Run from anywhere; installs missing packages when root.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
for preset in release debug-asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
