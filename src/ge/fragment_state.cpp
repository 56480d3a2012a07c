// Fragment state beyond the alpha and depth tests and the blend: the stencil
// test and its operations, the logic operation, the colour test, the write
// masks, the fixed blend colours, the depth write mask and the depth bounds.
// Each operation appends its words to the current list.
#include <mirl/ge.h>

#include "ge/words.h"

using namespace mirl::ge;

extern "C" void geSetStencilTest(int function, int reference, int mask) {
    emit<Command::STENCIL_TEST>(StencilTestWord{}
                                    .function(static_cast<TestFunction>(function))
                                    .reference(static_cast<uint32_t>(reference))
                                    .mask(static_cast<uint32_t>(mask)));
}

extern "C" void geSetStencilOperations(int fail, int depthFail, int pass) {
    emit<Command::STENCIL_OPERATION>(StencilOperationWord{}
                                         .fail(static_cast<StencilOperation>(fail))
                                         .depthFail(static_cast<StencilOperation>(depthFail))
                                         .depthPass(static_cast<StencilOperation>(pass)));
}

extern "C" void geSetLogicOperation(int operation) {
    emit<Command::LOGIC_OPERATION>(LogicOperationWord{}.operation(static_cast<LogicOperation>(operation)));
}

extern "C" void geSetColorTest(int function, uint32_t reference, uint32_t mask) {
    emit<Command::COLOR_TEST_FUNCTION>(ColourTestWord{}.function(static_cast<TestFunction>(function)));
    emit<Command::COLOR_TEST_REFERENCE>(ColourWord{}.colour(reference));
    emit<Command::COLOR_TEST_MASK>(ColourWord{}.colour(mask));
}

extern "C" void geSetWriteMask(uint32_t mask) {
    emit<Command::COLOR_WRITE_MASK>(ColourWord{}.colour(mask));
    emit<Command::ALPHA_WRITE_MASK>(AlphaWord{}.alpha(mask >> 24));
}

extern "C" void geSetBlendColors(uint32_t fixedA, uint32_t fixedB) {
    emit<Command::BLEND_FIXED_A>(ColourWord{}.colour(fixedA));
    emit<Command::BLEND_FIXED_B>(ColourWord{}.colour(fixedB));
}

extern "C" void geSetDepthMask(int masked) { emit<Command::DEPTH_WRITE_MASK>(DepthWriteMaskWord{}.masked(masked != 0)); }

extern "C" void geSetDepthBounds(int minimum, int maximum) {
    emit<Command::DEPTH_MINIMUM>(DepthBoundWord{}.depth(static_cast<uint32_t>(minimum)));
    emit<Command::DEPTH_MAXIMUM>(DepthBoundWord{}.depth(static_cast<uint32_t>(maximum)));
}
