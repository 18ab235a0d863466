#!/usr/bin/env bash
# Installs what is missing, builds, and runs an example computation through the harness.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
gen=()
if command -v ninja >/dev/null; then gen=(-G Ninja); fi
cmake -S "$root" -B "$root/build" "${gen[@]}" >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target morvexworker morvex-harness
"$root/build/tools/morvex-harness" --method __example_mean --params '{"na_rm": true}' \
  --csv "$root/examples/data/meuse.csv"
