// Conversions in fresh and concurrent threads keep their line numbers and
// results, and the converter prints nothing, whatever the document.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "converter_read/docs.h"
#include "converter_read/support.h"

namespace zmr::readtest {
namespace {

std::string missing_level(int blank_lines) {
    return with(with(kWirelinkMinimal, "<DEVICE_ACCESS level=\"PUBLIC\"/>", "<DEVICE_ACCESS/>"), "<ZELMAR>\n",
                "<ZELMAR>\n" + std::string(size_t(blank_lines), '\n'));
}

std::string missing_level_text(int line) {
    return "Error in XML element 'DEVICE_ACCESS' on line " + std::to_string(line) +
           ":\n  Expected to find attribute 'level' in element 'DEVICE_ACCESS'.\n";
}

// Each conversion runs in a thread that has never converted before; k = 0..3 adds 0, 3, 6 and 9
// blank lines, so the reported lines must be 5, 8, 11 and 14.
TEST(Threads, EveryFreshThreadGetsLineNumbers) {
    for (int k = 0; k < 4; ++k) {
        Conversion c;
        std::thread([&] { c = to_area(missing_level(k * 3)); }).join();
        EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
        EXPECT_EQ(c.error, missing_level_text(5 + k * 3)) << "thread " << k;
        std::thread([&] { c = to_area("<ZELMAR>\n\n<A></B></ZELMAR>"); }).join();
        EXPECT_EQ(c.error, "Error close to XML line: 3:\n  Opening and ending tag mismatch: A line 3 and B\n\n");
    }
}

TEST(Threads, ConcurrentConversionsKeepTheirResults) {
    const std::string valid[] = {kStormwingFull, kWirelinkFull, kWirelinkMinimal, kStormwingMinimal};
    std::vector<Conversion> expected;
    // The expected results come from single-threaded runs made before any worker starts.
    for (const std::string &doc : valid) expected.push_back(to_area(doc));
    const std::string failing = missing_level(2);
    const std::string failing_text = missing_level_text(7);

    // Four threads increment the counter, so it is atomic; only the single check after join
    // reports the total.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Starting each thread at its own offset t makes the four threads convert
                // different documents at the same moment.
                const size_t i = size_t(t + round) % 4;
                const Conversion c = to_area(valid[i]);
                // The whole area is compared, not only the used bytes, so a stray write past used
                // is counted as well.
                if (c.status != zelXmlOK || c.used != expected[i].used || c.area != expected[i].area) ++mismatches;
                const Conversion f = to_area(failing);
                // A failing conversion must leave used at the value that Conversion starts with.
                if (f.status != zelXmlERR_ATTRIBUTE_MISSING || f.used != 0xDEADBEEFu) ++mismatches;
                // Every thread writes the same text, so it reads back whole.
                if (f.error != failing_text) ++mismatches;
            }
        });
    }
    for (auto &w : workers) w.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Runs f with standard output and error sent to a file; returns what was written.
template <class F>
std::string captured(F &&f) {
    // Flushing first keeps output that was buffered before the call out of the file.
    std::fflush(stdout);
    std::fflush(stderr);
    char path[] = "/tmp/converter_read_outputXXXXXX";
    const int file = mkstemp(path);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    // Both streams go to one file, so any byte written to either of them shows up.
    dup2(file, 1);
    dup2(file, 2);
    f();
    // Flushing again before restoring makes stdio-buffered output land in the file and not on the
    // terminal.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    std::string written;
    char buffer[512];
    // After the writes the shared file offset sits at the end, so it is rewound before reading.
    lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) written.append(buffer, size_t(n));
    close(file);
    unlink(path);
    return written;
}

TEST(Output, NothingIsPrinted) {
    const std::string documents[] = {
        // bytes that are no Shift_JIS: reported by the encoding converter
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<ZELMAR>\n\x81\xFF\xFF\n</ZELMAR>\n",
        "<?xml version=\"1.0\" encoding=\"NO-SUCH-ENCODING\"?>\n<ZELMAR/>",
        "<?xml version=\"1.1\"?>\n<ZELMAR/>",  // a parser warning
        "<ZELMAR>\n<A></B>",
        "<!DOCTYPE ZELMAR [<!ENTITY e \"x\">]><ZELMAR/>",
        "\xEF\xBB\xBF<ZELMAR>\xC3</ZELMAR>",
        "<ZELMAR xmlns:p=\"relative\"><p:A/></ZELMAR>",
        kStormwingFull,
        with(kWirelinkMinimal, "level=\"PUBLIC\"", "level=\"x\""),
    };
    // One expected status per document, in the same order.
    const int32_t expected[] = {zelXmlERR_GENERAL, zelXmlERR_GENERAL,  zelXmlERR_GENERAL,
                                zelXmlERR_GENERAL, zelXmlERR_GENERAL,  zelXmlERR_GENERAL,
                                zelXmlERR_DOCUMENT, zelXmlOK,          zelXmlERR_ATTRIBUTE_VALUE};
    std::vector<int32_t> statuses;
    const auto convert_all = [&] {
        for (const std::string &doc : documents) {
            statuses.push_back(to_area(doc).status);
            ZelXmlText t{};
            std::string copy = doc;
            t.text = copy.data();
            t.length = uint32_t(copy.size());
            // The product-family call also runs on every document, so any output it prints is
            // caught too; its result is not checked.
            zelXmlGetProductFamilyInXML(&t);
        }
    };
    EXPECT_EQ(captured(convert_all), "");
    // The second run repeats everything in a new thread, so a thread that has never converted
    // before must stay silent as well.
    EXPECT_EQ(captured([&] { std::thread(convert_all).join(); }), "");
    // The statuses of the main-thread run come first and those of the extra thread follow, and
    // both halves must match expected.
    ASSERT_EQ(statuses.size(), 2 * std::size(documents));
    for (size_t i = 0; i < std::size(documents); ++i) {
        EXPECT_EQ(statuses[i], expected[i]) << i;
        EXPECT_EQ(statuses[i + std::size(documents)], expected[i]) << i;
    }
}

}  // namespace
}  // namespace zmr::readtest
