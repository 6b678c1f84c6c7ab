// mif_check FILE [--strings OUT] [--insets PREFIX]: reads a MIF file with
// the tests' strict reader. Exit 0 when its statements balance and its
// strings and insets are well formed, else 1 with the fault on stderr.
// --strings writes each string on a line of its own to OUT; --insets
// writes the data of each inset to PREFIX-1.ras, PREFIX-2.ras, ...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "writers/mif_tokens.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: mif_check FILE [--strings OUT] [--insets PREFIX]\n";
        return 2;
    }
    std::string strings_out, insets_prefix;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--strings") == 0)
            strings_out = argv[i + 1];
        else if (std::strcmp(argv[i], "--insets") == 0)
            insets_prefix = argv[i + 1];
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "mif_check: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const mif_tokens::Result r = mif_tokens::check(buffer.str());
    if (!r.ok) {
        std::cerr << "mif_check: " << argv[1] << ": " << r.error << "\n";
        return 1;
    }
    if (r.statements.empty() || r.statements.front() != "MIFFile") {
        std::cerr << "mif_check: " << argv[1] << ": the first statement is not MIFFile\n";
        return 1;
    }
    if (!strings_out.empty()) {
        std::ofstream out(strings_out, std::ios::binary);
        for (const std::string& s : r.strings)
            out << s << "\n";
    }
    for (std::size_t k = 0; !insets_prefix.empty() && k < r.insets.size(); ++k) {
        std::ofstream out(insets_prefix + "-" + std::to_string(k + 1) + ".ras", std::ios::binary);
        out.write(reinterpret_cast<const char*>(r.insets[k].data.data()),
                  static_cast<std::streamsize>(r.insets[k].data.size()));
    }
    std::cout << "ok: " << r.statements.size() << " statements, " << r.strings.size()
              << " strings, " << r.insets.size() << " insets\n";
    return 0;
}
