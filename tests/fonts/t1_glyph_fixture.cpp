// The glyph tests' own reading of charstring text.
#include "fonts/t1_glyph_fixture.h"

#include <sstream>

#include "fonts/type1/pipe.h"

namespace {

// The StandardEncoding of the Type 1 format, for seac components.
const char* const kStandard[] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft", "a",
    "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"};

// The table covers codes 32 to 126 in order, so index 33, "A", lands on 65. Above that only eight
// accents are filled in, and other codes stay .notdef.
std::vector<std::string> standard_names()
{
    std::vector<std::string> v(256, ".notdef");
    for (size_t i = 0; i < std::size(kStandard); i++)
        v[32 + i] = kStandard[i];
    const char* high[][2] = {{"193", "grave"}, {"194", "acute"}, {"195", "circumflex"}, {"196", "tilde"},
                             {"200", "dieresis"}, {"202", "ring"}, {"203", "cedilla"}, {"207", "caron"}};
    for (auto& h : high)
        v[std::stoi(h[0])] = h[1];
    return v;
}

// Runs charstring text and collects drawing operations. Position and start point stay in
// untransformed character units; only emit applies the matrix. Subroutines and seac components run
// in the same Tracer, so they share its stacks, position and done flag.
struct Tracer {
    const DisassembledFont& font;
    double m[4];
    std::vector<TraceOp> ops;
    std::vector<double> stack;
    std::vector<double> ps;  // the PostScript stack of othersubrs
    double x = 0, y = 0, sbx = 0, start_x = 0, start_y = 0;
    bool flex = false;
    std::vector<double> flex_points;
    int depth = 0;
    bool in_seac = false;
    bool done = false;

