#!/usr/bin/env bash
# Builds, stages into build/stage, registers every module there and starts VelFit2.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

stage="$PWD/build/stage"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cmake --install build --prefix "$stage" > /dev/null

# Registrations are made anew each time; per-user settings stay.
mkdir -p "$stage/registry"
rm -f "$stage/registry/HKLM.reg"
export VEL_REGISTRY_DIR="$stage/registry"
while IFS= read -r module; do
  [[ -n "$module" ]] || continue
  "$stage/vel-regsvr" -s "$stage/$module"
  echo "registered $module"
done < "$stage/modules.list"

if [[ ! -x "$stage/VelFit2" ]]; then
  echo "VelFit2 is not built yet; nothing to start"
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a "$stage/VelFit2" "$@"
fi
exec "$stage/VelFit2" "$@"
