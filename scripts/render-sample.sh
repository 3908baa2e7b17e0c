#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the command-line host, and
# renders the sample frame through the plug-in: out/sample.exr (the timeline
# encoding, Densa4/Prima4, for further work) and out/sample.png (the same
# render through the neutral sRGB display view, to look at).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target emulsa emulsa_plugin emulsa_ocio_config sample_frame
mkdir -p out
build/host/emulsa describe build/ORVA-Emulsa.ofx.bundle > out/description.txt
look=(--set negStock=500T --set printStock=Premiere --set weave=0.5 --time 1)
build/host/emulsa render --bundle build/ORVA-Emulsa.ofx.bundle "${look[@]}" \
  build/samples/scene-densa4.exr out/sample.exr
build/host/emulsa render --bundle build/ORVA-Emulsa.ofx.bundle "${look[@]}" \
  --output-space "Neutral sRGB display" build/samples/scene-densa4.exr out/sample.png
echo "Rendered out/sample.exr (Densa4/Prima4) and out/sample.png (sRGB display view); description in out/description.txt"
