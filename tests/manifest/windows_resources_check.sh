#!/bin/sh
# Compiles the Windows resource script with mingw-w64's windres and reads the
# result back: icon group 32512 of seven images (language 1033), the version
# block and the side-by-side manifest must be what the executable carries.
# Usage: windows_resources_check.sh SOURCE_DIR RESOURCE_SCRIPT WORK_DIR
# (RESOURCE_SCRIPT: the script as CMake configured it from
# src/manifest/windows/orva-desktop.rc.in)
set -eu

root=$1
script=$2
work=$3
# The version the executable must carry, written out here and never taken
# from the build: this check is its oracle (the C++ tests hold their own copy
# in tests/support/version.h).
version=0.4.3
# The version block writes the numbers apart, a comma and a space between.
numbers=$(echo "$version" | sed 's/\./, /g')
windres=x86_64-w64-mingw32-windres
if ! command -v "$windres" >/dev/null 2>&1; then
    echo "SKIPPED: $windres is missing (Debian package binutils-mingw-w64-x86-64)"
    exit 77
fi
# windres needs a C preprocessor; the script uses no Windows header, so the
# host's cpp serves when the mingw-w64 compiler is not installed.
set -- --include-dir "$root/icons" --include-dir "$root/src/manifest/windows"
if ! command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1; then
    set -- "$@" --preprocessor=cpp --preprocessor-arg=-P
fi

mkdir -p "$work"
"$windres" "$@" "$script" -O res -o "$work/orva-desktop.res"
"$windres" "$@" "$script" -O coff -o "$work/orva-desktop-res.o"
"$windres" -i "$work/orva-desktop.res" -O rc -o "$work/decompiled.rc"

failed=0
expect() {
    if ! grep -qF -- "$1" "$work/decompiled.rc"; then
        echo "missing from the compiled resources: $1"
        failed=1
    fi
}
expect_count() {
    count=$(grep -cF -- "$2" "$work/decompiled.rc" || true)
    if [ "$count" != "$1" ]; then
        echo "expected $1 times, found $count: $2"
        failed=1
    fi
}

expect "LANGUAGE 9, 1"
expect_count 7 "/* RT_ICON */"
expect_count 1 "/* RT_GROUP_ICON */"
expect "32512 14 /* RT_GROUP_ICON */"
expect "0, 1, 7,"
for size in '\020\020' '\030\030' '\040\040' '\060\060' '\100\100' '\200\200' '\000\000'; do
    expect "\"$size\\000\\000\", 1, 32,"
done
expect " FILEVERSION $numbers, 0"
expect " PRODUCTVERSION $numbers, 0"
expect " FILEOS 0x40004"
expect " FILETYPE 0x1"
expect_count 1 'BLOCK "000004b0"'
# The five strings and the translation, nothing more.
expect_count 6 'VALUE "'
for value in '"CompanyName", "Orva"' '"FileDescription", "Orva Desktop"' "\"FileVersion\", \"$version\"" \
    '"ProductName", "Orva Desktop"' "\"ProductVersion\", \"$version\""; do
    expect "VALUE $value"
done
expect 'VALUE "Translation", 0x0, 1200'
expect "1 24 /* RT_MANIFEST */"
expect 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'

# The manifest is well-formed XML with exactly one dependency and nothing else
# (no execution level, no DPI setting).
python3 - "$root/src/manifest/windows/orva-desktop.manifest" <<'PY' || failed=1
import sys
import xml.etree.ElementTree as ET
ns = "{urn:schemas-microsoft-com:asm.v1}"
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == ns + "assembly", root.tag
assert [child.tag for child in root] == [ns + "dependency"], [child.tag for child in root]
identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
assert len(identities) == 1
identity = identities[0].attrib
assert identity["name"] == "Microsoft.Windows.Common-Controls", identity
assert identity["version"] == "6.0.0.0", identity
assert identity["processorArchitecture"] == "*" and identity["language"] == "*", identity
PY

if [ "$failed" -ne 0 ]; then
    echo "decompiled resources: $work/decompiled.rc"
    exit 1
fi
echo "Windows resources compile and hold the icon group, version block and manifest"
