// Handlers of the OPI image comments: collecting an image's "%ALD" comments
// and replacing its placeholder with a call of opiimage or opiimagemask.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dsc/dsc_impl.h"
#include "interp/memory.h"

namespace {

SableOpiComments& opi() { return dsc_state.opi; }

// Splits an "%ALD" comment and checks its word count; null when the
// handler has nothing to do.
char** opi_words(const char* line, int want, int* n)
{
    // Any null result means the caller returns at once: the option is off, the split gave nothing,
    // or the count was wrong. A non-null list belongs to the caller, which must pass it to
    // free_word_list.
    if (!dsc_options.opi)
        return nullptr;
    char** w = dsc_split(line, n, kSplitReturn);
    // The count includes the keyword in w[0], so a comment with two arguments is asked for with
    // want = 3.
    if (w && *n != want) {
        if (dsc_options.verbose)
            dsc_message("%s incorrect argument count.\n", w[0]);
        free_word_list(w, *n);
        return nullptr;
    }
    return w;
}

// A text as the body of a PostScript string. Parentheses, backslashes and
// control bytes are escaped, so no name can end the string early; with
// keep_balanced, a text whose parentheses pair and that holds no backslash
// stays as it is (a colour name written in parentheses keeps them).
std::string ps_string_body(const char* text, bool keep_balanced)
{
    // The text is kept only if no prefix closes more than it opened and the depth ends at zero.
    // "(Red)" passes unchanged; ")(" drops to depth -1 at its first byte and "a(b" ends at depth
    // 1, so both fall through to the escaping loop.
    if (keep_balanced) {
        int depth = 0;
        bool plain = true;
        for (const char* p = text; *p && plain; p++) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '(')
                depth++;
            else if (c == ')')
                plain = --depth >= 0;
            else if (c == '\\' || c < 0x20 || c == 0x7f)
                plain = false;
        }
        if (plain && depth == 0)
            return text;
    }
    std::string out;
    for (const char* p = text; *p; p++) {
        // The cast matters where char is signed: a byte of 0x80 or above would otherwise be
        // negative and be taken for a control byte.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            // Three octal digits are always written, so a digit that follows in the text cannot
            // join the escape: a tab followed by "1" becomes "\0111". The result needs five bytes
            // with its terminator.
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// List and count are cleared together, because opi_emit_maps trusts the count to index the list.
void free_gray_map()
{
    free_word_list(opi().gray_map, opi().gray_count);
    opi().gray_map = nullptr;
    opi().gray_count = 0;
}

void free_color_name()
{
    sable_free(opi().color_name);
    opi().color_name = nullptr;
}

// The values an object starts with and returns to at its end.
void reset_object_values()
{
    // -1 stands for "not given". opi_color_handler tests bits_per_sample for it, and emit_operands
    // treats a transparency of -1 like true, since it only compares with 0.
    SableOpiComments& b = opi();
    b.resolution_x = b.resolution_y = -1.0;
    b.bits_per_sample = b.samples_per_pixel = b.transparency = -1;
}

// The file name: what follows the first ":" and its white space, to the
// line end, at most 255 characters.
void parse_filename(const char* line)
{
    const char* p = std::strchr(line, ':');
    const char* end = std::strchr(line, '\n');
    // A colon beyond the line end belongs to later text, so it counts as no colon at all.
    if (!p || (end && p > end)) {
        dsc_message("parse_filename:  Premature end of command reached.\n");
        dsc_state.failed = true;
        return;
    }
    for (p++; *p == ' ' || *p == '\t'; p++) {
    }
    // The white space loop stops at a newline, so p can reach end but not pass it; an empty name
    // then gives n = 0. Without a newline the name runs to the terminator.
    size_t n = end && end > p ? size_t(end - p) : (end ? 0 : std::strlen(p));
    if (n >= sizeof opi().filename)
        n = sizeof opi().filename - 1;
    std::memcpy(opi().filename, p, n);
    opi().filename[n] = '\0';
}

// Writes the gray map as one PostScript string spread over lines of 16 values. Word 0 is the
// comment's keyword, so values start at index 1; with no map stored the result is "()".
void opi_emit_maps()
{
    const SableOpiComments& b = opi();
    emit_text("(");
    int values = b.gray_count > 0 ? b.gray_count - 1 : 0;
    int i = 1;
    // i - 1 values are already written, so the test asks whether a full row is left. With 20
    // values the first pass writes 1 to 16, then 20 - 16 = 4 ends the loop and the tail loop
    // writes 17 to 20.
    for (; values - (i - 1) >= 16; i += 16) {
        std::string row;
        for (int k = 0; k < 16; k++) {
            row += ps_string_body(b.gray_map[i + k], true);
            row += k == 15 ? "\n" : " ";
        }
        emit_text(row.c_str());
    }
    for (; i <= values; i++)
        emit_format("%s ", ps_string_body(b.gray_map[i], true).c_str());
    emit_text(")\n");
}

// Names just the first comment found missing, in the order tested here, and marks the run as
// failed.
bool required_comments_present()
{
    const SableOpiComments& b = opi();
    const char* missing = !b.filename_seen     ? "Required OPI comment `%%ALDImageFileName' not found.\n"
                          : !b.dimensions_seen ? "Required OPI comment `%%ALDImageDimensions' not found.\n"
                          : !b.croprect_seen   ? "Required OPI comment `%%ALDImageCropRect' not found.\n"
                          : !b.position_seen   ? "Required OPI comment `%%ALDImagePosition' not found.\n"
                                               : nullptr;
    if (!missing)
        return true;
    dsc_message("%s", missing);
    dsc_state.failed = true;
    return false;
}

// Writes the operands and then the operator, so the order of the emits is the calling convention
// of opiimage and opiimagemask. The mask form has "false" in place of the bit depth and leaves out
// the samples per pixel.
void emit_operands()
{
    const SableOpiComments& b = opi();
    // One-bit images count as masks unless transparency was explicitly given as false.
    bool mask = b.bits_per_sample == 1 && b.transparency != 0;
    bool quark = dsc_state.creator_quark;
    // The usual matrix flips the image vertically; with creator_quark set it does not. An
    // uncropped 100 by 50 image with 8 bits and 3 samples gives "100 50 8 [100 0 0 -50 0 50] 3",
    // or "[100 0 0 50 0 0]" in the second form.
    if (!mask && !quark)
        emit_format("%d %d %d [%d 0 0 %d 0 %d] %d ", b.crop_width, b.crop_height, b.bits_per_sample, b.image_width,
                    -b.image_height, b.image_height, b.samples_per_pixel);
    else if (!mask)
        emit_format("%d %d %d [%d 0 0 %d 0 0] %d ", b.crop_width, b.crop_height, b.bits_per_sample, b.image_width,
                    b.image_height, b.samples_per_pixel);
    else if (!quark)
        emit_format("%d %d false [%d 0 0 %d 0 %d] ", b.crop_width, b.crop_height, b.image_width, -b.image_height,
                    b.image_height);
    else
        emit_format("%d %d false [%d 0 0 %d 0 0] ", b.crop_width, b.crop_height, b.image_width, b.image_height);
    emit_format("%d %d %d %d %d %g %g\n(%s)\n", b.crop_left, b.crop_top, b.image_width, b.image_height,
                b.transparency, b.resolution_x, b.resolution_y, ps_string_body(b.filename, false).c_str());
    // The operand is written even without a name, as an empty string, so the operator finds the
    // same number of operands below its name.
    if (b.color_name)
        emit_format("(%s)\n", ps_string_body(b.color_name, true).c_str());
    else
        emit_text("()");
    opi_emit_maps();
    emit_text(mask ? "opiimagemask\n" : "opiimage\n");
}

}  // namespace

