// Conversions in both directions running in several threads at once, with
// the shared error text read all the while: no crash, no torn text, and every
// result as a single thread gets it.
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "verify/docs.h"
#include "zelxml.h"
#include "zmrlib.h"

namespace {

using zmr::testdocs::load;

// One job's result; operator== leaves error out, because the text verification hands out is
// checked against the known texts instead.
struct Outcome {
    int32_t status = 0;
    std::string output;  // area bytes or document text
    std::string error;   // what verification handed out (may be another thread's text)
    bool operator==(const Outcome &o) const { return status == o.status && output == o.output; }
};

// ToArea and Verify take a document, ToXml takes 4096 area bytes.
enum class Kind { ToArea, ToXml, Verify };

struct Job {
    Kind kind;
    std::string input;  // document, or the 4096 area bytes
    // Read only by ToXml, which names the product family of the area it turns back into a
    // document.
    const char *family = "stormwing";
};

// "<unreadable>" is never among the known texts, so a failed read counts as torn.
std::string last_error_text() {
    char text[2048];
    int32_t status = 0;
    if (zelXmlGetLastError(text, sizeof text, &status) != 0) return "<unreadable>";
    return text;
}

Outcome run(const Job &job) {
    Outcome o;
    switch (job.kind) {
        case Kind::ToArea: {
            // text.text must be writable, so the converter works on this thread's own copy and the
            // shared job stays as it was.
            std::string copy = job.input;
            ZelXmlText text{};
            text.text = copy.data();
            text.length = uint32_t(copy.size());
            uint8_t area[4096] = {};
            uint32_t used = 0;
            int32_t reserved = 0;
            o.status = zelXmlToBuffer(&text, area, &used, &reserved);
            // All 4096 bytes go into the output, not only the used ones, so stray bytes past the
            // used length also show as a mismatch.
            o.output.assign(reinterpret_cast<char *>(area), sizeof area);
            break;
        }
        case Kind::ToXml: {
            std::vector<char> out(16384);
            ZelXmlText text{};
            text.text = out.data();
            text.length = uint32_t(out.size());
            std::strcpy(text.deviceProductFamily, job.family);
            // The input string is read as exactly 4096 area bytes; the output is the document text
            // up to its first NUL.
            o.status = zelBufferToXML(reinterpret_cast<const uint8_t *>(job.input.data()), 4096, &text, 0);
            o.output = out.data();
            break;
        }
        case Kind::Verify: {
            char error[2048] = {};
            o.status = zmrConfigVerifyXml(job.input.c_str(), error, sizeof error);
            o.error = error;
            break;
        }
    }
    return o;
}

TEST(ConverterThreads, ConcurrentConversionsKeepTheirResults) {
    zmrInitializeLibrary();
    std::vector<Job> jobs;
    std::vector<std::string> valid = {load("stormwing_key.xml"), load("wirelink.xml"),
                                      load("stormwing_wpa_passphrase.xml"), load("stormwing_wep_passphrase.xml")};
    // A second WPA network: a key derived with the other conversion's SSID shows.
    std::string other = valid[2];
    // 11 is the length of ssid="IEEE", which this replaces in place.
    other.replace(other.find("ssid=\"IEEE\""), 11, "ssid=\"Other net\"");
    valid.push_back(other);
    const std::vector<std::string> invalid = {load("missing_level.xml"), load("unknown_family.xml"),
                                              load("not_well_formed.xml")};
    // Job order fixes the indices used below: 0 to 4 the valid documents to areas, 5 to 7 the
    // invalid ones, 8 to 10 their verification, 11 the verification of stormwing_key.xml.
    for (const auto &doc : valid) jobs.push_back({Kind::ToArea, doc});
    for (const auto &doc : invalid) jobs.push_back({Kind::ToArea, doc});
    for (const auto &doc : invalid) jobs.push_back({Kind::Verify, doc});
    jobs.push_back({Kind::Verify, valid[0]});
    // Areas: each valid document's, one without a header magic, one empty.
    for (size_t i = 0; i < valid.size(); ++i) {
        // Jobs 12 to 16 turn back the area each valid document gives; valid[1] is wirelink.xml and
        // needs the wirelink family. Jobs 17 and 18 follow, 19 jobs in all.
        Job area{Kind::ToXml, run(jobs[i]).output, i == 1 ? "wirelink" : "stormwing"};
        jobs.push_back(area);
    }
    std::string bad_magic(4096, '\0');
    std::memcpy(bad_magic.data(), "\x06\x01\xDE\xC0\xFE\xCB", 6);
    jobs.push_back({Kind::ToXml, bad_magic});
    jobs.push_back({Kind::ToXml, std::string(4096, '\0')});

    // Single-threaded baseline, and every text the error buffer may then hold.
    zelXmlReset();
    // The empty text is known too: verifying a valid document leaves the zeroed error buffer
    // empty.
    std::set<std::string> texts = {""};
    std::vector<Outcome> baseline;
    for (const Job &job : jobs) {
        baseline.push_back(run(job));
        // What the shared error buffer holds after each job, so the threads may read any of these
        // and nothing else.
        texts.insert(last_error_text());
    }
    ASSERT_EQ(baseline[0].status, zelXmlOK);
    // Jobs 2 and 4 differ only in SSID; if their areas matched, a key derived with another
    // thread's SSID could go unnoticed.
    ASSERT_NE(baseline[2].output, baseline[4].output) << "the two SSIDs give the same key";
    // At least five distinct texts, so a text mixed from two of them can be told apart.
    ASSERT_GE(texts.size(), 5u);

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0}, torn{0};
    // texts is no longer changed once the threads start; the reader only looks things up in it.
    std::thread reader([&] {
        while (!stop.load()) {
            if (texts.count(last_error_text()) == 0) ++torn;
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 12; ++round) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    // Each thread starts at a different job, e.g. thread 2 in round 3 starts at
                    // job 13 of 19, so different conversions overlap.
                    const size_t i = (k + size_t(t) * 5 + size_t(round)) % jobs.size();
                    const Outcome o = run(jobs[i]);
                    if (!(o == baseline[i])) ++mismatches;
                    // Both the text handed out by verification and the shared buffer read
                    // afterwards must be whole known texts.
                    if (texts.count(o.error) == 0 || texts.count(last_error_text()) == 0) ++torn;
                }
            }
        });
    }
    for (auto &w : workers) w.join();
    // Set only after every worker has joined, so the reader runs for the whole time.
    stop = true;
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    zmrUnloadLibrary();
}

}  // namespace
