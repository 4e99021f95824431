// Writes the test sounds of the window tests: stereo sine tones, one after
// another, as a WAV file (for play) or as raw 32-bit float frames (what SDL's
// disk audio driver reads for live).
//
//   tone_writer OUT.wav|OUT.raw RATE FREQ:SECONDS [FREQ:SECONDS ...]
//
// A frequency of 0 is silence. Exits 1 with a message on bad arguments or a
// failed write.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kAmplitude = 0.5f;

struct Tone {
    double frequency;
    double seconds;
};

// Returns false for a missing colon, for text std::stod throws on, for a negative frequency and
// for a duration that is not above 0. The tone may be half filled by then, so use it only when the
// result is true.
bool ParseTone(const std::string& text, Tone& tone) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    try {
        tone.frequency = std::stod(text.substr(0, colon));
        tone.seconds = std::stod(text.substr(colon + 1));
    } catch (const std::exception&) {
        return false;
    }
    return tone.frequency >= 0 && tone.seconds > 0;
}

// Builds interleaved stereo: 0.5 seconds at a rate of 48000 gives 24000 frames, hence 48000
// floats. The phase is carried from one tone to the next, so a change of frequency makes no jump
// in the wave. Silence adds nothing to the phase, and the tone after it resumes where the last one
// stopped.
std::vector<float> Synthesise(const std::vector<Tone>& tones, int rate) {
    std::vector<float> frames;
    double phase = 0;
    for (const Tone& tone : tones) {
        const auto count = static_cast<int64_t>(tone.seconds * rate);
        for (int64_t i = 0; i < count; ++i) {
            const float sample = tone.frequency > 0 ? kAmplitude * static_cast<float>(std::sin(phase)) : 0.0f;
            phase += 2 * std::numbers::pi * tone.frequency / rate;
            frames.push_back(sample);
            frames.push_back(sample);
        }
    }
    return frames;
}

// The vector holds two floats to a frame while sf_writef_float counts frames, hence the division
// by 2. A short write is reported as failure.
bool WriteWav(const std::string& path, const std::vector<float>& frames, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const auto count = static_cast<sf_count_t>(frames.size() / 2);
    const bool written = sf_writef_float(file, frames.data(), count) == count;
    // The close comes first in the expression so that the file is closed even when the write fell
    // short.
    return sf_close(file) == 0 && written;
}

// Writes the floats in the machine's own byte order with no header, so the reader has to know the
// rate and channel count. A failed open is reported too: the stream stays in its failed state
// through the write.
bool WriteRaw(const std::string& path, const std::vector<float>& frames) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frames.data()),
              static_cast<std::streamsize>(frames.size() * sizeof(float)));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: tone_writer OUT.wav|OUT.raw RATE FREQ:SECONDS [FREQ:SECONDS ...]\n";
        return 1;
    }
    const std::string path = argv[1];
    const int rate = std::atoi(argv[2]);
    std::vector<Tone> tones;
    for (int i = 3; i < argc; ++i) {
        Tone tone{};
        if (!ParseTone(argv[i], tone)) {
            std::cerr << "tone_writer: '" << argv[i] << "' is not FREQ:SECONDS\n";
            return 1;
        }
        tones.push_back(tone);
    }
    // std::atoi gives 0 for text that is not a number, so this check refuses that as well, and
    // Synthesise never divides by a rate of 0.
    if (rate < 8000) {
        std::cerr << "tone_writer: rate " << argv[2] << " is too low\n";
        return 1;
    }
    const std::vector<float> frames = Synthesise(tones, rate);
    // The match is case-sensitive, and a path that is just ".wav" counts as raw.
    const bool wav = path.size() > 4 && path.ends_with(".wav");
    if (!(wav ? WriteWav(path, frames, rate) : WriteRaw(path, frames))) {
        std::cerr << "tone_writer: cannot write " << path << '\n';
        return 1;
    }
    return 0;
}