void opi_clear()
{
    // Both owned pointers must be released before the assignment, which overwrites them.
    free_gray_map();
    free_color_name();
    opi() = SableOpiComments{};
}

// ---------------------------------------------------------------- collecting

void opi_filename_handler(char* line)
{
    if (!dsc_options.opi)
        return;
    // The file name comment starts a new set: anything collected before it is dropped, so the
    // other comments of an image have to follow it. The reset comes after the clear because the
    // clear replaces the whole structure.
    opi_clear();
    reset_object_values();
    opi().active = true;
    opi().filename_seen = true;
    emit_text(line);
    parse_filename(line);
}

// Until a crop rectangle arrives the crop is the whole image. Dimensions read after the rectangle
// would put the full size back into crop_width and crop_height.
void opi_dimensions_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 3, &n);
    if (!w)
        return;
    SableOpiComments& b = opi();
    b.active = b.dimensions_seen = true;
    b.image_width = b.crop_width = dsc_int(w[1]);
    b.image_height = b.crop_height = dsc_int(w[2]);
    free_word_list(w, n);
}

void opi_croprect_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 5, &n);
    if (!w)
        return;
    SableOpiComments& b = opi();
    b.active = b.croprect_seen = true;
    b.rect_left = dsc_int(w[1]);
    b.rect_top = dsc_int(w[2]);
    b.rect_right = dsc_int(w[3]);
    b.rect_bottom = dsc_int(w[4]);
    // Subtracting in 64 bits keeps extreme coordinates from overflowing before the result is
    // narrowed. Left 10 and right 110 give a crop width of 100.
    b.crop_width = static_cast<int32_t>(int64_t(b.rect_right) - b.rect_left);
    b.crop_height = static_cast<int32_t>(int64_t(b.rect_bottom) - b.rect_top);
    b.crop_left = b.rect_left;
    b.crop_top = b.rect_top;
    free_word_list(w, n);
}

