/*
 * Builds a draw's PixelPipeline. make copies the decoded fragment state, picks its shade and blend
 * functions and looks up video memory's host address. It then walks RoutineTable's rows in order,
 * and the first row whose test accepts the state installs its span routine, its rows routine and
 * its name. prepare decodes the registers, attaches the sampler except in clear mode, and calls
 * make. Row order matters: the clear rows come first, so a clear never reaches the sprite or
 * kernel tests. The general row accepts every state, so a routine is always installed.
 */
#include "engine/pixel_pipeline.h"

#include "engine/console_access.h"
#include "engine/fragment_functions.h"
#include "engine/span_kernels.h"
#include "engine/span_routines.h"
#include "engine/texture_sampler.h"

namespace mirl::emu::engine {

// The table of routines: rows of the states each covers and how it is
// set up. The first row that covers the draw's state gives its routine;
// the general routine, last, covers every state and is the reference the
// others are proven equal to.
struct RoutineTable {
    // A clear takes the fill only without dither and depth range; any other clear falls through to
    // the next row, the general clear.
    static bool fills(const FragmentState &s) { return s.clear && !s.dither && !s.depthRange; }
    static void useFill(PixelPipeline &p) {
        p.routine_ = SpanRoutines::clearFill;
        p.rows_ = SpanRoutines::clearFillRows;
        p.name_ = "clear fill";
    }
    static bool clears(const FragmentState &s) { return s.clear; }
    static void useClear(PixelPipeline &p) {
        p.routine_ = SpanRoutines::clearGeneral;
        p.name_ = "clear";
    }
    static bool sprites(const FragmentState &s) {
        const DirectRows *rows = s.sampler ? s.sampler->directRows() : nullptr;
        // Qualifies only for an 8-8-8-8 texture with direct rows drawn to an 8-8-8-8 buffer, with
        // Replace, functionAlpha set, and no stage beyond alpha test, depth test and
        // source-alpha-over blending; any other state falls to later rows.
        return rows && rows->format == FORMAT_8888 && s.format == FORMAT_8888 &&
               s.function == TextureFunction::Replace && s.functionAlpha && !s.doubling && !s.fog && !s.colourTest &&
               !s.stencilTest && !s.dither && !s.logic && !s.depthRange && s.keepBits == 0 &&
               (!s.blending || isSourceAlphaOver(s));
    }
    // Copies the alpha-test and depth-test settings into sprite_, the settings the sprite routine
    // uses.
    static void useSprite(PixelPipeline &p) {
        const FragmentState &s = p.state_;
        fastpath::SpriteRow &row = p.sprite_;
        row.blend = s.blending;
        row.alphaTest = s.alphaTest;
        row.alphaCompare = fastpath::CompareSet::of(s.alphaFunction);
        row.alphaReference = s.alphaReference;
        row.alphaMask = s.alphaMask;
        row.depthTest = s.depthTest;
        row.depthWrite = s.depthWrite;
        row.depthCompare = fastpath::CompareSet::of(s.depthFunction);
        p.routine_ = SpanRoutines::sprite;
        p.rows_ = SpanRoutines::spriteRows;
        p.name_ = s.blending ? "sprite source-alpha-over" : "sprite copy";
    }
    static bool shades(const FragmentState &s) {
        return !s.sampler && !s.alphaTest && !s.fog && !s.colourTest && !s.stencilTest && !s.depthTest &&
               !s.depthRange && !s.blending && !s.dither && !s.logic && s.keepBits == 0;
    }
    static void useShaded(PixelPipeline &p) {
        p.routine_ = SpanRoutines::shadedFor(p.state_.format);
        p.name_ = "shaded";
    }
    static bool kernels(const FragmentState &s) { return spanKernelFor(s) != nullptr; }
    static void useKernel(PixelPipeline &p) {
        p.kernel_ = spanKernelFor(p.state_);
        p.wide_ = wideSpanKernelFor(p.state_);
        p.level_ = p.state_.sampler ? p.state_.sampler->singleLevel() : nullptr;
        // The sixteen-pixel kernel is used whenever one exists for the state. Only then is rows_
        // replaced; otherwise sprites keep the row-by-row default set in make.
        p.routine_ = p.wide_ ? SpanRoutines::wideKernel : SpanRoutines::kernel;
        if (p.wide_) p.rows_ = SpanRoutines::wideKernelRows;
        p.name_ = p.state_.sampler ? "textured kernel" : "untextured kernel";
    }
    static bool always(const FragmentState &) { return true; }
    static void useGeneral(PixelPipeline &p) {
        p.routine_ = SpanRoutines::general;
        p.name_ = "general";
    }

    struct Row {
        bool (*covers)(const FragmentState &);
        void (*use)(PixelPipeline &);
    };
    static constexpr Row ROWS[] = {{fills, useFill},    {clears, useClear},   {sprites, useSprite},
                                   {shades, useShaded}, {kernels, useKernel}, {always, useGeneral}};
};

PixelPipeline PixelPipeline::make(const FragmentState &state, bool generalOnly) {
    PixelPipeline p;
    // This default stays unless the chosen row sets its own rows routine.
    p.rows_ = SpanRoutines::rowByRow;
    p.state_ = state;
    p.shade_ = shadeFor(state);
    p.blend_ = blendFor(state);
    // Rows are checked against video memory's bounds; its host address is
    // looked up once.
    auto *video = static_cast<uint8_t *>(consoleBytes(VRAM_ADDRESS, VRAM_BYTES, Access::Write));
    p.state_.colour.video = p.state_.depth.video = video;
    if (generalOnly) {
        if (state.clear)
            RoutineTable::useClear(p);
        else
            RoutineTable::useGeneral(p);
        return p;
    }
    for (const RoutineTable::Row &row : RoutineTable::ROWS)
        if (row.covers(p.state_)) {
            row.use(p);
            break;
        }
    return p;
}

bool PixelPipeline::prepare(const RegisterFile &registers, const TextureSampler *sampler, PixelPipeline &out,
                            DrawOutcome &) {
    FragmentState state = FragmentState::decode(registers);
    if (!state.clear) state.sampler = sampler;
    out = make(state);
    return true;
}

}  // namespace mirl::emu::engine
