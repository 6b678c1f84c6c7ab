// The input reader of the engine fuzz targets: bytes become operation codes
// and numbers, mostly small, sometimes NaN, infinities, huge values or raw
// bit patterns.
#ifndef SABLEX_TESTS_FUZZ_ENGINE_FUZZ_INPUT_H
#define SABLEX_TESTS_FUZZ_ENGINE_FUZZ_INPUT_H

#include <cmath>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t byte()
    {
        if (!n)
            return 0;
        n--;
        return *p++;
    }
    double num()
    {
        uint8_t k = byte();
        switch (k & 15) {
        case 0: return NAN;
        case 1: return (k & 16) ? INFINITY : -INFINITY;
        case 2: {
            double d;
            uint8_t b[8];
            for (auto& c : b)
                c = byte();
            std::memcpy(&d, b, 8);
            return d;
        }
        case 3: return (k & 16) ? 1e12 : -1e300;
        default: return static_cast<int8_t>(byte()) * 0.75 + (k >> 4) / 16.0;
        }
    }
};

#endif