// Computes the matrix at once from the stored dimensions and crop rectangle, so both comments must
// come before this one; later changes to them do not update it.
void opi_position_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 9, &n);
    if (!w)
        return;
    SableOpiComments& b = opi();
    b.active = b.position_seen = true;
    for (int i = 0; i < 8; i++)
        b.corners[i] = std::strtod(w[i + 1], nullptr);
    free_word_list(w, n);
    // An empty crop would divide by zero below. The flag makes begin_object_handler echo the
    // object's comment instead of replacing the image.
    if (b.rect_bottom == b.rect_top || b.rect_right == b.rect_left) {
        b.degenerate_crop = true;
        return;
    }
    double W = b.image_width, H = b.image_height;
    double L = b.rect_left, B = b.rect_bottom;
    double cw = double(b.rect_right) - b.rect_left, ch = double(b.rect_bottom) - b.rect_top;
    double x0 = b.corners[0], y0 = b.corners[1], x1 = b.corners[2], y1 = b.corners[3];
    double x2 = b.corners[4], y2 = b.corners[5];
    // Maps the unit square of the full image so that the crop's lower left, upper left and upper
    // right land on the first three corners. For a 200 by 100 image cropped to 50..150 across and
    // full height, with corners (0,0), (0,100), (100,100), the matrix is [200 0 0 100 -50 0]: the
    // left edge moves 50 units out so that the crop starts at 0.
    b.matrix[0] = (x2 - x1) * W / cw;
    b.matrix[1] = (y2 - y1) * W / cw;
    b.matrix[2] = (x1 - x0) * H / ch;
    b.matrix[3] = (y1 - y0) * H / ch;
    b.matrix[4] = x0 - (x2 - x1) * L / cw - (x1 - x0) * (H - B) / ch;
    b.matrix[5] = y0 - (y2 - y1) * L / cw - (y1 - y0) * (H - B) / ch;
}

