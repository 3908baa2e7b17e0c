#!/usr/bin/env bash
# Installs the project as a user would and renders with the installed files.
#
# usage: package_test.sh deb|prefix BUILD_DIR EMULSA MAKE_SAMPLE_FRAME CMAKE CPACK OTHER_BUNDLE
#
#   deb     builds the Debian package and the archive with cpack, checks their
#           contents and dependencies, and installs the package with dpkg
#           into an empty root folder (a dpkg database of its own);
#   prefix  runs `cmake --install BUILD_DIR --prefix TMP` and checks that the
#           install manifest lists nothing outside TMP.
#
# Then the installed emulsa (libraries from this system) must find the
# installed bundle and the colour config beside it by itself, and render
# what the build tree's emulsa renders, pixel for pixel; with OTHER_BUNDLE
# (a bundle of its own, no config beside it) it must still use the installed
# config. Exit status 77
# (skipped) only where the Debian tools are missing.
set -uo pipefail

readonly SKIPPED=77
mode=$1 build=$2 build_emulsa=$3 make_frame=$4 cmake=$5 cpack=$6 other_bundle=$7
readonly bundle_name=ORVA-Emulsa.ofx.bundle
readonly plugin_binary=$bundle_name/Contents/Linux-x86-64/ORVA-Emulsa.ofx
readonly config=ORVA-Emulsa.ocio/config.ocio

