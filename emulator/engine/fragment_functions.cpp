/*
 * Turns a draw's decoded state into direct function pointers. Each texture function, texel-alpha
 * flag and doubling flag gets its own template instance of textureFragment, gathered in a table.
 * Each blend equation gets an instance of blend::apply, and two common factor pairs get fully
 * fixed instances. shadeFor and blendFor index these tables once per draw, so the per-pixel code
 * makes one indirect call with no switch on state.
 */
#include "engine/fragment_functions.h"

#include "engine/fragment.h"

namespace mirl::emu::engine {
namespace {

template <TextureFunction Function, bool WithAlpha, bool Doubling>
uint32_t shadeWith(uint32_t primary, uint32_t texel, uint32_t environment, uint32_t secondary) {
    return textureFragment(Function, WithAlpha, Doubling, primary, texel, environment, secondary);
}
// Indexed [functionAlpha][doubling], so the two bools pick one of four instances.
template <TextureFunction Function>
constexpr ShadeFunction SHADES_OF[2][2] = {{shadeWith<Function, false, false>, shadeWith<Function, false, true>},
                                                  {shadeWith<Function, true, false>, shadeWith<Function, true, true>}};
// By function (modulate, decal, blend, replace, add), texel alpha, doubling.
constexpr const ShadeFunction (*SHADES[])[2] = {
    SHADES_OF<TextureFunction::Modulate>, SHADES_OF<TextureFunction::Decal>, SHADES_OF<TextureFunction::Blend>,
    SHADES_OF<TextureFunction::Replace>, SHADES_OF<TextureFunction::Add>};

// Without blending only the dither is added; the destination colour is ignored.
uint32_t unblended(const FragmentState &, uint32_t colour, uint32_t, int dither) { return dithered(colour, dither); }
// The equation fixed, the factors read from the state.
template <BlendEquation Equation>
uint32_t blendWith(const FragmentState &s, uint32_t colour, uint32_t destination, int dither) {
    return blend::apply(Equation, s.sourceFactor, s.destinationFactor, s.fixedA, s.fixedB, colour, destination, dither);
}
// Equation and factors fixed.
template <BlendEquation Equation, BlendFactor Source, BlendFactor Destination>
uint32_t blendWithFactors(const FragmentState &s, uint32_t colour, uint32_t destination, int dither) {
    return blend::apply(Equation, Source, Destination, s.fixedA, s.fixedB, colour, destination, dither);
}
// Indexed by the equation code; blendFor reaches it only with blending set, which decode sets only
// for equations blendsWith accepts.
constexpr BlendFunction BLENDS[] = {
    blendWith<BlendEquation::Add>,     blendWith<BlendEquation::Subtract>, blendWith<BlendEquation::ReverseSubtract>,
    blendWith<BlendEquation::Minimum>, blendWith<BlendEquation::Maximum>,  blendWith<BlendEquation::AbsoluteDifference>};

}  // namespace

bool isSourceAlphaOver(const FragmentState &s) {
    return s.equation == BlendEquation::Add && s.sourceFactor == BlendFactor::SourceAlpha &&
           s.destinationFactor == BlendFactor::OneMinusSourceAlpha;
}

BlendFunction blendFor(const FragmentState &s) {
    // Checked first, so the factor cases below apply only to blending draws.
    if (!s.blending) return unblended;
    if (isSourceAlphaOver(s))
        return blendWithFactors<BlendEquation::Add, BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha>;
    if (s.equation == BlendEquation::Add && s.sourceFactor == BlendFactor::Fixed &&
        s.destinationFactor == BlendFactor::Fixed)
        return blendWithFactors<BlendEquation::Add, BlendFactor::Fixed, BlendFactor::Fixed>;
    return BLENDS[static_cast<uint32_t>(s.equation)];
}

ShadeFunction shadeFor(const FragmentState &s) {
    // The function is already clamped by textureFunctionOf in decode, so the first index stays
    // within the five entries.
    return SHADES[static_cast<uint32_t>(s.function)][s.functionAlpha][s.doubling];
}

}  // namespace mirl::emu::engine
