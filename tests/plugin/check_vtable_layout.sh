#!/bin/sh
# The reader table as clang lays it out, for Microsoft's C++ ABI (clang-cl,
# i686 and x86-64) and for GCC's (Linux and mingw-w64 targets), must be the
# sixteen slots of plugin/ImageReaderC.h in their order.
# usage: check_vtable_layout.sh CLANGXX CLANG_CL SOURCE_DIR
set -eu
clangxx="$1"
clangcl="$2"
root="$3"
probe="$root/tests/plugin/ReaderSlotsProbe.cpp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expected=$(sed -n '/^typedef struct PJReaderSlots {/,/^} PJReaderSlots;/p' "$root/include/ImageReader/plugin/ImageReaderC.h" |
  sed -n 's/.*(PJ_THISCALL\* *\([A-Za-z]*\)).*/\1/p')
if [ "$(echo "$expected" | wc -l)" -ne 16 ]; then
  echo "plugin/ImageReaderC.h does not list sixteen slots: $(echo $expected)"
  exit 1
fi

# One table of the dump, by its title up to the entry count.
table() {
  awk -v title="$1 (" 'index($0, title) == 1 { on = 1 } on && NF == 0 { exit } on' "$2"
}

# Its function entries: the name after the last "::", a destructor
# counting as slot 0's DeletingDestructor.
entries() {
  table "$1" "$2" | grep -E '^ +[0-9]+ \| .*::' |
    sed -E 's/^ +[0-9]+ \| //; s/\(.*//; s/.*:://; s/^~.*/DeletingDestructor/'
}

status=0
compare() {
  if [ "$(entries "$2" "$3")" = "$expected" ]; then
    echo "$1: 16 slots in order"
  else
    echo "$1: the reader table differs from plugin/ImageReaderC.h:"
    table "$2" "$3"
    status=1
  fi
}

for target in i686-pc-windows-msvc x86_64-pc-windows-msvc; do
  "$clangcl" --target=$target /nologo /c /GR- /Zl -I "$root/include/ImageReader" "/Fo$work/$target.obj" \
    -Xclang -fdump-vtable-layouts -- "$probe" > "$work/$target.txt"
  compare $target "VFTable for 'ReaderRoot' in 'BitmapReader'" "$work/$target.txt"
done

for target in x86_64-linux-gnu i686-linux-gnu i686-w64-windows-gnu x86_64-w64-windows-gnu; do
  "$clangxx" --target=$target -std=c++17 -c -o "$work/$target.o" -I "$root/include/ImageReader" \
    -Xclang -fdump-vtable-layouts "$probe" > "$work/$target.txt"
  compare $target "Vtable for 'BitmapReader'" "$work/$target.txt"
done
exit $status
