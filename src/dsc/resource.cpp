// Handlers of the resource and file comments: declared, supplied and seen
// fonts, files and procsets, font suppression, inclusion of requested
// files from the include search path, and the integrity report.
#include <cctype>
#include <cstring>
#include <string>

#include "dsc/dsc_impl.h"
#include "interp/glob.h"
#include "interp/memory.h"
#include "interp/policy.h"
#include "interp/stream.h"

namespace {

// One row for each kind of entity, holding the words used to recognise it and to write it back.
struct KindWords {
    const char* type;      // the resource type word
    const char* supplied;  // comments written around an included file
    const char* begin;
    const char* end;
};
// Indexed directly by the kind constants, so the rows must stay in the order of their values.
const KindWords kind_words[kDscKinds] = {
    {"font", "%%DocumentSuppliedFonts:", "%%BeginFont:", "%%EndFont"},
    {"file", "%%DocumentSuppliedFiles:", "%%BeginFile:", "%%EndFile"},
    {"procset", "%%DocumentSuppliedProcSets:", "%%BeginProcSet:", "%%EndProcSet"},
};

// The match is exact and case sensitive. Callers must test for -1 before using the result as an
// index into kind_words or the state's lists.
int resource_kind(const char* type)
{
    for (int k = 0; k < kDscKinds; k++)
        if (std::strcmp(type, kind_words[k].type) == 0)
            return k;
    return -1;
}

// A name, or a procset's name with its version and revision ("0 0" when
// none is given).
std::string entity_text(int kind, char** w, int at, bool versioned)
{
    // With versioned set for a procset, the two words after the name are read unchecked, so the
    // caller must have made sure they exist. "Foo", "1.2", "0" give "Foo 1.2 0"; without a version
    // the text is "Foo 0 0". For fonts and files the flag has no effect.
    std::string text = w[at];
    if (kind == kDscProcSet) {
        text += versioned ? std::string(" ") + w[at + 1] + " " + w[at + 2] : std::string(" 0 0");
    }
    return text;
}

// One entry of a list comment: where its name is and whether a version
// and revision follow.
struct Entry {
    int at;
    bool versioned;
};

// The entries of a list comment from its second word: procsets come in
// triples when the third word begins with a digit.
template <typename Fn>
void for_each_entry(char** w, int n, int kind, Fn fn)
{
    // The choice is made once, from the third word, and holds for the whole line. "Foo 1.2 0 Bar
    // 2.0 1" after the keyword has n = 7, so the names are at 1 and 4; "Foo Bar" is read as two
    // names without versions.
    bool triples = kind == kDscProcSet && n > 2 && std::isdigit(static_cast<unsigned char>(w[2][0]));
    for (int i = 1; i < n; i += triples ? 3 : 1) {
        // A last triple cut short is dropped, which keeps entity_text from reading past the list.
        if (triples && i + 2 >= n)
            break;
        // The callback ends the walk by returning false.
        if (!fn(Entry{i, triples}))
            break;
    }
}

// Splits a list comment; null (after any message) when there is nothing to do.
char** split_list(const char* line, int* n)
{
    char** w = dsc_split(line, n, kSplitReturned);
    // "(atend)" defers the list to the trailer of the document, so there are no names to take from
    // this line.
    if (w && (*n < 2 || std::strcmp(w[1], "(atend)") == 0)) {
        free_word_list(w, *n);
        return nullptr;
    }
    return w;
}

// Looks a requested file up along the include search path. Names that
// could leave it (absolute, or with a ".." component) are not looked up.
const char* find_include(const char* name)
{
    // An empty name is refused as well, since it would name no file below a search directory.
    if (name[0] == '/' || name[0] == '\0')
        return nullptr;
    for (const char* p = name; *p;) {
        const char* slash = std::strchr(p, '/');
        size_t len = slash ? size_t(slash - p) : std::strlen(p);
        // Only a whole component of two dots is refused: "lib/../x" is, "lib/..x" is not. An empty
        // component, as in "a//b", has length 0 and the step over its slash still moves p on.
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return nullptr;
        p += len + (slash ? 1 : 0);
    }
    // Without a configured search path the current directory is searched.
    return path_search(dsc_options.search_path.data ? dsc_options.search_path.data : ".", name);
}

// Opens a file path_search found, in the form the document policy gives.
SableStream* open_include(const char* path)
{
    // The path that is opened is the one the policy returns, not the argument. A refusal gives
    // null just like a failed open, so include_file reports both with the same message.
    const char* allowed = sable_policy_read_path(path);
    return allowed ? psf_open(allowed, "r") : nullptr;
}

// Splits an inclusion comment; its failure message quotes the line.
char** split_inclusion(const char* line, int* n)
{
    // Unlike the list comments, an inclusion that cannot be split marks the run as failed. On
    // success the caller frees the list.
    char** w = divide_string(line, n);
    if (!w) {
        dsc_message("%s: returned NULL pointer.\n", line);
        dsc_state.failed = true;
    }
    return w;
}

// Emits a rebuilt comment entry by entry: the keyword word first.
void rebuild_entry(const char* keyword, const std::string& text, int* column)
{
    // A column of 0 means nothing has been written yet, so the keyword goes out just before the
    // first entry. The caller keeps one column for the whole comment and ends the line itself if
    // it is nonzero.
    if (*column == 0)
        echo_words(keyword, column);
    echo_words(text.c_str(), column);
}

// Records the name of a bracketed entity in the given list of seen ones. Only the bare name is
// stored, without a procset's version; report_missing strips the version from its declared entries
// to match.
void begin_entity(char* line, SablePtrList* list, int kind)
{
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturn);
    if (!w)
        return;
    if (kind < 0 || kind >= kDscKinds) {
        if (dsc_options.verbose)
            dsc_message("begin_entity: unsupported value for type %d\n", kind);
    } else {
        // The keyword counts as a word, so a procset has 2 words, or 4 with version and revision.
        // A wrong count brings a message but does not stop the name from being recorded when there
        // is one.
        bool ok = kind == kDscProcSet ? n == 2 || n == 4 : n == 2;
        if (!ok && dsc_options.verbose)
            dsc_message("%s incorrect argument count.\n", w[0]);
        if (n >= 2)
            append_ptr_list(list, w[1]);
    }
    free_word_list(w, n);
}

