// The font library's entry for Type 1 font dictionaries. The Type 1
// rasteriser is not built yet: the dictionary is left without a typeface.
#include "fonts/pipeline.h"

void pipeline_define_type1_font(const SableObject*, const SableObject*) {}
