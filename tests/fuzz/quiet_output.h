// Sends descriptors 1 and 2 to /dev/null for one fuzz input: messages of
// hostile input are expected and would drown the fuzzer's own output.
#ifndef SABLEX_TESTS_FUZZ_QUIET_OUTPUT_H
#define SABLEX_TESTS_FUZZ_QUIET_OUTPUT_H

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class QuietOutput {
public:
    QuietOutput() : out_(dup(1)), err_(dup(2)), null_(open("/dev/null", O_WRONLY))
    {
        std::fflush(stdout);
        dup2(null_, 1);
        dup2(null_, 2);
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        dup2(out_, 1);
        dup2(err_, 2);
        close(out_);
        close(err_);
        close(null_);
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int out_, err_, null_;
};

#endif
