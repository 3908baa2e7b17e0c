#!/usr/bin/env bash
# Installs the Debian packages the project builds with, when any is missing.
# Run as root to install; otherwise it only reports what is missing.
set -euo pipefail

packages=(build-essential clang cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libopenimageio-dev openimageio-tools libopencolorio-dev ocl-icd-opencl-dev opencl-c-headers opencl-headers
          pocl-opencl-icd python3 slurm-wlm munge dpkg-dev file)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing Debian packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
