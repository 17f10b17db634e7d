#!/usr/bin/env bash
# A whole project after the extended form: googletest's sources (Debian's googletest package)
# laid out with `lorvi --`, then built with its own tests, which must pass. The tests that
# compare source line numbers, which any re-layout shifts, are run without those checks:
#   gtest_unittest, gtest_no_rtti_unittest  CodeLocationFor*: the line of each TEST
#   gtest_list_output_unittest               the "line" of each test in the listing
#   gtest_xml_output_unittest, gtest_xml_outfiles_test, googletest-json-output-unittest,
#   googletest-json-outfiles-test            the line numbers in the reports
#
#   tests/googletest_check.sh LORVI
set -euo pipefail
lorvi=$(realpath "$1")
src=/usr/src/googletest
[ -d "$src" ] || { echo "no $src (Debian's googletest): skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src" "$work/gt"
"$lorvi" --quiet -- "$work/gt"
"$lorvi" --check "$work/gt" >/dev/null  # and what it wrote is settled
cmake -S "$work/gt" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -Dgtest_build_tests=ON >/dev/null
cmake --build "$work/build" -j >/dev/null
line_numbers='gtest_unittest|gtest_no_rtti_unittest|gtest_list_output_unittest|gtest_xml_output_unittest|gtest_xml_outfiles_test|googletest-json-output-unittest|googletest-json-outfiles-test'
ctest --test-dir "$work/build" -j4 -E "^($line_numbers)\$" --output-on-failure | tail -3
for t in gtest_unittest gtest_no_rtti_unittest; do
  "$work/build/googletest/$t" --gtest_filter='-*CodeLocationFor*' --gtest_brief=1 | tail -2
done
echo "googletest after lorvi --: builds, and its tests pass but for the line-number checks"
