#!/bin/sh
# Installs the Debian packages that building, testing and running Sablex
# need, when run as root; otherwise says which ones to install.
set -e
packages="cmake ninja-build g++ pkg-config binutils libgtest-dev libbenchmark-dev libtiff-dev fonts-urw-base35 qtbase5-dev xvfb xauth fonts-dejavu-core t1utils libfreetype-dev groff graphviz librsvg2-bin poppler-utils libwmf-bin ghostscript libxml2-utils chromium zlib1g-dev locales imagemagick giflib-tools libtiff-tools libreoffice-impress-nogui netpbm gnuplot-nox enscript emf2svg libwpg-tools pstoedit"
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "sablex: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
else
    echo "sablex: these Debian packages are missing:$missing" >&2
    echo "sablex: install them with: sudo apt-get install$missing" >&2
    exit 1
fi
