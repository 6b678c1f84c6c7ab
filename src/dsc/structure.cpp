// Handlers of the structure and page comments: page selection, the
// bounding-box code, the negative-print feature, the creator check, the
// nesting counts, and the wrapper that shows an EPS file as one page.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dsc/dsc_impl.h"

namespace {

// With the box's four numbers and a flag on the stack: true scales the box
// into a clipped 792-unit square, false moves its corner to the origin.
const char* const setbbox_code[] = {
    "% setbbox",
    "{",
    "  1 index type /stringtype eq {",
    "    % Handle `(atend)'.",
    "    pop pop",
    "  }{",
    "    {",
    "      [ 792 0 0 792 0 0 ] concat",
    "      0 0 moveto 1 0 lineto 1 1 lineto 0 1 lineto closepath clip newpath",
    "      7 dict begin",
    "        /ury exch def /urx exch def /lly exch def /llx exch def",
    "        /w urx llx sub def /h ury lly sub def",
    "        /s w h gt {w}{h} ifelse def",
    "        [ s 0 0 s llx lly ] matrix invertmatrix concat",
    "      end",
    "    }{",
    "      2 dict begin",
    "        pop pop /lly exch def /llx exch def",
    "        llx neg lly neg translate",
    "      end",
    "    } ifelse",
    "  } ifelse",
    "} exec",
};
// Pins the number of lines, so an edit that drops or splits one, and might leave the braces sent
// to PostScript unbalanced, fails the build.
static_assert(std::size(setbbox_code) == 23);

// Begin and end handlers both pass through this test, so a pair moves its count by +1 and -1 or,
// without verbose, not at all.
void count_if_verbose(int32_t& counter, int step)
{
    if (dsc_options.verbose)
        counter += step;
}

}  // namespace

void page_handler(char* line)
{
    const SableDscOptions& o = dsc_options;
    if (!o.verbose)
        return;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturned);
    if (!w)
        return;
    if (n != 3) {
        dsc_message("%s incorrect argument count.\n", w[0]);
    } else {
        int32_t page = dsc_int(w[2]);
        // The message does not end the handler: the number still goes through the range test
        // below, which sets page_in_range.
        if (page < 1)
            dsc_message("%s: invalid page number - %s\n", w[0], w[2]);
        // Both limits are inclusive: with first_page 2 and last_page 5, "%%Page: iv 4" sets the
        // flag and is emitted again, while ordinal 6 clears the flag and emits nothing.
        if (page > o.last_page || page < o.first_page) {
            dsc_state.page_in_range = false;
        } else {
            dsc_state.page_in_range = true;
            emit_format("%%%%Page: %s %s\n", w[1], w[2]);
            dsc_message("Printing page %d\n", page);
        }
    }
    // The messages above read w[0] and w[2], so the list is freed only here, where both branches
    // meet.
    free_word_list(w, n);
}

void pages_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturned);
    if (!w)
        return;
    // The keyword may be followed by one or two values. The check only reports; no state changes
    // and nothing is emitted.
    if (n != 2 && n != 3)
        dsc_message("%s incorrect argument count.\n", w[0]);
    free_word_list(w, n);
}

void bounding_box_handler(char* line)
{
    const SableDscOptions& o = dsc_options;
    // Set before the options are tested, so the comment is recorded even when no box code is
    // wanted or its values are deferred.
    dsc_state.bbox_seen = true;
    if (!o.bbox_code && !o.vector_setup)
        return;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturned);
    if (!w)
        return;
    // A deferred or unknown box has no numbers to send, so it is passed over without a message,
    // ahead of the count check it would fail.
    if (n >= 2 && (std::strcmp(w[1], "(atend)") == 0 || std::strcmp(w[1], "?") == 0)) {
    } else if (n != 5) {
        if (o.verbose)
            dsc_message("%s incorrect argument count.\n", w[0]);
    } else if (o.bbox_code) {
        // The operands go out before the code that consumes them, flag on top. For box 100 200 300
        // 500 and true, w is 200, h is 300 and s is 300, so the box lands on 528 by 792 units;
        // false only translates by -100 -200. This branch wins when vector_setup is set too.
        emit_format("%s %s %s %s %s\n", w[1], w[2], w[3], w[4], o.bbox_scale ? "true" : "false");
        for (const char* code : setbbox_code)
            emit_format("%s\n", code);
    } else {
        emit_format("%s %s %s %s epsbbox\n", w[1], w[2], w[3], w[4]);
    }
    free_word_list(w, n);
}

