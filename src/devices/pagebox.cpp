// The process-wide table of page boxes written by the bounding-box pass.
#include "devices/pagebox.h"

float PageBoxTable[PAGE_BOX_ENTRIES][4];
