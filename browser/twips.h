// Form geometry: the forms are laid out in twips, 15 to a pixel at 96 dpi.
#pragma once

constexpr int twips(int t) { return (t + 7) / 15; }
