#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example computation through
# the bridge library as a host drives it; its results stay in build/example/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
gen=()
if command -v ninja >/dev/null; then gen=(-G Ninja); fi
cmake -S "$root" -B "$root/build" "${gen[@]}" >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target morvexworker KestrowBridge kestrow-cli cpuprobe
# Geographical detectors with optimal discretisation on the Meuse soil data:
# the CSV file comes in through the import commands, the opgd form takes zinc
# against distance to the river, elevation and organic matter (discretised)
# and flooding frequency, soil type and land use (categorical), the worker
# computes, and the project is saved as build/example/meuse-opgd.kestrow.
# Throw-away settings and scratch folders keep the user's own apart.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  MORVEX_TOOLS="$root/tools" MORVEX_I18N="$root/Resources/i18n" \
  MORVEX_WORKER="$root/build/core/Sources/morvexworker/morvexworker" \
  python3 "$root/scripts/example_host.py" "$root/build/tools/kestrow-cli" "$root/examples/data/meuse.csv" \
  "$root/build/example"
