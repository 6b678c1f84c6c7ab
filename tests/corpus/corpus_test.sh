#!/bin/bash
# The corpus test: real PostScript made now by Debian's producers, converted to every built format by the sablex program, each output opened by its own reader and its picture compared with Ghostscript's.
#   corpus_test.sh SABLEX FONTDIR SAMPLES WORKDIR
# FONTDIR holds registry.reg (scripts/setup-fonts.sh). Exits 0 when every
# check passes or fails only as a known fault listed below.
set -u
shopt -s extglob

sablex=$1
fontdir=$2
samples=$3
work=$4
export SABLEX_REGISTRY=$fontdir/registry.reg
export LC_ALL=C

# Known faults: patterns of "document.format[.page].check" keys whose failure
# is expected for now, each with the fault it shows. A known fault that
# passes is reported, so that its entry can go.
level1="cairo's PostScript asks for language level 2 (the default language level 1 leaves languagelevel undefined) and draws only its notice"
declare -A known=(
    ['magick.@(bmp|gif|tiff).p*.file']="the raster job exits 0 but writes no page file (the vector formats fail in image)"
    ['rsvg-ps.*.picture']=$level1
    ['magick.@(svg|wmf|cgm|txt).convert']="ImageMagick's EPS image stops with undefinedresult in image"
    ['pdftops.*.convert']="pdftops' prologue stops: currentpagedevice is undefined"
    ['@(groff|dot).txt.words']="text shown a character or word at a time is laid out by the width table, which spaces the pieces apart"
    ['enscript.@(bmp|gif|tiff).p@(5|6).picture']="a showpage inside gsave ... grestore gets the earlier page's device back, sized by that page's box"
    ['gnuplot.@(bmp|gif|tiff).p1.picture']="the raster page is cut to the curves: the plot frame and labels are outside the picture"
)

known_fault() {  # key -> the fault of the first pattern it matches
    local pattern
    for pattern in "${!known[@]}"; do
        # shellcheck disable=SC2053
        if [[ $1 == $pattern ]]; then
            echo "${known[$pattern]}"
            return 0
        fi
    done
    return 1
}

failures=0
known_seen=0
checks=0

fail() {
    local key=$1 why; shift
    if why=$(known_fault "$key"); then
        echo "known fault: $key: $* ($why)"
        known_seen=$((known_seen + 1))
    else
        echo "FAIL: $key: $*"
        failures=$((failures + 1))
    fi
}

pass() {
    local why
    checks=$((checks + 1))
    if why=$(known_fault "$1"); then
        echo "known fault no longer seen: $1 ($why)"
    fi
}

for tool in groff dot gnuplot rsvg-convert pdftops enscript gs xmllint wmf2svg \
            giftext tiffinfo identify pnmtops; do
    if ! command -v "$tool" >/dev/null; then
        echo "corpus: $tool is missing; scripts/deps.sh installs it" >&2
        exit 1
    fi
done
# Debian's convert is convert-im6.q16; take it by that name when present.
convert=$(command -v convert-im6.q16 || command -v convert)
[ -x "$sablex" ] || { echo "corpus: no sablex program at $sablex" >&2; exit 1; }
# MIF has no independent reader: the tests' strict reader, built beside sablex.
mif_check=$(dirname "$sablex")/mif_check
[ -x "$mif_check" ] || { echo "corpus: no mif_check program at $mif_check" >&2; exit 1; }
[ -f "$SABLEX_REGISTRY" ] || { echo "corpus: no registry at $SABLEX_REGISTRY" >&2; exit 1; }

rm -rf "$work"
docs=$work/docs
out=$work/out
ref=$work/ref
mkdir -p "$docs" "$out" "$ref" "$work/src"

# ---------------------------------------------------------------- the corpus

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

enscript -q -p "$docs/enscript.ps" "$0"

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

# Documents whose pages are mostly text: the vector device does not draw text
# yet, so their pictures may differ much more from Ghostscript's.
text_docs=" groff pdftops enscript "

# Words each document's text output must hold.
declare -A words=(
    [groff]="quick brown fox Paragraph SECTION"
    [pdftops]="quick brown fox Paragraph SECTION"
    [enscript]="Ghostscript corpus"
    [dot]="interpret raster"
    [gnuplot]="Corpus plot"
    [sample]="Sablex converts PostScript"
)

# ------------------------------------------------------- the reference pages

ref_pages() {  # doc file -> number of pages Ghostscript renders
    local name=$1 file=$2
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r50 \
       -sOutputFile="$ref/$name-%d.png" "$file" >/dev/null 2>&1
    ls "$ref/$name"-*.png 2>/dev/null | wc -l
}

