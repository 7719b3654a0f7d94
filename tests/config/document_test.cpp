// Reading, summarising and writing documents against the scripted libraries.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "fake_flash.h"
#include "zelxml.h"

using fake::flash;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The buffer starts zeroed, so an empty string comes back when the converter has no error text;
// its status is discarded.
std::string converter_error() {
    char text[2048] = {};
    int32_t status = 0;
    zelXmlGetLastError(text, sizeof text, &status);
    return text;
}

// The area of a document, as the converter writes it.
std::vector<uint8_t> area_of(const std::string &doc) {
    // The returned area is always 4096 bytes, zero past what the converter wrote; the length it
    // reports is not used.
    std::vector<uint8_t> area(4096, 0);
    ZelXmlText text{};
    text.text = const_cast<char *>(doc.c_str());
    text.length = uint32_t(doc.size());
    uint32_t length = 0;
    int32_t reserved = 0;
    // A failed conversion is reported but the zero-filled area is still returned.
    EXPECT_EQ(zelXmlToBuffer(&text, area.data(), &length, &reserved), zelXmlOK);
    return area;
}

class Document : public fake::Config {
protected:
    // Opens a session on channel 0 and clears the recorded calls, so each test sees only the calls
    // it makes afterwards.
    zmrConfigHandle open(zmrConfigMode mode) {
        zmrConfigHandle h = -1;
        EXPECT_EQ(zmrConfigOpenEx(0, mode, "", &h, 0), zmrOK);
        flash().calls.clear();
        return h;
    }
};

TEST_F(Document, GetReadsTheSessionProfile) {
    flash().area = area_of(fake::demo_document("bench-wpa2"));
    const zmrConfigHandle h = open(zmrCONFIG_READ_ONLY);
    std::vector<char> xml(8192, 'x');
    ASSERT_EQ(zmrConfigGet(h, xml.data(), uint32_t(xml.size())), zmrOK);
    // Get makes one read of the whole 4096-byte area and no other device call.
    EXPECT_EQ(flash().calls, (std::vector<std::string>{"Read 1 4096"}));
    EXPECT_THAT(xml.data(), HasSubstr("<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>"));
    // Unlike the summary from zmrConfigInfoGet, Get returns passwords in the document.
    EXPECT_THAT(xml.data(), HasSubstr("password=\"bench-admin\""));
    zmrConfigClose(h);
}

TEST_F(Document, GetFailures) {
    std::vector<char> xml(8192);
    // Handle 0 is in range but has no session, which is a parameter error, as an out-of-range
    // handle is.
    EXPECT_EQ(zmrConfigGet(0, xml.data(), 8192), zmrERR_PARAMETER) << "no session";
    EXPECT_EQ(zmrConfigGet(-1, xml.data(), 8192), zmrERR_PARAMETER);
    zmrConfigHandle h = open(zmrCONFIG_ERASE);
    // An erase session may not read the document.
    EXPECT_EQ(zmrConfigGet(h, xml.data(), 8192), zmrERR_PERMISSION_DENIED);
    EXPECT_EQ(flash().count_of("Read"), 0u) << "refused before any device access";
    zmrConfigClose(h);

    flash().area = area_of(fake::demo_document("bench-wep"));
    h = open(zmrCONFIG_READ_WRITE);
    // A 100-byte buffer is a parameter error, while a null buffer of length 0 is zmrERR_GENERIC.
    EXPECT_EQ(zmrConfigGet(h, xml.data(), 100), zmrERR_PARAMETER) << "buffer too small";
    EXPECT_EQ(zmrConfigGet(h, nullptr, 0), zmrERR_GENERIC);
    // The next two reads fail with these codes, which map to zmrERR_NO_RESULTS and zmrERR_CHECKSUM
    // in that order.
    flash().script("Read", {-5, -2});
    EXPECT_EQ(zmrConfigGet(h, xml.data(), 8192), zmrERR_NO_RESULTS);
    EXPECT_EQ(zmrConfigGet(h, xml.data(), 8192), zmrERR_CHECKSUM);
    flash().area[2] ^= 1;  // header magic
    // The read succeeds, but the converter refuses the damaged area.
    EXPECT_EQ(zmrConfigGet(h, xml.data(), 8192), zmrERR_GENERIC);
    zmrConfigClose(h);
}

