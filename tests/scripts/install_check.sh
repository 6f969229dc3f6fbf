#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that exactly the program and its manual
# pages (English, and German under de/) arrive, that the program runs from there and that both
# pages render without warnings.
#   usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/nldiff ./share/man/de/man1/nldiff.1 ./share/man/man1/nldiff.1 "
if [ "$installed" != "$expected" ]; then
    echo "installed: $installed; expected: $expected" >&2
    exit 1
fi
version=$("$prefix/bin/nldiff" --version)
case "$version" in
"nldiff "[0-9]*) ;;
*) echo "unexpected version line: $version" >&2; exit 1 ;;
esac

# groff -ww names every formatting problem; man adds its own checks where it is installed.
warnings=
for page in man1/nldiff.1 de/man1/nldiff.1; do
    warnings+=$(groff -ww -man -Tutf8 "$prefix/share/man/$page" 2>&1 >/dev/null)
    if command -v man >/dev/null; then
        warnings+=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/$page" 2>&1 >/dev/null)
    fi
done
if [ -n "$warnings" ]; then
    echo "the manual pages render with warnings:" >&2
    echo "$warnings" >&2
    exit 1
fi
echo "installed $expected"