# The picture trimmed to its ink, grey, scaled to one size. The white border
# makes the trim take white as the background, not a page-filling colour.
normalise() {
    "$convert" "$1" -background white -alpha remove -alpha off -colorspace gray \
        -bordercolor white -border 1 -fuzz 2% -trim +repage -resize '200x200!' "$2" 2>/dev/null
}

# Mean difference (0..1) of two normalised pictures.
difference() {
    "$convert" "$1" "$2" -compose difference -composite -format '%[fx:mean]' info: 2>/dev/null
}

compare_page() {  # key picture reference-picture doc format
    local key=$1 pic=$2 refpic=$3 doc=$4 fmt=$5 limit=0.05
    # Pages with text: text is not drawn by the vector device yet, and
    # glyph edges differ from Ghostscript's; allow much more. The line art
    # of dot, gnuplot and the sample carries labels, missing from SVG now.
    case $text_docs in *" $doc "*) limit=0.20 ;; esac
    case $doc.$fmt in gnuplot.svg|dot.svg|sample.svg) limit=0.10 ;; esac
    # wmf2svg writes these fills at half opacity, so they come out lighter.
    [ "$fmt" = wmf ] && limit=0.12
    case $text_docs in *" $doc "*) [ "$fmt" = wmf ] && limit=0.25 ;; esac
    if ! normalise "$pic" "$pic.n.png" || ! normalise "$refpic" "$pic.r.png"; then
        fail "$key" "cannot trim the picture"
        return
    fi
    local d
    d=$(difference "$pic.n.png" "$pic.r.png")
    if [ -z "$d" ] || awk -v d="$d" -v l="$limit" 'BEGIN { exit !(d > l) }'; then
        fail "$key" "differs from Ghostscript's page: mean difference ${d:-?} > $limit"
    else
        echo "ok: $key: mean difference $d (limit $limit)"
        pass "$key"
    fi
}

page_file() {  # base ext n
    if [ "$3" = 1 ]; then echo "$1.$2"; else echo "$1-$3.$2"; fi
}

# -------------------------------------------------------------- conversions

formats="svg wmf cgm txt bmp gif tiff emf wpg mif"
# Format codes, so that a writer missing from the library's table is still asked for.
declare -A code=([svg]=22 [wmf]=11 [cgm]=2 [txt]=12 [bmp]=82 [gif]=81 [tiff]=80 [emf]=16 [wpg]=3 [mif]=5)