TEST_F(Document, InfoGetSequenceAndSummary) {
    flash().area = area_of(fake::demo_document("bench-wpa2"));
    std::vector<char> xml(4096);
    // InfoGet takes a channel, not a handle: it opens its own read-only session, selects profile
    // 2, reads, reselects profile 0 and closes.
    ASSERT_EQ(zmrConfigInfoGet(0, 2, xml.data(), 4096), zmrOK);
    EXPECT_EQ(flash().calls, (std::vector<std::string>{"BusInit", "BusCount", "BusData 0 27", "Open ro dev-A =1",
                                                       "Info 1", "SetCurrent 1 2", "BusData 0 11", "Read 1 4096",
                                                       "SetCurrent 1 0", "Close 1"}));
    const std::string text = xml.data();
    EXPECT_THAT(text, HasSubstr("name=\"Plant network (WPA2)\""));
    EXPECT_THAT(text, HasSubstr("ssid=\"plant-net\""));
    // The summary keeps the profile name and SSID but none of these sections or secret values.
    for (const char *secret : {"DEVICE_ACCESS", "CONFIG_PROTECTION", "NETWORK_SECURITY", "TRAFFIC_ENCRYPTION",
                               "WEBSERVER", "REGION_SETTINGS", "bench-admin", "bench-access", "passphrase"})
        EXPECT_THAT(text, Not(HasSubstr(secret)));
}

TEST_F(Document, InfoGetWithoutBufferConvertsNothing) {
    // Without a buffer the session is still opened and closed, but the area is never read.
    ASSERT_EQ(zmrConfigInfoGet(0, 1, nullptr, 0), zmrOK);
    EXPECT_EQ(flash().count_of("Read"), 0u);
    EXPECT_EQ(flash().calls.back(), "Close 1");
}

TEST_F(Document, InfoGetClosesOnEveryPath) {
    struct Case {
        const char *op;
        std::initializer_list<int32_t> results;
        zmrStatus expected;
        const char *last;  // last call before the close
    } cases[] = {
        {"Info", {-6}, zmrERR_UNREACHABLE, "Info 1"},
        {"SetCurrent", {-3}, zmrERR_PARAMETER, "SetCurrent 1 2"},
        {"BusData11", {-1}, zmrERR_PARAMETER, "BusData 0 11"},
        {"Read", {-5}, zmrERR_NO_RESULTS, "Read 1 4096"},  // no reselection after a failed conversion
        {"SetCurrent", {0, -2}, zmrERR_CHECKSUM, "SetCurrent 1 0"},
    };
    std::vector<char> xml(4096);
    for (const Case &c : cases) {
        // Clears scripted results and recorded calls, so a case does not see what the one before
        // it left.
        fake::reset();
        flash().area = area_of(fake::demo_document("bench-wep"));
        flash().script(c.op, c.results);
        EXPECT_EQ(zmrConfigInfoGet(0, 2, xml.data(), 4096), c.expected) << c.op;
        ASSERT_GE(flash().calls.size(), 2u);
        EXPECT_EQ(flash().calls[flash().calls.size() - 2], c.last) << c.op;
        EXPECT_EQ(flash().calls.back(), "Close 1");
        // No session stays open in the fake after any failing step.
        EXPECT_TRUE(flash().open.empty());
    }
}

// Outside bytes: a summary walk over items that are cut short, of length 0 or
// running past the area, never reads beyond it and never stalls.
TEST_F(Document, SummaryOfDamagedAreas) {
    std::vector<char> xml(4096);
    const std::vector<uint8_t> good = area_of(fake::demo_document("bench-wep"));
    std::vector<std::vector<uint8_t>> areas;
    areas.push_back(std::vector<uint8_t>(4096, 0xFF));  // one long item after another, no end
    areas.push_back(std::vector<uint8_t>(4096, 0));
    auto zero_length = good;
    zero_length[51] = 0;  // the profile name item
    areas.push_back(zero_length);
    auto tail = std::vector<uint8_t>(4096, 0);
    tail[4094] = 200;  // an item that would run past the end
    tail[4095] = 67;
    areas.push_back(tail);
    for (const auto &area : areas) {
        flash().area = area;
        const zmrStatus st = zmrConfigInfoGet(0, 0, xml.data(), 4096);
        // Any of these outcomes passes; the case checks only that the walk ends and the session is
        // closed.
        EXPECT_TRUE(st == zmrOK || st == zmrERR_GENERIC || st == zmrERR_PARAMETER) << st;
        EXPECT_TRUE(flash().open.empty());
    }
}