void begin_feature_handler(char* line)
{
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturned);
    if (!w)
        return;
    if (n >= 2 && std::strcmp(w[1], "*NegativePrint") == 0) {
        // Counted whatever the value is, so that the matching end comment is recognised even if
        // neither spelling of true or false was found.
        dsc_state.feature_count++;
        const char* v = n >= 3 ? w[2] : "";
        if (std::strcmp(v, "True") == 0 || std::strcmp(v, "true") == 0)
            emit_text("statusdict /negativeprint true put\n");
        else if (std::strcmp(v, "False") == 0 || std::strcmp(v, "false") == 0)
            emit_text("statusdict /negativeprint false put\n");
    }
    free_word_list(w, n);
}

void end_feature_handler(char*)
{
    // End comments arrive for other features too; with no negative-print feature open the count is
    // 0, and they neither lower it nor emit anything.
    if (dsc_state.feature_count > 0) {
        dsc_state.feature_count--;
        emit_text("currentcolortransfer setcolortransfer\n");
    }
}

void creator_handler(char* line)
{
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturned);
    if (!w)
        return;
    // Only the first 11 characters are compared, so a name with a suffix such as a colon still
    // matches. The flag is set here and not cleared by a later creator line.
    if (n >= 2 && std::strncmp(w[1], "QuarkXPress", 11) == 0) {
        dsc_state.creator_quark = true;
        if (dsc_options.vector_setup && n >= 3 && std::strncmp(w[2], "3.0", 3) == 0) {
            // The doubled backslash sends a backslash and an n, which the PostScript string
            // literal turns into a newline when it is printed.
            emit_text("(\\nPredefining \"|______\" versions of fonts");
            emit_text(" in the FontMap ) print\n");
            emit_text("(for QuarkXPress 3.0 file.\\n) print\n");
            emit_text("FontMap {\n");
            // forall pushes each key and value. The value is dropped and the key's text is tested
            // with anchorsearch, which matches only at the start, so only names with that prefix
            // reach findfont.
            emit_text(" pop dup =string cvs (|______) anchorsearch\n");
            emit_text("  { pop pop findfont }{ pop pop } ifelse\n");
            emit_text("} forall\n");
        }
    }
    free_word_list(w, n);
}

// These counts have no floor, unlike feature_count: an end comment without its begin takes a count
// from 0 to -1.
void begin_document_handler(char*) { count_if_verbose(dsc_state.document_nest, 1); }
void end_document_handler(char*) { count_if_verbose(dsc_state.document_nest, -1); }
void begin_setup_handler(char*) { count_if_verbose(dsc_state.setup_nest, 1); }
void end_setup_handler(char*) { count_if_verbose(dsc_state.setup_nest, -1); }
void begin_page_setup_handler(char*) { count_if_verbose(dsc_state.page_setup_nest, 1); }
void end_page_setup_handler(char*) { count_if_verbose(dsc_state.page_setup_nest, -1); }

void begin_preview_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    // Raised before the split, so a line that cannot be split still balances the decrement in
    // end_preview_handler.
    dsc_state.preview_nest++;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturned);
    if (!w)
        return;
    if (n != 5)
        dsc_message("%s incorrect argument count.\n", w[0]);
    free_word_list(w, n);
}

void end_preview_handler(char*) { count_if_verbose(dsc_state.preview_nest, -1); }

// The save comes before showpage is redefined, so the embedded file's own showpage does nothing
// and the tail's restore brings the real one back. This head and emit_eps_wrapper_tail must be
// emitted as a pair around the file.
void emit_eps_wrapper_head()
{
    emit_text("%!PS-Adobe-2.0\n");
    emit_text("clear\n");
    emit_text("/insert_saveobj save def\n");
    emit_text("/showpage { } def\n");
    emit_text("%%BeginDocument: EPS_to_PS_file\n");
}

void emit_eps_wrapper_tail()
{
    emit_text("%%EndDocument\n");
    // Must precede showpage: before the restore that name is still the empty procedure and no page
    // would come out.
    emit_text("insert_saveobj restore\n");
    emit_text("showpage\n");
    emit_text("%%EOF\n");
}
