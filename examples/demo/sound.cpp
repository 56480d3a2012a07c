// The chime is made in code, block by block as it plays (no table to keep
// in memory): two notes (B5, then E6), each a sine with a little of its
// octave, struck and fading out. The sound thread hands the channel one
// block after another with blocking outputs,
// which return as each block starts to play, so the thread runs one block
// (11.6 ms) ahead of what is heard and paces itself by the console's clock.
// It fills its two blocks in turn, never the one that is playing.
#include "sound.h"

#include <mirl/services.h>

#include <math.h>

#include <atomic>

namespace {

constexpr int RATE = 44100;
constexpr int BLOCK = 512;
constexpr int FIRST_NOTE = RATE * 12 / 100;   // 0.12 s
constexpr int CHIME = FIRST_NOTE + RATE / 4;  // and 0.25 s more
constexpr float FIRST_PITCH = 987.77f;        // B5
constexpr float SECOND_PITCH = 1318.51f;      // E6
constexpr float LOUDNESS = 9000;
constexpr float PI = 3.14159265f;

// Two blocks in turn: the hardware may read one while it plays.
int16_t blocks[2][BLOCK];
// Chimes asked for so far: the main thread counts up, the sound thread follows.
std::atomic<int> asked{0};

// A note struck at 0 and fading: sample `i` of it.
float note(float pitch, int i, float fade) {
    float t = static_cast<float>(i) / RATE;
    float attack = i < 64 ? i / 64.0f : 1.0f;  // no click at the start
    return attack * expf(-t * fade) * (sinf(2 * PI * pitch * t) + 0.3f * sinf(4 * PI * pitch * t));
}

// Sample `i` of the chime.
int16_t chime(int i) {
    float value = i < FIRST_NOTE ? note(FIRST_PITCH, i, 12) : note(SECOND_PITCH, i - FIRST_NOTE, 9);
    return static_cast<int16_t>(lrintf(LOUDNESS * value));
}

int soundThread(unsigned int, void *) {
    int channel = sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, BLOCK, SCE_AUDIO_FORMAT_MONO);
    if (channel < 0) return channel;
    int played = 0;
    int position = CHIME;  // past the end: silence
    for (int turn = 0;; turn ^= 1) {
        int16_t *block = blocks[turn];
        int wanted = asked.load(std::memory_order_relaxed);
        if (wanted != played) {
            played = wanted;
            position = 0;
        }
        for (int i = 0; i < BLOCK; ++i) block[i] = position < CHIME ? chime(position++) : 0;
        sceAudioOutputBlocking(channel, SCE_AUDIO_VOLUME_MAX, block);
    }
}

}  // namespace

void soundStart() {
    SceUID thread = sceKernelCreateThread("sound", soundThread, 16, 0x4000, 0, nullptr);
    if (thread >= 0) sceKernelStartThread(thread, 0, nullptr);
}

void soundPlayChime() { asked.fetch_add(1, std::memory_order_relaxed); }
