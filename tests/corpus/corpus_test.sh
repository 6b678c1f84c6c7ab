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
declare -A known=(
    # LibreOffice's faults in reading correct metafiles.
    ['gnuplot.cgm.p1.libreoffice']="LibreOffice cannot open a metafile with turned text (a CHARACTER ORIENTATION whose base vector has a y part): the y axis label"
    ['@(magick|palette).cgm.p1.libreoffice.picture']="LibreOffice reads a cell array's colour precision per cell, not per component, and draws nothing of an element written in partitions, as a large image is"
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
            giftext tiffinfo identify pnmtops soffice; do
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

bash "$(dirname "$0")/make_corpus.sh" "$work" "$samples" || exit 1

# Documents whose pages are mostly text: the vector device does not draw text
# yet, so their pictures may differ much more from Ghostscript's.
text_docs=" groff pdftops enscript "


# Words each document's text output must hold.
declare -A words=(
    [groff]="quick brown fox Paragraph SECTION"
    [pdftops]="quick brown fox Paragraph SECTION"
    [enscript]="quick brown liquor"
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
# Page 1 of each document's CGM, gathered for LibreOffice.
lo_in=$work/libreoffice/in
lo_out=$work/libreoffice/out
mkdir -p "$lo_in" "$lo_out"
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
        opts=()
        # The options files make_corpus.sh wrote for the documents that need them.
        [ -f "$work/opts/$doc.opt" ] && opts=(-o "$work/opts/$doc.opt")
        timeout 300 "$sablex" "$docfile" "$base.$fmt" -f "${code[$fmt]}" "${opts[@]}" >"$msg" 2>&1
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
                esac
                # LibreOffice reads page 1 later, all documents in one run.
                [ $n = 1 ] && cp "$f" "$lo_in/$doc.cgm" ;;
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

# ------------------------------------------- LibreOffice's CGM pictures

# The VDC extent's corner (x1 y1) of a metafile: VDC EXTENT, class 2, id 6,
# 8 bytes (header 0x20C8), is in the picture descriptor near the start.
vdc_extent() {
    od -An -v -tu1 -N 4096 "$1" | tr -s ' ' '\n' | awk 'NF { b[n++] = $1 }
        END { for (i = 0; i + 9 < n; i += 2) if (b[i] == 32 && b[i + 1] == 200) {
                  print b[i + 6] * 256 + b[i + 7], b[i + 8] * 256 + b[i + 9]; exit } }'
}

# LibreOffice fits a picture into a 4:3 page but shows the 16:9 slide of
# the same width, cutting off the bottom of a tall picture. The picture
# box is the page's ink (no margin), so the reference is cut the same way:
# from the top of its ink down to what the slide shows.
lo_reference() {  # metafile lo-png reference-png cut-reference-png
    local ext w h sw sh trim
    ext=$(vdc_extent "$1")
    read -r w h <<<"$ext"
    read -r sw sh < <("$convert" "$2" -format '%w %h' info: 2>/dev/null)
    trim=$("$convert" "$3" -background white -alpha remove -alpha off \
        -bordercolor white -border 1 -fuzz 2% -format '%@' info: 2>/dev/null)
    [ -n "$w" ] && [ -n "$sw" ] && [ -n "$trim" ] && [ "$w" -gt 0 ] && [ "$h" -gt 0 ] || return 1
    # Shown share of the picture's height; then its rows of the reference
    # (50 dpi; 20 VDC units a millimetre, the default scaling factor).
    local rows
    rows=$(awk -v w="$w" -v h="$h" -v sw="$sw" -v sh="$sh" 'BEGIN {
        f = sw / w; if (sw * 3 / 4 / h < f) f = sw * 3 / 4 / h
        shown = sh / f; if (shown > h) shown = h
        printf "%d", shown / 20 / 25.4 * 50 + 1 }')
    local tw th tx ty
    IFS='x+' read -r tw th tx ty <<<"$trim"
    [ "$rows" -lt "$th" ] && th=$rows
    "$convert" "$3" -background white -alpha remove -alpha off -bordercolor white -border 1 \
        -crop "${tw}x${th}+${tx}+${ty}" +repage "$4" 2>/dev/null
}

if ls "$lo_in"/*.cgm >/dev/null 2>&1; then
    # One run for every page: LibreOffice is slow to start.
    timeout 900 soffice --headless "-env:UserInstallation=file://$work/libreoffice/profile" \
        --convert-to png --outdir "$lo_out" "$lo_in"/*.cgm >"$work/libreoffice/log" 2>&1
    for f in "$lo_in"/*.cgm; do
        doc=${f##*/}; doc=${doc%.cgm}
        key=$doc.cgm.p1
        png=$lo_out/$doc.png
        if [ ! -s "$png" ]; then
            fail "$key.libreoffice" "LibreOffice cannot open it ($(grep -i error "$work/libreoffice/log" | head -1))"
            continue
        fi
        pass "$key.libreoffice"
        if lo_reference "$f" "$png" "$ref/$doc-1.png" "$png.ref.png"; then
            compare_page "$key.libreoffice.picture" "$png" "$png.ref.png" "$doc" cgm
        else
            fail "$key.libreoffice.picture" "cannot cut the reference to LibreOffice's slide"
        fi
    done
fi

echo "corpus: $checks checks passed, $known_seen known faults, $failures failures"
[ $failures = 0 ]
