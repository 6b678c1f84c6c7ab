#!/bin/sh
# Text as groff and dot write it, converted by the command-line host to
# text, SVG and BMP: words shown a piece at a time (kerned stretches,
# ashow, widthshow) come out whole, a font re-encoded under a name of its
# own ("Times-Roman@0") goes out as its base font, and the model's extra
# characters (curly quotes, tilde, trademark) are measured without
# complaint. Usage: text_words_test.sh SABLEX (SABLEX_REGISTRY names the
# default font directory).
sablex=$1
scratch=words
. "$(dirname "$0")/checks.sh"

# groff's way: a copy of the font under a new FontName, pieces placed by
# rmoveto, kerned pairs, spaces widened by widthshow and ashow.
cat > "$dir/groff.ps" <<'PS'
%!PS
/RE { findfont dup maxlength dict begin
  { 1 index /FID ne 2 index /UniqueID ne and { def } { pop pop } ifelse } forall
  /Encoding exch def dup /FontName exch def currentdict end definefont pop } def
/ENC0 StandardEncoding 256 array copy def
ENC0 39 /quotesingle put
ENC0 128 /quotedblleft put ENC0 129 /quotedblright put ENC0 130 /quotedblbase put
ENC0 131 /tilde put ENC0 132 /trademark put
/Times-Roman@0 ENC0 /Times-Roman RE
/SC 32 def
/E { 0 rmoveto show } bind def
/F { 0 rmoveto 0 SC 3 -1 roll widthshow } bind def
/G { 0 rmoveto 0 exch ashow } bind def
/Q { moveto show } bind def
/S { moveto 0 exch ashow } bind def
/Times-Roman@0 findfont 10 scalefont setfont
-.15 (Pa) 108 153.6 S .021 (ragraph one. The quick bro) .15 F
.021 (wn fox jumps o) -.25 F -.15 (ve) -.15 G 2.52 (rt) .15 G .02
(he dog with \256v) -2.52 F 2.52 (ed) -.15 G .02 (ozen jugs.) -2.52 F
(\200Quoted\201 \202low\201 it\047s \203 \204) 108 120 Q
(left) 108 90 Q (right) 400 90 Q
showpage
PS

# dot's way: a label spread over its box with ashow.
cat > "$dir/dot.ps" <<'PS'
%!PS
/alignedtext { /text exch def /width exch def
  text stringwidth pop width exch sub text length div 0 text ashow } def
/Times-Roman findfont 14 scalefont setfont
138.5 256.7 moveto 65 (interpret) alignedtext
showpage
PS

for doc in groff dot; do
    "$sablex" "$dir/$doc.ps" "$dir/$doc.txt" -f 12 2>"$dir/$doc.err" >/dev/null
    check "$doc: the text conversion succeeds" 0 $?
done
words=$(sed 's/^ *//' "$dir/groff.txt" | tr -d '\f' | grep -v '^$')
check "groff: the words of the paragraph" \
    "Paragraph one. The quick brown fox jumps over the dog with five dozen jugs." \
    "$(echo "$words" | sed -n 1p)"
# The text writer has no stand-in for the low quote, the tilde accent and
# the trademark.
check "groff: the quotes and signs" "\"Quoted\" low\" it's" \
    "$(echo "$words" | sed -n 2p | tr -cd ' -~' | sed 's/ *$//')"
left_right=$(echo "$words" | sed -n 3p)
check "groff: words a column apart stay apart" yes \
    "$(echo "$left_right" | grep -q '^left  *right$' && [ ${#left_right} -gt 40 ] && echo yes)"
check "groff: the re-encoded font is known" 0 "$(grep -c "Unknown font" "$dir/groff.err")"
check "groff: every character is measured" 0 "$(grep -c "invalid character\|No such symbol" "$dir/groff.err")"
check "dot: the label is one word" "interpret" "$(sed 's/^ *//' "$dir/dot.txt" | head -1)"

"$sablex" "$dir/groff.ps" "$dir/groff.svg" 2>"$dir/svg.err" >/dev/null
check "groff: the SVG conversion succeeds" 0 $?
check "groff: the SVG names the base font's family" yes \
    "$(grep -q 'font-family:Times' "$dir/groff.svg" && echo yes)"
check "groff: the SVG conversion is quiet" "" "$(grep -av '^sablex:' "$dir/svg.err")"
"$sablex" "$dir/groff.ps" "$dir/groff.bmp" -f 82 2>"$dir/bmp.err" >/dev/null
check "groff: the BMP conversion succeeds" 0 $?
check "groff: the BMP conversion is quiet" "" "$(grep -av '^sablex:' "$dir/bmp.err")"

checks_done
