#!/usr/bin/env bash
# The Prometheus and Alertmanager configurations that monitoring/README.md gives an operator
# are what those programs accept: its last two YAML blocks, checked by promtool (with the
# rules beside them) and amtool.
set -euo pipefail
monitoring=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$monitoring/README.md" "$work" <<'PY'
import re, sys
blocks = re.findall(r"```yaml\n(.*?)```", open(sys.argv[1]).read(), re.S)
assert len(blocks) >= 2 and "alerting:" in blocks[-2] and "route:" in blocks[-1], blocks
open(f"{sys.argv[2]}/prometheus.yml", "w").write(blocks[-2])
open(f"{sys.argv[2]}/alertmanager.yml", "w").write(blocks[-1])
PY
cp "$monitoring/vistalyne.rules.yml" "$work/"
promtool check config "$work/prometheus.yml"
amtool check-config "$work/alertmanager.yml"
