#!/bin/sh
# Shows what the freshly built linker can do.
set -e
kn=${1:-build/kn}
"$kn" --version
