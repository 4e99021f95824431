// Every voice is a pure function of time since its last note, so that any
// stretch of the piece can be computed on its own, in order or not: the
// spectra and the soundtrack each stream it independently.
#include "host/music/demo_music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double kBeatSeconds = 0.5;  // 120 beats a minute
constexpr double kBarSeconds = 4 * kBeatSeconds;
constexpr double kTwoPi = 2 * std::numbers::pi;

// One chord a bar: A minor, F major, C major, G major, as MIDI notes.
struct Chord {
    int bass;
    std::array<int, 3> notes;
};
constexpr std::array<Chord, 4> kProgression = {{
    {45, {57, 60, 64}},
    {41, {57, 60, 65}},
    {48, {55, 60, 64}},
    {43, {55, 59, 62}},
}};

// The sections, in seconds, and how loud each voice plays in them.
struct Section {
    double start;
    double pad, kick, snare, hat, bass, arpeggio, sweep;
};
constexpr std::array<Section, 6> kSections = {{
    {0.0, 0.30, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},     // intro: pad alone, swelling
    {4.0, 0.25, 0.9, 0.0, 0.25, 0.45, 0.0, 0.0},   // beat and bass
    {12.0, 0.15, 0.0, 0.0, 0.12, 0.0, 0.0, 0.35},  // breakdown under a rising sweep
    {16.0, 0.30, 1.0, 0.6, 0.35, 0.55, 0.35, 0.0}, // loud: everything
    {24.0, 0.10, 0.0, 0.0, 0.0, 0.0, 0.25, 0.0},   // soft arpeggio alone
    {27.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},     // final hit, then silence
}};
constexpr double kSweepStart = 12.0;
constexpr double kSweepSeconds = 4.0;
constexpr double kFinalHit = 27.0;
// Loud enough that the loudest passage nearly fills the spectrum, no louder.
constexpr double kMasterGain = 0.45;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// White noise from the frame number alone: a 32-bit integer hash.
double Noise(int64_t n) {
    uint32_t x = static_cast<uint32_t>(n) * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    x *= 0xC2B2AE3Du;
    x ^= x >> 16;
    return static_cast<double>(x) / 2147483648.0 - 1.0;
}

const Section& SectionAt(double t) {
    const Section* current = &kSections.front();
    for (const Section& section : kSections) {
        if (t >= section.start) current = &section;
    }
    return *current;
}

const Chord& ChordAt(double t) {
    return kProgression[static_cast<size_t>(t / kBarSeconds) % kProgression.size()];
}

double Kick(double sinceBeat) {
    const double pitch = 50 + 120 * std::exp(-sinceBeat * 30);  // the thump drops in pitch
    return std::sin(kTwoPi * pitch * sinceBeat) * std::exp(-sinceBeat * 7);
}

double Snare(double sinceHit, int64_t n) {
    return (0.7 * Noise(n) + 0.3 * std::sin(kTwoPi * 190 * sinceHit)) * std::exp(-sinceHit * 18);
}

double Hat(double sinceHit, int64_t n) {
    // The difference of successive noise samples keeps only the highs.
    return 0.2 * (Noise(n) - Noise(n - 1)) * std::exp(-sinceHit * 45);
}

double Saw(double phase) { return 2 * (phase - std::floor(phase + 0.5)); }

double Bass(double t, double sinceEighth, const Chord& chord) {
    const int eighth = static_cast<int>(t / (kBeatSeconds / 2)) % 8;
    const int note = chord.bass + (eighth == 3 || eighth == 7 ? 12 : 0);  // an octave jump each half bar
    const double hz = NoteHz(note);
    return (0.7 * std::sin(kTwoPi * hz * t) + 0.3 * Saw(hz * t)) * std::exp(-sinceEighth * 5);
}

double Pad(double t, const Chord& chord, double stereoDetune) {
    double sum = 0;
    for (int note : chord.notes) sum += std::sin(kTwoPi * NoteHz(note) * (1 + stereoDetune) * t);
    return sum / 3;
}

