// A host's parallel-for handled badly: set and cleared within a session,
// set twice, changed from another thread while frames are drawn, lost with
// the module unloaded. Every frame must still equal the reference core's,
// and the plug-in must keep its side of the contract: one run at a time,
// never from inside a task, never after it was told to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "host/system/worker_pool.h"
#include "twin_session.h"

namespace {

// A parallel-for on the host's pool that counts its runs and notes a run
// that starts while another is under way (re-entered, or from a task).
struct CheckedPool {
    explicit CheckedPool(int workers) : pool(workers) {}

    static void Run(void* self, int32_t count, GridwhirlTask task, void* job) {
        auto& checked = *static_cast<CheckedPool*>(self);
        if (checked.running.exchange(true)) checked.overlapped = true;
        if (count < 1) checked.empty = true;
        ++checked.runs;
        WorkerPool::Run(&checked.pool, count, task, job);
        checked.running = false;
    }

    WorkerPool pool;
    std::atomic<bool> running{false};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> empty{false};
    std::atomic<int> runs{0};
};

void ExpectKeptTheContract(const CheckedPool& pool, const std::string& name) {
    EXPECT_FALSE(pool.overlapped) << name << ": a run started inside another";
    EXPECT_FALSE(pool.empty) << name << ": a run of no tasks";
}

VisSetParallelForFn SetterOf(const LoadedModule& module) {
    return reinterpret_cast<VisSetParallelForFn>(module.Symbol(kSetParallelForSymbol));
}

class ParallelForTest : public TwinModulesTest {
protected:
    void SetUp() override {
        TwinModulesTest::SetUp();
        setParallelFor = SetterOf(fast);
        ASSERT_NE(setParallelFor, nullptr);
    }
    void TearDown() override {
        if (setParallelFor != nullptr) setParallelFor(nullptr, nullptr);
        TwinModulesTest::TearDown();
    }

    // A busy frame: every line kind, the densest grid, a loud spectrum.
    void LoadBusySettings(TwinSession& session) {
        session.LoadSettings(SettingsText(128, 10, 32, 0b011111));
        session.Start();
    }