void opi_resolution_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 3, &n);
    if (!w)
        return;
    opi().resolution_x = std::strtod(w[1], nullptr);
    opi().resolution_y = std::strtod(w[2], nullptr);
    free_word_list(w, n);
}

void opi_color_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 6, &n);
    if (!w)
        return;
    SableOpiComments& b = opi();
    for (int i = 0; i < 4; i++)
        b.color[i] = std::strtod(w[i + 1], nullptr);
    free_color_name();
    size_t len = std::strlen(w[5]);
    b.color_name = static_cast<char*>(sable_malloc(static_cast<unsigned>(len) + 1));
    // The copy includes the terminator. If the allocation fails the name stays null and
    // emit_operands writes "()", while the four colour values are still used.
    if (b.color_name)
        std::memcpy(b.color_name, w[5], len + 1);
    b.color_given = true;
    // A colour without an image type implies one bit per sample, which leads to the mask form. A
    // type comment read later overwrites this value.
    if (b.bits_per_sample == -1)
        b.bits_per_sample = 1;
    free_word_list(w, n);
}

void opi_type_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 3, &n);
    if (!w)
        return;
    opi().samples_per_pixel = dsc_int(w[1]);
    opi().bits_per_sample = dsc_int(w[2]);
    free_word_list(w, n);
}

void opi_graymap_handler(char* line)
{
    if (!dsc_options.opi)
        return;
    int n = 0;
    char** w = dsc_split(line, &n, kSplitReturn);
    if (!w)
        return;
    // The split list is kept rather than freed: ownership passes to gray_map, and free_gray_map
    // releases it. The old list goes first, so a repeated comment replaces the map.
    free_gray_map();
    opi().gray_map = w;
    opi().gray_count = n;
}

void opi_transparency_handler(char* line)
{
    int n = 0;
    char** w = opi_words(line, 2, &n);
    if (!w)
        return;
    // Only the exact word "false" turns transparency off; "False" or any other word counts as
    // true.
    opi().transparency = std::strcmp(w[1], "false") == 0 ? 0 : 1;
    free_word_list(w, n);
}

// ---------------------------------------------------------------- the object

void begin_object_handler(char* line)
{
    SableOpiComments& b = opi();
    // Counted before the early returns, so that the decrement in end_object_handler has its match
    // on every path.
    if (dsc_options.verbose)
        dsc_state.object_nest++;
    if (!dsc_options.opi || !b.active || b.degenerate_crop) {
        echo_comment(line);
        return;
    }
    if (!required_comments_present())
        return;
    // gsave and grestore confine the matrix and the colour to this one image.
    emit_text("gsave\n");
    emit_format("[%g %g %g %g %g %g] concat\n", b.matrix[0], b.matrix[1], b.matrix[2], b.matrix[3], b.matrix[4],
                b.matrix[5]);
    if (b.color_given)
        emit_format("%g %g %g %g setcmykcolor\n", b.color[0], b.color[1], b.color[2], b.color[3]);
    emit_operands();
    free_gray_map();
    free_color_name();
    emit_text("grestore\n");
    // Makes end_object_handler leave out "%%EndObject", since the opening comment was not echoed
    // on this path.
    dsc_state.suppress_object = true;
}

void end_object_handler(char*)
{
    SableOpiComments& b = opi();
    if (!dsc_options.opi) {
        emit_text("%%EndObject\n");
    } else {
        // The flag has to be read before it is cleared below.
        if (!dsc_state.suppress_object)
            emit_text("%%EndObject\n");
        // Readies the state for an object without OPI comments. Sizes, matrix and the seen flags
        // stay as they are until opi_clear runs for the next file name.
        if (b.active) {
            dsc_state.suppress_object = false;
            b.active = b.degenerate_crop = false;
            reset_object_values();
            free_color_name();
            b.color_given = false;
            free_gray_map();
        }
    }
    if (dsc_options.verbose)
        dsc_state.object_nest--;
}