work=$(mktemp -d /tmp/emulsa-package-test.XXXXXX)
manifest_saved=""
cleanup() {
  if [ -n "$manifest_saved" ]; then
    mv -f "$manifest_saved" "$build/install_manifest.txt"
  else
    rm -f "$build/install_manifest.txt"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Installing (cpack too) rewrites the build folder's install manifest: the
# one of the user's own install, if any, comes back at the end.
if [ -f "$build/install_manifest.txt" ]; then
  manifest_saved=$work/install_manifest.saved
  cp "$build/install_manifest.txt" "$manifest_saved"
fi

fail() {
  echo "FAILED: $*"
  exit 1
}

# The installed programs must not lean on anything of the build tree or of
# the caller's environment.
unset EMULSA_BUNDLE OCIO DESTDIR

# A small frame and the build tree's renders of it, to compare with.
look=(--set negStock=500T --set printStock=Classic --set grain=0.5 --time 3 --quiet)
"$make_frame" "$work/in.exr" --width 160 --height 90 >/dev/null || fail "make_sample_frame failed"
"$build_emulsa" render --bundle "$build/$bundle_name" "${look[@]}" "$work/in.exr" "$work/ref.exr" ||
  fail "the build tree's emulsa could not render the reference"
"$build_emulsa" render --bundle "$build/$bundle_name" "${look[@]}" --output-space "Neutral sRGB display" \
  "$work/in.exr" "$work/ref.png" || fail "the build tree's emulsa could not render the reference PNG"

# PREFIX holds bin/ and OFX/Plugins/ as installed.
check_installed_render() {
  local prefix=$1 emulsa=$1/bin/emulsa plugins=$1/OFX/Plugins
  for f in "$emulsa" "$prefix/bin/emulsa-sbatch" "$plugins/$plugin_binary" "$plugins/$config"; do
    [ -f "$f" ] || fail "$f was not installed"
  done
  [ -x "$emulsa" ] && [ -x "$prefix/bin/emulsa-sbatch" ] || fail "the programs are not executable"

  # The plug-in's run path, if any, names only its own folder.
  local paths
  paths=$(readelf -d "$plugins/$plugin_binary" "$emulsa" | grep -E 'R(UN)?PATH' | grep -v 'Library r[a-z]*path: \[\$ORIGIN\]')
  [ -z "$paths" ] || fail "an installed binary keeps a fixed run path: $paths"

  # The render, with nothing but the installed files.
  (cd "$work" && "$emulsa" render "${look[@]}" in.exr "$work/installed.exr") ||
    fail "the installed emulsa did not render (exit $?)"
  [ -s "$work/installed.exr" ] || fail "the installed emulsa wrote no output"
  idiff -q "$work/ref.exr" "$work/installed.exr" >/dev/null ||
    fail "the installed files render differently from the build tree: $(idiff "$work/ref.exr" "$work/installed.exr" | tail -3)"
  if idiff -q "$work/in.exr" "$work/installed.exr" >/dev/null 2>&1; then fail "the render left the frame unchanged"; fi
  local stats
  stats=$(oiiotool "$work/installed.exr" --printstats)
  grep -q 'NanCount: 0 0 0' <<<"$stats" && grep -q 'InfCount: 0 0 0' <<<"$stats" ||
    fail "the render holds NaN or infinite values: $stats"
  (cd "$work" && "$emulsa" render "${look[@]}" --output-space "Neutral sRGB display" in.exr "$work/installed.png") ||
    fail "the installed emulsa did not render through the display view (exit $?)"
  idiff -q "$work/ref.png" "$work/installed.png" >/dev/null || fail "the display-view render differs from the build tree's"

  # They were the installed bundle and config, not the build tree's: a
  # broken installed plug-in or config must break the installed emulsa.
  mv "$plugins/$plugin_binary" "$work/plugin.saved"
  echo "not a plug-in" >"$plugins/$plugin_binary"
  "$emulsa" describe >/dev/null 2>&1
  local status=$?
  mv -f "$work/plugin.saved" "$plugins/$plugin_binary"
  [ "$status" -eq 3 ] || fail "with its installed plug-in broken, emulsa describe exited $status, not 3 (bundle)"
  "$emulsa" describe >/dev/null || fail "the installed emulsa cannot describe its bundle"

  cp "$plugins/$config" "$work/config.saved"
  echo "ocio_profile_version: 99" >"$plugins/$config"
  "$emulsa" render "${look[@]}" --output-space "Neutral sRGB display" "$work/in.exr" "$work/broken.png" 2>/dev/null
  status=$?
  cp "$work/config.saved" "$plugins/$config"
  [ "$status" -eq 2 ] || fail "with its installed colour config broken, the render exited $status, not 2"

  # Another bundle, with no config beside it: the installed config still,
  # not the build tree's.
  "$emulsa" render --bundle "$other_bundle" --quiet "$work/ref.png" "$work/other.png" ||
    fail "the installed emulsa could not render with $other_bundle"
  echo "ocio_profile_version: 99" >"$plugins/$config"
  "$emulsa" render --bundle "$other_bundle" --quiet "$work/ref.png" "$work/other-broken.png" 2>/dev/null
  status=$?
  cp "$work/config.saved" "$plugins/$config"
  [ "$status" -eq 2 ] ||
    fail "with its installed colour config broken, a render with another bundle exited $status, not 2"

  "$prefix/bin/emulsa-sbatch" --help >/dev/null || fail "the installed emulsa-sbatch does not run"
}

case $mode in
deb)
  for program in dpkg dpkg-deb dpkg-shlibdeps file; do
    command -v "$program" >/dev/null ||
      { echo "SKIPPED: $program is not installed (Debian packages dpkg-dev, file; scripts/setup.sh installs them)"; exit "$SKIPPED"; }
  done
  "$cpack" --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
  debs=("$work"/packages/*.deb)
  tars=("$work"/packages/*.tar.gz)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
  [ ${#tars[@]} -eq 1 ] && [ -f "${tars[0]}" ] || fail "expected one .tar.gz, found: ${tars[*]}"
  deb=${debs[0]}

  # Every file under /usr; the archive holds the same files.
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; s|/$||' | grep -v '^$' | sort >"$work/deb.list"
  tar -tzf "${tars[0]}" | sed 's|^\./||; s|/$||' | grep -v '^$' | sort >"$work/tgz.list"
  outside=$(grep -v -E '^usr(/|$)' "$work/deb.list")
  [ -z "$outside" ] || fail "the package installs outside /usr: $outside"
  for f in usr/bin/emulsa usr/bin/emulsa-sbatch "usr/OFX/Plugins/$plugin_binary" "usr/OFX/Plugins/$config"; do
    grep -qxF "$f" "$work/deb.list" || fail "the package lacks /$f"
  done
  diff -u "$work/deb.list" "$work/tgz.list" || fail "the archive and the Debian package hold different files"

  # Library dependencies found by dpkg-shlibdeps, and python3 for emulsa-sbatch.
  depends=$(dpkg-deb -f "$deb" Depends)
  for dependency in 'libopenimageio[0-9.]*' 'libopencolorio[0-9.]*' 'libstdc\+\+6' 'libc6' 'python3'; do
    grep -qE "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = emulsa ] || fail "the package is not named emulsa"
  # This system, whose libraries the installed emulsa runs with, satisfies
  # them, versions included (checked by dpkg against its installed packages).
  printf 'Source: emulsa\n\nPackage: emulsa\nArchitecture: any\n' >"$work/control"
  unmet=$(dpkg-checkbuilddeps -d "$depends" "$work/control" 2>&1) || fail "dependencies not met here: $unmet"

  # An empty root folder with a dpkg database of its own. Its dependencies
  # are this system's libraries, not installed in the folder.
  root=$work/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  force=--force-depends
  [ "$(id -u)" -eq 0 ] || force+=,not-root
  dpkg --root="$root" "$force" --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg could not install the package into $root"; }
  dpkg --root="$root" -s emulsa | grep -qx 'Status: install ok installed' ||
    fail "dpkg does not record the package as installed"
  dpkg --root="$root" -L emulsa | grep -qx "/usr/OFX/Plugins/$plugin_binary" ||
    fail "dpkg does not list the plug-in among the package's files"
  check_installed_render "$root/usr"
  dpkg --root="$root" --log=/dev/null -r emulsa >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg could not remove the package"; }
  left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
  [ -z "$left" ] || fail "files left after removing the package: $left"
  ;;
prefix)
  prefix=$work/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
  [ -s "$build/install_manifest.txt" ] || fail "no install manifest"
  outside=$(awk -v p="$prefix/" 'index($0, p) != 1' "$build/install_manifest.txt")
  [ -z "$outside" ] || fail "installed outside $prefix: $outside"
  check_installed_render "$prefix"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "PASSED"