// Sorts declared names: those already in the supplied list are left alone, the others go to the
// needed list, from where supplied_entities can move them later.
void document_entities(char* line, SablePtrList* supplied, SablePtrList* needed, int kind)
{
    int n = 0;
    char** w = split_list(line, &n);
    if (!w)
        return;
    for_each_entry(w, n, kind, [&](Entry e) {
        // The lookup is made with the bare name, though the stored text carries a procset's
        // version. A negative result ends the walk; 0 means not found.
        int found = find_ptr_entry(supplied, w[e.at], kind);
        if (found < 0)
            return false;
        if (!found)
            append_ptr_list(needed, entity_text(kind, w, e.at, e.versioned).c_str());
        return true;
    });
    free_word_list(w, n);
}

// Moves each entry from needed to supplied, so that the report looks for it under one heading. If
// remove_ptr_entry returns false the walk stops with that entry unrecorded, while earlier ones
// stay moved.
void supplied_entities(char* line, SablePtrList* supplied, SablePtrList* needed, int kind)
{
    int n = 0;
    char** w = split_list(line, &n);
    if (!w)
        return;
    for_each_entry(w, n, kind, [&](Entry e) {
        if (!remove_ptr_entry(needed, w[e.at], kind))
            return false;
        append_ptr_list(supplied, entity_text(kind, w, e.at, e.versioned).c_str());
        return true;
    });
    free_word_list(w, n);
}

