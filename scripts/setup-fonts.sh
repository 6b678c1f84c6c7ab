#!/bin/sh
# Builds a font directory for Sablex from Debian's fonts-urw-base35:
#   DEST/fonts/        the 35 standard PostScript fonts (PFB, .t1 and AFM copies)
#   DEST/fonts/Fonts.ini  the font list naming their families
#   DEST/fonts/FontMap the interpreter's font map: each standard name to its file
#   DEST/fonts/FontNameScheme  the font-name scheme: each URW name to the standard name
#   DEST/registry.reg  a registry file whose "FontPath" is DEST/fonts
# Use the registry file with SABLEX_REGISTRY=DEST/registry.reg, or copy it to
# ~/.config/sablex/registry.reg.
#
# SABLEX_URW_PFB_DIR and SABLEX_URW_AFM_DIR override where the fonts are read.
set -eu

me=$(basename "$0")
package=fonts-urw-base35
pfb_dir=${SABLEX_URW_PFB_DIR:-/usr/share/fonts/X11/Type1}
afm_dir=${SABLEX_URW_AFM_DIR:-/usr/share/fonts/type1/urw-base35}

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $me DEST" >&2
    exit 2
fi

# family  style  standard PostScript name  URW font name (the AFM's FontName).
# Fonts.ini names the PFB files, which the rasteriser reads; the FontMap names
# the .t1 files beside the AFM files, font programs that `run` can execute
# (their eexec section is binary, which the eexec operator reads).
fonts='Times Medium Times-Roman NimbusRoman-Regular
Times Bold Times-Bold NimbusRoman-Bold
Times Italic Times-Italic NimbusRoman-Italic
Times BoldItalic Times-BoldItalic NimbusRoman-BoldItalic
Helvetica Medium Helvetica NimbusSans-Regular
Helvetica Bold Helvetica-Bold NimbusSans-Bold
Helvetica Italic Helvetica-Oblique NimbusSans-Italic
Helvetica BoldItalic Helvetica-BoldOblique NimbusSans-BoldItalic
Helvetica-Narrow Medium Helvetica-Narrow NimbusSansNarrow-Regular
Helvetica-Narrow Bold Helvetica-Narrow-Bold NimbusSansNarrow-Bold
Helvetica-Narrow Italic Helvetica-Narrow-Oblique NimbusSansNarrow-Oblique
Helvetica-Narrow BoldItalic Helvetica-Narrow-BoldOblique NimbusSansNarrow-BoldOblique
Courier Medium Courier NimbusMonoPS-Regular
Courier Bold Courier-Bold NimbusMonoPS-Bold
Courier Italic Courier-Oblique NimbusMonoPS-Italic
Courier BoldItalic Courier-BoldOblique NimbusMonoPS-BoldItalic
Symbol Medium Symbol StandardSymbolsPS
ZapfDingbats Medium ZapfDingbats D050000L
ZapfChancery Medium ZapfChancery-MediumItalic Z003-MediumItalic
AvantGarde Medium AvantGarde-Book URWGothic-Book
AvantGarde Bold AvantGarde-Demi URWGothic-Demi
AvantGarde Italic AvantGarde-BookOblique URWGothic-BookOblique
AvantGarde BoldItalic AvantGarde-DemiOblique URWGothic-DemiOblique
Bookman Medium Bookman-Light URWBookman-Light
Bookman Bold Bookman-Demi URWBookman-Demi
Bookman Italic Bookman-LightItalic URWBookman-LightItalic
Bookman BoldItalic Bookman-DemiItalic URWBookman-DemiItalic
NewCenturySchlbk Medium NewCenturySchlbk-Roman C059-Roman
NewCenturySchlbk Bold NewCenturySchlbk-Bold C059-Bold
NewCenturySchlbk Italic NewCenturySchlbk-Italic C059-Italic
NewCenturySchlbk BoldItalic NewCenturySchlbk-BoldItalic C059-BdIta
Palatino Medium Palatino-Roman P052-Roman
Palatino Bold Palatino-Bold P052-Bold
Palatino Italic Palatino-Italic P052-Italic
Palatino BoldItalic Palatino-BoldItalic P052-BoldItalic'

missing() {
    echo "$me: $1" >&2
    echo "$me: the URW base 35 fonts are not installed; install the Debian package $package (apt-get install $package)" >&2
    exit 1
}

