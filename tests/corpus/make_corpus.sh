#!/bin/bash
# The conversion corpus: real PostScript made now by Debian's producers
# (groff, dot, gnuplot, rsvg-convert, pdftops, enscript, ImageMagick), with
# the bundled sample. The corpus test and the conversion benchmark both take
# their documents from here, so that they convert the same ones.
#   make_corpus.sh WORK SAMPLES
# writes the documents to WORK/docs, the producers' inputs to WORK/src and,
# for each document converted with an options file, WORK/opts/NAME.opt.
# Exits 1 when a producer is missing; a producer that fails leaves its
# document out or empty, for the caller to notice.
set -u

if [ $# -ne 2 ]; then
    echo "usage: make_corpus.sh WORK SAMPLES" >&2
    exit 2
fi
work=$1
samples=$2
here=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C

for tool in groff dot gnuplot rsvg-convert pdftops enscript pnmtops; do
    if ! command -v "$tool" >/dev/null; then
        echo "corpus: $tool is missing; scripts/deps.sh installs it" >&2
        exit 1
    fi
done
# Debian's convert is convert-im6.q16; take it by that name when present.
convert=$(command -v convert-im6.q16 || command -v convert) || {
    echo "corpus: convert is missing; scripts/deps.sh installs it" >&2
    exit 1
}

docs=$work/docs
mkdir -p "$docs" "$work/src"

# A manual page long enough for several pages.
{
    echo '.TH CORPUS 1 "2026" "Sablex" "Sablex corpus"'
    echo '.SH NAME'
    echo 'corpus \- a manual page for the conversion corpus'
    echo '.SH SYNOPSIS'
    echo '.B corpus'
    echo '[\fB\-f\fR \fIformat\fR] \fIinput\fR \fIoutput\fR'
    for s in 1 2 3 4 5 6 7 8 9 10 11 12; do
        echo ".SH SECTION $s"
        for p in 1 2 3; do
            echo '.PP'
            echo "Paragraph $p of section $s. The quick brown fox jumps over the lazy dog;"
            echo 'pack my box with five dozen liquor jugs. \fBBold words\fR and \fIitalic words\fR'
            echo 'stand beside roman ones, and a list follows.'
            echo '.TP'
            echo '.B \-\-option'
            echo 'An option with a hanging description that runs on to a second line of text.'
        done
    done
} > "$work/src/corpus.1"
groff -man -Tps "$work/src/corpus.1" > "$docs/groff.ps"

cat > "$work/src/graph.dot" <<'EOF'
digraph corpus {
    node [shape=box];
    parse -> interpret -> paint;
    paint -> svg; paint -> wmf; paint -> cgm;
    interpret -> text [style=dashed];
    paint -> raster [color=red];
    raster -> bmp; raster -> gif; raster -> tiff;
    svg [shape=ellipse]; bmp [shape=circle];
}
EOF
dot -Tps "$work/src/graph.dot" > "$docs/dot.ps"

gnuplot <<EOF
set terminal postscript portrait color solid
set output "$docs/gnuplot.ps"
set title "Corpus plot"
set xlabel "x"
set ylabel "y"
plot [-6:6] sin(x) title "sin", cos(x) title "cos", x*x/36 title "square"
EOF

cat > "$work/src/shapes.svg" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200" viewBox="0 0 300 200">
  <rect x="10" y="10" width="120" height="80" fill="#3060c0" stroke="black" stroke-width="4"/>
  <circle cx="210" cy="60" r="45" fill="none" stroke="#c03030" stroke-width="6"/>
  <path d="M 20 180 C 80 110 160 230 280 130" fill="none" stroke="#208020" stroke-width="5"/>
  <polygon points="150,190 190,120 230,190" fill="#e0a000"/>
</svg>
EOF
rsvg-convert -f ps -o "$docs/rsvg-ps.ps" "$work/src/shapes.svg"
rsvg-convert -f eps -o "$docs/rsvg-eps.eps" "$work/src/shapes.svg"

# A PDF made by groff, turned back to PostScript by poppler.
groff -man -Tpdf "$work/src/corpus.1" > "$work/src/corpus.pdf"
pdftops "$work/src/corpus.pdf" "$docs/pdftops.ps"

# A listing of a file that stays the same: the manual page's source.
enscript -q -p "$docs/enscript.ps" "$work/src/corpus.1"

# An image as EPS. Debian's ImageMagick policy refuses to write EPS; a policy
# of our own, found first on MAGICK_CONFIGURE_PATH, allows it.
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'EOF'
<policymap>
  <policy domain="coder" rights="read|write" pattern="{PS,PS2,PS3,EPS,EPSF,EPSI}"/>
</policymap>
EOF
"$convert" -size 160x120 gradient:navy-gold \
    -fill white -draw "circle 80,60 80,20" "$work/src/image.png"
if ! MAGICK_CONFIGURE_PATH=$work/magick "$convert" "$work/src/image.png" "eps2:$docs/magick.eps" 2>"$work/magick/err"; then
    echo "corpus: ImageMagick would not write EPS ($(head -1 "$work/magick/err")); making it with pnmtops"
    "$convert" "$work/src/image.png" ppm:- | pnmtops -noturn -nocenter > "$docs/magick.eps"
fi
# A picture of few colours: an Indexed image, its run-length data in the
# file (for a GIF ImageMagick would choose LZW, which is not decoded).
"$convert" -size 120x80 xc:white -fill red -draw "rectangle 10,10 60,50" \
    -fill blue -draw "circle 90,40 90,20" -colors 4 -type Palette "$work/src/palette.gif"
if ! MAGICK_CONFIGURE_PATH=$work/magick "$convert" "$work/src/palette.gif" -compress RLE \
        "eps2:$docs/palette.eps" 2>/dev/null; then
    echo "corpus: ImageMagick would not write EPS; no few-colour picture"
    rm -f "$docs/palette.eps"
fi

# An EPS behind a DOS binary header: C5 D0 D3 C6, then the PostScript's
# offset and length, empty WMF and TIFF sections, no checksum (FFFF).
le32() {
    printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"
    printf "\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"
}
{
    printf '\305\320\323\306'
    le32 30
    le32 "$(stat -c %s "$docs/rsvg-eps.eps")"
    le32 0; le32 0; le32 0; le32 0
    printf '\377\377'
    cat "$docs/rsvg-eps.eps"
} > "$docs/dosbin.eps"

cp "$samples/sample.ps" "$docs/sample.ps"

# Documents that need language level 2: cairo's PostScript (the DOS EPS
# wraps one) draws only a notice below it, and pdftops' prologue counts on
# dictionaries that grow.
level2_docs="rsvg-ps rsvg-eps dosbin pdftops"
mkdir -p "$work/opts"
for doc in $level2_docs; do
    echo 'language_level(2)' > "$work/opts/$doc.opt"
done
exit 0