// Splits the names by whether this run can include them. Those found on the search path are
// recorded as needed and left out of the output; the rest are written back in a rebuilt comment
// for a later program to resolve.
void needed_entities(char* line, SablePtrList* needed, int kind)
{
    int n = 0;
    char** w = split_list(line, &n);
    if (!w)
        return;
    int column = 0;
    for_each_entry(w, n, kind, [&](Entry e) {
        std::string text = entity_text(kind, w, e.at, e.versioned);
        if (find_include(w[e.at]))
            append_ptr_list(needed, text.c_str());
        else
            rebuild_entry(w[0], text, &column);
        return true;
    });
    // The line is ended only if something was written; when every file was found, the comment
    // disappears from the output.
    if (column)
        emit_text("\n");
    free_word_list(w, n);
}

// Walks the typed entries of a resource list comment; false when an entry
// is malformed (its message printed) and the comment's handling ends.
template <typename Fn>
void for_each_resource(char** w, int n, Fn fn)
{
    // Each entry begins with its type word and the index moves by the entry's length. For "font
    // Foo procset Bar 1.0 0" after the keyword, n = 7: the callback gets positions 2 and 4, and
    // the index goes 1, 3, 7.
    for (int i = 1; i < n;) {
        int kind = resource_kind(w[i]);
        // An unknown type ends the walk, so the entries after it are not handled either, while
        // those before it have already gone to the callback.
        if (kind < 0) {
            dsc_message("%s: Unsupported resource: %s\n", w[0], w[i]);
            return;
        }
        // A type word with no name after it ends the walk without a message.
        if (i + 1 >= n)
            return;
        bool versioned = kind == kDscProcSet;
        // Here a procset must carry its version and revision, unlike in for_each_entry, where they
        // may be absent.
        if (versioned && i + 3 >= n) {
            dsc_message("%s: Revision and version missing on procset.\n", w[0]);
            return;
        }
        if (!fn(kind, i + 1, versioned))
            return;
        i += versioned ? 4 : 2;
    }
}

// Writes an included file between its comments; false when it cannot be
// found or opened (the comment is then passed on as `again`).
bool include_file(const char* keyword, const char* name, const std::string& again, const char* supplied,
                  const char* begin, const char* end, bool colon_messages)
{
    const char* path = find_include(name);
    if (!path) {
        dsc_message(colon_messages ? "%s: could not find file - %s.\n" : "%s could not find file - %s.\n",
                    keyword, name);
        emit_text(again.c_str());
        return false;
    }
    // Copied into a string of its own, so the name in the failure message does not depend on what
    // the calls after the search do with the returned pointer.
    std::string found = path;
    SableStream* file = open_include(found.c_str());
    if (!file) {
        dsc_message(colon_messages ? "%s: could not open file - %s\n" : "%s could not open file - %s\n", keyword,
                    found.c_str());
        emit_text(again.c_str());
        return false;
    }
    // A null supplied comment means none is written, as for an executed file. Nothing is emitted
    // before the file is open, so a failure leaves just the passed-on comment in the output.
    if (supplied)
        emit_format("%s\n", supplied);
    emit_format("%s\n", begin);
    emit_file_bytes(file);
    emit_format("%s\n", end);
    psf_close(file);
    return true;
}

// Replaces an inclusion comment by the file itself. A wrong word count is reported and nothing is
// written for the line, neither the file nor the comment.
void include_entity(char* line, SablePtrList* list, int kind)
{
    int n = 0;
    char** w = split_inclusion(line, &n);
    if (!w)
        return;
    if (kind < 0 || kind >= kDscKinds) {
        dsc_message("include_entity: unsupported value for type %d\n", kind);
    } else if (kind == kDscProcSet ? n != 2 && n != 4 : n != 2) {
        dsc_message("%s incorrect argument count.\n", w[0]);
    } else {
        const KindWords& k = kind_words[kind];
        std::string text = entity_text(kind, w, 1, n == 4);
        std::string again = std::string(w[0]) + " " + text + "\n";
        // The temporary strings live until the whole call has returned, so their c_str pointers
        // stay valid inside include_file.
        if (include_file(w[0], w[1], again, (std::string(k.supplied) + " " + text).c_str(),
                         (std::string(k.begin) + " " + text).c_str(), k.end, false))
            append_ptr_list(list, w[1]);
    }
    free_word_list(w, n);
}

