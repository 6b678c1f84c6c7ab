// Seams of the colour module: the start-up colour state only.
#include "engine/color.h"

#include "engine/device.h"
#include "engine/gstate.h"

int SPS_init_color()
{
    SPSgstate* gs = &SPS_gstate;
    gs->gray = 0.0;
    gs->red = gs->green = gs->blue = 0.0;
    gs->cyan = gs->magenta = gs->yellow = 0.0;
    gs->black = 1.0;
    gs->tint = 0.0;
    gs->paintvalue = 1.0;
    gs->protocolor = nullptr;
    for (auto& f : gs->paintflags)
        f = 1;
    gs->overprint = 0;
    gs->converter = nullptr;
    gs->colorspace = SPScolorspace{SPS_DEVICEGRAY, nullptr, nullptr, nullptr, nullptr, nullptr};
    gs->colorfunctions = nullptr;
    gs->halftone = nullptr;
    return 0;
}

int SPSsetgray(double) { return 0; }

int SPS_sync_color() { return 0; }

void SPS_freecolorspace(SPSgstate* gs) { gs->colorspace.id = SPS_DEVICEGRAY; }
void SPS_kill_color_functions(SPSgstate* gs) { gs->colorfunctions = nullptr; }
void SPS_kill_halftone_screens(SPSgstate* gs) { gs->halftone = nullptr; }
void SPS_color_addref(SPSgstate*) {}
