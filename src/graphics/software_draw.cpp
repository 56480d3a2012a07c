// Software drawing into images and the drawn frame buffer.
#include <mirl/graphics.h>
