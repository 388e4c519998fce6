#!/usr/bin/env bash
# The Debian package as a user gets it: built with `cpack -G DEB` from the build folder, unpacked
# with `dpkg-deb -x` into a temporary root, and checked from there.
#
#   package_test.sh STEP BUILD_DIR WORK_DIR
#
# STEP "build" makes the package and the unpacked root in WORK_DIR (the fixture of the others);
# every other step reads them:
#   contents   the control fields and the files a desktop installation needs
#   cli        datenblatt-cli --help and --version, the window's --help and --version, run from the unpacked root
#   readonly   datenblatt-cli as root on the installed demo and without --dir: it searches, refuses
#              to write, and nothing under the unpacked /usr changes
#   window     the window under its own Xvfb, started as the desktop file's Exec line says
#   apt        apt-get install --simulate: the dependencies can be installed
#   desktop    desktop-file-validate
#   appstream  appstreamcli validate --no-net
#   lintian    lintian, errors only
#   man        man --warnings on both manual pages
set -euo pipefail

step="$1" build="$2" work="$3"
root="$work/root"
fail() {
    echo "package_test $step: $*" >&2
    exit 1
}
need() {
    command -v "$1" >/dev/null || fail "$1 is missing (scripts/install-deps.sh installs it)"
}
deb() {
    local found=("$work"/datenblatt_*.deb)
    [ -f "${found[0]}" ] || fail "no package in $work (the package_build test makes it)"
    echo "${found[0]}"
}

# The main window's caption and the first start's folder chooser, as the program sets them.
main_title='^Kavon Zedazuriri Datenbank$'
chooser_title='^Ordner der Datenblatt-Bibliothek wählen$'

case "$step" in
build)
    need cpack
    need dpkg-deb
    rm -rf "$work"
    mkdir -p "$work"
    cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; fail "cpack failed"; }
    dpkg-deb -x "$(deb)" "$root"
    ;;

