#!/bin/sh
# Installs the Debian packages skedo needs to build, test and run, when any is missing,
# and the further packages named as arguments (the benchmarks' cron, say).
# Uses sudo when not run as root.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev \
libbenchmark-dev qt6-base-dev libgl-dev xvfb xauth x11-apps clang libclang-rt-dev \
dpkg-dev file clang-format libsqlite3-dev nlohmann-json3-dev \
x11-utils xdotool desktop-file-utils logrotate python3 man-db systemd fonts-dejavu-core tzdata \
dbus-daemon dunst trayer golang-go golang-github-robfig-cron-dev python3-kubernetes \
libsystemd-dev python3-dbusmock libcurl4-openssl-dev lld"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
# Another installation under way (a second build's, say) is waited for.
LOCK_WAIT="-o DPkg::Lock::Timeout=300"
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get $LOCK_WAIT update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get $LOCK_WAIT install -y -q --no-install-recommends $missing