TEST_F(Document, SetConvertsAndDownloads) {
    const std::string doc = fake::demo_document("bench-wpa2");
    const zmrConfigHandle h = open(zmrCONFIG_READ_WRITE);
    ASSERT_EQ(zmrConfigSet(h, doc.c_str()), zmrOK);
    // Set makes one download of 4096 bytes and no read.
    EXPECT_EQ(flash().calls, (std::vector<std::string>{"Download 3 4096"}));
    // The downloaded bytes equal the converter's own output for the same document.
    EXPECT_EQ(flash().downloaded, area_of(doc));
    flash().script("Download", {-6});
    EXPECT_EQ(zmrConfigSet(h, doc.c_str()), zmrERR_UNREACHABLE);
    zmrConfigClose(h);
}

TEST_F(Document, SetDownloadsNothingUnlessEveryStepPassed) {
    const zmrConfigHandle h = open(zmrCONFIG_READ_WRITE);
    std::string bad_value = fake::demo_document("bench-wep");
    // Channel 6 becomes 66: the 11 replaced characters become 12.
    bad_value.replace(bad_value.find("channel=\"6\""), 11, "channel=\"66\"");
    std::string long_name = fake::demo_document("bench-wep");
    // The 15-character profile name becomes 40 characters.
    long_name.replace(long_name.find("Bench lab (WEP)"), 15, std::string(40, 'n'));
    // A document of the other product family is refused.
    EXPECT_EQ(zmrConfigSet(h, fake::demo_document("rack-static").c_str()), zmrERR_PARAMETER) << "the other family";
    EXPECT_EQ(zmrConfigSet(h, bad_value.c_str()), zmrERR_PARAMETER);
    // Refused by the converter with the status and text of the first of its
    // entry points that refuses the document.
    struct Refused {
        std::string doc;
        zmrStatus status;
    };
    const Refused refused[] = {
        {long_name, zmrERR_GENERIC},
        {bad_value, zmrERR_PARAMETER},
        {"<ZELMAR><VERSION>4.4</VERSION><PRODUCTFAMILY>storm", zmrERR_GENERIC},
        {"<ZELMAR><VERSION>4.4</VERSION></ZELMAR>", zmrERR_PARAMETER},
        {std::string(), zmrERR_GENERIC},
    };
    for (const Refused &r : refused) {
        // Copied because the converter's text field is a non-const pointer.
        std::string copy = r.doc;
        ZelXmlText text{};
        text.text = copy.data();
        text.length = uint32_t(copy.size());
        std::strcpy(text.deviceProductFamily, "stormwing");
        std::string expected;
        if (!copy.empty()) {
            uint8_t area[4096];
            uint32_t used = 0;
            int32_t reserved = 0;
            // Runs the converter's family check, and the conversion only if that check passes, so
            // expected holds the error text of whichever entry point refused first.
            if (zelXmlGetProductFamilyInXML(&text) == zelXmlOK) zelXmlToBuffer(&text, area, &used, &reserved);
            expected = converter_error();
        }
        // The library must return this status and leave the same converter error text that the
        // direct calls left.
        EXPECT_EQ(zmrConfigSet(h, r.doc.c_str()), r.status) << r.doc.substr(0, 80);
        // The empty text's error names its address.
        if (!r.doc.empty()) {
            EXPECT_EQ(converter_error(), expected) << r.doc.substr(0, 80);
        }
    }
    // A null document is a parameter error.
    EXPECT_EQ(zmrConfigSet(h, nullptr), zmrERR_PARAMETER);
    EXPECT_EQ(flash().count_of("Download"), 0u);
    zmrConfigClose(h);

    // Read-only and erase sessions may not write.
    for (zmrConfigMode mode : {zmrCONFIG_READ_ONLY, zmrCONFIG_ERASE}) {
        const zmrConfigHandle other = open(mode);
        EXPECT_EQ(zmrConfigSet(other, fake::demo_document("bench-wep").c_str()), zmrERR_PERMISSION_DENIED);
        zmrConfigClose(other);
    }
    // Handle 5 was never opened.
    EXPECT_EQ(zmrConfigSet(5, fake::demo_document("bench-wep").c_str()), zmrERR_PARAMETER);
    // None of these refusals reached the device.
    EXPECT_EQ(flash().count_of("Download"), 0u);
}