contents)
    control="$(dpkg-deb -f "$(deb)")"
    echo "$control"
    # The window needs WebEngine's widgets (its PDF viewer comes with them) and Qt's JPEG plugin,
    # which libqt6gui6 carries.
    for dep in libqt6webenginewidgets6 libqt6webenginecore6-bin libqt6gui6 libqt6widgets6 libicu72 libre2-9; do
        grep -Eq "^Depends:.*(^|[ ,])$dep( |,|$)" <<<"$control" || fail "Depends lacks $dep"
    done
    for file in usr/bin/datenblatt usr/bin/datenblatt-cli usr/share/applications/datenblatt.desktop \
        usr/share/icons/hicolor/scalable/apps/datenblatt.svg usr/share/icons/hicolor/16x16/apps/datenblatt.png \
        usr/share/icons/hicolor/256x256/apps/datenblatt.png usr/share/man/man1/datenblatt.1.gz \
        usr/share/man/man1/datenblatt-cli.1.gz usr/share/bash-completion/completions/datenblatt-cli \
        usr/share/doc/datenblatt/copyright usr/share/doc/datenblatt/changelog.gz \
        usr/share/datenblatt/demo/datasheet_config.ini usr/share/datenblatt/demo/Sensoren/sensoren_k.ini \
        usr/libexec/datenblatt/datenblatt-extract; do
        [ -f "$root/$file" ] || fail "$file is not in the package"
    done
    # The full-text worker is internal: not on the user's PATH.
    [ ! -e "$root/usr/bin/datenblatt-extract" ] || fail "the full-text worker is in usr/bin"
    # Built with Debian's hardening: full RELRO, bind now, the stack protector (lintian checks
    # the fortified calls).
    need readelf
    for exe in usr/bin/datenblatt usr/bin/datenblatt-cli usr/libexec/datenblatt/datenblatt-extract; do
        # Read whole first: grep -q would stop reading and fail the pipe.
        headers="$(readelf -lW "$root/$exe")" dynamic="$(readelf -dW "$root/$exe")" symbols="$(readelf -sW --dyn-syms "$root/$exe")"
        grep -q GNU_RELRO <<<"$headers" || fail "$exe: no RELRO"
        grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "$exe: not linked with -z now"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$exe: no stack protector"
    done
    compgen -G "$root/usr/share/metainfo/*.metainfo.xml" >/dev/null || fail "no AppStream metadata"
    # The manual page sends the user to the demo where the package puts it.
    zgrep -q '^\.I /usr/share/datenblatt/demo$' "$root/usr/share/man/man1/datenblatt.1.gz" ||
        fail "datenblatt(1) does not name /usr/share/datenblatt/demo"
    if zgrep -l '/usr/local' "$root"/usr/share/man/man1/*.gz; then
        fail "a manual page names /usr/local"
    fi
    # The completion loads and registers itself for the tool.
    bash -c 'source "$1" && complete -p datenblatt-cli' _ "$root/usr/share/bash-completion/completions/datenblatt-cli" \
        >/dev/null || fail "the bash completion does not load"
    # Nothing of the build may leak in: no test binaries, no build paths in the text files.
    if find "$root" -name '*_test' -o -name '*.a' -o -name 'CMakeFiles' | grep -q .; then
        fail "build files in the package"
    fi
    if grep -rlI --exclude-dir=demo -F "$build" "$root" | grep -q .; then
        fail "the build folder is named in $(grep -rlI --exclude-dir=demo -F "$build" "$root" | head -n 1)"
    fi
    ;;

cli)
    out="$("$root/usr/bin/datenblatt-cli" --help)"
    grep -q '^Aufruf: datenblatt-cli ' <<<"$out" || fail "datenblatt-cli --help printed: $out"
    version="$(dpkg-deb -f "$(deb)" Version)"
    [ "$("$root/usr/bin/datenblatt-cli" --version)" = "datenblatt-cli $version" ] || fail "datenblatt-cli --version"
    # --help and --version of the window need no display.
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/datenblatt" --version)" = "datenblatt $version" ] ||
        fail "datenblatt --version"
    env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/datenblatt" --help | grep -q '^Aufruf: datenblatt ' ||
        fail "datenblatt --help"
    # The command line tool on a copy of the packaged demo.
    cp -r "$root/usr/share/datenblatt/demo" "$work/cli-demo"
    trap 'rm -rf "$work/cli-demo" "$work/cli-cache"' EXIT
    stats="$("$root/usr/bin/datenblatt-cli" --dir "$work/cli-demo" stats)"
    grep -qx 'EntriesInIniFiles=202' <<<"$stats" || fail "stats on the packaged demo: $stats"
    # The full text, with the worker found in the installation's libexec folder.
    counts="$(XDG_CACHE_HOME="$work/cli-cache" "$root/usr/bin/datenblatt-cli" --dir "$work/cli-demo" fulltext --jobs 2 2>/dev/null)" ||
        fail "fulltext on the packaged demo failed"
    grep -qx 'failed=0' <<<"$counts" && ! grep -qx 'indexed=0' <<<"$counts" ||
        fail "fulltext on the packaged demo: $counts"
    ;;

readonly)
    cli="$root/usr/bin/datenblatt-cli"
    demo="$root/usr/share/datenblatt/demo"
    home="$work/readonly-home"
    rm -rf "$home"
    mkdir -p "$home"
    trap 'rm -rf "$home"' EXIT
    # Every file and folder of the installation with its size, mode and content.
    manifest() {
        (cd "$root" && find . -printf '%y %m %s %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
    }
    before="$(manifest)"
    message="Der Ordner $demo ist schreibgeschützt. Die Bibliothek wird nur gelesen: Bearbeiten und Refresh sind nicht möglich."
    run() { # run EXPECTED_STATUS ARGS...: the tool as root with an empty home; sets out and err
        local want=$1 status=0
        shift
        out="$(env -u XDG_CONFIG_HOME HOME="$home" "$cli" "$@" 2>"$work/readonly.err")" || status=$?
        err="$(cat "$work/readonly.err")"
        [ "$status" -eq "$want" ] || fail "datenblatt-cli $*: status $status, not $want: $err"
    }
    run 0 --dir "$demo" stats
    grep -qx 'EntriesInIniFiles=202' <<<"$out" || fail "stats on the installed demo: $out"
    [ "$err" = "Warnung: $message" ] || fail "stats on the installed demo said: $err"
    run 0 --dir "$demo" search lm317
    grep -q "^E	LM317 : " <<<"$out" || fail "search on the installed demo: $out"
    run 1 --dir "$demo" refresh
    [ "$err" = "$message" ] || fail "refresh on the installed demo said: $err"
    run 1 --dir "$demo" edit --search lm317 --line 1 --set Descr=geändert
    [ "$err" = "$message" ] || fail "edit on the installed demo said: $err"
    run 0 --dir "$root/usr/bin" stats
    # Without --dir and without a library used last: the installation is no library.
    run 1 stats
    grep -q -- '--dir' <<<"$err" || fail "stats without --dir said: $err"
    # The library used last, remembered by the window, is the one opened without --dir.
    mkdir -p "$home/.config/datenblatt"
    printf 'Bibliothek=%s/\n' "$demo" >"$home/.config/datenblatt/datenblatt.conf"
    run 0 stats
    grep -qx 'EntriesInIniFiles=202' <<<"$out" || fail "stats on the remembered demo: $out"
    [ "$err" = "Warnung: $message" ] || fail "stats on the remembered demo said: $err"
    [ "$before" = "$(manifest)" ] || fail "the installation changed: $(diff <(echo "$before") <(manifest) | head -n 5)"
    ;;

window)
    need xdotool
    need timeout
    if [ -z "${DSL_PACKAGE_OWN_DISPLAY:-}" ]; then
        need xvfb-run
        # A display of its own, so that no other test's windows are found by their caption.
        exec env DSL_PACKAGE_OWN_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
    fi
    home="$work/home"
    rm -rf "$home"
    mkdir -p "$home"
    cp -r "$root/usr/share/datenblatt/demo" "$home/Bibliothek"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config"
    export PATH="$root/usr/bin:$PATH"
    [ "$(command -v datenblatt)" = "$root/usr/bin/datenblatt" ] || fail "datenblatt is not the unpacked one"
    exec_line="$(sed -n 's/^Exec=//p' "$root/usr/share/applications/datenblatt.desktop")"
    [ -n "$exec_line" ] || fail "the desktop file has no Exec line"

    pid=
    stop() {
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            pid=
        fi
    }
    trap stop EXIT
    # Starts the Exec line with %f as the file manager or the menu fills it: one folder, or
    # nothing. The words are split as the desktop entry's rules do for an unquoted line.
    start() {
        local words=() word
        read -r -a words <<<"$exec_line"
        local cmd=()
        for word in "${words[@]}"; do
            case "$word" in
            %f) [ $# -eq 0 ] || cmd+=("$1") ;;
            %*) ;;
            *) cmd+=("$word") ;;
            esac
        done
        "${cmd[@]}" >>"$work/window.log" 2>&1 &
        pid=$!
    }
    # Waits until a visible window with a caption matching $1 appears, and fails when the program
    # ends first or nothing appears within a minute.
    await() {
        local i
        for i in $(seq 1 120); do
            if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || { cat "$work/window.log" >&2; fail "the program ended before \"$1\""; }
            sleep 0.5
        done
        cat "$work/window.log" >&2
        fail "no window \"$1\" within a minute"
    }

    # From the menu, the very first time: the folder chooser.
    start
    await "$chooser_title"
    stop

    # With a folder, as a file manager opens it: that library, remembered.
    start "$home/Bibliothek"
    await "$main_title"
    for i in $(seq 1 40); do
        [ -f "$home/Bibliothek/filelist.txt" ] && break
        sleep 0.5
    done
    [ -f "$home/Bibliothek/filelist.txt" ] || fail "the window did not index the library it opened"
    stop
    grep -qx "Bibliothek=$home/Bibliothek/\?" "$XDG_CONFIG_HOME/datenblatt/datenblatt.conf" ||
        fail "the library was not remembered: $(cat "$XDG_CONFIG_HOME/datenblatt/datenblatt.conf" 2>&1)"

    # From the menu again: the remembered library, no chooser.
    start
    await "$main_title"
    if xdotool search --onlyvisible --name "$chooser_title" >/dev/null 2>&1; then
        fail "the chooser came up although a library is remembered"
    fi
    stop
    # Nothing was written next to the program.
    if find "$root" -newer "$(deb)" -type f | grep -q .; then
        fail "files written into the installation: $(find "$root" -newer "$(deb)" -type f | head -n 3)"
    fi
    ;;

apt)
    need apt-get
    # What `apt-get install ./datenblatt_*.deb` would do, without doing it: every dependency must
    # name a package that exists and can be installed.
    out="$(apt-get install --simulate --no-install-recommends "$(deb)" 2>&1)" ||
        { echo "$out" >&2; fail "apt-get cannot install the package"; }
    grep -q '^Inst datenblatt ' <<<"$out" || { echo "$out" >&2; fail "apt-get would not install datenblatt"; }
    ;;

desktop)
    need desktop-file-validate
    desktop-file-validate "$root/usr/share/applications/datenblatt.desktop"
    ;;

appstream)
    need appstreamcli
    for file in "$root"/usr/share/metainfo/*.metainfo.xml; do
        appstreamcli validate --no-net "$file"
    done
    ;;

lintian)
    need lintian
    # Warnings and notes are shown, only errors fail.
    status=0
    out="$(lintian --fail-on error "$(deb)" 2>&1)" || status=$?
    grep -v '^running with root privileges' <<<"$out" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors"
    # Nor any of its hardening tags, which are only informational.
    out="$(lintian --display-info "$(deb)" 2>&1)" || true
    if grep -E ' hardening-' <<<"$out"; then
        fail "lintian finds a program built without Debian's hardening"
    fi
    ;;

man)
    need man
    for page in datenblatt datenblatt-cli; do
        warnings="$(LC_ALL=de_DE.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
        [ -z "$warnings" ] || fail "$page(1): $warnings"
    done
    ;;

*)
    fail "unknown step"
    ;;
esac
