// Software drawing that reaches outside its target: rectangles, single pixels
// and lines are clipped to the pixel block whatever the coordinates, ends
// near the limits of int included. Each case runs on images whose block lies
// between guard pixels, on the 1x1 block of imageCreate(0, 0) between two
// neighbours on the heap, and (the screen forms) on the drawn frame buffer.
// Inside, the pixels are compared with a plain version that walks the whole
// operation in 64 bits and keeps what lands inside.
#include <gtest/gtest.h>
#include <mirl/graphics.h>
#include <mirl/runtime.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drawing_support.h"

namespace {

using namespace mirl::test;

constexpr Color GUARD_COLOR = 0x0BADF00D;

// A block of pixels with 64-bit positions: the plain versions walk
// coordinates that do not fit an int.
struct Block {
    int width = 0, height = 0;  // the block's, textureWidth x textureHeight
    std::vector<Color> pixels;
    bool inside(long long x, long long y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    Color &at(long long x, long long y) { return pixels[static_cast<size_t>(y * width + x)]; }
};

Block blockFrom(const Image *image) { return {image->textureWidth, image->textureHeight, blockOf(image)}; }

// Distinct pixels with every kind of alpha, so that a blend or a misplaced
// copy shows.
void paintPattern(Image *image, Color seed) {
    for (int i = 0; i < image->textureWidth * image->textureHeight; ++i)
        image->pixels[i] = (seed * static_cast<Color>(2 * i + 1)) ^ (static_cast<Color>(i % 4 * 0x55) << 24);
}

// ---- the plain versions ----

void referenceFill(Block &block, Color color, int x, int y, int width, int height) {
    for (long long row = 0; row < block.height; ++row)
        for (long long column = 0; column < block.width; ++column)
            if (column - x >= 0 && column - x < width && row - y >= 0 && row - y < height)
                block.at(column, row) = color;
}

// Rows from top to bottom, each from left to right, each source pixel read
// just before its destination is written; a pixel is kept when its source
// and its destination both lie in their blocks. `source` may be
// `destination`.
void referenceRect(bool blend, Block &source, int sx, int sy, int width, int height, Block &destination, int dx,
                   int dy) {
    for (long long row = 0; row < destination.height; ++row)
        for (long long column = 0; column < destination.width; ++column) {
            const long long c = column - dx, r = row - dy;
            if (c < 0 || c >= width || r < 0 || r >= height || !source.inside(sx + c, sy + r)) continue;
            const Color s = source.at(sx + c, sy + r);
            Color &d = destination.at(column, row);
            d = blend ? referenceBlend(s, d) : s;
        }
}

// The line rule step by step over the whole line, setting the pixels inside.
void referenceLine(Block &block, long long x0, long long y0, long long x1, long long y1, Color color) {
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long adx = std::abs(dx), ady = std::abs(dy);
    const long long sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    auto set = [&](long long x, long long y) {
        if (block.inside(x, y)) block.at(x, y) = color;
    };
    long long x = x0, y = y0;
    set(x, y);
    if (ady < adx) {
        for (long long err = 2 * ady - adx, n = adx; n > 0; --n) {
            x += sx;
            if (err >= 0) {
                y += sy;
                err -= 2 * adx;
            }
            set(x, y);
            err += 2 * ady;
        }
    } else {
        for (long long err = 2 * adx - ady, n = ady; n > 0; --n) {
            y += sy;
            if (err >= 0) {
                x += sx;
                err -= 2 * ady;
            }
            set(x, y);
            err += 2 * adx;
        }
    }
}

// ---- targets ----

// An image record over a block in host memory with guard pixels before and
// after it: a stray write near the block lands on a guard.
class GuardedImage {
public:
    static constexpr int GUARD = 4096;

    GuardedImage(int width, int height) {
        image_.width = width;
        image_.height = height;
        image_.textureWidth = imageNextPow2(width);
        image_.textureHeight = imageNextPow2(height);
        storage_.assign(2 * GUARD + static_cast<size_t>(image_.textureWidth) * image_.textureHeight, GUARD_COLOR);
        image_.pixels = storage_.data() + GUARD;
    }
    GuardedImage(const GuardedImage &) = delete;
    GuardedImage &operator=(const GuardedImage &) = delete;

    Image *get() { return &image_; }

