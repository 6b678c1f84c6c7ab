// A test device: implements every device procedure, logs each call with its
// arguments, spans, rows, colours and the current path, and returns results
// the test chooses. Engine and operator tests assert on its log.
#ifndef SABLEX_TESTS_RECORDING_DEVICE_H
#define SABLEX_TESTS_RECORDING_DEVICE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/device.h"
#include "engine/shape.h"

enum RecSlot : int {
    kBeginPaint, kEndPaint, kFillShape, kImageMask, kBeginImageMask, kImageMaskRow,
    kEndImageMask, kImage, kBeginImage, kGrayRow, kRgbRow, kCmykRow, kEndImage,
    kSetColor, kSetPaintValue, kSetSeparation, kReserved16, kReserved17, kShowPage,
    kDestroy, kReserved20, kFill, kEoFill, kStroke, kClip, kEoClip, kInitClip, kShow,
    kStringWidth, kXyShow, kGsave, kGrestore, kImage0, kImageMask0, kEpsBbox, kKshow,
    kCshow, kSetCmykOverprint, kReserved38,
    kSlotCount
};
static_assert(kSlotCount == 39, "one entry per device slot");

// The slot's name as the device interface calls it ("fillshape", "clip"...).
const char* rec_slot_name(int slot);

struct RecSegment {
    int kind;
    double x, y;
    bool operator==(const RecSegment&) const = default;
};

struct RecCall {
    int slot;
    std::vector<int64_t> ints;      // integer arguments in order
    std::vector<double> reals;      // real arguments in order
    std::vector<SPSspan> spans;     // fillshape: the shape's spans, moved by dx, dy
    std::vector<uint8_t> bytes;     // rows: the pixel bytes (planes one after another)
    std::vector<RecSegment> path;   // fill, eofill, stroke, clip, eoclip: the current path
    std::string text;               // separation name, show strings
    SPScolor color{};               // setcolor
};

// Which slots a device fills, like the engine's own devices.
enum class RecKind {
    kAll,     // every non-reserved slot
    kRaster,  // 0, 1, 2, 5, 9, 10, 11, 13, 18, 19 (a frame-buffer device)
    kVector,  // 2, 3, 7, 13, 18, 19, 21-27, 29, 30, 31 (the vector device)
};

struct RecordingDevice {
    SPSdevice base;  // first, so a procedure reaches the device by a cast
    SPSdeviceprocs procs;
    std::array<int, kSlotCount> result{};  // what each slot returns (0 by default)
    std::vector<RecCall> log;
    bool destroyed = false;

    // A device of width x height pixels, bounds 0, 0, width - 1, height - 1,
    // identity default matrix, native space gray.
    explicit RecordingDevice(int width = 100, int height = 100, RecKind kind = RecKind::kAll);
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    SPSdevice* device() { return &base; }
    // Leaves the slot empty (the engine then does the work) or fills it again.
    void disable(int slot);
    void enable(int slot);
    int count(int slot) const;
    // The slots called, in order, as names (for compact assertions).
    std::vector<std::string> names() const;
    // The spans of every fillshape call, in order.
    std::vector<SPSspan> all_spans() const;
    void clear() { log.clear(); }
};

bool operator==(const SPSspan& a, const SPSspan& b);

#endif
