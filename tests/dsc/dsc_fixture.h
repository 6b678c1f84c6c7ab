// Runs the preprocessor on documents written into a fresh folder of the
// temporary directory, in file mode (the rewritten text and the messages
// apart) or in filter mode (what the rewritten document printed).
#ifndef SABLEX_TESTS_DSC_DSC_FIXTURE_H
#define SABLEX_TESTS_DSC_DSC_FIXTURE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/ps_harness.h"

struct DscRun {
    std::string text;      // the rewritten document (file mode)
    std::string messages;  // what reached %stdout and %stderr
    PsResult result;
};

class DscTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        const char* t = std::getenv("TMPDIR");
        std::string base = std::string(t && *t ? t : "/tmp") + "/sablex-dsc-XXXXXX";
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir = base;
    }
    void TearDown() override
    {
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // `program` runs in a job; the output file is written only for trusted
    // documents, so file mode runs trusted.
    DscRun file_mode(const std::string& options, const std::string& document)
    {
        write("in.ps", document);
        setenv("SABLEX_TRUSTED_DOCUMENTS", "1", 1);
        DscRun r;
        r.result = ps_run("( -f " + options + " " + path("in.ps") + " " + path("out.ps") + " ) destruct");
        unsetenv("SABLEX_TRUSTED_DOCUMENTS");
        r.messages = r.result.output;
        r.text = read(path("out.ps"));
        return r;
    }

    // The document runs as the interpreter reads it through the
    // preprocessor; `prefix` runs first.
    PsResult filter_mode(const std::string& options, const std::string& document, const std::string& prefix = "")
    {
        write("in.ps", document);
        return ps_run(prefix + " ( " + options + " " + path("in.ps") + " ) destruct");
    }
};

#endif
