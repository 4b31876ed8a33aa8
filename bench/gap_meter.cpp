// Reads a recording of consecutive tones (raw signed 16-bit little-endian, interleaved
// channels) and tells, for every two consecutive tones, how long the sound was silent
// between them: gapless.sh records the player into a null sink and hands the recording here.
//   gap_meter RATE CHANNELS FILE FREQ1 FREQ2 ...
// Each full period of the first channel (between two rising zero crossings) is given to the
// tone whose frequency it matches within 5 %, so the tones are told apart even where nothing
// separates them. Between the last period of one tone and the first of the next, the longest
// run of frames whose every channel stays within the silence threshold is the gap. Prints one
// line per pair and the longest gap; exits 1 when a tone is missing or out of order.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// About -54 dBFS: far below the tones, far above the dither of a silent output.
constexpr int silence = 64;

struct Tone {
    long first = -1; // first frame of its first recognised period
    long last = -1;  // last frame of its last recognised period
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: gap_meter RATE CHANNELS FILE FREQ1 FREQ2 ...\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const int channels = std::atoi(argv[2]);
    std::ifstream in(argv[3], std::ios::binary);
    if (!in || rate <= 0 || channels < 1) {
        std::fprintf(stderr, "gap_meter: cannot read %s\n", argv[3]);
        return 2;
    }
    std::vector<double> freqs;
    for (int i = 4; i < argc; ++i)
        freqs.push_back(std::atof(argv[i]));

    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long frames = long(bytes.size() / (2 * channels));
    const auto sample = [&](long frame, int channel) {
        const size_t at = (size_t(frame) * channels + channel) * 2;
        return int(int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1]) << 8)));
    };
    std::vector<bool> quiet(frames);
    for (long f = 0; f < frames; ++f) {
        bool q = true;
        for (int c = 0; c < channels && q; ++c)
            q = std::abs(sample(f, c)) <= silence;
        quiet[f] = q;
    }

    // Periods between rising zero crossings of the first channel, each given to its tone.
    std::vector<Tone> tones(freqs.size());
    std::vector<int> order; // the tones in the order they were first heard
    long rise = -1;
    for (long f = 1; f < frames; ++f) {
        if (!(sample(f - 1, 0) < 0 && sample(f, 0) >= 0))
            continue;
        if (rise >= 0) {
            const double heard = rate / double(f - rise);
            for (size_t t = 0; t < freqs.size(); ++t) {
                if (std::fabs(heard - freqs[t]) <= 0.05 * freqs[t]) {
                    if (tones[t].first < 0) {
                        tones[t].first = rise;
                        order.push_back(int(t));
                    }
                    tones[t].last = f;
                    break;
                }
            }
        }
        rise = f;
    }

    bool complete = order.size() == freqs.size();
    for (size_t i = 0; complete && i < order.size(); ++i)
        complete = order[i] == int(i);
    if (!complete) {
        std::printf("tones heard in this order:");
        for (const int t : order)
            std::printf(" %.0f Hz", freqs[t]);
        std::printf(" (expected %zu in order)\n", freqs.size());
        return 1;
    }

    double longest = 0;
    for (size_t t = 0; t + 1 < tones.size(); ++t) {
        long run = 0;
        long best = 0;
        for (long f = tones[t].last; f <= tones[t + 1].first; ++f) {
            run = quiet[f] ? run + 1 : 0;
            if (run > best)
                best = run;
        }
        const double ms = 1000.0 * double(best) / rate;
        if (ms > longest)
            longest = ms;
        std::printf("gap %.0f Hz -> %.0f Hz: %.1f ms\n", freqs[t], freqs[t + 1], ms);
    }
    std::printf("longest gap: %.1f ms\n", longest);
    return 0;
}
