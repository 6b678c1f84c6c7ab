// Stand-ins for the text module's blocks until the text model lands. No
// block can be made yet (tiNewBlock is not built), so every block a caller
// holds is null: it has no frame, and nothing is there to place or free.
#include "model/text_block.h"

MrwTextFrame* tiGetFrame(MrwTextBlock*) noexcept
{
    return nullptr;
}

int tiTransformBlock(MrwTextBlock* block, const MrwMatrix*) noexcept
{
    // Placing text needs the layout, which is not built: refuse rather than
    // pretend the block moved.
    return block ? -1 : 0;
}

void tiFreeBlock(MrwTextBlock*) noexcept {}
