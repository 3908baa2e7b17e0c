#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the command-line host, and
# renders the sample frame through the plug-in: out/sample.exr and out/sample.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target emulsa emulsa_plugin sample_frame
mkdir -p out
build/host/emulsa describe build/ORVA-Emulsa.ofx.bundle > out/description.txt
for output in out/sample.exr out/sample.png; do
  build/host/emulsa render --bundle build/ORVA-Emulsa.ofx.bundle \
    --set negStock=500T --set printStock=Premiere --set weave=0.5 --time 1 \
    build/samples/scene-densa4.exr "$output"
done
echo "Rendered out/sample.exr and out/sample.png (description in out/description.txt)"