    // Takes x, y pairs, so the list must have an even length. The matrix has no translation: with
    // m = {0.5, 0, 0, 0.5}, the point (100, 200) becomes (50, 100).
    void emit(char kind, std::initializer_list<double> pts)
    {
        TraceOp op{kind, {}};
        int i = 0;
        for (auto it = pts.begin(); it != pts.end(); it += 2, i += 2) {
            op.p[i] = m[0] * it[0] + m[2] * it[1];
            op.p[i + 1] = m[1] * it[0] + m[3] * it[1];
        }
        ops.push_back(op);
    }
    // The charstring must have supplied the operand, as an empty stack is not checked for.
    // Operands come off last first, which is why callers read dy before dx.
    double pop()
    {
        double v = stack.back();
        stack.pop_back();
        return v;
    }
    void moveto()
    {
        // During flex the caller has already moved x and y, but these moves only mark curve
        // points. Recording them would split the contour and spoil the start point closepath
        // returns to.
        if (flex)
            return;
        emit('m', {x, y});
        start_x = x;
        start_y = y;
    }
    void lineto() { emit('l', {x, y}); }
    // Each pair is relative to the point before it. From (0, 0), the deltas 10 0 20 30 0 40 give
    // controls (10, 0) and (30, 30) and end at (30, 70).
    void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
    {
        double x1 = x + dx1, y1 = y + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
        x = x2 + dx3;
        y = y2 + dy3;
        emit('c', {x1, y1, x2, y2, x, y});
    }
    void run(const std::string& text)
    {
        if (++depth > 20)
            return;
        std::istringstream in(text);
        std::string w;
        // An endchar inside a subroutine sets done, which also stops the callers' loops as the
        // calls unwind.
        while (!done && in >> w) {
            if (w == "{" || w == "}" || w == "ND" || w == "NP" || w == "|-" || w == "|")
                continue;
            if ((w[0] >= '0' && w[0] <= '9') || w[0] == '-') {
                stack.push_back(std::stod(w));
            } else if (w == "hsbw") {
                double wx = pop(), sb = pop();
                (void)wx;
                // Inside seac the component's origin is already set, and its own side bearing must
                // not replace it.
                if (in_seac)
                    continue;
                sbx = sb;
                x = sb;
                y = 0;
                moveto();
            } else if (w == "rmoveto") {
                double dy = pop(), dx = pop();
                x += dx;
                y += dy;
                moveto();
            } else if (w == "hmoveto") {
                x += pop();
                moveto();
            } else if (w == "vmoveto") {
                y += pop();
                moveto();
            } else if (w == "rlineto") {
                double dy = pop(), dx = pop();
                x += dx;
                y += dy;
                lineto();
            } else if (w == "hlineto") {
                x += pop();
                lineto();
            } else if (w == "vlineto") {
                y += pop();
                lineto();
            } else if (w == "rrcurveto") {
                double a[6];
                for (int i = 5; i >= 0; i--)
                    a[i] = pop();
                curve(a[0], a[1], a[2], a[3], a[4], a[5]);
            } else if (w == "hvcurveto") {
                double a[4];
                for (int i = 3; i >= 0; i--)
                    a[i] = pop();
                // The first control point moves only horizontally and the end point only
                // vertically from the second; vhcurveto mirrors this.
                curve(a[0], 0, a[1], a[2], 0, a[3]);
            } else if (w == "vhcurveto") {
                double a[4];
                for (int i = 3; i >= 0; i--)
                    a[i] = pop();
                curve(0, a[0], a[1], a[2], a[3], 0);
            } else if (w == "closepath") {
                // Closing draws back to the start but leaves x and y alone, since the next
                // relative move counts from the last point drawn. The added move restores that
                // point for the output, and normalise drops it when another move follows.
                emit('l', {start_x, start_y});
                emit('m', {x, y});
            } else if (w == "hstem" || w == "vstem") {
                // Hints draw nothing, but their operands must leave the stack or later operators
                // would read them.
                pop();
                pop();
            } else if (w == "hstem3" || w == "vstem3") {
                for (int i = 0; i < 6; i++)
                    pop();
            } else if (w == "div") {
                // The divisor is on top: 300 2 div leaves 150.
                double b = pop(), a = pop();
                stack.push_back(a / b);
            } else if (w == "callsubr") {
                int n = static_cast<int>(pop());
                if (n >= 0 && n < static_cast<int>(font.subrs.size()))
                    run(font.subrs[n]);
            } else if (w == "return") {
                // Ends this subroutine only; done stays false, so the caller carries on after its
                // callsubr.
                break;
            } else if (w == "callothersubr") {
                int number = static_cast<int>(pop());
                int n = static_cast<int>(pop());
                othersubr(number, n);
            } else if (w == "pop") {
                // Moves one othersubr result back to the operand stack; with none waiting, nothing
                // is pushed.
                if (!ps.empty()) {
                    stack.push_back(ps.back());
                    ps.pop_back();
                }
            } else if (w == "setcurrentpoint") {
                y = pop();
                x = pop();
            } else if (w == "seac") {
                double achar = pop(), bchar = pop(), ady = pop(), adx = pop();
                // The fifth operand, the accent's side bearing, is discarded because seac places
                // the accent directly.
                pop();
                seac(static_cast<int>(bchar), static_cast<int>(achar), adx, ady);
            } else if (w == "endchar") {
                done = true;
            }
            // dotsection, sbw and the rest draw nothing.
        }
        depth--;
    }
    void othersubr(int number, int n)
    {
        std::vector<double> args;
        // Inserting at the front restores the written order: 50 120 80 3 0 callothersubr gives
        // args {50, 120, 80}.
        for (int i = 0; i < n; i++)
            args.insert(args.begin(), pop());
        // Flex runs as 1, then a move and a 2 for each of seven points, then 0, which draws the
        // curves. The first point is only a reference and is left out of them.
        if (number == 1) {
            flex = true;
            flex_points.clear();
        } else if (number == 2) {
            flex_points.push_back(x);
            flex_points.push_back(y);
        } else if (number == 0) {
            flex = false;
            // Points 2-4 and 5-7 of the seven make the two curves.
            const auto& p = flex_points;
            if (p.size() >= 14) {
                emit('c', {p[2], p[3], p[4], p[5], p[6], p[7]});
                emit('c', {p[8], p[9], p[10], p[11], p[12], p[13]});
            }
            // y goes in first so that two pops return x and then y, the order setcurrentpoint
            // expects.
            ps.push_back(args.size() > 2 ? args[2] : y);
            ps.push_back(args.size() > 1 ? args[1] : x);
        } else if (number == 3) {
            // Hands the subroutine number back, so the pop and callsubr that usually follow run
            // that subroutine.
            ps.push_back(args.empty() ? 0 : args[0]);
        } else {
            // Pushed in reverse, so successive pops rebuild the original order: arguments 1 2 come
            // back as 1, then 2.
            for (auto it = args.rbegin(); it != args.rend(); ++it)
                ps.push_back(*it);
        }
    }
    // Draws the base, then the accent, each started by an explicit move because hsbw is ignored
    // here. With sbx 40 and adx 120 the accent starts at x = 160. Both codes index a table of 256
    // names, and a glyph missing from the font is skipped.
    void seac(int bchar, int achar, double adx, double ady)
    {
        in_seac = true;
        x = sbx;
        y = 0;
        moveto();
        auto b = font.charstrings.find(font.standard_names[bchar]);
        if (b != font.charstrings.end())
            run(b->second);
        // The base's endchar has set done; without this reset the accent would not run at all.
        done = false;
        x = sbx + adx;
        y = ady;
        moveto();
        auto a = font.charstrings.find(font.standard_names[achar]);
        if (a != font.charstrings.end())
            run(a->second);
        done = true;
    }
};

