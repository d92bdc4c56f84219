#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails unless the licence is in the tree and named alike everywhere: the GPL's text at the top, an SPDX
# identifier in the first lines of every source file, and the same licence in the AppStream metadata,
# the package's copyright file and the About box's text.
#   check-licence.sh <source folder>
set -u
root=$1
status=0
tag='SPDX-License-Identifier: GPL-3.0-or-later'
if ! head -n 3 "$root/LICENSE" | grep -q 'GNU GENERAL PUBLIC LICENSE' || ! head -n 3 "$root/LICENSE" | grep -q 'Version 3'; then
    echo "LICENSE is not the GNU GPL, version 3" >&2
    status=1
fi
while IFS= read -r -d '' file; do
    if ! head -n 3 "$file" | grep -qF "$tag"; then
        echo "${file#"$root"/}: no '$tag' in its first lines" >&2
        status=1
    fi
done < <(
    printf '%s\0' "$root/CMakeLists.txt"
    find "$root/src" "$root/tests" "$root/tools" "$root/bench" "$root/fuzz" "$root/resources/browser" "$root/.ci" \
        -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.js' -o -name '*.css' \
        -o -name '*.html' -o -name 'CMakeLists.txt' -o -name '*.cmake' -o -name run \) -print0
)
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/resources/org.snipwell.Snipwell.metainfo.xml" ||
    { echo "the AppStream metadata names another licence" >&2; status=1; }
grep -q '^License: GPL-3+' "$root/resources/debian/copyright" ||
    { echo "the package's copyright file names another licence" >&2; status=1; }
grep -q 'GNU General Public License' "$root/src/app/Program.cpp" ||
    { echo "the About box does not name the licence" >&2; status=1; }
exit $status
