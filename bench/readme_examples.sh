#!/usr/bin/env bash
# The README's examples as they are written, the heavy ones too (the labels
# example's 512^3 segmentation of 2,000 labels, which the suite's
# tests/readme_examples_test.sh makes at 128^3). About 30 s on 15 cores.
# Usage: bash bench/readme_examples.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
time bash "$here/../tests/readme_examples_test.sh" "${1:?usage: readme_examples.sh BUILD_DIR}" --as-written