// The outline callbacks carry no context argument, so they reach their list through this pointer.
// It is null until begin_recording sets it, which must happen before any callback or recorded().
std::vector<TraceOp>* recording;

void rec_moveto(double x, double y) { recording->push_back({'m', {x, y}}); }
void rec_lineto(double x, double y) { recording->push_back({'l', {x, y}}); }
void rec_curveto(double x1, double y1, double x2, double y2, double x3, double y3)
{
    recording->push_back({'c', {x1, y1, x2, y2, x3, y3}});
}
void rec_closepath() {}

}  // namespace

// Reads line by line, with open telling whether a body is being collected. The opening and closing
// braces must be on separate lines, since the rest of an opening line is ignored. Lines between
// them are kept whole.
DisassembledFont parse_disassembly(const std::string& text)
{
    DisassembledFont f;
    f.standard_names = standard_names();
    std::istringstream in(text);
    std::string line;
    enum { kNone, kSubrs, kChars } section = kNone;
    std::string name, body;
    int index = -1;
    bool open = false;
    while (std::getline(in, line)) {
        if (line.find("/Subrs ") != std::string::npos) {
            section = kSubrs;
            continue;
        }
        if (line.find("/CharStrings ") != std::string::npos) {
            section = kChars;
            continue;
        }
        if (!open) {
            if (section == kSubrs && line.rfind("dup ", 0) == 0 && line.find('{') != std::string::npos) {
                index = std::stoi(line.substr(4));
                open = true;
                body.clear();
            } else if (section == kChars && line.size() > 1 && line[0] == '/' && line.find('{') != std::string::npos) {
                // For "/a {" the space is at index 2, so one character, "a", is taken.
                name = line.substr(1, line.find(' ') - 1);
                open = true;
                body.clear();
            }
            continue;
        }
        if (line.find('}') != std::string::npos) {
            open = false;
            if (section == kSubrs) {
                // Subroutines may come in any order; numbers not seen stay empty strings, which
                // draw nothing.
                if (index >= static_cast<int>(f.subrs.size()))
                    f.subrs.resize(static_cast<size_t>(index) + 1);
                f.subrs[static_cast<size_t>(index)] = body;
            } else {
                f.charstrings[name] = body;
            }
            continue;
        }
        body += line + "\n";
    }
    return f;
}

std::vector<TraceOp> trace_glyph(const DisassembledFont& font, const std::string& name, const double m[4])
{
    // The values follow the member order of Tracer, so a member added or moved there needs the
    // same change here. An unknown glyph name gives an empty trace.
    Tracer t{font, {m[0], m[1], m[2], m[3]}, {}, {}, {}, 0, 0, 0, 0, 0, false, {}, 0, false, false};
    auto it = font.charstrings.find(name);
    if (it != font.charstrings.end())
        t.run(it->second);
    return normalise(t.ops);
}

// Keeps the last of several successive moves and drops a trailing one, as neither draws anything.
// Thus m(0,0) m(5,5) l m becomes m(5,5) l. Traces and recordings both pass through here, so they
// can be compared despite differing in redundant moves.
std::vector<TraceOp> normalise(std::vector<TraceOp> ops)
{
    std::vector<TraceOp> out;
    for (const TraceOp& op : ops) {
        if (op.kind == 'm' && !out.empty() && out.back().kind == 'm')
            out.back() = op;
        else
            out.push_back(op);
    }
    if (!out.empty() && out.back().kind == 'm')
        out.pop_back();
    return out;
}

// The list is static and cleared on each call, so starting a new recording discards the previous
// one.
void begin_recording()
{
    static std::vector<TraceOp> ops;
    ops.clear();
    recording = &ops;
    pipe_set_outline_procs(rec_moveto, rec_lineto, rec_curveto, rec_closepath);
    pipe_set_outline_mode(1);
}

std::vector<TraceOp> recorded()
{
    // Works on a copy, so the recording itself stays intact and can be read again.
    return normalise(*recording);
}