    testing::AssertionResult guardsIntact() const {
        const size_t blockEnd = storage_.size() - GUARD;
        for (size_t i = 0; i < storage_.size(); i = i + 1 == GUARD ? blockEnd : i + 1)
            if (storage_[i] != GUARD_COLOR)
                return testing::AssertionFailure() << "the guard pixel " << static_cast<long>(i) - GUARD
                                                   << " pixels from the block's start was written";
        return testing::AssertionSuccess();
    }

private:
    Image image_{};
    std::vector<Color> storage_;
};

struct HeapUse {
    size_t bytesInUse, liveBlocks, largestFree;
    bool operator==(const HeapUse &) const = default;
};

HeapUse heapUse() {
    RtHeapStats stats{};
    rtHeapGetStats(&stats);
    return {stats.bytesInUse, stats.liveBlocks, stats.largestFree};
}

// Three images of imageCreate(0, 0), one after another on the heap; the
// middle one is drawn. Its 1x1 block has the heap's chunk headers and the
// neighbours' records and blocks right around it.
class HeapNeighbours {
public:
    HeapNeighbours() : before_(makeImage(0, 0)), middle_(makeImage(0, 0)), after_(makeImage(0, 0)) {
        before_->pixels[0] = after_->pixels[0] = GUARD_COLOR;
        beforeRecord_ = *before_;
        afterRecord_ = *after_;
        use_ = heapUse();
    }

    Image *get() { return middle_.get(); }