    VisSetParallelForFn setParallelFor = nullptr;
};

TEST_F(ParallelForTest, SettingClearingAndReplacingBetweenFramesChangesNoPixel) {
    CheckedPool first(4), second(3);
    TwinSession session(fast.operator->(), reference.operator->(), folder, 11);
    LoadBusySettings(session);
    struct Step {
        const char* what;
        GridwhirlParallelFor run;
        CheckedPool* pool;
    };
    const Step steps[] = {
        {"set", &CheckedPool::Run, &first},    {"cleared", nullptr, nullptr},
        {"set again", &CheckedPool::Run, &first}, {"set twice", &CheckedPool::Run, &first},
        {"replaced", &CheckedPool::Run, &second}, {"cleared twice", nullptr, nullptr},
        {"cleared again", nullptr, nullptr},   {"a pool without a runner", nullptr, &first},
        {"set last", &CheckedPool::Run, &second},
    };
    for (const Step& step : steps) {
        setParallelFor(step.run, step.pool);
        const int firstRuns = first.runs, secondRuns = second.runs;
        for (int frame = 0; frame < 3; ++frame) {
            session.Render(333, 251, 340);
            ASSERT_TRUE(session.SamePictures()) << "after the parallel-for was " << step.what;
        }
        const bool firstLent = step.run != nullptr && step.pool == &first;
        const bool secondLent = step.run != nullptr && step.pool == &second;
        EXPECT_EQ(first.runs > firstRuns, firstLent) << "the first pool, after it was " << step.what;
        EXPECT_EQ(second.runs > secondRuns, secondLent) << "the second pool, after it was " << step.what;
    }
    ExpectKeptTheContract(first, "first pool");
    ExpectKeptTheContract(second, "second pool");
}

// Another thread changes the setting all the time while frames are drawn:
// each frame keeps what it took at its start, so every frame is whole and
// equal to the reference, whichever pool (or none) drew it. The changer
// rests a little between changes: changing back to back, it kept a change
// half written whenever a frame looked (on an idle core, or with every
// atomic slowed by a sanitizer), so every frame ran alone and proved nothing.
// A frame lasts milliseconds, so it still sees many changes while it draws.
TEST_F(ParallelForTest, ChangesFromAnotherThreadWhileFramesDrawChangeNoPixel) {
    CheckedPool first(4), second(2);
    TwinSession session(fast.operator->(), reference.operator->(), folder, 12);
    LoadBusySettings(session);
    std::atomic<bool> drawing{true};
    std::thread changer([&] {
        for (int change = 0; drawing; ++change) {
            switch (change % 4) {
                case 0: setParallelFor(&CheckedPool::Run, &first); break;
                case 1: setParallelFor(&CheckedPool::Run, &second); break;
                case 2: setParallelFor(nullptr, nullptr); break;
                default: setParallelFor(&CheckedPool::Run, &first); break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int frame = 0; frame < 60; ++frame) {
        session.Render(frame < 30 ? 640 : 321, frame < 30 ? 480 : 199, frame < 30 ? 640 : 330);
        const bool same = session.SamePictures();
        if (!same) {
            drawing = false;
            changer.join();
            FAIL() << "frame " << frame << " differs from the reference";
        }
    }
    drawing = false;
    changer.join();
    ExpectKeptTheContract(first, "first pool");
    ExpectKeptTheContract(second, "second pool");
    EXPECT_GT(first.runs + second.runs, 0) << "no frame took a pool: the test proved nothing";
}

// Two threads change the setting at once while a third draws: the two
// halves of one change are never mixed with another's.
TEST_F(ParallelForTest, TwoThreadsChangingAtOnceNeverMixTheirSettings) {
    CheckedPool first(3), second(3);
    TwinSession session(fast.operator->(), reference.operator->(), folder, 13);
    LoadBusySettings(session);
    std::atomic<bool> drawing{true};
    auto changer = [&](CheckedPool& mine) {
        return std::thread([&] {
            while (drawing) {
                setParallelFor(&CheckedPool::Run, &mine);
                setParallelFor(nullptr, nullptr);
            }
        });
    };
    std::thread one = changer(first), two = changer(second);
    bool allSame = true;
    for (int frame = 0; frame < 30 && allSame; ++frame) {
        session.Render(400, 300, 400);
        allSame = session.SamePictures();
    }
    drawing = false;
    one.join();
    two.join();
    EXPECT_TRUE(allSame);
    ExpectKeptTheContract(first, "first pool");
    ExpectKeptTheContract(second, "second pool");
}

// A host that unloads the module with its pool still set: the unload needs
// nothing from the plug-in, and a module loaded again starts on one thread.
TEST(ParallelForUnloadTest, AModuleUnloadedWithItsPoolSetStartsAgainOnOneThread) {
    CheckedPool pool(4);
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) /
                                         ("gridwhirl-unload-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (int load = 0; load < 3; ++load) {
        LoadedModule fast(GRIDWHIRL_SVP_PATH);
        LoadedModule reference(GRIDWHIRL_REFERENCE_SVP_PATH);
        ASSERT_TRUE(fast.Loaded()) << fast.Error();
        ASSERT_TRUE(reference.Loaded()) << reference.Error();
        TwinSession session(fast.operator->(), reference.operator->(), folder, 20 + static_cast<uint32_t>(load));
        session.LoadSettings(SettingsText(64, 10, 32, 0b011111));
        session.Start();
        const int runsBefore = pool.runs;
        session.Render(320, 240, 320);
        EXPECT_EQ(pool.runs, runsBefore) << "load " << load << ": a fresh module drew on a pool nobody lent it";
        SetterOf(fast)(&CheckedPool::Run, &pool);
        session.Render(320, 240, 320);
        EXPECT_GT(pool.runs, runsBefore) << "load " << load << ": the lent pool was not used";
        ASSERT_TRUE(session.SamePictures()) << "load " << load;
        // Unloaded here, the pool still set.
    }
    ExpectKeptTheContract(pool, "pool");
    std::filesystem::remove_all(folder);
}

}  // namespace
