#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, from Debian's packages, everything Snipwell needs to build, run and test. Run as root.
set -euo pipefail
packages=(
    cmake g++ make pkg-config clang-format fonts-liberation2
    qt6-base-dev qt6-qpa-plugins qt6-l10n-tools qt6-tools-dev qt6-translations-l10n libcurl4-openssl-dev libxml2-dev libsodium-dev libsecret-1-dev libglib2.0-dev
    libsqlite3-dev libqrencode-dev
    # tests: loopback HTTP server, a real X desktop with a tray host, the X clipboard, a secret service
    libxcb1-dev libxcb-xkb-dev libwayland-dev libcpp-httplib-dev libssl-dev openssl xvfb xauth openbox trayer xdotool xclip x11-utils imagemagick zbar-tools groff-base fonts-dejavu-core
    gnome-keyring dbus dbus-x11 libsecret-tools python3-dbus python3-gi
    # tests on a Wayland desktop: sway headless with XWayland, its clipboard tools, a terminal, keys
    sway xwayland wl-clipboard foot wtype qt6-wayland
    # notification daemons and the desktop portal frontend, for the notification and shortcut tests
    mako-notifier xdg-desktop-portal
    # the real YOURLS server beside the project (Kutt's comes from the npm registry, with node 20)
    mariadb-server php-cli php-mysql php-mbstring php-xml php-curl curl
    # the browser extension and its host, end to end in Chromium's headless mode
    chromium
    # packaging and its checks (the Flatpak manifest is read as YAML)
    dpkg-dev lintian desktop-file-utils appstream python3-yaml
    # fuzzing and sanitizer builds
    clang libclang-rt-14-dev
)
# Tools taken without what Debian recommends beside them (devscripts would bring a mail system).
lean=(
    # the package's hardening check (hardening-check) and the source's static analysis
    devscripts clang-tidy
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
leanMissing=()
for p in "${lean[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || leanMissing+=("$p")
done
if [ $((${#missing[@]} + ${#leanMissing[@]})) -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq "${missing[@]}"
    [ ${#leanMissing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${leanMissing[@]}"
fi
