#!/usr/bin/env bash
# The hill's web page as a player sees it: a real headless Chromium opens it from the file,
# with nothing to fetch, and takes a screenshot that must show every resident's swatch and
# the colours of the pairings table.
# Usage: tests/hill/page.sh TERNOX_HILL PROGRAMS_DIR [SCREENSHOT]
set -euo pipefail
hill=${1:?usage: page.sh TERNOX_HILL PROGRAMS_DIR [SCREENSHOT]}
programs=${2:?usage: page.sh TERNOX_HILL PROGRAMS_DIR [SCREENSHOT]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "hill page test: $*" >&2; exit 1; }

"$hill" init "$work/hill.db" --size 8 --rounds 10 --max-cycles 5000 --seed 3 >/dev/null
"$hill" add "$work/hill.db" "$programs"/*.prg >/dev/null
"$hill" show "$work/hill.db" --html "$work/page.html"

echo "-- the page loads nothing from elsewhere"
if grep -Eio '(src|href|action)=|url\(|@import|<link|<script|https?:' "$work/page.html"; then
    fail "the page refers to something outside it"
fi
rows=$(grep -c '^<tr><td class="number">' "$work/page.html" || true)
[ "$rows" = 8 ] || fail "the ranking has $rows rows, not 8"

echo "-- headless Chromium takes its screenshot"
shot=${3:-$work/page.png}
profile="$work/profile"
mkdir "$profile"
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --force-color-profile=srgb --hide-scrollbars \
    --window-size=1000,1180 --screenshot="$shot" "file://$work/page.html" \
    >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log" >&2; fail "chromium failed"; }
[ -s "$shot" ] || { cat "$work/chromium.log" >&2; fail "no screenshot"; }
size=$(identify -format '%wx%h' "$shot")
[ "$size" = 1000x1180 ] || fail "the screenshot is $size"

echo "-- every swatch and the ends of the colour scale are on screen"
convert "$shot" -format %c histogram:info:- | grep -Eo '#[0-9A-F]{6}' | tr 'A-F' 'a-f' \
    | sort -u >"$work/colours.txt"
swatches=$(grep -o 'class="swatch" style="background:#[0-9a-f]*"' "$work/page.html" \
    | grep -o '#[0-9a-f]*' | sort -u)
[ "$(echo "$swatches" | wc -l)" = 8 ] || fail "the page has swatches for: $swatches"
for colour in $swatches '#d64541' '#3aa55c'; do
    grep -qx "$colour" "$work/colours.txt" || fail "$colour is not in the screenshot"
done
echo "hill page test: 8 residents, $(wc -l <"$work/colours.txt") colours on screen, $(stat -c %s "$work/page.html") bytes of page"