// Sixteenth notes running up and down the chord over two octaves.
double Arpeggio(double t, const Chord& chord, int& stepOut) {
    constexpr std::array<int, 8> kPattern = {0, 1, 2, 3, 4, 5, 4, 2};
    const double sixteenth = kBeatSeconds / 4;
    const int step = static_cast<int>(t / sixteenth);
    const int index = kPattern[static_cast<size_t>(step) % kPattern.size()];
    const int note = chord.notes[static_cast<size_t>(index % 3)] + 12 * (index / 3 + 1);
    const double since = t - step * sixteenth;
    const double phase = NoteHz(note) * t;
    stepOut = step;
    return (0.6 * std::sin(kTwoPi * phase) + 0.4 * (phase - std::floor(phase) < 0.5 ? 1 : -1) * 0.5) *
           std::exp(-since * 14);
}

// An exponential sine sweep from 60 Hz to 12 kHz, its phase integrated exactly.
double Sweep(double sinceStart) {
    constexpr double kFrom = 60, kTo = 12000;
    const double k = std::log(kTo / kFrom) / kSweepSeconds;
    const double phase = kFrom * (std::exp(k * sinceStart) - 1) / k;
    return std::sin(kTwoPi * phase) * (sinceStart / kSweepSeconds);
}

double FinalHit(double since, int64_t n, const Chord& chord) {
    if (since < 0) return 0;
    const double decay = std::exp(-since * 1.6);
    return (0.6 * Kick(since) + 0.4 * Noise(n) * std::exp(-since * 6) + 0.5 * Pad(since, chord, 0)) * decay;
}

}  // namespace

int64_t DemoMusic::FrameCount() const { return static_cast<int64_t>(kDemoSeconds * kDemoSampleRate); }

void DemoMusic::SampleAt(int64_t n, float& left, float& right) {
    const double t = static_cast<double>(n) / kDemoSampleRate;
    const Section& mix = SectionAt(t);
    const Chord& chord = ChordAt(t);
    const double sinceBeat = std::fmod(t, kBeatSeconds);
    const double sinceEighth = std::fmod(t, kBeatSeconds / 2);
    const int beat = static_cast<int>(t / kBeatSeconds);

    const double swell = t < 4.0 ? t / 4.0 : 1.0;
    double l = 0, r = 0;
    l += mix.pad * swell * Pad(t, chord, -0.003);
    r += mix.pad * swell * Pad(t, chord, 0.003);
    const double kick = mix.kick * Kick(sinceBeat);
    const double snare = beat % 2 == 1 ? mix.snare * Snare(sinceBeat, n) : 0;
    const double hat = mix.hat * Hat(std::fmod(t + kBeatSeconds / 2, kBeatSeconds), n);
    const double bass = mix.bass * Bass(t, sinceEighth, chord);
    l += kick + snare + bass + 0.4 * hat;
    r += kick + snare + bass + 0.9 * hat;
    if (mix.arpeggio > 0) {
        int step = 0;
        const double arpeggio = mix.arpeggio * Arpeggio(t, chord, step);
        const double pan = step % 2 == 0 ? 0.8 : 0.3;  // notes alternate between the sides
        l += arpeggio * pan;
        r += arpeggio * (1.1 - pan);
    }
    if (t >= kSweepStart && t < kSweepStart + kSweepSeconds) {
        const double sweep = mix.sweep * Sweep(t - kSweepStart);
        l += sweep;
        r += sweep;
    }
    const double hit = 0.9 * FinalHit(t - kFinalHit, n, kProgression[0]);
    l += hit;
    r += hit;
    // A gentle limiter keeps the loud passage from clipping.
    left = static_cast<float>(std::tanh(l * kMasterGain));
    right = static_cast<float>(std::tanh(r * kMasterGain));
}

int64_t DemoMusic::Read(std::span<float> interleavedOut) {
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(interleavedOut.size() / 2), FrameCount() - position_);
    for (int64_t i = 0; i < wanted; ++i) {
        SampleAt(position_ + i, interleavedOut[static_cast<size_t>(2 * i)], interleavedOut[static_cast<size_t>(2 * i + 1)]);
    }
    position_ += wanted;
    return wanted;
}
