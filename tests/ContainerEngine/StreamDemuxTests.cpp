/*
 * Feeds hand-built frames to a StreamDemux and checks how it sorts, limits and refuses them. The
 * frame helpers put an 8-byte header before a payload, and fed() passes the pieces to one
 * demultiplexer and sums up the result in an Outcome. Stream 1 ends up in the output and stream 2
 * in the errors, while streams 0 and 3 are dropped. A passed output limit raises a tooLarge
 * failure, but errors past their own limit are cut without one.
 */
#include "ContainerEngine/StreamDemux.h"
#include "ContainerEngine/UnixHTTP.h"

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

QByteArray frame(unsigned char stream, const QByteArray& payload, quint32 length)
{
    // Byte 0 names the stream and bytes 4 to 7 hold the length, highest byte first: 2'000'000 is
    // 0x1E8480 and is written as 00 1E 84 80. The length is a parameter of its own so that a
    // header can announce a payload that is never sent.
    QByteArray header(8, '\0');
    header[0] = char(stream);
    header[1] = char(0xff); // never read
    header[4] = char(length >> 24);
    header[5] = char(length >> 16);
    header[6] = char(length >> 8);
    header[7] = char(length);
    return header + payload;
}

QByteArray frame(unsigned char stream, const QByteArray& payload)
{
    return frame(stream, payload, quint32(payload.size()));
}

struct Outcome {
    QByteArray output;
    QByteArray errors;
    bool tooLarge = false;
    // How many pieces had been fed when the output first grew: frames are kept whole.
    int piecesBeforeOutput = -1;
};

Outcome fed(const std::vector<QByteArray>& pieces, qsizetype outputLimit, qsizetype errorLimit)
{
    // The demultiplexer lives outside the try block, so what it had gathered before a failure can
    // still be read afterwards.
    StreamDemux demux(outputLimit, errorLimit);
    Outcome outcome;
    int count = 0;
    try {
        for (const QByteArray& piece : pieces) {
            EXPECT_TRUE(demux.feed(piece));
            ++count;
            if (outcome.piecesBeforeOutput < 0 && !demux.output().isEmpty())
                outcome.piecesBeforeOutput = count;
        }
    } catch (const UnixHTTP::Failure& failure) {
        outcome.tooLarge = failure == UnixHTTP::Failure(UnixHTTP::Failure::Code::tooLarge);
    }
    outcome.output = demux.output();
    outcome.errors = demux.errors();
    return outcome;
}

TEST(StreamDemuxTest, FramesAreSplitByStreamAndKeptWholeAcrossPieces)
{
    const QByteArray out = frame(1, "hello ");
    // In the first case the 14-byte frame comes as 8, 2 and 4 bytes. The output stays empty after
    // the second piece, although two payload bytes are there, and grows at the third.
    const struct {
        const char* name;
        std::vector<QByteArray> pieces;
        QByteArray output, errors;
        int piecesBeforeOutput;
    } cases[] = {
        {"header alone, then the payload in two pieces", {out.left(8), out.mid(8, 2), out.mid(10)}, "hello ", {}, 3},
        {"header itself split", {out.left(3), out.mid(3)}, "hello ", {}, 2},
        {"out, err, out in one piece", {frame(1, "a") + frame(2, "oops") + frame(1, "b")}, "ab", "oops", 1},
        {"stdin and unknown streams dropped", {frame(0, "in") + frame(3, "x") + frame(1, "kept")}, "kept", {}, 1},
        {"empty frames", {frame(1, {}) + frame(2, {}) + frame(1, "z")}, "z", {}, 1},
    };
    for (const auto& c : cases) {
        const Outcome outcome = fed(c.pieces, 1024, 1024);
        EXPECT_FALSE(outcome.tooLarge) << c.name;
        EXPECT_EQ(outcome.output, c.output) << c.name;
        EXPECT_EQ(outcome.errors, c.errors) << c.name;
        EXPECT_EQ(outcome.piecesBeforeOutput, c.piecesBeforeOutput) << c.name;
    }
}

TEST(StreamDemuxTest, OutputBeyondItsLimitFailsAndErrorsAreCutSilently)
{
    const QByteArray ten(10, 'o');
    const Outcome exact = fed({frame(1, ten)}, 10, 65536);
    EXPECT_FALSE(exact.tooLarge);
    EXPECT_EQ(exact.output, ten);
    const Outcome over = fed({frame(1, ten), frame(1, "1")}, 10, 65536);
    EXPECT_TRUE(over.tooLarge);
    EXPECT_EQ(over.output, ten);

    const QByteArray noise(100'000, 'e');
    // The first error frame alone passes the 65,536 limit, and the second adds nothing. The output
    // frame after them must still arrive.
    const Outcome cut = fed({frame(2, noise.left(70'000)), frame(2, noise.left(30'000)), frame(1, "done")}, 1024, 65536);
    EXPECT_FALSE(cut.tooLarge);
    EXPECT_EQ(cut.errors, noise.left(65536));
    EXPECT_EQ(cut.output, "done");
}

TEST(StreamDemuxTest, AnOversizedFrameIsRefusedAsSoonAsItsHeaderIsComplete)
{
    // For streams other than 1 the rows fit a bound that is the larger of 1,048,576 and the output
    // limit: 2,000,000 bytes are refused under a limit of 1,000 but pass under 4,000,000. Stream 1
    // is held to the output limit itself, so 1,025 fails against 1,024.
    const struct {
        unsigned char stream;
        quint32 length;
        qsizetype outputLimit;
        bool tooLarge;
    } cases[] = {
        {0, 2'000'000, 1'048'576, true},
        {3, 2'000'000, 1'000, true},
        {2, 2'000'000, 1'048'576, true},
        {3, 1'048'576, 1'000, false},
        {3, 2'000'000, 4'000'000, false},
        {1, 1'025, 1'024, true},
    };
    for (const auto& c : cases) {
        // Only the header is sent: a refusal cannot wait for the payload.
        const Outcome outcome = fed({frame(c.stream, {}, c.length)}, c.outputLimit, 65536);
        EXPECT_EQ(outcome.tooLarge, c.tooLarge) << int(c.stream) << " " << c.length;
    }
}

} // namespace
} // namespace vf
