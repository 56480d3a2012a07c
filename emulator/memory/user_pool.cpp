// The user partition's pool, alone in its file: the image layout keeps every
// other object of the console's own out of the console's reach, and this
// one in it (see cmake/mirl_host_data.ld). Zero-initialised, so it costs
// nothing until touched, and part of the mirrored segment.
#include "memory/memory.h"

namespace mirl::emu {

alignas(4096) uint8_t userPoolStorage[USER_POOL_BYTES];

}  // namespace mirl::emu
