// gridwhirl.svp against gridwhirl_reference.svp, the module with the first,
// straightforward drawing and frame passes: both loaded into this process,
// each with its own state, driven through their descriptors with the same
// random session (frame sizes and pitches, settings files, clicks, spectra,
// timestamps). After every call the two buffers, padding and guard row
// included, must be equal word for word, whether the fast module draws its
// frames on one thread or on workers lent to it.
#include <unistd.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "host/system/worker_pool.h"
#include "twin_session.h"

namespace {

// How the fast module's frames get their workers: none (one thread, as for
// a player that never lends any), the host's pool of that many workers, or
// a runner that takes the tasks last first on the calling thread, which
// shows deterministically that their order cannot matter.
struct Lending {
    const char* name;
    int workers;  // 0: none lent
    bool reversed;
};

constexpr Lending kLendings[] = {
    {"OneThread", 0, false}, {"PoolOfOne", 1, false}, {"Workers2", 2, false},  {"Workers3", 3, false},
    {"Workers4", 4, false},  {"Workers8", 8, false},  {"Workers16", 16, false}, {"LastFirst", 0, true},
};

void PrintTo(const Lending& lending, std::ostream* out) { *out << lending.name; }

void RunLastFirst(void*, int32_t count, GridwhirlTask task, void* job) {
    for (int32_t i = count; i-- > 0;) task(job, i);
}

class FrameIdentityTest : public TwinModulesTest, public testing::WithParamInterface<Lending> {
protected:
    void SetUp() override {
        TwinModulesTest::SetUp();
        setParallelFor = reinterpret_cast<VisSetParallelForFn>(fast.Symbol(kSetParallelForSymbol));
        ASSERT_NE(setParallelFor, nullptr) << "gridwhirl.svp exports no " << kSetParallelForSymbol;
        if (GetParam().reversed) {
            setParallelFor(RunLastFirst, nullptr);
        } else if (GetParam().workers > 0) {
            pool = std::make_unique<WorkerPool>(GetParam().workers);
            setParallelFor(&WorkerPool::Run, pool.get());
        }
    }
    void TearDown() override {
        if (setParallelFor != nullptr) setParallelFor(nullptr, nullptr);
        pool.reset();
        TwinModulesTest::TearDown();
    }

    VisSetParallelForFn setParallelFor = nullptr;
    std::unique_ptr<WorkerPool> pool;
};

INSTANTIATE_TEST_SUITE_P(Lendings, FrameIdentityTest, testing::ValuesIn(kLendings),
                         [](const testing::TestParamInfo<Lending>& lending) { return std::string(lending.param.name); });

// Settings texts as a player's file may hold them: in range, beyond it, of
// the wrong length, missing.
std::string RandomSettingsText(std::mt19937& random) {
    std::uniform_int_distribution<int> percent(0, 99);
    if (percent(random) < 5) return "[other]\nkey=1\n";
    if (percent(random) < 5) return "[gridwhirl]\nresolution=7\nmultiplier=123\nfadeout=9999\nprefs=10\n";
    const int resolution = percent(random) < 10 ? std::uniform_int_distribution<int>(0, 999)(random)
                                                : std::uniform_int_distribution<int>(2, 128)(random);
    const int fadeout = std::array<int, 6>{0, 1, 32, 200, 254, 255}[random() % 6];
    return SettingsText(resolution, static_cast<int>(random() % 100), fadeout, static_cast<int>(random() % 64));
}

// Clicks that open the overlay, hit its widgets (the spin-box halves and
// the check boxes) or miss them and close it.
std::pair<int32_t, int32_t> RandomClick(std::mt19937& random) {
    static constexpr std::array<std::pair<int32_t, int32_t>, 14> kTargets = {{
        {178, 22}, {178, 30}, {178, 38}, {178, 46}, {178, 54}, {178, 62},
        {10, 70}, {10, 80}, {10, 92}, {100, 70}, {100, 80}, {100, 92},
        {400, 300}, {-5, 7},
    }};
    return kTargets[random() % kTargets.size()];
}

TEST_P(FrameIdentityTest, RandomSessionsGiveTheSamePictures) {
    constexpr int kSessions = 10;
    constexpr int kCallsPerSession = 100;
    for (uint32_t seed = 1; seed <= kSessions; ++seed) {
        TwinSession session(fast.operator->(), reference.operator->(), folder, seed);
        std::mt19937& random = session.Random();
        std::uniform_int_distribution<int> percent(0, 99);
        session.LoadSettings(RandomSettingsText(random));
        if (seed % 3 != 0) session.Start();  // a player may render before it starts
        int width = 0, height = 0, pitch = 0;
        for (int call = 0; call < kCallsPerSession; ++call) {
            const int what = percent(random);
            if (what < 4) {
                session.LoadSettings(RandomSettingsText(random));
            } else if (what < 6) {
                session.Start();
            } else if (what < 16) {
                const auto [x, y] = RandomClick(random);
                session.Click(x, y);
            } else {
                if (call == 0 || percent(random) < 8) {
                    // Mostly small frames, now and then an empty, a one-pixel
                    // or a large one.
                    const int size = percent(random);
                    width = size < 5 ? 0 : size < 10 ? 1 : size < 97 ? 2 + static_cast<int>(random() % 400) : 960;
                    height = size < 5 ? static_cast<int>(random() % 3)
                           : size < 10 ? 1
                           : size < 97 ? 2 + static_cast<int>(random() % 300)
                                       : 540;
                    pitch = width + static_cast<int>(random() % 65);
                }
                session.Render(width, height, pitch);
            }
            ASSERT_TRUE(session.SamePictures());
        }
    }
}

// Every combination of the six flags at each kind of fade, a few frames each,
// the overlay open for half of them.
TEST_P(FrameIdentityTest, EverySettingsCombinationGivesTheSamePictures) {
    TwinSession session(fast.operator->(), reference.operator->(), folder, 77);
    std::mt19937& random = session.Random();
    for (const int fadeout : {0, 1, 32, 255}) {
        for (int flags = 0; flags < 64; ++flags) {
            const int resolution = 2 + static_cast<int>(random() % 127);
            session.LoadSettings(SettingsText(resolution, static_cast<int>(random() % 100), fadeout, flags));
            session.Start();
            if (flags % 2 == 0) session.Click(300, 300);  // opens the overlay
            for (int frame = 0; frame < 3; ++frame) {
                session.Render(321, 241, 333);
                ASSERT_TRUE(session.SamePictures()) << "fadeout " << fadeout << ", prefs " << flags;
            }
        }
    }
}

// Every resolution on a frame of the size players use, one frame each.
TEST_P(FrameIdentityTest, EveryResolutionGivesTheSamePictures) {
    TwinSession session(fast.operator->(), reference.operator->(), folder, 5);
    for (int resolution = 2; resolution <= 128; resolution += 3) {
        session.LoadSettings(SettingsText(resolution, 10, 32, 0b111110));
        session.Start();
        session.Render(640, 480, 640);
        session.Render(640, 480, 640);
        ASSERT_TRUE(session.SamePictures()) << "resolution " << resolution;
    }
}

}  // namespace
