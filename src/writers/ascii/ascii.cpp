// The plain-text writer: the line table, its layout and the page frame.
#include "writers/ascii/ascii.h"

#include <cmath>
#include <string>
#include <vector>

#include "api/options.h"
#include "model/displaylist.h"
#include "model/prim.h"
#include "model/text_block.h"
#include "model/text_glyph.h"
#include "writers/common/charmap.h"
#include "writers/common/text_lines.h"
#include "writers/common/writer_clip.h"

namespace {

// ===========================================================================
// The line table

struct Piece {
    double points;
    double x, y;
    std::string text;
    double end;    // where the text really ends (mm); NaN when not known
    double space;  // the width of a space in the piece's font (mm)
};

// One line per distinct baseline, top first; each line's pieces in x order.
// Both grow as needed, so no baseline or piece is ever dropped.
std::vector<std::vector<Piece>> lines;

// Document coordinates can be anything; a page never needs more blank lines
// or spaces than these, and they keep the loops bounded.
constexpr long kMaxBlankLines = 100000;
constexpr long kMaxSpaces = 100000;

// The longest line of text a block hands on, in bytes.
constexpr int kMaxLine = 1023;

int nothing_path(MrwRenderer*, MrwRenderAttrs*, const MrwContour*) noexcept { return 0; }
int nothing_poly(MrwRenderer*, MrwRenderAttrs*, const MrwPointList*, int) noexcept { return 0; }
int nothing_ellipse(MrwRenderer*, MrwRenderAttrs*, const MrwRect*) noexcept { return 0; }

bool put(FILE* f, const char* s, size_t n)
{
    return std::fwrite(s, 1, n, f) == n;
}

// A gap of less than this share of a space is no word break: the pieces
// of one word shown a character or a kerned stretch at a time, or spread
// by ashow, join up.
constexpr double kWordGap = 0.75;

// The spaces written between a piece that really ends at `end` and the
// next piece starting at x: none inside a word, one for a word space, one
// per space width of a wider gap, so that columns stay apart.
long spaces_between(double end, double space, double x)
{
    const double gap = x - end;
    if (!(gap >= kWordGap * space))
        return 0;
    const double n = std::round(gap / space);
    return n < 1 ? 1 : n > kMaxSpaces ? kMaxSpaces : long(n);
}

bool write_line(FILE* f, const std::vector<Piece>& line)
{
    bool ok = true;
    double c = 0.0;
    const Piece* previous = nullptr;
    for (const Piece& p : line) {
        const double w = ascii_char_width(p.points);
        if (previous && std::isfinite(previous->end) && previous->space > 0) {
            // Both pieces' real extents are known: the gap between them
            // decides, not the width table, whose widths are not the font's.
            for (long k = spaces_between(previous->end, previous->space, p.x); k > 0; k--)
                ok &= put(f, " ", 1);
        } else {
            for (long k = 0; w > 0 && c + w < p.x && k < kMaxSpaces; k++) {
                ok &= put(f, " ", 1);
                c += w;
            }
        }
        ok &= put(f, p.text.data(), p.text.size());
        c += w * double(p.text.size());
        previous = &p;
    }
    return ok & put(f, "\n", 1);
}

} // namespace

// ===========================================================================
// Entry points

double ascii_char_width(double points) noexcept
{
    static constexpr double kWidths[] = {1.06598, 1.2352941, 1.4788732, 1.7213114, 1.9266055};
    const double t = std::trunc(points + 0.25);
    double w = 3.0;
    if (!(t >= 10))  // NaN sizes take the smallest width
        w = kWidths[0];
    else if (t <= 14)
        w = kWidths[int(t) - 10];
    return w + opt_get_kerning();
}

double ascii_piece_points(double size) noexcept
{
    if (int abs = opt_get_abs_pointsize())
        return abs;
    return size / 25.4 * 72.0 + opt_get_decr_pointsize();
}

