#!/usr/bin/env bash
# Install what is missing, build, and start the Vortanex window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
if [ -x build/vortanex ]; then
  exec build/vortanex "$@"
fi
exec build/vortanex-cli --help
