// The TIFF page device: its four selecting operators and the page writer
// over libtiff.
#ifndef SABLEX_DEVICES_TIFF_DEVICE_H
#define SABLEX_DEVICES_TIFF_DEVICE_H

#include <cstdarg>
#include <cstdint>

#include "engine/device.h"

struct RasterFileDevice;
struct tiff;

// Registers setmonotiffdevice, setgraytiffdevice, setcolormaptiffdevice and
// settruecolortiffdevice.
void init_tiff_device_ops();

SPSdevice* setup_tiff_device(int kind, const char* name, int x0px, int y0px, int width, int height,
                             int dpi);
void tiff_output_page(SPSdevice* device, int argument);
void tiff_destroy(SPSdevice* device);

// 0 when every row was written, else -1.
int tiff_write_page(RasterFileDevice* rec);
int tiff_set_basic_fields(tiff* tif, int width, int height, int bits, double xres, double yres,
                          int compression);
int tiff_set_photometric(tiff* tif, int photometric, const uint16_t* red, const uint16_t* green,
                         const uint16_t* blue);

// Says which file is opened and how on the standard output, then opens it
// through libtiff.
tiff* sable_tiff_open(const char* name, const char* mode);

// libtiff's warning and error handler: prints the module and the
// unformatted message.
void tiff_message_handler(const char* module, const char* format, va_list args);

#endif
