#!/usr/bin/env bash
# Fails when a C or C++ file of ours differs from what clang-format makes of it, naming the
# files; `scripts/check-format.sh --fix` rewrites them instead. Vendored code keeps its own style.
set -uo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' \
  | grep -v -e '/third_party/' -e '^third_party/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  if ! clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if ((${#unformatted[@]})); then
  echo "not formatted as clang-format makes them (scripts/check-format.sh --fix rewrites them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "format: ${#files[@]} files as clang-format makes them"
