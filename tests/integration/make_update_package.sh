#!/usr/bin/env bash
# The 1.6.0 package the update tests install: this build's two programs, made
# by the release script, with a copy of the page whose app.json says 1.6.0.
#   make_update_package.sh <windows|linux> <bin folder> <source folder> <out folder>
set -euo pipefail
system=$1 bin=$2 src=$3 out=$4
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$src/resources" "$stage/resources"
cat > "$stage/resources/config/app.json" <<'JSON'
{
  "version": "1.6.0",
  "update_manifest_url": "",
  "remote_sync_enabled": false,
  "auto_check_updates": false
}
JSON
rm -rf "$out"
"$src/scripts/package.sh" --only "$system" --from "$bin" --version 1.6.0 --with-resources "$stage/resources" \
  --out "$out" --base-url http://127.0.0.1/
