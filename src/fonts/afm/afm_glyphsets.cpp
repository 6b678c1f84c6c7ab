// The five glyph sets of compiled metrics: glyph names in code order, in
// runs of consecutive codes.
#include "fonts/afm/afm_glyphsets.h"

namespace {

// Set 0: Latin text (227 glyphs).
constexpr AfmGlyphRun set0_runs[] = {
    {32, 126,
         "space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft "
         "parenright asterisk plus comma hyphen period slash zero one two three four five six "
         "seven eight nine colon semicolon less equal greater question at A B C D E F G H I J "
         "K L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum "
         "underscore quoteleft a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft "
         "bar braceright asciitilde"},
    {128, 159,
         "Lslash OE Scaron Ydieresis Zcaron lslash oe scaron zcaron breve bullet caron cedilla "
         "circumflex dagger daggerdbl dotaccent dotlessi ellipsis emdash endash fi fl florin "
         "fraction grave guilsinglleft guilsinglright hungarumlaut minus ogonek perthousand"},
    {161, 172,
         "exclamdown cent sterling currency yen brokenbar section dieresis copyright "
         "ordfeminine guillemotleft logicalnot"},
    {174, 261,
         "registered macron ring plusminus twosuperior threesuperior acute mu paragraph "
         "periodcentered quotesinglbase onesuperior ordmasculine guillemotright onequarter "
         "onehalf threequarters questiondown Agrave Aacute Acircumflex Atilde Adieresis Aring "
         "AE Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex Idieresis "
         "Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute "
         "Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute acircumflex atilde "
         "adieresis aring ae ccedilla egrave eacute ecircumflex edieresis igrave iacute "
         "icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde odieresis divide "
         "oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis quotedblbase "
         "quotedblleft quotedblright quotesingle tilde trademark"},
};

// Set 1: Symbol (189 glyphs).
constexpr AfmGlyphRun set1_runs[] = {
    {32, 126,
         "space exclam universal numbersign existential percent ampersand suchthat parenleft "
         "parenright asteriskmath plus comma minus period slash zero one two three four five "
         "six seven eight nine colon semicolon less equal greater question congruent Alpha "
         "Beta Chi Delta Epsilon Phi Gamma Eta Iota theta1 Kappa Lambda Mu Nu Omicron Pi Theta "
         "Rho Sigma Tau Upsilon sigma1 Omega Xi Psi Zeta bracketleft therefore bracketright "
         "perpendicular underscore radicalex alpha beta chi delta epsilon phi gamma eta iota "
         "phi1 kappa lambda mu nu omicron pi theta rho sigma tau upsilon omega1 omega xi psi "
         "zeta braceleft bar braceright similar"},
    {161, 254,
         "Upsilon1 minute lessequal fraction infinity florin club diamond heart spade "
         "arrowboth arrowleft arrowup arrowright arrowdown degree plusminus second "
         "greaterequal multiply proportional partialdiff bullet divide notequal equivalence "
         "approxequal ellipsis arrowvertex arrowhorizex carriagereturn aleph Ifraktur Rfraktur "
         "weierstrass circlemultiply circleplus emptyset intersection union propersuperset "
         "reflexsuperset notsubset propersubset reflexsubset element notelement angle gradient "
         "registerserif copyrightserif trademarkserif product radical dotmath logicalnot "
         "logicaland logicalor arrowdblboth arrowdblleft arrowdblup arrowdblright arrowdbldown "
         "lozenge angleleft registersans copyrightsans trademarksans summation parenlefttp "
         "parenleftex parenleftbt bracketlefttp bracketleftex bracketleftbt bracelefttp "
         "braceleftmid braceleftbt braceex apple angleright integral integraltp integralex "
         "integralbt parenrighttp parenrightex parenrightbt bracketrighttp bracketrightex "
         "bracketrightbt bracerighttp bracerightmid bracerightbt"},
};

// Set 2: Dingbats (202 glyphs).
constexpr AfmGlyphRun set2_runs[] = {
    {32, 126,
         "space a1 a2 a202 a3 a4 a5 a119 a118 a117 a11 a12 a13 a14 a15 a16 a105 a17 a18 a19 "
         "a20 a21 a22 a23 a24 a25 a26 a27 a28 a6 a7 a8 a9 a10 a29 a30 a31 a32 a33 a34 a35 a36 "
         "a37 a38 a39 a40 a41 a42 a43 a44 a45 a46 a47 a48 a49 a50 a51 a52 a53 a54 a55 a56 a57 "
         "a58 a59 a60 a61 a62 a63 a64 a65 a66 a67 a68 a69 a70 a71 a72 a73 a74 a203 a75 a204 "
         "a76 a77 a78 a79 a81 a82 a83 a84 a97 a98 a99 a100"},
    {147, 239,
         "a89 a90 a93 a94 a91 a92 a205 a85 a206 a86 a87 a88 a95 a96 a101 a102 a103 a104 a106 "
         "a107 a108 a112 a111 a110 a109 a120 a121 a122 a123 a124 a125 a126 a127 a128 a129 a130 "
         "a131 a132 a133 a134 a135 a136 a137 a138 a139 a140 a141 a142 a143 a144 a145 a146 a147 "
         "a148 a149 a150 a151 a152 a153 a154 a155 a156 a157 a158 a159 a160 a161 a163 a164 a196 "
         "a165 a192 a166 a167 a168 a169 a170 a171 a172 a173 a162 a174 a175 a176 a177 a178 a179 "
         "a193 a180 a199 a181 a200 a182"},
    {241, 254,
         "a201 a183 a184 a197 a185 a194 a198 a186 a195 a187 a188 a189 a190 a191"},
};

// Set 3: Cyrillic in typewriter layout over the ASCII codes (181 glyphs).
constexpr AfmGlyphRun set3_runs[] = {
    {32, 126,
         "space exclam E slash question colon period e parenleft parenright semicolon plus "
         "buki hyphen ju jehstdieresis zero one two three four five six seven eight nine "
         "Schiwete schiwete Buki equal Ju Jehstdieresis nosign Fert Ische Ssiowo Wjedi U As "
         "Pakoy Rzui Scha On Ljudi Dobro Jher Twerdo Schtscha Semlja Ischedipthong Kako Jerui "
         "Jehst Glagol Muislete Zui Tscherw Nasche Ja chherr guillemotright jerr comma "
         "underscore guillemotleft fert ische ssiowo wjedi u as pakoy rzui scha on ljudi dobro "
         "jher twerdo schtscha semlja ischedipthong kako jerui jehst glagol muislette zui "
         "tscherw nasch ja Chherr quoteleft Jerr quoteright"},
    {161, 201,
         "Idieresis percent Ubreve ampersand idieresis section jeruiacute kakoacute bullet "
         "quotedblleft acute dieresis yeacute Ye Eacute numbersign Yeacute quotesingle "
         "quotedbl nj jat zelo dsche Ischeacute ischeacute bukiserb jschiza fita jaacute ye "
         "eacute Juacute asterisk djsche je asacute tjsche onacute backslash vertical i"},
    {206, 215,
         "Jehstacute jehstacute endash emdash glagolmac Glagolmac uacute Uacute juacute Je"},
    {217, 251,
         "ellipsis periodcentered quotedblbase ubreve quotedblright schiwetebulg glagolserb "
         "dobroserb Jschiza Fita Dsche schiweteserb Kakoacute wjediserb Nj muisletteserb "
         "pakoyserb Jeruiacute Zelo Asacute twerdoserb fertserb Onacute Elj Djsche I Jaacute "
         "Tjsche dotlessi Schiwetebulg Jat zuiserb degree currency elj"},
};

// Set 4: Cyrillic over the upper half (123 glyphs).
constexpr AfmGlyphRun set4_runs[] = {
    {128, 154,
         "elj jehstdieresis Jehstdieresis nosign Ubreve jeruiacute kakoacute yeacute Ye Eacute "
         "Yeacute nj jat zelo dsche Ischeacute ischeacute bukiserb jschiza fita jaacute ye "
         "eacute Juacute djsche asacute tjsche"},
    {156, 169,
         "onacute Jehstacute jehstacute glagolmac Glagolmac uacute Uacute juacute Schiwetebulg "
         "Tjsche ubreve schiwetebulg glagolserb dobroserb"},
    {172, 178,
         "Jschiza Fita Dsche schiweteserb Kakoacute wjediserb Nj"},
    {180, 186,
         "muisletteserb pakoyserb Jeruiacute Zelo Asacute twerdoserb fertserb"},
    {188, 255,
         "Onacute Elj Djsche Jaacute as buki wjedi glagol dobro jehst schiwete semlja ische "
         "ischedipthong kako ljudi muislette nasch on pakoy rzui ssiowo twerdo u fert chherr "
         "zui tscherw scha schtscha jerui jher e ju ja jerr As Buki Wjedi Glagol Dobro Jehst "
         "Schiwete Semlja Ische Ischedipthong Kako Ljudi Muislete Nasche On Pakoy Rzui Ssiowo "
         "Twerdo U Fert Chherr Zui Tscherw Scha Schtscha Jerui Jher E Ju Ja Jerr"},
};

// Builds one table entry from a run array. The array is taken by reference so that N is deduced
// from it and the run count follows when a run is added or removed. The entry keeps only a pointer
// to the runs, so the array has to outlive it, as the namespace-level arrays here do.
template <size_t N>
constexpr AfmGlyphSet make_set(const AfmGlyphRun (&runs)[N], int glyphs)
{
    // The glyph total is passed by hand and is not compared with the runs here. It equals the sum
    // of last - first + 1 over the runs: for set 0 that is 95 + 32 + 12 + 88 = 227. A change to a
    // run's range needs the matching change to this number.
    return {runs, static_cast<int>(N), glyphs};
}

}  // namespace

