#include "host/live/frame_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Percentile, IsTheNearestRankOfTheSortedTimes) {
    struct Case {
        std::vector<double> times;
        double fraction;
        double expected;
    };
    const Case cases[] = {
        {{}, 0.95, 0.0},
        {{7.0}, 0.95, 7.0},
        {{7.0}, 0.5, 7.0},
        // 20 frames: the 95th percentile is the 19th, not the slowest.
        {{20, 1, 19, 2, 18, 3, 17, 4, 16, 5, 15, 6, 14, 7, 13, 8, 12, 9, 11, 10}, 0.95, 19.0},
        {{20, 1, 19, 2, 18, 3, 17, 4, 16, 5, 15, 6, 14, 7, 13, 8, 12, 9, 11, 10}, 0.5, 10.0},
        {{3, 1, 2}, 0.5, 2.0},
        {{3, 1, 2}, 1.0, 3.0},
        {{3, 1, 2}, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Percentile(c.times, c.fraction), c.expected) << c.times.size() << " times at " << c.fraction;
    }
}

int FramesIn(const std::string& report) {
    const std::string marker = "frame times over ";
    const size_t at = report.find(marker);
    return at == std::string::npos ? -1 : std::stoi(report.substr(at + marker.size()));
}

TEST(FrameTimes, CountsOnlyFramesWhoseStagesAllEndedInOrder) {
    FrameTimes times;
    EXPECT_EQ(times.Report(), "frame times: no frames\n");
    for (int frame = 0; frame < 3; ++frame) {
        times.StartFrame();
        for (size_t stage = 0; stage < kWindowStages.size(); ++stage) times.EndStage(stage);
    }
    // A frame the session left after its input (the user quit), and one
    // whose stages came out of order, are not frames.
    times.StartFrame();
    times.EndStage(0);
    times.StartFrame();
    times.EndStage(0);
    times.EndStage(2);
    times.EndStage(1);
    const std::string report = times.Report();
    EXPECT_EQ(FramesIn(report), 3) << report;
    for (const char* stage : kWindowStages) EXPECT_NE(report.find(stage), std::string::npos) << report;
    EXPECT_NE(report.find("  frame "), std::string::npos) << report;
}

// The median and p95 on a stage's line of the report; -1 when it has none.
std::pair<double, double> StageLine(const std::string& report, const std::string& stage) {
    const size_t at = report.find("  " + stage + " ");
    if (at == std::string::npos) return {-1, -1};
    double median = -1;
    double p95 = -1;
    std::sscanf(report.c_str() + at + 2 + stage.size(), "%lf %lf", &median, &p95);
    return {median, p95};
}

TEST(FrameTimes, AStageTimedBesideTheOthersKeepsItsOwnTimeAndLeavesTheFramesAlone) {
    using std::chrono::milliseconds;
    FrameTimes times;
    const milliseconds drawn[] = {milliseconds(40), milliseconds(10), milliseconds(30)};
    for (const milliseconds took : drawn) {
        times.StartFrame();
        times.EndStage(0);
        times.EndStage(1);
        times.EndStage(2, took);  // the plug-in, on its own thread
        times.EndStage(3);
        times.EndStage(4, milliseconds(25));  // the show, beside it
    }
    const std::string report = times.Report();
    EXPECT_EQ(FramesIn(report), 3) << report;
    EXPECT_EQ(StageLine(report, "plug-in"), std::make_pair(30.0, 40.0)) << report;
    EXPECT_EQ(StageLine(report, "show"), std::make_pair(25.0, 25.0)) << report;
    // The frames took what the loop took, not the sum of the stages.
    const auto [frameMedian, frameP95] = StageLine(report, "frame");
    EXPECT_GE(frameMedian, 0) << report;
    EXPECT_LT(frameP95, 25) << report;
}

}  // namespace
