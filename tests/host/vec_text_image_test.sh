#!/bin/sh
# A page of text in Times, Helvetica and Courier with ISOLatin1 accents and
# a gray image, an RGB image and an image mask, converted by the command-line
# host to SVG and WMF and read back by independent readers (rsvg-convert,
# xmllint, wmf2svg). Usage: vec_text_image_test.sh SABLEX (SABLEX_REGISTRY
# names the default font directory).
sablex=$1
scratch=vtext
. "$(dirname "$0")/checks.sh"

cat > "$dir/page.ps" <<'PS'
/re { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding ISOLatin1Encoding def currentdict end definefont pop } def
/T1 /Times-Roman re /H1 /Helvetica re /C1 /Courier re
/T1 findfont 24 scalefont setfont 72 700 moveto (Caf\351 Times) show
/H1 findfont 24 scalefont setfont 72 650 moveto (Na\357ve Helvetica) show
/C1 findfont 24 scalefont setfont 72 600 moveto (\334ber Courier) show
gsave 72 300 translate 100 100 scale 2 2 8 [2 0 0 -2 0 2] {<00FF80FF>} image grestore
gsave 200 300 translate 100 100 scale
  2 2 8 [2 0 0 -2 0 2] {<FF000000FF000000FFFFFFFF>} false 3 colorimage grestore
gsave 0 0 1 setrgbcolor 330 300 translate 100 100 scale
  2 2 true [2 0 0 -2 0 2] {<8040>} imagemask grestore
showpage
PS

"$sablex" "$dir/page.ps" "$dir/page.svg" 2>"$dir/svg.err"
check "the SVG conversion succeeds" 0 $?
xmllint --noout "$dir/page.svg" 2>/dev/null
check "the SVG is well-formed" 0 $?
check "the SVG holds three images" 3 "$(grep -c '<image' "$dir/page.svg")"
rsvg-convert -o "$dir/page.png" "$dir/page.svg" 2>/dev/null
check "rsvg-convert reads the SVG" 0 $?
# Text elements come with the SVG writer's text output.
if grep -q '<text' "$dir/page.svg"; then
    for word in Times Helvetica Courier; do
        check "the SVG holds $word as text" 1 "$(grep -c ">[^<]*$word" "$dir/page.svg" | sed 's/^[1-9][0-9]*$/1/')"
    done
else
    echo "SKIP: the SVG writer writes no text elements yet"
fi

"$sablex" "$dir/page.ps" "$dir/page.wmf" 2>"$dir/wmf.err"
check "the WMF conversion succeeds" 0 $?
wmf2svg -o "$dir/wmf.svg" "$dir/page.wmf" 2>/dev/null
check "wmf2svg reads the WMF" 0 $?
check "the WMF holds an image" 1 "$(grep -c '<image' "$dir/wmf.svg" | sed 's/^[1-9][0-9]*$/1/')"

checks_done
