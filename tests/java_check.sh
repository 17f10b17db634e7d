#!/usr/bin/env bash
# Java after the extended form: java.util's sources from a JDK's src.zip, compiled as part of
# java.base with that JDK's javac before and after `lorvi --`.
#
#   tests/java_check.sh LORVI
set -euo pipefail
lorvi=$(realpath "$1")
jdk=""
for home in /usr/lib/jvm/*/; do
  if [ -f "$home/lib/src.zip" ] && [ -x "$home/bin/javac" ]; then jdk=$home; break; fi
done
[ -n "$jdk" ] || { echo "no JDK with its src.zip and javac: skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$jdk/lib/src.zip" 'java.base/java/util/*.java')
compile() {
  (cd "$work/java.base" && "$jdk/bin/javac" --patch-module java.base=. -d "$work/out" -nowarn \
    -Xlint:none -XDsuppressNotes java/util/*.java)
}
files=$(ls "$work"/java.base/java/util/*.java | wc -l)
compile || { echo "java.util does not compile before: skipped"; exit 0; }
"$lorvi" --quiet -- "$work/java.base/java/util"
compile
echo "java.util ($files files, $(basename "$jdk")): compiles before and after lorvi --"
