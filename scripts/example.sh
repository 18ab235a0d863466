#!/usr/bin/env bash
# Installs what is missing, builds, and runs an example computation through the harness.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
gen=()
if command -v ninja >/dev/null; then gen=(-G Ninja); fi
cmake -S "$root" -B "$root/build" "${gen[@]}" >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target morvexworker morvex-harness
# Geographical detectors with optimal discretisation on the Meuse soil data: zinc
# against distance to the river, elevation and organic matter (discretised) and
# flooding frequency, soil type and land use (categorical).
"$root/build/tools/morvex-harness" --method opgd \
  --params '{"y": "zinc", "cont": ["dist", "elev", "om"], "cat": ["ffreq", "soil", "landuse"]}' \
  --csv "$root/examples/data/meuse.csv" \
  --categorical ffreq --categorical soil --categorical landuse \
  --show best --show factor