for docfile in "$docs"/*; do
    file=${docfile##*/}
    doc=${file%.*}
    pages=$(ref_pages "$doc" "$docfile")
    echo "== $doc: $pages page(s) by Ghostscript"
    if [ "$pages" = 0 ]; then
        # The producer failed or made something Ghostscript cannot read.
        fail "$doc.reference" "Ghostscript renders no page of $file"
        continue
    fi
    for fmt in $formats; do
        key=$doc.$fmt
        base=$out/$doc
        msg=$out/$doc.$fmt.log
        timeout 300 "$sablex" "$docfile" "$base.$fmt" -f "${code[$fmt]}" >"$msg" 2>&1
        rc=$?
        if grep -qi 'writer is not built' "$msg"; then
            echo "skip: $key: the $fmt writer is not built ($(head -1 "$msg"))"
            continue
        fi
        if [ $rc != 0 ]; then
            fail "$key.convert" "exit $rc: $(head -3 "$msg" | tr '\n' ' ')"
            continue
        fi
        pass "$key.convert"
        if [ "$fmt" = txt ]; then
            # Every page goes to the one file, each followed by a form feed.
            ff=$(tr -cd '\f' < "$base.txt" 2>/dev/null | wc -c)
            if [ "$ff" = "$pages" ]; then pass "$key.pages"
            else fail "$key.pages" "$ff form feeds for $pages pages"; fi
            text=$(cat "$base.txt" 2>/dev/null)
            for w in ${words[$doc]-}; do
                case $text in
                *"$w"*) pass "$key.words" ;;
                *) fail "$key.words" "the text output lacks the word \"$w\"" ;;
                esac
            done
            continue
        fi
        [ "$fmt" = mif ] && : > "$base.mif-words"
        n=1
        while [ $n -le "$pages" ]; do
            f=$(page_file "$base" "$fmt" $n)
            pkey=$key.p$n
            if [ ! -s "$f" ]; then
                fail "$pkey.file" "no page file $f"
                n=$((n + 1)); continue
            fi
            pass "$pkey.file"
            pic=
            case $fmt in
            svg)
                if xmllint --noout "$f" 2>"$f.xmllint"; then pass "$pkey.xmllint"
                else fail "$pkey.xmllint" "$(head -2 "$f.xmllint" | tr '\n' ' ')"; fi
                if rsvg-convert -b white -o "$f.png" "$f" 2>"$f.rsvg"; then pass "$pkey.rsvg"; pic=$f.png
                else fail "$pkey.rsvg" "rsvg-convert: $(head -2 "$f.rsvg" | tr '\n' ' ')"; fi ;;
            wmf)
                if wmf2svg -o "$f.svg" "$f" >"$f.wmf2svg" 2>&1 && [ -s "$f.svg" ]; then
                    pass "$pkey.wmf2svg"
                    # wmf2svg leaves a polyline's fill to SVG's default, black,
                    # where WMF fills no polyline.
                    sed 's/<polyline/<polyline fill="none"/' "$f.svg" > "$f.fixed.svg"
                    rsvg-convert -b white -o "$f.png" "$f.fixed.svg" 2>/dev/null && pic=$f.png
                else fail "$pkey.wmf2svg" "wmf2svg: $(head -2 "$f.wmf2svg" | tr '\n' ' ')"; fi ;;
            cgm)
                # The first element is BEGIN METAFILE: class 0, id 1.
                head2=$(od -An -tx1 -N2 "$f" | tr -d ' \n')
                case $head2 in
                00[23]?) pass "$pkey.structure" ;;
                *) fail "$pkey.structure" "first element is not BEGIN METAFILE (bytes $head2)" ;;
                esac ;;
            bmp|gif|tiff)
                if identify "$f" >"$f.identify" 2>&1; then pass "$pkey.identify"; pic=$f.png
                else fail "$pkey.identify" "identify: $(head -2 "$f.identify" | tr '\n' ' ')"; fi
                case $fmt in
                gif) giftext "$f" >"$f.reader" 2>&1 ;;
                tiff) tiffinfo "$f" >"$f.reader" 2>&1 ;;
                *) true ;;
                esac
                if [ $? = 0 ]; then pass "$pkey.reader"
                else fail "$pkey.reader" "$(head -2 "$f.reader" | tr '\n' ' ')"; fi
                if [ -n "$pic" ] && ! "$convert" "$f[0]" "$pic" 2>/dev/null; then
                    fail "$pkey.decode" "ImageMagick cannot decode it"; pic=
                fi ;;
            emf)
                if command -v emf2svg-conv >/dev/null; then
                    if emf2svg-conv -i "$f" -o "$f.svg" >"$f.reader" 2>&1; then pass "$pkey.emf2svg"
                    else fail "$pkey.emf2svg" "$(head -2 "$f.reader" | tr '\n' ' ')"; fi
                else
                    echo "skip: $pkey: no emf2svg-conv to read EMF"
                fi ;;
            mif)  # its image insets are Sun raster files, read by netpbm
                if "$mif_check" "$f" --strings "$f.strings" --insets "$f.inset" >"$f.reader" 2>&1; then
                    pass "$pkey.mif_check"; cat "$f.strings" >> "$base.mif-words"
                    for ras in "$f".inset-*.ras; do
                        [ -e "$ras" ] || continue
                        if rasttopnm "$ras" >"$ras.pnm" 2>"$ras.err"; then pass "$pkey.inset"
                        else fail "$pkey.inset" "rasttopnm: $(head -2 "$ras.err" | tr '\n' ' ')"; fi
                    done
                else fail "$pkey.mif_check" "$(head -2 "$f.reader" | tr '\n' ' ')"; fi ;;
            wpg)
                if command -v wpg2svg >/dev/null; then
                    if wpg2svg "$f" >"$f.svg" 2>"$f.reader"; then pass "$pkey.wpg2svg"
                    else fail "$pkey.wpg2svg" "$(head -2 "$f.reader" | tr '\n' ' ')"; fi
                else
                    echo "skip: $pkey: no wpg2svg to read WPG"
                fi ;;
            esac
            if [ -n "$pic" ]; then
                compare_page "$pkey.picture" "$pic" "$ref/$doc-$n.png" "$doc" "$fmt"
            fi
            n=$((n + 1))
        done
        if [ "$fmt" = mif ]; then  # the strings of its pages hold the document's words
            text=$(cat "$base.mif-words"); for w in ${words[$doc]-}; do
                case $text in *"$w"*) pass "$key.words" ;; *) fail "$key.words" "no MIF string holds \"$w\"" ;; esac
            done
        fi
        extra=$(page_file "$base" "$fmt" $((pages + 1)))
        if [ -e "$extra" ]; then
            fail "$key.pages" "wrote more pages than Ghostscript's $pages ($extra)"
        fi
    done
done

echo "corpus: $checks checks passed, $known_seen known faults, $failures failures"
[ $failures = 0 ]