TEST_F(Document, WirelinkDeviceTakesWirelinkDocuments) {
    // With this first EAN word the device refuses the stormwing document and takes the rack-static
    // one.
    flash().ean[0] = 0x45100015;
    const zmrConfigHandle h = open(zmrCONFIG_READ_WRITE);
    EXPECT_EQ(zmrConfigSet(h, fake::demo_document("bench-wep").c_str()), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigSet(h, fake::demo_document("rack-static").c_str()), zmrOK);
    zmrConfigClose(h);
    // A foreign EAN counts as stormwing.
    flash().ean[1] = 0x29999;
    // ean[0] keeps its value; changing ean[1] alone gives an EAN that counts as stormwing in the
    // new session.
    const zmrConfigHandle f = open(zmrCONFIG_READ_WRITE);
    EXPECT_EQ(zmrConfigSet(f, fake::demo_document("bench-wep").c_str()), zmrOK);
    zmrConfigClose(f);
}

TEST_F(Document, SetIfUnchangedWritesOnlyOverWhatWasRead) {
    const std::string wep = fake::demo_document("bench-wep"), wpa2 = fake::demo_document("bench-wpa2");
    flash().area = area_of(wep);
    const zmrConfigHandle h = open(zmrCONFIG_READ_WRITE);
    std::vector<char> read(8192);
    ASSERT_EQ(zmrConfigGet(h, read.data(), uint32_t(read.size())), zmrOK);
    flash().calls.clear();
    ASSERT_EQ(zmrConfigSetIfUnchanged(h, wpa2.c_str(), read.data()), zmrOK);
    // The profile is read again and compared with what was read before, and only then downloaded.
    EXPECT_EQ(flash().calls, (std::vector<std::string>{"Read 3 4096", "Download 3 4096"}));
    EXPECT_EQ(flash().downloaded, area_of(wpa2));

    // Another writer's change, longer, shorter or damaging, is never overwritten.
    const size_t name_at = wep.find("Bench lab (WEP)");
    // The 15-character profile name is cut to "B", so the document is 14 characters shorter.
    std::string shorter = wep.substr(0, name_at);
    shorter += 'B';
    shorter += wep.substr(name_at + 15);
    struct Case {
        const char *name;
        std::vector<uint8_t> now;
        int32_t read_result;
        zmrStatus status;
    } cases[] = {
        {"another document", area_of(wpa2), 0, zmrERR_CHECKSUM},
        {"a shorter one", area_of(shorter), 0, zmrERR_CHECKSUM},
        {"damaged since", area_of(wep), -2, zmrERR_CHECKSUM},
        {"unreachable", area_of(wep), -6, zmrERR_UNREACHABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flash().area = c.now;
        // Only the next read is scripted; it returns read_result.
        flash().script("Read", {c.read_result});
        flash().calls.clear();
        EXPECT_EQ(zmrConfigSetIfUnchanged(h, wpa2.c_str(), read.data()), c.status);
        EXPECT_EQ(flash().count_of("Download"), 0u);
    }
    flash().area = area_of(wep);
    flash().calls.clear();
    // A null previous document is a parameter error.
    EXPECT_EQ(zmrConfigSetIfUnchanged(h, wpa2.c_str(), nullptr), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigSetIfUnchanged(h, fake::demo_document("rack-static").c_str(), read.data()), zmrERR_PARAMETER)
        << "the document is checked before the profile is read";
    // Neither refusal reads the device.
    EXPECT_EQ(flash().count_of("Read"), 0u);
    zmrConfigClose(h);
}

}  // namespace
