// The resource categories and operators, the fixed default halftone and
// makepattern (PostScript Language Reference 3.9, 4.9, 7.4).
#ifndef SABLEX_GRAPHICS_OPS_RESOURCE_H
#define SABLEX_GRAPHICS_OPS_RESOURCE_H

// Job start: registers defineresource, findresource, resourcestatus,
// currenthalftone and sethalftone, then puts new category dictionaries
// into systemdict (Category with Generic, Halftone with Default and
// Halftone2, and empty Font, Form, ColorSpace, ColorRendering and
// ProcSet). Raises VMerror; a full systemdict ends the job.
void resource_init();

// Job start: registers makepattern.
void pattern_init();

#endif
