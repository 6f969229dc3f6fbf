#!/usr/bin/env bash
# The version is set once, in project() of CMakeLists.txt. Checks that the latest entry of
# CHANGELOG.md (the first after an "Unreleased" heading, if there is one) has it, that the
# program's --version prints it and that every built manual page carries it.
#   usage: version_check.sh VERSION NLDIFF CHANGELOG MANUAL_PAGE...
set -euo pipefail
version=$1
nldiff=$2
changelog=$3
shift 3
failed=0
fail() {
    echo "$*" >&2
    failed=1
}

# Entries are headed "## [0.2.0] - 2026-12-13".
latest=$(sed -n 's/^## \[\([^]]*\)\].*/\1/p' "$changelog" | grep -vx Unreleased | head -n 1)
[ "$latest" = "$version" ] || fail "latest CHANGELOG.md entry: '$latest'; project version: $version"

printed=$("$nldiff" --version)
[ "$printed" = "nldiff $version" ] || fail "nldiff --version prints '$printed'; expected 'nldiff $version'"

for manual in "$@"; do
    heading=$(grep -m 1 '^\.TH ' "$manual")
    case "$heading" in
    *"\"nldiff $version\""*) ;;
    *) fail "$manual: heading '$heading' lacks \"nldiff $version\"" ;;
    esac
done

[ $failed -eq 0 ] && echo "version $version in CHANGELOG.md, --version and the manual pages"
exit $failed
