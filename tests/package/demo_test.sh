#!/usr/bin/env bash
# The committed demo library is what scripts/make-demo.py writes: the generator runs into a
# temporary folder and the two trees are compared. Pictures are compared by name only, since
# another ImageMagick may encode the same drawing into other bytes.
#   demo_test.sh SOURCE_DIR
set -euo pipefail
source="$1"
command -v python3 >/dev/null || { echo "demo_test: python3 is missing (scripts/install-deps.sh)" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
python3 "$source/scripts/make-demo.py" --out "$out/demo" >/dev/null
names() { (cd "$1" && find . -type f | LC_ALL=C sort); }
diff <(names "$source/demo") <(names "$out/demo") ||
    { echo "demo_test: demo/ and the generator's files differ in names (run scripts/make-demo.py)" >&2; exit 1; }
while IFS= read -r file; do
    case "$file" in
    *.jpg | *.bmp) continue ;;
    esac
    cmp -s "$source/demo/$file" "$out/demo/$file" ||
        { echo "demo_test: $file differs from the generator's (run scripts/make-demo.py)" >&2; exit 1; }
done < <(names "$out/demo")
