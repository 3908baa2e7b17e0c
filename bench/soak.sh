#!/usr/bin/env bash
# Soak run of the command-line host: one `emulsa render` of a long sequence
# of small frames (2000 by default) through the film look, with the process's
# resident memory (VmRSS) and its open file descriptors sampled every 100
# frames. Both must stay flat: a leak of memory or of a descriptor per frame
# (a temporary file, a library capture, a buffer never handed back) shows as
# growth over the run. Prints one line per sample (the last one before the
# final frame) and a verdict; exits 1 when either grew.
#
#   bench/soak.sh [BUILD_DIR]          (default: build)
#   FRAMES=2000 EVERY=100 SIZE=160x90 BUNDLE=... EMULSA=... bench/soak.sh
#
# Memory counts as flat when it grows by less than RSS_SLACK_KIB (default
# 4096) from the second sample (the first frames fill the libraries' caches
# and the buffers kept for reuse) to the last; descriptors when the fewest
# open in the second half of the run are no more than in the first.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
emulsa=${EMULSA:-$build/host/emulsa}
frames=${FRAMES:-2000}
every=${EVERY:-100}
size=${SIZE:-160x90}
slack=${RSS_SLACK_KIB:-4096}
bundle_option=()
[[ -n ${BUNDLE:-} ]] && bundle_option=(--bundle "$BUNDLE")

[[ -x $emulsa ]] || { echo "soak: no emulsa at $emulsa (build it, or give BUILD_DIR or EMULSA)" >&2; exit 2; }
command -v oiiotool >/dev/null || { echo "soak: needs oiiotool (Debian package openimageio-tools)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/emulsa-soak.XXXXXX")
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/in" "$work/out"

# One grainy half-float frame, under every frame's name (hard links: the
# folder holds one frame's data).
oiiotool --pattern noise "$size" 3 -d half -o "$work/in/f.0001.exr"
for ((f = 2; f <= frames; ++f)); do
  ln "$work/in/f.0001.exr" "$(printf '%s/in/f.%04d.exr' "$work" "$f")"
done

# Progress comes as one plain line per frame through a pipe: each sample is
# taken as the line of every EVERY-th frame arrives.
mkfifo "$work/progress"
"$emulsa" render "${bundle_option[@]}" --threads 2 "$work/in/f.####.exr" "$work/out/f.####.exr" \
  2>"$work/progress" &
pid=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
# Frames overlap: at any moment a frame may be open for reading and another
# for writing. The fewest descriptors over a few quick looks is what stays
# open; a descriptor leaked per frame raises even that.
fds() {
  local least=1000000 n
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    n=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    ((n < least)) && least=$n
  done
  echo "$least"
}

printf '%8s %12s %8s\n' frame "rss KiB" fds
samples_rss=()
samples_fd=()
done_frames=0
start=$(date +%s.%N)
while IFS= read -r line; do
  [[ $line == "emulsa: frame "* ]] || { echo "$line" >&2; continue; }
  done_frames=$((done_frames + 1))
  # Not at the last frame: the run is draining then, nothing is read ahead.
  if ((done_frames % every == 0 && done_frames < frames)) && [[ -r /proc/$pid/status ]]; then
    r=$(rss)
    d=$(fds)
    samples_rss+=("$r")
    samples_fd+=("$d")
    printf '%8d %12d %8d\n' "$done_frames" "$r" "$d"
  fi
done <"$work/progress"
status=0
wait "$pid" || status=$?
pid=
elapsed=$(echo "$(date +%s.%N) - $start" | bc)

if ((status != 0)); then
  echo "soak: emulsa exited with status $status after $done_frames frames" >&2
  exit 1
fi
if ((${#samples_rss[@]} < 3)); then
  echo "soak: too few samples ($done_frames frames); give FRAMES of at least 3 x EVERY" >&2
  exit 2
fi
first=${samples_rss[1]}
last=${samples_rss[-1]}
growth=$((last - first))
# Descriptors: the fewest seen over the first half of the samples and over
# the second half (frames being read or written come and go; a leak raises
# the second half's fewest).
half=$((${#samples_fd[@]} / 2))
fd_early=$(printf '%s\n' "${samples_fd[@]:0:half}" | sort -n | head -1)
fd_late=$(printf '%s\n' "${samples_fd[@]:half}" | sort -n | head -1)
fd_max=$(printf '%s\n' "${samples_fd[@]}" | sort -n | tail -1)
printf 'soak: %d frames in %.1f s (%.1f frames/s)\n' "$done_frames" "$elapsed" "$(echo "$done_frames / $elapsed" | bc -l)"
printf 'soak: resident memory %d KiB at frame %d, %d KiB at frame %d: %+d KiB\n' \
  "$first" $((2 * every)) "$last" $((${#samples_rss[@]} * every)) "$growth"
printf 'soak: open descriptors: %d when idle in frames %d-%d, %d in frames %d-%d (at most %d with frames in flight)\n' \
  "$fd_early" "$every" $((half * every)) "$fd_late" $(((half + 1) * every)) $((${#samples_fd[@]} * every)) "$fd_max"
flat=1
if ((growth >= slack)); then
  echo "soak: memory grew by $growth KiB (at least $slack KiB): not flat"
  flat=0
fi
if ((fd_late > fd_early)); then
  echo "soak: open descriptors grew from $fd_early to $fd_late: not flat"
  flat=0
fi
((flat)) && echo "soak: memory and descriptors stay flat"
((flat))
