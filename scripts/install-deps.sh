#!/usr/bin/env bash
# Installs the Debian packages that are missing; skips what is there.
#   install-deps.sh run    what the desktop program needs to build and run (run.sh)
#   install-deps.sh test   that and the tests' tools and libraries (test.sh; the default)
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtdeclarative5-dev qttools5-dev qttools5-dev-tools
  qml-module-qtquick-controls qml-module-qtquick-dialogs qml-module-qt-labs-settings
  qml-module-qt-labs-folderlistmodel qml-module-qtquick2 qml-module-qtquick-window2
  qml-module-qtquick-layouts qml-module-qtquick-localstorage
  libqt5sql5-sqlite
  libxml2-dev libboost-dev libboost-iostreams-dev libminizip-dev zlib1g-dev
  libutfcpp-dev libxerces-c-dev liblog4cxx-dev
  fonts-noto-cjk fonts-liberation qttranslations5-l10n
)
TEST_PACKAGES=(
  qml-module-qttest libxml2-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg x264 mediainfo xvfb xauth poppler-utils hyperfine
  clang libclang-rt-14-dev
)

case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# An old or empty package list makes the install fail; refresh once and retry.
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