# "FontName path" for each AFM file, read once.
afm_index=$(
    for f in "$afm_dir"/*.afm; do
        [ -f "$f" ] || continue
        name=$(sed -n 's/^FontName[ \t]*\([^ \t\r]*\).*/\1/p' "$f" | head -n 1)
        [ -z "$name" ] || printf '%s %s\n' "$name" "$f"
    done
)

# The AFM file whose FontName is $1.
afm_of() {
    found=$(printf '%s\n' "$afm_index" | awk -v n="$1" '$1 == n { sub(/^[^ ]* /, ""); print; exit }')
    [ -n "$found" ] && echo "$found"
}

# Every font must be there before anything is written.
echo "$fonts" | while read -r family style std urw; do
    afm=$(afm_of "$urw") || missing "no AFM file with FontName $urw in $afm_dir"
    base=$(basename "$afm" .afm)
    [ -f "$pfb_dir/$base.pfb" ] || missing "no $base.pfb in $pfb_dir"
    [ -f "$afm_dir/$base.t1" ] || missing "no $base.t1 in $afm_dir"
done

mkdir -p "$1/fonts"
dest=$(cd "$1" && pwd -P)
fontdir=$dest/fonts

# Quotes a text for a double-quoted string of Fonts.ini or of a REGEDIT4
# file: a backslash before each backslash and double quote.
quote() {
    printf '"%s"' "$(printf '%s' "$1" | sed 's/[\\"]/\\&/g')"
}

list=$fontdir/Fonts.ini.tmp
{
    echo "FONTS("
    previous=
    echo "$fonts" | while read -r family style std urw; do
        afm=$(afm_of "$urw")
        base=$(basename "$afm" .afm)
        # Copies, not links: the document file policy resolves links, and a
        # link out of the font directory would be refused.
        rm -f "$fontdir/$base.pfb" "$fontdir/$base.afm" "$fontdir/$base.t1"
        cp "$pfb_dir/$base.pfb" "$fontdir/$base.pfb"
        cp "$afm" "$fontdir/$base.afm"
        # definefont enters FID in the font dictionary, and some of these
        # programs make it exactly as large as their own entries: the copy
        # makes room for FID and OrigFontName.
        perl -0777 -pe 's/^(\d+)( dict begin)/($1 + 2) . $2/me' "$afm_dir/$base.t1" >"$fontdir/$base.t1"
        if [ "$family" != "$previous" ]; then
            [ -z "$previous" ] || printf '\n  ),\n'
            printf '  DefineFont(\n    FamilyName(%s)' "$(quote "$family")"
            case $family in
                Symbol) printf ',\n    user_font("SYMBOLFONT")' ;;
                ZapfDingbats) printf ',\n    user_font("ZAPDINGFONT")' ;;
            esac
            previous=$family
        fi
        printf ',\n    %sFontName(%s),\n    %sFileName(%s)' \
            "$style" "$(quote "$std")" "$style" "$(quote "$base.pfb")"
    done
    printf '\n  )\n)\n'
} >"$list"
mv "$list" "$fontdir/Fonts.ini"

# findfont reads this map (a PostScript dictionary) to find a font's file;
# run wants the program's "%!" first.
map=$fontdir/FontMap.tmp
{
    echo "%!PS"
    echo "<<"
    echo "$fonts" | while read -r family style std urw; do
        printf '  /%s (%s.t1)\n' "$std" "$(basename "$(afm_of "$urw")" .afm)"
    done
    echo ">>"
} >"$map"
mv "$map" "$fontdir/FontMap"

# The vector font list looks names up after this scheme: documents made with
# the URW fonts name them by their own names. Lines that start with no rule
# character are comments.
scheme=$fontdir/FontNameScheme.tmp
{
    echo "# The URW base 35 font names and the standard names Fonts.ini lists."
    echo "$fonts" | while read -r family style std urw; do
        printf '* "%s" "%s"\n' "$urw" "$std"
    done
} >"$scheme"
mv "$scheme" "$fontdir/FontNameScheme"

reg=$dest/registry.reg.tmp
{
    echo "REGEDIT4"
    echo
    echo '[HKEY_LOCAL_MACHINE\SOFTWARE\Quillmark B.V.\PostScript]'
    echo "\"FontPath\"=$(quote "$fontdir")"
} >"$reg"
mv "$reg" "$dest/registry.reg"

echo "$me: fonts in $fontdir; registry file $dest/registry.reg"