// Compares a declared list with the names seen in the document, and adds one error for each
// declared entry without a match.
void report_missing(const char* title, const SablePtrList* declared, const SablePtrList* seen, int kind,
                    int* errors)
{
    for (int i = 0; i < declared->count; i++) {
        const char* entry = declared->items[i];
        char* root = nullptr;
        // Declared procsets are stored with their version, as in "Foo 1.2 0", while the seen list
        // holds "Foo", so the name is cut out first. The cut name is a separate allocation, freed
        // at the end of the pass; entry stays with its list.
        if (kind == kDscProcSet) {
            root = get_root_name(entry);
            if (!root) {
                dsc_message("%s", kSplitReturn);
                dsc_state.failed = true;
                continue;
            }
        }
        // Both sides are bare names by now, so the lookup uses the font kind for procsets too.
        // Only 0 counts as missing; a negative result adds no error.
        if (find_ptr_entry(seen, root ? root : entry, kDscFont) == 0) {
            dsc_message("%s %s\n", title, entry);
            (*errors)++;
        }
        sable_free(root);
    }
}

// Steps a counter in verbose mode only, matching the begin handlers, which also count in that mode
// only. A step on one side alone would show up as a mismatch in report_integrity.
void if_verbose_count(int32_t& counter, int step)
{
    if (dsc_options.verbose)
        counter += step;
}

}  // namespace

// ---------------------------------------------------------------- bracketing comments

void begin_file_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    dsc_state.file_nest++;
    begin_entity(line, &dsc_state.seen[kDscFile], kDscFile);
}

void end_file_handler(char*) { if_verbose_count(dsc_state.file_nest, -1); }

void begin_font_handler(char* line)
{
    // Comes before the verbose test because font suppression has to work without the integrity
    // checks. end_font_handler clears the flag independently of verbose as well.
    if (dsc_options.ignore_fonts)
        dsc_state.in_ignored_font = true;
    if (!dsc_options.verbose)
        return;
    dsc_state.font_nest++;
    begin_entity(line, &dsc_state.seen[kDscFont], kDscFont);
}

void end_font_handler(char*)
{
    if (dsc_options.ignore_fonts)
        dsc_state.in_ignored_font = false;
    if_verbose_count(dsc_state.font_nest, -1);
}

void begin_procset_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    dsc_state.procset_nest++;
    begin_entity(line, &dsc_state.seen[kDscProcSet], kDscProcSet);
}

void end_procset_handler(char*) { if_verbose_count(dsc_state.procset_nest, -1); }

// The type word decides which seen list receives the name, and a font type also starts suppression
// when fonts are ignored. Splitting happens outside verbose mode too, because suppression depends
// on the type.
void begin_resource_handler(char* line)
{
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturn);
    if (!w)
        return;
    int kind = n >= 2 ? resource_kind(w[1]) : -1;
    if (kind < 0) {
        dsc_message("%s: Unsupported resource: %s\n", w[0], n >= 2 ? w[1] : "");
    } else {
        if (dsc_options.ignore_fonts && kind == kDscFont)
            dsc_state.in_ignored_font_resource = true;
        if (dsc_options.verbose) {
            dsc_state.resource_nest++;
            // The words are keyword, type and name, plus version and revision for a procset. A
            // wrong count is only reported; the name is still recorded if it is there.
            if (n != (kind == kDscProcSet ? 5 : 3))
                dsc_message("%s incorrect argument count.\n", w[0]);
            if (n >= 3)
                append_ptr_list(&dsc_state.seen[kind], w[2]);
        }
    }
    free_word_list(w, n);
}

