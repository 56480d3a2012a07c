// A module that plays two tones through the console's sound channels, each
// from a thread of its own that paces itself with blocking outputs: a 1 kHz
// sine on a mono channel at full volume on both sides, and a 500 Hz sine
// panned right (left volume 0). Both at a quarter of full scale, so their
// sum never clips; with the argument "loud", at three quarters, so it does
// on the right.
#include <mirl/services.h>

#include <math.h>
#include <string.h>

namespace {

int amplitude = 8192;
constexpr int LOUD_AMPLITUDE = 24576;
constexpr double RATE = 44100.0;
constexpr double PI = 3.14159265358979323846;

struct Tone {
    double frequency;
    int blockSamples;
    int leftVolume;
    int rightVolume;
};

constexpr Tone HIGH = {1000.0, 1024, SCE_AUDIO_VOLUME_MAX, SCE_AUDIO_VOLUME_MAX};
constexpr Tone LOW = {500.0, 448, 0, SCE_AUDIO_VOLUME_MAX};

// Each tone fills two blocks in turn: the hardware may read one while it plays.
int16_t blocks[2][2][SCE_AUDIO_SAMPLE_MAX];

int play(unsigned int, void *argument) {
    const Tone &tone = **static_cast<const Tone **>(argument);
    int16_t(*own)[SCE_AUDIO_SAMPLE_MAX] = blocks[&tone == &HIGH ? 0 : 1];
    int channel = sceAudioChReserve(SCE_AUDIO_NEXT_CHANNEL, tone.blockSamples, SCE_AUDIO_FORMAT_MONO);
    if (channel < 0) return channel;
    // The sample number since the tone began, so the phase runs on across blocks.
    for (long long sample = 0, turn = 0;; turn ^= 1) {
        int16_t *samples = own[turn];
        for (int i = 0; i < tone.blockSamples; ++i, ++sample)
            samples[i] = static_cast<int16_t>(lround(amplitude * sin(2 * PI * tone.frequency * sample / RATE)));
        if (&tone == &HIGH) sceAudioOutputBlocking(channel, tone.leftVolume, samples);
        else sceAudioOutputPannedBlocking(channel, tone.leftVolume, tone.rightVolume, samples);
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && strcmp(argv[1], "loud") == 0) amplitude = LOUD_AMPLITUDE;
    const Tone *tones[] = {&HIGH, &LOW};
    for (const Tone *&tone : tones) {
        SceUID thread = sceKernelCreateThread("tone", play, 16, 0x10000, 0, nullptr);
        sceKernelStartThread(thread, sizeof tone, &tone);
    }
    for (;;) sceDisplayWaitVblankStart();
}
