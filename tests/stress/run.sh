#!/usr/bin/env bash
# The stress, crash, disk, odd-file, hang-up and maintenance-program tests of
# the built program at full length: several hundred visits on sixteen nodes
# over a month change, and four times the kills of the quick versions that
# CTest runs.
#   tests/stress/run.sh                  all of them, against build/brixo and
#                                        the brixo-sysop beside it
#   BRIXO_BINARY=path/brixo tests/stress/run.sh test_crashes
#   BRIXO_STRESS_SEED=1234 ...           repeats a run's random choices
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export BRIXO_BINARY=${BRIXO_BINARY:-$here/../../build/brixo}
export BRIXO_SYSOP_BINARY=${BRIXO_SYSOP_BINARY:-$(dirname "$BRIXO_BINARY")/brixo-sysop}
export BRIXO_STRESS_FULL=1
[ -x "$BRIXO_BINARY" ] || { echo "no program at $BRIXO_BINARY: build it first" >&2; exit 2; }
cd "$here"
if [ $# -eq 0 ]; then
  set -- test_nodes test_starts test_crashes test_disk test_hangups test_visit_log test_files test_records \
    test_sysop
fi
exec /usr/bin/python3 -m unittest -v "$@"