// The position in this array is the set number that callers pass, so reordering the entries would
// give every caller of a moved set different glyph codes. The codes also index the width and box
// tables of the compiled file, which have room for 0 to 261. Set 0 already reaches 261, so a
// higher code would find no place there.
const AfmGlyphSet afm_glyph_sets[AFM_GLYPH_SET_COUNT] = {
    make_set(set0_runs, 227), make_set(set1_runs, 189), make_set(set2_runs, 202),
    make_set(set3_runs, 181), make_set(set4_runs, 123),
};

// Calls the visitor once for each glyph of the set, in table order, which is ascending code order
// because the runs are sorted and do not overlap. `user` is handed through untouched; add_slashed
// uses it to reach the SlashedSet it fills. Nothing is caught here, so an exception from the
// visitor, such as a failed allocation, ends the walk and reaches the caller.
void afm_for_each_glyph(int set, AfmGlyphVisitor visit, void* user)
{
    // This has to come before the array is indexed. An unknown set number simply yields no glyphs,
    // and the visitor is not called.
    if (set < 0 || set >= AFM_GLYPH_SET_COUNT)
        return;
    const AfmGlyphSet& s = afm_glyph_sets[set];
    // Codes between runs have no name: in set 0, 127 and 160 are skipped. Each run restarts from
    // its own first code and its own string, so the position reached in one run has no effect on
    // the codes of the next.
    for (int r = 0; r < s.run_count; r++) {
        const char* p = s.runs[r].names;
        // A name gets its code purely from its position in the string, and `last` is inclusive. In
        // the second run of set 1, which starts at 161, Upsilon1 becomes 161, minute 162 and
        // lessequal 163. Inserting or dropping a name therefore shifts the codes of all names
        // after it in that run.
        for (unsigned code = s.runs[r].first; code <= s.runs[r].last; code++) {
            // The names are spread over adjacent literals that the compiler joins without a
            // separator, which is why each piece but the last ends in a space. Without it two
            // names would merge into one and the later codes would move down by one.
            while (*p == ' ')
                p++;
            const char* end = p;
            while (*end && *end != ' ')
                end++;
            // The return leaves the whole walk, not just this run, so later runs are not visited
            // either, while glyphs already reported stay reported. Going on would hand the visitor
            // an empty name for each remaining code.
            if (end == p)
                return;  // fewer names than codes: a broken table, caught by its test
            // The view points into the string literal, so it stays valid after the call, but a
            // space usually follows it instead of a NUL. A visitor has to go by its length or copy
            // it, as add_slashed does: "space" with code 32 is stored as "space/" and 32.
            visit(std::string_view(p, static_cast<size_t>(end - p)), code, user);
            // Leaves p on the space after the name, or on the final NUL, where the next round
            // would find an empty name.
            p = end;
        }
    }
}
