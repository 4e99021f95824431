// A child program's input pipes land on the descriptors asked for, its
// standard input among them, and a standard input that is not asked for is
// empty rather than ours.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/system/child_process.h"

namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Distinct bytes per pipe, longer than one read, so a swapped, dropped or
// truncated pipe shows.
std::string Pattern(char first, size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return text;
}

TEST(ChildProcess, InputPipesReachTheDescriptorsAskedFor) {
    // As in gridwhirl: a pipe the child never opened reports kClosed
    // instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string a = Pattern('A', 40000);
    const std::string b = Pattern('a', 30000);
    struct Case {
        std::vector<std::string> argv;
        std::vector<int> descriptors;
        std::vector<std::string> fed;  // one per descriptor
        std::string expected;          // what the child copies to its standard output
    };
    const Case cases[] = {
        {{"cat"}, {0}, {a}, a},
        {{"cat", "/dev/fd/3"}, {3}, {a}, a},
        {{"cat", "/dev/fd/3", "-"}, {3, 0}, {a, b}, a + b},
        {{"cat", "-", "/dev/fd/4"}, {0, 4}, {a, b}, a + b},
        // Nothing asked for on standard input: it reads as empty at once.
        {{"cat"}, {}, {}, ""},
        {{"cat", "-", "/dev/fd/3"}, {3}, {b}, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argv) + " on " + ::testing::PrintToString(c.descriptors));
        ChildProcess child(c.argv, c.descriptors, "cat was not found", ChildProcess::Output::kPiped);
        for (size_t i = 0; i < c.fed.size(); ++i) {
            ASSERT_EQ(child.WriteAll(i, Bytes(c.fed[i])), ChildProcess::Write::kDone);
            child.Close(i);
        }
        std::string copied;
        std::vector<uint8_t> buffer(4096);
        for (size_t got; (got = child.ReadSome(buffer)) != 0;) {
            copied.append(buffer.begin(), buffer.begin() + static_cast<long>(got));
        }
        const ChildProcess::Result result = child.Wait();
        EXPECT_EQ(result.exitCode, 0) << result.Reason();
        EXPECT_EQ(copied.size(), c.expected.size());
        EXPECT_TRUE(copied == c.expected);
    }
}

}  // namespace
