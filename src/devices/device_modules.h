// The operators of the output-device modules.
#ifndef SABLEX_DEVICES_DEVICE_MODULES_H
#define SABLEX_DEVICES_DEVICE_MODULES_H

// Job start: registers every output-device module's operators.
void init_device_modules();

#endif