    testing::AssertionResult neighboursIntact() const {
        if (std::memcmp(&beforeRecord_, before_.get(), sizeof(Image)) != 0 ||
            std::memcmp(&afterRecord_, after_.get(), sizeof(Image)) != 0)
            return testing::AssertionFailure() << "a neighbour's record was written";
        if (before_->pixels[0] != GUARD_COLOR || after_->pixels[0] != GUARD_COLOR)
            return testing::AssertionFailure() << "a neighbour's block was written";
        if (!(heapUse() == use_)) return testing::AssertionFailure() << "the heap's bookkeeping changed";
        return testing::AssertionSuccess();
    }

private:
    ImagePtr before_, middle_, after_;
    Image beforeRecord_{}, afterRecord_{};
    HeapUse use_{};
};

// Draws on each kind of target: a 5x3 picture in an 8x4 block (margin
// included) and a 1x1 block, both between guard pixels, and the 1x1 block of
// an empty image on the heap. `draw` gets the target and a source image of
// 16x8 pixels between guards (a copy may take the target itself);
// `reference` does the same to plain copies of both blocks.
void onEveryTarget(const std::string &what, const std::function<void(Image *target, Image *source)> &draw,
                   const std::function<void(Block &target, Block &source)> &reference) {
    GuardedImage source(9, 5);
    paintPattern(source.get(), 0x9E3779B9);
    auto check = [&](const char *target, Image *image, const std::function<testing::AssertionResult()> &intact) {
        paintPattern(image, 0x01000193);
        Block expected = blockFrom(image);
        Block expectedSource = blockFrom(source.get());
        reference(expected, expectedSource);
        draw(image, source.get());
        EXPECT_EQ(blockOf(image), expected.pixels) << what << ", on " << target;
        EXPECT_EQ(blockOf(source.get()), expectedSource.pixels) << what << ", on " << target << ": the source";
        EXPECT_TRUE(intact()) << what << ", on " << target;
        EXPECT_TRUE(source.guardsIntact()) << what << ", on " << target << ": around the source";
    };
    GuardedImage picture(5, 3), single(0, 0);
    HeapNeighbours heap;
    check("an 8x4 block", picture.get(), [&] { return picture.guardsIntact(); });
    check("a 1x1 block", single.get(), [&] { return single.guardsIntact(); });
    check("the 1x1 block of an empty image on the heap", heap.get(), [&] { return heap.neighboursIntact(); });
}

class Clipping : public DrawingTest {};

// ---- rectangles ----

struct FillCase {
    const char *what;
    int x, y, width, height;
};

// Shared by the image and screen fills.
const FillCase FILL_CASES[] = {
    {"over the left and top edges", -2, -1, 4, 3},
    {"over the right and bottom edges, through the margin", 3, 2, 1000, 1000},
    {"from -1 as far as an int goes", -1, -1, INT_MAX, INT_MAX},
    {"from INT_MIN, ending just left of and above the block", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {"from INT_MIN + 2, ending after column and row 0", INT_MIN + 2, INT_MIN + 2, INT_MAX, INT_MAX},
    {"at INT_MAX, where an end would overflow", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"wholly left", -10, 0, 10, 4},
    {"wholly right", 600, 0, 1, 4},
    {"wholly below", 0, 300, 4, 1},
    {"a negative width", 0, 0, -5, INT_MAX},
    {"a zero height", -5, -5, INT_MAX, 0},
};

TEST_F(Clipping, ImageFillRectStaysInTheBlock) {
    for (const FillCase &c : FILL_CASES) {
        const Color color = 0xC0FFEE11;
        onEveryTarget(
            std::string("fill ") + c.what,
            [&](Image *target, Image *) { imageFillRect(color, c.x, c.y, c.width, c.height, target); },
            [&](Block &target, Block &) { referenceFill(target, color, c.x, c.y, c.width, c.height); });
    }
}

TEST_F(Clipping, CopyAndBlendMoveOnlyPixelsWhoseSourceAndDestinationAreInTheirBlocks) {
    struct Case {
        const char *what;
        int sx, sy, width, height, dx, dy;
        bool withinTarget;  // source and destination are the same image
    };
    const Case cases[] = {
        {"a source over the left edge of its block", -3, 0, 6, 2, 1, 1, false},
        {"a source below its block", 0, 6, 4, 4, 0, 0, false},
        {"a destination over the top-left corner", 0, 0, 16, 8, -3, -2, false},
        {"a destination through the margin and past it", 0, 0, 16, 8, 5, 2, false},
        {"both sides from -1 as far as an int goes", -1, -1, INT_MAX, INT_MAX, -1, -1, false},
        {"a source whose rectangle ends before its block", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, false},
        {"a destination whose rectangle ends before its block", 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN, false},
        {"both sides at INT_MAX", INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, false},
        {"sides that meet their blocks only past INT_MAX steps", INT_MIN + 5, 0, INT_MAX, 2, INT_MIN + 3, 1, false},
        {"within one image, one pixel right, from outside", -1, 0, 9, 4, 0, 0, true},
        {"within one image, one pixel left, into outside", 1, 1, 100, 100, 0, 0, true},
        {"within one image, down and right past the corner", 0, 0, 100, 100, 1, 1, true},
    };
    for (const Case &c : cases) {
        for (bool blend : {false, true}) {
            auto sourceOf = [&](Image *target, Image *source) { return c.withinTarget ? target : source; };
            onEveryTarget(
                std::string(blend ? "blend " : "copy ") + c.what,
                [&](Image *target, Image *source) {
                    if (blend)
                        imageBlendRect(c.sx, c.sy, c.width, c.height, sourceOf(target, source), c.dx, c.dy, target);
                    else
                        imageCopyRect(c.sx, c.sy, c.width, c.height, sourceOf(target, source), c.dx, c.dy, target);
                },
                [&](Block &target, Block &source) {
                    referenceRect(blend, c.withinTarget ? target : source, c.sx, c.sy, c.width, c.height, target,
                                  c.dx, c.dy);
                });
        }
    }
}

// ---- single pixels ----

struct PointCase {
    int x, y;
};

// Shared by the image and screen forms.
const PointCase POINT_CASES[] = {{-1, 0},  {0, -1},       {-1, -1},      {0, 0},           {7, 3},
                                 {4, 2},   {8, 0},        {0, 4},        {511, 271},       {512, 0},
                                 {0, 272}, {INT_MIN, 0},  {0, INT_MIN},  {INT_MIN, INT_MIN}, {INT_MAX, 0},
                                 {0, INT_MAX}, {INT_MAX, INT_MAX}};

TEST_F(Clipping, ImagePixelsOutsideTheBlockAreNeitherWrittenNorRead) {
    for (const PointCase &c : POINT_CASES) {
        const std::string what = "pixel " + std::to_string(c.x) + ", " + std::to_string(c.y);
        onEveryTarget(
            "put " + what, [&](Image *target, Image *) { imagePutPixel(0x12345678, c.x, c.y, target); },
            [&](Block &target, Block &) {
                if (target.inside(c.x, c.y)) target.at(c.x, c.y) = 0x12345678;
            });
        onEveryTarget(
            "get " + what,
            [&](Image *target, Image *) {
                Block block = blockFrom(target);
                EXPECT_EQ(imageGetPixel(c.x, c.y, target), block.inside(c.x, c.y) ? block.at(c.x, c.y) : 0u)
                    << what;
            },
            [](Block &, Block &) {});
    }
}

// ---- lines ----

// Lines of up to a few million steps, through, into, out of and past the
// block; each is drawn in both directions.
struct LineCase {
    const char *what;
    int x0, y0, x1, y1;
};

const LineCase LINE_CASES[] = {
    {"across a row from far left to far right", -1000000, 2, 1000000, 2},
    {"steep, from far above to far below", 3, -1000000, 5, 1000000},
    {"shallow, in through the left edge", -999999, -250000, 1000001, 250003},
    {"in through the top edge", -100001, -200000, 100003, 200011},
    {"a near-diagonal from far away", -777777, -777781, 777781, 777777},
    {"from outside to inside", -7, -3, 2, 1},
    {"from inside to outside", 6, 1, 40, 13},
    {"past a corner", -5, 2, 2, -5},
    {"touching a corner", -3, 3, 3, -3},
    {"a point outside", -1, -1, -1, -1},
    {"a point inside", 0, 0, 0, 0},
    {"through the screen's corner", -3000, -1600, 515, 275},
};

TEST_F(Clipping, ImageLinesSetTheSamePixelsInsideAsTheWholeLine) {
    for (const LineCase &c : LINE_CASES) {
        for (bool reversed : {false, true}) {
            const int x0 = reversed ? c.x1 : c.x0, y0 = reversed ? c.y1 : c.y0;
            const int x1 = reversed ? c.x0 : c.x1, y1 = reversed ? c.y0 : c.y1;
            onEveryTarget(
                std::string("line ") + c.what + (reversed ? ", reversed" : ""),
                [&](Image *target, Image *) { imageDrawLine(x0, y0, x1, y1, 0xFF00FF00, target); },
                [&](Block &target, Block &) { referenceLine(target, x0, y0, x1, y1, 0xFF00FF00); });
        }
    }
}

// Many short lines with their ends all around the block: every way in and
// out, at every entry step and error term, ties of the rule included.
TEST_F(Clipping, RandomLinesAroundTheBlock) {
    std::mt19937 random(0x5EED00C1);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    GuardedImage images[] = {GuardedImage(5, 3), GuardedImage(13, 7)};  // blocks 8x4 and 16x8
    for (int n = 0; n < 20000; ++n) {
        GuardedImage &guarded = images[n % 2];
        Image *image = guarded.get();
        const int reach = n % 3 == 0 ? 200 : 30;
        const int x0 = between(-reach, image->textureWidth + reach), y0 = between(-reach, image->textureHeight + reach);
        const int x1 = between(-reach, image->textureWidth + reach), y1 = between(-reach, image->textureHeight + reach);
        paintPattern(image, 0x01000193);
        Block expected = blockFrom(image);
        referenceLine(expected, x0, y0, x1, y1, 0xFFFFFFFF);
        imageDrawLine(x0, y0, x1, y1, 0xFFFFFFFF, image);
        ASSERT_EQ(blockOf(image), expected.pixels)
            << "line " << x0 << ", " << y0 << " to " << x1 << ", " << y1 << " on " << image->textureWidth << " x "
            << image->textureHeight;
        ASSERT_TRUE(guarded.guardsIntact());
    }
}

// Lines over the whole int range, too long to walk step by step: which
// pixels they set follows from the line rule by hand.
struct LongLineCase {
    const char *what;
    int x0, y0, x1, y1;
    std::function<bool(long long x, long long y)> sets;
};

const std::vector<LongLineCase> &longLineCases() {
    static const std::vector<LongLineCase> cases = {
        {"row 2", INT_MIN, 2, INT_MAX, 2, [](long long, long long y) { return y == 2; }},
        {"column 3, upwards", 3, INT_MAX, 3, INT_MIN, [](long long x, long long) { return x == 3; }},
        {"the diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX, [](long long x, long long y) { return x == y; }},
        {"the anti-diagonal x + y = 3", INT_MAX, INT_MIN + 4, INT_MIN + 4, INT_MAX,
         [](long long x, long long y) { return x + y == 3; }},
        // 2^32 - 2 steps along x, 2^31 - 1 along y: the minor axis moves
        // floor((n + 1) / 2) pixels in n steps, and column x is step x + 2^31 - 1.
        {"slope one half", INT_MIN + 1, -(1 << 30) + 2, INT_MAX, (1 << 30) + 1,
         [](long long x, long long y) { return y == 2 + x / 2; }},
        // Drawn from the other end, column x is step 2^31 - 1 - x.
        {"slope one half, the other way", INT_MAX, (1 << 30) + 1, INT_MIN + 1, -(1 << 30) + 2,
         [](long long x, long long y) { return y == 1 + (x + 1) / 2; }},
    };
    return cases;
}

void referenceLongLine(Block &block, const LongLineCase &c, Color color) {
    for (long long y = 0; y < block.height; ++y)
        for (long long x = 0; x < block.width; ++x)
            if (c.sets(x, y)) block.at(x, y) = color;
}

TEST_F(Clipping, LinesAcrossTheWholeIntRange) {
    for (const LongLineCase &c : longLineCases()) {
        onEveryTarget(
            std::string("line ") + c.what,
            [&](Image *target, Image *) { imageDrawLine(c.x0, c.y0, c.x1, c.y1, 0xFF0000FF, target); },
            [&](Block &target, Block &) { referenceLongLine(target, c, 0xFF0000FF); });
    }
}

// ---- the screen forms: 512 x 272 of the drawn buffer ----

class ScreenClipping : public DrawingTest {
protected:
    // Video memory after the second frame buffer (the depth buffer's place).
    static constexpr size_t AFTER_PIXELS = 0x10000 / sizeof(Color);

    void SetUp() override {
        DrawingTest::SetUp();
        std::fill_n(afterBuffers(), AFTER_PIXELS, GUARD_COLOR);
        expected_ = Block{FRAME_STRIDE, SCREEN_HEIGHT, std::vector<Color>(frameBuffer(1), frameBuffer(1) + FRAME_PIXELS)};
    }

    static Color *afterBuffers() { return frameBuffer(1) + FRAME_PIXELS; }

    // The drawn buffer against the plain version; the buffer on display and
    // the memory after the drawn one untouched.
    void check(const std::string &what) {
        ASSERT_TRUE(std::equal(expected_.pixels.begin(), expected_.pixels.end(), frameBuffer(1))) << what;
        ASSERT_TRUE(std::all_of(frameBuffer(0), frameBuffer(0) + FRAME_PIXELS, [](Color c) { return c == POISON; }))
            << what << ": the buffer on display";
        ASSERT_TRUE(std::all_of(afterBuffers(), afterBuffers() + AFTER_PIXELS,
                                [](Color c) { return c == GUARD_COLOR; }))
            << what << ": after the drawn buffer";
    }

    Block expected_;
};

TEST_F(ScreenClipping, FillsPixelsAndLinesStayInTheDrawnBuffer) {
    Color color = 0x80000001;
    for (const FillCase &c : FILL_CASES) {
        color += 0x01020304;
        referenceFill(expected_, color, c.x, c.y, c.width, c.height);
        screenFillRect(color, c.x, c.y, c.width, c.height);
        check(std::string("fill ") + c.what);
    }
    for (const PointCase &c : POINT_CASES) {
        color += 0x01020304;
        const bool inside = expected_.inside(c.x, c.y);
        if (inside) expected_.at(c.x, c.y) = color;
        screenPutPixel(color, c.x, c.y);
        const std::string what = "pixel " + std::to_string(c.x) + ", " + std::to_string(c.y);
        EXPECT_EQ(screenGetPixel(c.x, c.y), inside ? color : 0u) << what;
        check("put " + what);
    }
    for (const LineCase &c : LINE_CASES) {
        color += 0x01020304;
        referenceLine(expected_, c.x0, c.y0, c.x1, c.y1, color);
        screenDrawLine(c.x0, c.y0, c.x1, c.y1, color);
        check(std::string("line ") + c.what);
    }
    for (const LongLineCase &c : longLineCases()) {
        color += 0x01020304;
        referenceLongLine(expected_, c, color);
        screenDrawLine(c.x0, c.y0, c.x1, c.y1, color);
        check(std::string("line ") + c.what);
    }
}

}  // namespace
