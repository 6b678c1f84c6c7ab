// A strict reader of MIF text for the tests: balanced statements, strings
// that end where they should, comments, and inset facet lines whose
// hexadecimal data is decoded. It knows the syntax, not FrameMaker's
// statement vocabulary.
#ifndef SABLEX_TESTS_WRITERS_MIF_TOKENS_H
#define SABLEX_TESTS_WRITERS_MIF_TOKENS_H

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace mif_tokens {

// Checks MIF text in one pass and collects its statement names, decoded strings and inset bytes.
// check() makes a Reader, whose run() moves a single cursor through the text: lines starting with
// = or & go to facet_line(), the rest goes to token(), which passes quoted text on to string().
// The depth of open statements and two flags, for being inside an inset and inside its hex data,
// carry the state between calls. The first fault stops the pass and stays in the Result.
struct Inset {
    std::string facet;               // the name after "="
    std::vector<std::uint8_t> data;  // the bytes between the two "&\x" lines
};

// After a fault the lists still hold what was read before it, so test ok before relying on them.
struct Result {
    bool ok = true;
    std::string error;  // the first fault, with its line
    std::vector<std::string> statements;  // names in the order they open
    std::vector<std::string> strings;     // string contents, escapes decoded
    std::vector<Inset> insets;
};

// Takes both cases; -1 lets callers reject a character before joining two digits into a byte.
inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    // Each branch moves the cursor forward or records a fault, so the loop ends. Call it once per
    // Reader, as nothing is reset.
    Result run()
    {
        while (r_.ok && i_ < s_.size()) {
            const bool line_start = i_ == 0 || s_[i_ - 1] == '\n';
            const char c = s_[i_];
            // Tested before token(), so that hex data is never taken for statements or stray
            // characters.
            if (line_start && (c == '=' || c == '&'))
                facet_line();
            else if (in_inset_ && line_start)
                fail("a line inside an inset that is not a facet line");
            else
                token(c);
        }
        if (r_.ok && in_inset_)
            fail("an inset without =EndInset");
        if (r_.ok && depth_ != 0)
            fail(std::to_string(depth_) + " statement(s) left open");
        return r_;
    }

private:
    void fail(const std::string& why)
    {
        if (!r_.ok)
            return;
        r_.ok = false;
        r_.error = "line " + std::to_string(line_) + ": " + why;
    }

    // Takes the newline too and counts it, but does not return it. A carriage return stays in the
    // line, so =EndInset and &\x are recognised only before a bare newline.
    std::string rest_of_line()
    {
        std::string line;
        while (i_ < s_.size() && s_[i_] != '\n')
            line += s_[i_++];
        if (i_ < s_.size()) {
            ++i_;
            ++line_;
        }
        return line;
    }

    void facet_line()
    {
        const std::string line = rest_of_line();
        if (line[0] == '=') {
            if (line == "=EndInset") {
                if (!in_inset_)
                    return fail("=EndInset without an inset");
                if (in_hex_)
                    return fail("an inset's data is not closed by &\\x");
                in_inset_ = false;
                return;
            }
            if (in_inset_)
                return fail("a facet inside a facet");
            in_inset_ = true;
            r_.insets.push_back({line.substr(1), {}});
            return;
        }
        if (!in_inset_)
            return fail("a facet line outside an inset");
        if (line == "&\\x") {
            // The same line opens and closes the data, so =EndInset is accepted only after an even
            // number of them.
            in_hex_ = !in_hex_;
            return;
        }
        if (!in_hex_)
            return;  // a facet's own settings, such as &%v
        const std::string digits = line.substr(1);
        // Digits pair up within a line, so a byte may not be split over two lines.
        if (digits.size() % 2)
            return fail("an odd number of hexadecimal digits");
        for (std::size_t k = 0; k < digits.size(); k += 2) {
            const int hi = hex_value(digits[k]), lo = hex_value(digits[k + 1]);
            if (hi < 0 || lo < 0)
                return fail("not a hexadecimal digit in \"" + digits + "\"");
            // For "3c" this is 3 x 16 + 12 = 60. An open inset has already been added to the list,
            // so back() is its own entry.
            r_.insets.back().data.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        }
    }

    void token(char c)
    {
        if (c == '\n') {
            ++line_;
            ++i_;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i_;
        } else if (c == '#') {
            // Skips to the end of the line, so brackets and quotes in a comment are not counted.
            rest_of_line();
        } else if (c == '<') {
            ++i_;
            std::string name;
            while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_])))
                name += s_[i_++];
            // The name must follow < at once and begin with a letter; "< Font" fails.
            if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
                return fail("a statement without a name");
            r_.statements.push_back(name);
            ++depth_;
        } else if (c == '>') {
            if (depth_ == 0)
                return fail("a '>' that closes nothing");
            --depth_;
            ++i_;
        } else if (c == '`') {
            ++i_;
            string();
        } else if (depth_ == 0) {
            fail(std::string("'") + c + "' outside every statement");
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                   c == '+') {
            ++i_;
        } else {
            // This is where an unescaped apostrophe shows up: in `it's' the string ends after
            // "it", the s passes as a bare value and the last quote lands here.
            fail(std::string("a stray '") + c + "' (a string that ended early?)");
        }
    }

    void string()
    {
        std::string out;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '\'') {
                r_.strings.push_back(out);
                return;
            }
            if (c == '\n')
                return fail("a string that runs past its line");
            if (c == '>' || c == '`')
                return fail(std::string("an unescaped '") + c + "' in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character leaves the loop for the fault below it.
            if (i_ >= s_.size())
                break;
            const char e = s_[i_++];
            switch (e) {
            case 'q': out += '\''; break;
            case 'Q': out += '`'; break;
            case '>': out += '>'; break;
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'x': {
                const int hi = i_ + 1 < s_.size() ? hex_value(s_[i_]) : -1;
                const int lo = i_ + 1 < s_.size() ? hex_value(s_[i_ + 1]) : -1;
                if (hi < 0 || lo < 0)
                    return fail("a \\x escape without two digits");
                out += static_cast<char>(hi << 4 | lo);
                i_ += 2;
                // One blank after the digits belongs to the escape: "\x8e a" gives byte 142 and
                // then "a", with no space between.
                if (i_ < s_.size() && s_[i_] == ' ')
                    ++i_;
                break;
            }
            default:
                return fail(std::string("an unknown escape \\") + e);
            }
        }
        fail("a string that never ends");
    }

    // Only a reference, so the text must outlive the Reader.
    const std::string& s_;
    std::size_t i_ = 0;
    int line_ = 1;
    int depth_ = 0;
    bool in_inset_ = false;
    bool in_hex_ = false;
    Result r_;
};

inline Result check(const std::string& text)
{
    return Reader(text).run();
}

}  // namespace mif_tokens

#endif
