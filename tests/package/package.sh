#!/usr/bin/env bash
# Checks what a player installs: the desktop file, the man pages, `cmake --install` into a
# throwaway root, and the Debian package that cpack builds: its files, its dependencies, and
# the runner, the samples and the editors' highlighting working from the unpacked package.
# Usage: tests/package/package.sh BUILD_DIR   (a configured and built tree)
set -euo pipefail
build=$(cd "${1:?usage: package.sh BUILD_DIR}" && pwd)
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

echo "-- the desktop file, the service and the man pages"
desktop-file-validate packaging/ternox.desktop
# The unit starts what the package installs, and says where the hill is.
grep -qx 'ExecStart=/usr/bin/ternox-hill serve /var/lib/ternox-hill/%i.db $TERNOX_HILL_OPTIONS' \
    "packaging/ternox-hill@.service" || fail "the unit's ExecStart"
if command -v systemd-analyze >/dev/null; then
    # What it says of files only the installed package has (the program, its man page) aside.
    systemd-analyze verify "packaging/ternox-hill@.service" 2>&1 \
        | grep -v '/usr/bin/ternox-hill is not executable\|man ternox-hill(6)' \
        | grep . && fail "systemd-analyze finds fault with the unit"
fi
for page in packaging/ternox.6 packaging/ternox-battle.6 packaging/ternox-hill.6 packaging/ternox-asm.6 \
    packaging/ternox-evolve.6; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done

# The files every installed tree holds, relative to its prefix.
expected=(bin/ternox-battle bin/ternox-hill bin/ternox-asm bin/ternox-evolve
    share/applications/ternox.desktop
    share/icons/hicolor/32x32/apps/ternox.png share/icons/hicolor/128x128/apps/ternox.png
    share/man/man6/ternox.6 share/man/man6/ternox-battle.6 share/man/man6/ternox-hill.6
    share/man/man6/ternox-asm.6 share/man/man6/ternox-evolve.6
    lib/systemd/system/ternox-hill@.service share/doc/ternox/docs/server.md
    share/doc/ternox/README.md share/doc/ternox/docs/language.ru.md share/doc/ternox/docs/language.en.md
    share/doc/ternox/docs/battle-runner.md share/doc/ternox/docs/screenshot.png
    share/locale/ru/LC_MESSAGES/ternox.mo
    share/ternox/programs/README.md
    share/org.kde.syntax-highlighting/syntax/ternox.xml
    share/org.kde.syntax-highlighting/syntax/ternox-program.xml
    share/vim/vimfiles/syntax/ternox.vim share/vim/vimfiles/syntax/ternoxprg.vim
    share/vim/vimfiles/ftdetect/ternox.vim
    share/gtksourceview-5/language-specs/ternox.lang
    share/gtksourceview-5/language-specs/ternox-program.lang)
