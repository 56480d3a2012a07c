// Palette fitting. The image's colours are counted in a table on the heap
// of a fixed size; an image with more distinct colours than the table holds
// is counted again with the low bits of each channel dropped, one bit more
// each time, so the table's size, not the image's, bounds the memory. When
// the colours fit the palette as counted at full precision they are the
// palette (sorted, so the same image always gets the same one); otherwise
// a median cut splits the colours into boxes, each time the box with the
// widest channel at the count-weighted median of that channel, and each
// box gives its count-weighted mean.
#include "graphics/palette_fitting.h"

#include <mirl/runtime.h>

#include <algorithm>
#include <cstring>

#include "graphics/image_formats.h"

namespace mirl::palettes {
namespace {

constexpr int TABLE_SLOTS = 4096;  // a power of two; 32 KiB of heap while fitting
constexpr int MAX_DROPPED_BITS = 7;

struct Entry {
    Color color;
    uint32_t count;  // 0: an empty slot
};

uint32_t channel(Color c, int k) { return (c >> (8 * k)) & 0xFF; }

Color dropBits(Color c, int bits) {
    const uint32_t keep = (0xFFu << bits) & 0xFF;
    return c & (keep | keep << 8 | keep << 16 | keep << 24);
}

uint32_t slotOf(Color c) { return (c * 2654435761u) >> 20; }  // the top 12 bits: TABLE_SLOTS

// Counts the picture's colours at the given precision; false when there are
// more than the table holds.
bool count(const Image *image, int dropped, Entry *table, int &distinct) {
    std::memset(table, 0, sizeof(Entry) * TABLE_SLOTS);
    distinct = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const Color c = dropBits(formats::texel(image, x, y), dropped);
            uint32_t slot = slotOf(c);
            while (table[slot].count != 0 && table[slot].color != c) slot = (slot + 1) & (TABLE_SLOTS - 1);
            if (table[slot].count == 0) {
                // Keep one slot empty so that every probe ends.
                if (++distinct == TABLE_SLOTS) return false;
                table[slot].color = c;
            }
            ++table[slot].count;
        }
    return true;
}

struct Box {
    int begin, end;
};

// The box's widest channel (the first of equals) and its width.
int widestChannel(const Entry *entries, const Box &box, uint32_t &width) {
    int widest = 0;
    width = 0;
    for (int k = 0; k < 4; ++k) {
        uint32_t low = 255, high = 0;
        for (int i = box.begin; i < box.end; ++i) {
            low = std::min(low, channel(entries[i].color, k));
            high = std::max(high, channel(entries[i].color, k));
        }
        if (high - low > width) widest = k, width = high - low;
    }
    return widest;
}

Color meanOf(const Entry *entries, const Box &box, int dropped) {
    uint64_t sums[4] = {}, total = 0;
    for (int i = box.begin; i < box.end; ++i) {
        for (int k = 0; k < 4; ++k) sums[k] += uint64_t{channel(entries[i].color, k)} * entries[i].count;
        total += entries[i].count;
    }
    // Colours counted without their low bits stand for the middle of what they cover.
    const uint64_t middle = dropped ? (1u << (dropped - 1)) : 0;
    Color mean = 0;
    for (int k = 0; k < 4; ++k) {
        uint64_t value = std::min<uint64_t>(255, (sums[k] + total / 2) / total + middle);
        mean |= static_cast<Color>(value) << (8 * k);
    }
    return mean;
}

int medianCut(Entry *entries, int distinct, int wanted, Color *palette, int dropped) {
    Box boxes[256];
    int boxCount = 1;
    boxes[0] = Box{0, distinct};
    while (boxCount < wanted) {
        int chosen = -1, chosenChannel = 0;
        uint32_t chosenWidth = 0;
        for (int b = 0; b < boxCount; ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            uint32_t width;
            int k = widestChannel(entries, boxes[b], width);
            if (chosen < 0 || width > chosenWidth) chosen = b, chosenChannel = k, chosenWidth = width;
        }
        if (chosen < 0) break;
        Box &box = boxes[chosen];
        std::sort(entries + box.begin, entries + box.end, [&](const Entry &a, const Entry &b) {
            return channel(a.color, chosenChannel) < channel(b.color, chosenChannel) ||
                   (channel(a.color, chosenChannel) == channel(b.color, chosenChannel) && a.color < b.color);
        });
        uint64_t total = 0, running = 0;
        for (int i = box.begin; i < box.end; ++i) total += entries[i].count;
        int split = box.begin + 1;
        for (int i = box.begin; i < box.end - 1; ++i) {
            running += entries[i].count;
            split = i + 1;
            if (2 * running >= total) break;
        }
        boxes[boxCount++] = Box{split, box.end};
        box.end = split;
    }
    for (int b = 0; b < boxCount; ++b) palette[b] = meanOf(entries, boxes[b], dropped);
    return boxCount;
}

}  // namespace

int fit(const Image *image, int entries, Color *palette, size_t *needed) {
    std::fill(palette, palette + entries, Color{0});
    *needed = sizeof(Entry) * TABLE_SLOTS;
    auto *table = static_cast<Entry *>(rtMalloc(*needed));
    if (!table) return 0;
    int distinct = 0, dropped = 0;
    while (!count(image, dropped, table, distinct) && dropped < MAX_DROPPED_BITS) ++dropped;
    // The colours in use, packed to the front of the table.
    int used = 0;
    for (int i = 0; i < TABLE_SLOTS; ++i)
        if (table[i].count != 0) table[used++] = table[i];
    int colours;
    if (dropped == 0 && used <= entries) {
        std::sort(table, table + used, [](const Entry &a, const Entry &b) { return a.color < b.color; });
        for (int i = 0; i < used; ++i) palette[i] = table[i].color;
        colours = used;
    } else {
        colours = medianCut(table, used, entries, palette, dropped);
    }
    rtFree(table);
    return std::max(colours, 1);
}

uint8_t Nearest::operator()(Color color) {
    const uint32_t slot = (color * 2654435761u) >> 24;
    if (cached_[slot] && cachedColor_[slot] == color) return cachedIndex_[slot];
    int best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (int i = 0; i < entries_ && bestDistance != 0; ++i) {
        uint32_t distance = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = static_cast<int>(channel(color, k)) - static_cast<int>(channel(palette_[i], k));
            distance += static_cast<uint32_t>(d * d);
        }
        if (distance < bestDistance) best = i, bestDistance = distance;
    }
    cached_[slot] = true;
    cachedColor_[slot] = color;
    cachedIndex_[slot] = static_cast<uint8_t>(best);
    return static_cast<uint8_t>(best);
}

}  // namespace mirl::palettes
