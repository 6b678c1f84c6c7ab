// The interpreter's side of the graphics state: the record of PostScript
// objects that travels with every engine gsave and grestore, its stack, the
// calls through which save and restore keep it in step with the engine, and
// the graphics-state operators (PostScript Language Reference 4.2, 8.2).
#ifndef SABLEX_GRAPHICS_OPS_PSGSTATE_H
#define SABLEX_GRAPHICS_OPS_PSGSTATE_H

#include <cstdint>

#include "interp/object.h"

struct SableSave;

// Set by setcachedevice while a glyph description runs; the colour,
// transfer, screen and image operators then raise undefined.
constexpr uint32_t SABLE_GS_CACHEDEVICE = 0x1;

// Screen, spot-function and transfer arrays are ordered gray, red, green,
// blue. Records are copied whole; object fields share their values with
// the copies as PostScript objects do.
struct SableGstate {
    SableObject current_font;
    SableObject root_font;
    uint32_t flags;
    double screen_frequency[4];
    double screen_angle[4];
    SableObject spot_function[4];
    SableObject transfer[4];
    SableObject black_generation;
    SableObject undercolor_removal;
    SableObject color_space;     // the operand of the last setcolorspace
    SableObject tint_transform;  // of the current Separation space
    SableObject image_source[4]; // data sources of the image operator in progress
    int32_t color_index;         // the Indexed colour's index (the engine keeps none)
};

// Element 0 of the stack is the current record; element k the state saved
// by the k-th open gsave. 0 <= floor <= depth < capacity; depth and floor
// equal the engine's depth and save level at every save.
extern SableGstate* sable_gstate_stack;
extern SableGstate* sable_gstate;  // always element 0
extern int sable_gstate_depth;
extern int sable_gstate_floor;     // the depth at the innermost open save
extern int sable_gstate_capacity;

// Job start, before the engine starts: an empty stack of 32 records freed
// at job end, the engine's three hooks, the two calls of save and restore,
// the collector's marker for the stack, and the twenty operators. Raises
// VMerror.
void psgstate_init();

// The engine's hooks: the start of every gsave (including the one of a
// save), every grestore, and every grestoreall that restores. psgstate_push
// raises VMerror, with nothing changed, when the stack cannot grow.
void psgstate_push();
void psgstate_pop();
void psgstate_popall();

// The graphics side of save: an engine gsave that becomes the save level,
// its token and the font-cache parameters stored in the record. Ends the
// job when the two stacks are out of step; raises VMerror when the engine
// cannot grow its stack.
void sable_gstack_save(SableSave* save);
// The graphics side of restore, after the VM checks and before the
// collection: both stacks back to the save's state and depth, the
// font-cache parameters back to those of the save. Ends the job when the
// engine refuses the token.
void sable_gstack_restore(SableSave* save);

// Calls `mark` on every object of every record the stack holds (elements 0
// through depth), fonts, procedures, colour space and image sources alike:
// the collector's marker for the graphics state.
void psgstate_for_each_object(void (*mark)(SableObject* object));

#endif
