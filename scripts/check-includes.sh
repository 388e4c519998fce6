#!/usr/bin/env bash
# Fails when a file in src/<module>/ includes a header of a module that the module order does not
# allow (CONTRIBUTING.md, "Layout and what may include what"). The build already refuses such an
# include where the target does not link the other library; this check also holds where a link
# was added to make one compile, and it catches "../other/x.h", which the compiler resolves from
# the including file's folder whatever the include path.
set -euo pipefail
cd "$(dirname "$0")/.."

# The arrows, each module with the modules right below it; a module may include its own headers
# and those of every module reachable along the arrows.
declare -A below=(
    [platform]=""
    [index]="platform"
    [search]="index"
    [edit]="index"
    [fulltext]="index"
    [session]="search edit fulltext"
    [ui]="session"
    [cli]="session"
    [app]="ui cli"
)

declare -A allowed
reach() {
    local from=$1 to=$2 next
    [[ " ${allowed[$from]} " == *" $to "* ]] && return
    allowed[$from]+=" $to"
    for next in ${below[$to]}; do
        reach "$from" "$next"
    done
}
for module in "${!below[@]}"; do
    allowed[$module]=""
    reach "$module" "$module"
done

status=0
fail() {
    echo "$1" >&2
    status=1
}

for dir in src/*/; do
    module=$(basename "$dir")
    if [[ -z ${below[$module]+set} ]]; then
        fail "src/$module: not in the module order of scripts/check-includes.sh (add it there and to CONTRIBUTING.md)"
        continue
    fi
    # file:line:text of every include line; the text is cut down to the quoted or bracketed name.
    while IFS=: read -r file line text; do
        [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]*)[\"\>] ]] || continue
        delim=${BASH_REMATCH[1]}
        header=${BASH_REMATCH[2]}
        first=${header%%/*}
        if [[ $header != */* || -z ${below[$first]+set} ]]; then
            # A system or third-party header; a quoted one must name its module.
            if [[ $delim == '"' && $header != *.moc ]]; then
                fail "$file:$line: \"$header\": include a project header from src/, as \"<module>/...\""
            fi
            continue
        fi
        if [[ " ${allowed[$module]} " != *" $first "* ]]; then
            fail "$file:$line: $header: module $module may not include module $first"
        fi
    done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
        '^[[:space:]]*#[[:space:]]*include' "src/$module")
done

exit "$status"
