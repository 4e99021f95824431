// Where a stream may go, and what of its address may be shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/stream/stream_session.h"
#include "host/stream/stream_target.h"
#include "host/system/host_error.h"

// Turns sample addresses and paths into StreamTarget values and compares what comes back as plain
// text. Parsed targets go on to RedactTarget, which must hide the stream key or query, or to
// TargetArguments, whose list is inspected without starting ffmpeg. Refused input must throw
// UsageError. The last test checks the waits between connection attempts.
TEST(StreamTarget, LiveAddressesKeepTheirSecretOffTheTerminal) {
    struct Case {
        const char* text;
        StreamProtocol protocol;
        const char* shown;
    };
    const Case cases[] = {
        {"rtmp://live.example.com/app/abcd-1234-KEY", StreamProtocol::kRtmp, "rtmp://live.example.com/app/…"},
        {"rtmp://127.0.0.1:1935/KEY99", StreamProtocol::kRtmp, "rtmp://127.0.0.1:1935/…"},
        {"RTMPS://live.example.com:443/app/KEY", StreamProtocol::kRtmps, "RTMPS://live.example.com:443/app/…"},
        {"srt://10.0.0.2:9000?streamid=#!::r=live,m=publish&passphrase=hunter22xx", StreamProtocol::kSrt,
         "srt://10.0.0.2:9000?…"},
        {"srt://10.0.0.2:9000", StreamProtocol::kSrt, "srt://10.0.0.2:9000"},
    };
    for (const Case& c : cases) {
        const StreamTarget target = ParseStreamTarget(c.text);
        EXPECT_EQ(target.protocol, c.protocol) << c.text;
        EXPECT_EQ(target.shown, c.shown) << c.text;
        EXPECT_TRUE(target.Live());
        const std::string said = RedactTarget(target, std::string("error on ") + c.text + " here");
        EXPECT_EQ(said, std::string("error on ") + c.shown + " here");
    }
    // Here the text holds the key without its address, so only RedactTarget's second pass can
    // catch it; that pass skips secrets shorter than 4 characters.
    const StreamTarget rtmp = ParseStreamTarget("rtmp://h/app/SECRET-KEY");
    EXPECT_EQ(RedactTarget(rtmp, "[rtmp] play path SECRET-KEY refused"), "[rtmp] play path … refused");
}

TEST(StreamTarget, AnythingButALiveAddressOrAPlaylistIsRefused) {
    for (const char* text : {"ftp://h/x", "http://h/x.m3u8", "file:out.m3u8", "pipe:1", "out.mp4", "out", "rtmp://",
                             "rtmp:///app", "rtmp://h/app key", "udp://h:1"}) {
        EXPECT_THROW(ParseStreamTarget(text), UsageError) << text;
    }
}

TEST(StreamTarget, APlaylistIsWrittenByItsAbsolutePathWhateverItsFolderIsCalled) {
    // With a single slash after tcp: this is no URL to the parser, so it becomes a relative path
    // and is made absolute.
    const StreamTarget target = ParseStreamTarget("tcp:/127.0.0.1:9931/live.m3u8");
    EXPECT_FALSE(target.Live());
    EXPECT_TRUE(std::filesystem::path(target.address).is_absolute());
    const std::vector<std::string> all = TargetArguments(target, {});
    EXPECT_EQ(all.back(), target.address);
    EXPECT_EQ(all[0], "-protocol_whitelist");
    EXPECT_EQ(all[1], "file");
    const std::vector<std::string> windowed = TargetArguments(target, {7});
    const auto size = std::find(windowed.begin(), windowed.end(), "-hls_list_size");
    // Stops the test here if the option is absent, since the next line reads the element after it.
    ASSERT_NE(size, windowed.end());
    EXPECT_EQ(*(size + 1), "4") << "7 s of 2 s segments";
    EXPECT_NE(std::find(windowed.begin(), windowed.end(), "delete_segments+independent_segments"), windowed.end());
}

TEST(StreamTarget, BackOffDoublesUpToHalfAMinute) {
    // Indexed by failed attempts: 0 and 1 both wait 1 s, and the seventh entry is 30 where
    // doubling 16 would give 32.
    const double expected[] = {1, 1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 0; attempt < 9; ++attempt) EXPECT_EQ(BackoffSeconds(attempt), expected[attempt]) << attempt;
}