void end_resource_handler(char*)
{
    // Cleared at the end of a resource of whatever type, since the closing comment's text is not
    // looked at.
    if (dsc_options.ignore_fonts)
        dsc_state.in_ignored_font_resource = false;
    if_verbose_count(dsc_state.resource_nest, -1);
}

// ---------------------------------------------------------------- list comments

#define DSC_LIST_HANDLERS(kind_name, one, kind)                                                       \
    void document_##kind_name##_handler(char* line)                                                \
    {                                                                                              \
        if (dsc_options.verbose)                                                                   \
            document_entities(line, &dsc_state.supplied[kind], &dsc_state.needed[kind], kind);     \
    }                                                                                              \
    void needed_##kind_name##_handler(char* line)                                                  \
    {                                                                                              \
        if (dsc_options.verbose)                                                                   \
            needed_entities(line, &dsc_state.needed[kind], kind);                                  \
    }                                                                                              \
    void supplied_##kind_name##_handler(char* line)                                                \
    {                                                                                              \
        if (dsc_options.verbose)                                                                   \
            supplied_entities(line, &dsc_state.supplied[kind], &dsc_state.needed[kind], kind);     \
    }                                                                                              \
    void include_##one##_handler(char* line)                                                       \
    {                                                                                              \
        if (dsc_options.verbose)                                                                   \
            include_entity(line, &dsc_state.seen[kind], kind);                                     \
    }

// One set per kind: "%%DocumentFonts", "%%DocumentNeededFonts",
// "%%DocumentSuppliedFonts" and "%%IncludeFont", and the same for files
// and procsets.
DSC_LIST_HANDLERS(fonts, font, kDscFont)
DSC_LIST_HANDLERS(files, file, kDscFile)
DSC_LIST_HANDLERS(procsets, procset, kDscProcSet)
#undef DSC_LIST_HANDLERS

void needed_resources_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    int n = 0;
    char** w = split_list(line, &n);
    if (!w)
        return;
    int column = 0;
    for_each_resource(w, n, [&](int kind, int at, bool versioned) {
        // The type word is put back in front of a rebuilt entry, because this comment mixes kinds
        // on one line; the needed list is chosen by kind and so stores the text without it.
        std::string text = entity_text(kind, w, at, versioned);
        if (find_include(w[at]))
            append_ptr_list(&dsc_state.needed[kind], text.c_str());
        else
            rebuild_entry(w[0], std::string(kind_words[kind].type) + " " + text, &column);
        return true;
    });
    if (column)
        emit_text("\n");
    free_word_list(w, n);
}

// Does the work of supplied_entities for a comment that mixes kinds, so each entry picks its own
// pair of lists. A false from remove_ptr_entry ends the whole line, not just that kind.
void supplied_resources_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    int n = 0;
    char** w = split_list(line, &n);
    if (!w)
        return;
    for_each_resource(w, n, [&](int kind, int at, bool versioned) {
        if (!remove_ptr_entry(&dsc_state.needed[kind], w[at], kind))
            return false;
        append_ptr_list(&dsc_state.supplied[kind], entity_text(kind, w, at, versioned).c_str());
        return true;
    });
    free_word_list(w, n);
}

// ---------------------------------------------------------------- inclusion

void include_resource_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    int n = 0;
    char** w = split_inclusion(line, &n);
    if (!w)
        return;
    int kind = n >= 2 ? resource_kind(w[1]) : -1;
    if (kind < 0) {
        dsc_message("%s: Unsupported resource: %s\n", w[0], n >= 2 ? w[1] : "");
    } else if (n != (kind == kDscProcSet ? 5 : 3)) {
        // Version and revision are mandatory for a procset here, so the short form that
        // include_entity accepts is rejected.
        dsc_message("%s incorrect argument count.\n", w[0]);
    } else {
        // The unit is the text shared by all the written comments: "procset Foo 1.0 0" gives
        // "%%BeginResource: procset Foo 1.0 0", and the same after the supplied keyword or the
        // original one.
        std::string unit = std::string(w[1]) + " " + entity_text(kind, w, 2, kind == kDscProcSet);
        std::string again = std::string(w[0]) + " " + unit + "\n";
        if (include_file(w[0], w[2], again, ("%%DocumentSuppliedResources: " + unit).c_str(),
                         ("%%BeginResource: " + unit).c_str(), "%%EndResource", false))
            append_ptr_list(&dsc_state.seen[kind], w[2]);
    }
    free_word_list(w, n);
}

