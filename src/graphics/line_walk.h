// The walk of a software line, one pixel per step along its major axis, and
// the part of it that lies inside a rectangle. The part is found once per
// line, in closed form, so a clipped line sets exactly the pixels of the
// whole line that fall inside, with no test per pixel.
#pragma once

namespace mirl::graphics {

// From (x, y), `steps` further pixels: each step moves one pixel along the
// major axis, then one along the minor axis as well when `error` is 0 or
// more before the step (which then takes 2 x major from it); every step adds
// 2 x minor to it. major = max(|dx|, |dy|), minor = min(|dx|, |dy|); y is
// the major axis when the lengths are equal.
struct LineWalk {
    int x, y;
    long long error;
    long long steps;
    long long major, minor;
    bool xMajor;
    int signX, signY;  // +1 or -1
};

// The whole line from (x0, y0) to (x1, y1), both end points included.
inline LineWalk lineWalk(int x0, int y0, int x1, int y1) {
    const long long dx = static_cast<long long>(x1) - x0;
    const long long dy = static_cast<long long>(y1) - y0;
    const long long adx = dx < 0 ? -dx : dx;
    const long long ady = dy < 0 ? -dy : dy;
    LineWalk walk{};
    walk.x = x0;
    walk.y = y0;
    walk.signX = dx >= 0 ? 1 : -1;
    walk.signY = dy >= 0 ? 1 : -1;
    walk.xMajor = ady < adx;
    walk.major = walk.xMajor ? adx : ady;
    walk.minor = walk.xMajor ? ady : adx;
    walk.error = 2 * walk.minor - walk.major;
    walk.steps = walk.major;
    return walk;
}

// clipLineWalk for a walk with an end outside the rectangle.
bool clipLineWalkAtEdges(LineWalk &walk, int width, int height);

// Cuts the walk to the pixels inside columns 0..width-1 and rows
// 0..height-1: moves its start to the first of them, with the error term the
// whole walk has there, and shortens it to the last. False when no pixel of
// the line lies inside. Inline for the common line, wholly inside, which
// needs no cut: its pixels all lie between its ends.
inline bool clipLineWalk(LineWalk &walk, int width, int height) {
    const long long endX = walk.x + static_cast<long long>(walk.signX) * (walk.xMajor ? walk.major : walk.minor);
    const long long endY = walk.y + static_cast<long long>(walk.signY) * (walk.xMajor ? walk.minor : walk.major);
    if (walk.x >= 0 && walk.x < width && walk.y >= 0 && walk.y < height && endX >= 0 && endX < width && endY >= 0 &&
        endY < height)
        return true;
    return clipLineWalkAtEdges(walk, width, height);
}

}  // namespace mirl::graphics