void ascii_add_piece(double points, double x, double y, const char* text, double end,
                     double space) noexcept
{
    double delta = 0.0;
    opt_get_basedelta(&delta);
    Piece piece = {points, x, y, text ? text : "", end, space};
    for (size_t i = 0; i < lines.size(); i++) {
        std::vector<Piece>& line = lines[i];
        const double base = line.front().y;
        if (std::fabs(base - y) < delta + 0.001) {
            auto at = line.begin();
            while (at != line.end() && at->x <= x)
                ++at;
            line.insert(at, std::move(piece));
            return;
        }
        if (base > y) {
            lines.insert(lines.begin() + long(i), std::vector<Piece>{std::move(piece)});
            return;
        }
    }
    lines.push_back({std::move(piece)});
}

int ascii_write_lines(FILE* f) noexcept
{
    bool ok = true;
    const int leading = opt_get_leading();
    double p = 0.0;
    for (const std::vector<Piece>& line : lines) {
        if (leading != 0) {
            const double g = 2.0 * leading / 72.0 * 25.4;
            long k = 0;
            for (double y = p + g; g > 0 && y < line.front().y && k < kMaxBlankLines; y += g, k++)
                ok &= put(f, "\n", 1);
            p = line.front().y;
        }
        ok &= write_line(f, line);
    }
    ok &= put(f, "\f\n", 2);
    lines.clear();
    return ok ? 0 : -1;
}

int ascii_text_run(MrwRenderer*, MrwRenderAttrs*, const MrwTextPlacement* text, int, int) noexcept
{
    if (!text || !text->block)
        return 0;
    try {
        MrwMatrix m;
        tiGetBlockMatrix(text->block, &m);
        for (const WriterTextLine& l : writer_text_lines(text->block)) {
            if (l.codes.empty())
                continue;
            // Two bytes per code at most, the terminating NUL after them.
            char buffer[kMaxLine + 2] = {};
            int n = 0;
            for (int code : l.codes) {
                if (n >= kMaxLine)
                    break;
                const int before = n;
                n = mrw_mapchar_multi(code, buffer, n);
                // A code the map leaves as a zero byte would end the line.
                if (n == before + 1 && buffer[before] == '\0')
                    n = before;
            }
            buffer[n] = '\0';
            // Where the line really ends and how wide its font's space is,
            // both along the page's x axis.
            MrwPoint advance, space = {0, 0}, space_x = {0, 0};
            mat_transform_vector(&l.advance, &m, &advance);
            if (tiCodeAdvance(int(l.family), l.style, l.size, ' ', &space))
                mat_transform_vector(&space, &m, &space_x);
            const double x = text->origin.x;
            ascii_add_piece(ascii_piece_points(l.size), x, text->origin.y + l.y, buffer,
                            x + advance.x, space_x.x);
        }
    } catch (...) {
        // No memory for a line: the rest of the block is left out.
    }
    return 0;
}

MrwRenderer ascii_renderer_new(FILE* file, const MrwRect* page_box, const MrwMatrix*) noexcept
{
    MrwRenderer r = {};
    r.kind = MRW_RENDER_ASCII;
    r.file = file;
    r.options = opt_get_options();
    r.page_box = *page_box;
    rect_to_int_box(page_box, &r.x, &r.y, &r.width, &r.height);
    r.xmax = page_box->xmax;
    r.ymax = page_box->ymax;
    r.clip = writer_clip_push;
    r.path = nothing_path;
    r.polygon = nothing_poly;
    r.ellipse = nothing_ellipse;
    r.text = ascii_text_run;
    renderer_init(&r, nullptr);
    return r;
}

int ascii_render_file(const char* file_name, MemHandle list) noexcept
{
    MrwDisplayList* dl = dl_record(list);
    if (!dl || !file_name)
        return -1;
    FILE* f = std::fopen(file_name, "a");
    if (!f)
        return -1;
    const MrwRect page = {0, 0, dl->width, dl->height};
    MrwRenderer r = ascii_renderer_new(f, &page, nullptr);
    prim_apply(dl->root, 0, prim_filter_accept, prim_filter_accept, prim_filter_reject,
               prim_render_default, &r, nullptr);
    bool ok = ascii_write_lines(f) == 0;
    ok &= std::ferror(f) == 0;
    ok &= std::fclose(f) == 0;
    return ok ? 1 : -1;
}