void execute_file_handler(char* line)
{
    if (!dsc_options.verbose)
        return;
    int n = 0;
    char** w = split_inclusion(line, &n);
    if (!w)
        return;
    if (n != 2) {
        dsc_message("%s incorrect argument count.\n", w[0]);
    } else {
        std::string again = std::string("%%ExecuteFile: ") + w[1] + "\n";
        // The file runs between save and restore, which undo its changes to the interpreter's
        // memory and graphics state. No supplied comment is written and no name is recorded, so
        // the result is not needed.
        include_file(w[0], w[1], again, nullptr, "save", "restore", true);
    }
    free_word_list(w, n);
}

// ---------------------------------------------------------------- report

void report_integrity()
{
    const SableDscState& st = dsc_state;
    int errors = 0;
    // The values are copied when the table is built. The preview entry is forced to 0 outside EPS
    // mode, so it cannot be reported there.
    struct Counter {
        int32_t value;
        const char* message;
    } const counters[] = {
        {st.resource_nest, "Resource delimiting mismatch.\n"},
        {st.font_nest, "Font delimiting mismatch.\n"},
        {st.object_nest, "Object delimiting mismatch.\n"},
        {st.procset_nest, "Procset delimiting mismatch.\n"},
        {st.file_nest, "File delimiting mismatch.\n"},
        {st.document_nest, "Document delimiting mismatch.\n"},
        {st.feature_count, "Feature NegativePrint delimiting mismatch.\n"},
        {st.setup_nest, "Setup delimiting mismatch.\n"},
        {st.page_setup_nest, "Page setup delimiting mismatch.\n"},
        {st.binary_nest, "Binary delimiting mismatch.\n"},
        {dsc_options.eps_mode ? st.preview_nest : 0, "Preview delimiting mismatch.\n"},
    };
    for (const Counter& c : counters) {
        // A surplus of either opening or closing comments counts, and each unbalanced counter adds
        // one error however far it is from zero.
        if (c.value != 0) {
            dsc_message("%s", c.message);
            errors++;
        }
    }
    // Needed and supplied entries are both checked against the same seen lists, which the begin
    // and include handlers fill.
    report_missing("Needed (included) file is missing:", &st.needed[kDscFile], &st.seen[kDscFile], kDscFile, &errors);
    report_missing("Needed (included) font is missing:", &st.needed[kDscFont], &st.seen[kDscFont], kDscFont, &errors);
    report_missing("Needed (included) procset is missing:", &st.needed[kDscProcSet], &st.seen[kDscProcSet],
                   kDscProcSet, &errors);
    report_missing("Supplied (downloaded) file is missing:", &st.supplied[kDscFile], &st.seen[kDscFile], kDscFile,
                   &errors);
    report_missing("Supplied (downloaded) font is missing:", &st.supplied[kDscFont], &st.seen[kDscFont], kDscFont,
                   &errors);
    report_missing("Supplied (downloaded) procset is missing:", &st.supplied[kDscProcSet], &st.seen[kDscProcSet],
                   kDscProcSet, &errors);
    if (dsc_options.eps_mode && !st.bbox_seen) {
        dsc_message("EPS files require a %%%%BoundingBox command.\n");
        errors++;
    }
    dsc_message("Search Path:  %s\n", dsc_options.search_path.data ? dsc_options.search_path.data : "");
    // The total covers mismatches, missing entries and the bounding box; it is only printed and
    // does not set the failed flag.
    if (errors == 0)
        dsc_message("No PostScript errors detected.\n");
    else
        dsc_message("Number of errors detected:  %d\n", errors);
}