for program in programs/*.prg; do expected+=("share/ternox/programs/$(basename "$program")"); done
if [ -x "$build/bin/ternox" ]; then expected+=(bin/ternox); fi

# The executables and man pages the README's installing section names, as "bin/NAME" and
# "NAME(6)": exactly those a tree holds.
readme_names() {
    sed -n '/^## Installing/,/^## /p' README.md | grep -o "$1" | tr -d '`' | sed 's/(6)$/.6/' | sort -u
}
check_readme() {
    local prefix=$1 named installed
    named=$(readme_names '`bin/[a-z-]*`')
    installed=$(cd "$prefix" && ls -d bin/* | sort)
    [ "$named" = "$installed" ] || fail "$prefix: the README names $(echo $named), bin/ holds $(echo $installed)"
    named=$(readme_names '`[a-z-]*(6)`')
    installed=$(cd "$prefix/share/man/man6" && ls | sort)
    [ "$named" = "$installed" ] || fail "$prefix: the README names the pages $(echo $named), man6/ holds $(echo $installed)"
}

# The installed runner ranks the installed samples, and plots a battle as valid SVG.
check_tree() {
    local prefix=$1
    for file in "${expected[@]}"; do
        [ -f "$prefix/$file" ] || fail "$prefix: $file is missing"
    done
    # The installed assembler speaks Russian where the locale asks for it, English under C.
    printf '  MOV\n' > "$work/mov.tsm"
    local said
    said=$(LANGUAGE=ru LC_ALL=C.UTF-8 "$prefix/bin/ternox-asm" "$work/mov.tsm" 2>&1 || true)
    grep -q "ошибка: неизвестная операция «MOV»" <<< "$said" || fail "$prefix: no Russian messages"
    said=$(LC_ALL=C "$prefix/bin/ternox-asm" "$work/mov.tsm" 2>&1 || true)
    grep -q "error: unknown operation 'MOV'" <<< "$said" || fail "$prefix: no English messages"
    if [ -x "$build/bin/ternox" ]; then check_readme "$prefix"; fi
    "$prefix/bin/ternox-battle" --version | grep -qx "ternox-battle [0-9.]*" \
        || fail "$prefix: no version"
    "$prefix/bin/ternox-battle" --hill --rounds 2 --seed 1 --max-cycles 2000 \
        "$prefix"/share/ternox/programs/*.prg >"$work/hill.txt"
    grep -q "^   1 .*Plague" "$work/hill.txt" || fail "$prefix: the hill's ranking: $(cat "$work/hill.txt")"
    "$prefix/bin/ternox-battle" --seed 42 --chart "$work/chart.svg" \
        "$prefix"/share/ternox/programs/{replicator,hunter}.prg >/dev/null
    xmllint --noout "$work/chart.svg" || fail "$prefix: the chart is not well-formed XML"
    # The installed hill keeps the installed samples and gives them back byte for byte.
    rm -rf "$work/hill.db" "$work/exported"
    "$prefix/bin/ternox-hill" init "$work/hill.db" --size 3 --rounds 2 --max-cycles 2000 \
        --seed 1 >/dev/null
    "$prefix/bin/ternox-hill" add "$work/hill.db" "$prefix"/share/ternox/programs/{plague,sitter}.prg \
        >/dev/null || fail "$prefix: ternox-hill add"
    "$prefix/bin/ternox-hill" show "$work/hill.db" | grep -q "^   1 .*Plague" \
        || fail "$prefix: the standing hill's ranking"
    "$prefix/bin/ternox-hill" export "$work/hill.db" "$work/exported" >/dev/null
    # The installed server serves that hill, and stops on SIGTERM.
    "$prefix/bin/ternox-hill" serve "$work/hill.db" --listen 127.0.0.1:0 >"$work/serve.out" \
        2>/dev/null &
    local served=$!
    for _ in $(seq 50); do grep -q serving "$work/serve.out" && break; sleep 0.1; done
    local url
    url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/serve.out") || fail "$prefix: serve did not start"
    python3 -c 'import sys, urllib.request; sys.exit("Plague" not in urllib.request.urlopen(sys.argv[1] + "api/hill/standings", timeout=10).read().decode())' "$url" \
        || fail "$prefix: the served standings"
    kill -TERM "$served"
    wait "$served" || fail "$prefix: serve did not stop cleanly"
    cmp "$work/exported/1-plague.prg" "$prefix/share/ternox/programs/plague.prg" \
        || fail "$prefix: the exported program differs"
    # The installed assembler gives an installed sample back from its disassembly.
    "$prefix/bin/ternox-asm" -d "$prefix/share/ternox/programs/breeder.prg" -o "$work/breeder.tsm" \
        && "$prefix/bin/ternox-asm" -q "$work/breeder.tsm" \
        && cmp "$work/breeder.prg" "$prefix/share/ternox/programs/breeder.prg" \
        || fail "$prefix: ternox-asm does not give breeder.prg back"
    # The installed evolver breeds against the installed samples and writes what it bred.
    rm -rf "$work/run.db" "$work/run.db"-* "$work/run.db.lock" "$work/bred"
    "$prefix/bin/ternox-evolve" init "$work/run.db" --population 4 --rounds 1 --max-cycles 500 \
        --seed 1 --against "$prefix"/share/ternox/programs/{hunter,sitter}.prg >/dev/null \
        || fail "$prefix: ternox-evolve init"
    "$prefix/bin/ternox-evolve" run "$work/run.db" --generations 2 --quiet >/dev/null \
        || fail "$prefix: ternox-evolve run"
    "$prefix/bin/ternox-evolve" best "$work/run.db" -o "$work/bred" >/dev/null \
        || fail "$prefix: ternox-evolve best"
    "$prefix/bin/ternox-battle" --list "$work"/bred/*.tsm >/dev/null \
        || fail "$prefix: the bred program's source does not assemble"
    # The editors find the installed highlighting where they look for it.
    XDG_DATA_HOME="$prefix/share" kate-syntax-highlighter \
        "$prefix/share/ternox/programs/hunter.prg" | grep -q "Definition (Ternox program)" \
        || fail "$prefix: Kate's framework does not find the program files' highlighting"
    vim -Nu NONE -i NONE -es --cmd "set rtp^=$prefix/share/vim/vimfiles" --cmd "filetype on" \
        -c "call writefile([&filetype], '$work/filetype')" -c "qall!" \
        "$prefix/share/ternox/programs/hunter.prg" </dev/null
    [ "$(cat "$work/filetype")" = ternoxprg ] || fail "$prefix: Vim reads hunter.prg as $(cat "$work/filetype")"
    xmllint --noout --relaxng /usr/share/gtksourceview-5/language-specs/language2.rng \
        "$prefix"/share/gtksourceview-5/language-specs/ternox*.lang 2>/dev/null \
        || fail "$prefix: the GtkSourceView language files do not validate"
}

echo "-- cmake --install into a throwaway root"
cmake --install "$build" --prefix "$work/install" >/dev/null
check_tree "$work/install"

echo "-- cpack -G DEB"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null) \
    || fail "cpack failed"
deb=$(ls "$work"/ternox_*.deb)
dpkg-deb -I "$deb" >"$work/info.txt"
grep -q "^ Package: ternox$" "$work/info.txt" || fail "package name: $(cat "$work/info.txt")"
grep -q "^ Section: games$" "$work/info.txt" || fail "no section games"
depends=$(sed -n 's/^ Depends: //p' "$work/info.txt")
for library in libc6 libstdc++6 libsqlite3-0; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
if [ -x "$build/bin/ternox" ]; then
    [[ "$depends" == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6: $depends"
fi
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./usr/||' >"$work/contents.txt"
for file in "${expected[@]}"; do
    grep -qx "$file" "$work/contents.txt" || fail "the package lacks usr/$file"
done

echo "-- the package unpacked into a throwaway root"
dpkg-deb -x "$deb" "$work/root"
check_tree "$work/root/usr"
grep -qx "Exec=ternox" "$work/root/usr/share/applications/ternox.desktop" || fail "Exec"
echo "package test: $(basename "$deb"), $(wc -l <"$work/contents.txt") entries, Depends: $depends"
