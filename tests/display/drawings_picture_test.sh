#!/usr/bin/env bash
# Lesson 2's and lesson 4's drawings, both views, both languages, rendered to PNG in
# BUILD/pictures for a person to look at; fails when one does not render or comes out blank.
set -euo pipefail
build=$(realpath "$1")
out=$build/pictures
mkdir -p "$out"
"$build/wirelet" lessons >"$out/lessons.json"
pick() { node -e "const l = require(process.argv[1])[process.argv[2]]; console.log(process.argv[3] === 'id' ? l.id : JSON.stringify(l.circuitModel))" "$out/lessons.json" "$1" "$2"; }
for index in 1 3; do
  circuit=$(pick "$index" circuit)
  id=$(pick "$index" id)
  for lang in en zh; do
    for view in schematic breadboard; do
      png=$out/$id-$view-$lang.png
      "$build/wirelet" circuit "$view" --lang "$lang" <<<"$circuit" |
        rsvg-convert -z 1.5 -b '#0a0f1f' -o "$png"
      # A drawing with its parts on it is far more than a flat background.
      size=$(stat -c %s "$png")
      if (( size < 6000 )); then
        echo "$png is only $size bytes: nothing drawn?" >&2
        exit 1
      fi
    done
  done
done
echo "pictures in $out"
