#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run the program. Safe to run again:
# packages already present are left alone and apt-get is skipped when nothing is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-pdf-dev
    libqt6webenginecore6-bin
    libicu-dev libre2-dev libgtest-dev libbenchmark-dev
    xvfb xauth xdotool dbus dbus-x11 fonts-dejavu-core fonts-wine locales
    libjpeg62-turbo imagemagick
    qt6-translations-l10n
    dpkg-dev file lintian desktop-file-utils appstream man-db python3 fonts-liberation2
    libpoppler-cpp-dev libsqlite3-dev pdfgrep recoll poppler-utils
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
    [ ${#missing[@]} -eq 0 ] || echo "install-deps: not root, using sudo for apt-get" >&2
else
    sudo=(false)
fi

if [ ${#missing[@]} -gt 0 ]; then
    if [ "${sudo[0]:-}" = false ]; then
        echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
        exit 1
    fi
    echo "install-deps: installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests pin a German locale; generate it once.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "${sudo[0]:-}" = false ]; then
        echo "install-deps: locale de_DE.UTF-8 missing and cannot be generated without root" >&2
        exit 1
    fi
    "${sudo[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen
fi
