// Every export that takes a CAN channel or a session handle, at both ends of
// the range (0 and 63) and just outside it (-1 and 64), on a simulated CAN
// driver with 65 channels: channel 64 exists, and is still refused.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_docs.h"
#include "sim_velaflash/sim_folder.h"
#include "zmrlib.h"

namespace {

// Each test gets a fresh simulated home with 65 devices whose serials run 0 to 64, written before
// the library is initialised.
class ChannelEnds : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string home = simtest::fresh_sim_home();
        std::string devices = R"({"devices": [)";
        for (int i = 0; i < 65; ++i)
            devices += std::string(i ? "," : "") + R"({"ean": "2012345200012", "serial": )" + std::to_string(i) +
                       R"(, "address": "10.3.0.1", "profiles": ["bench-wep", ""]})";
        simtest::write_text(home + "/devices.json", devices + "]}");
        zmrInitializeLibrary();
    }
    void TearDown() override {
        // Closes the sessions that an assertion may have left open on the two valid handles.
        for (zmrConfigHandle h : {0, 63}) zmrConfigClose(h);
        zmrUnloadLibrary();
    }
};

TEST_F(ChannelEnds, ChannelsAndHandlesZeroAndSixtyThreeWorkAndTheirNeighboursAreRefused) {
    // Static, so the capture-less lambdas below can use them.
    static std::vector<char> xml(16384);
    static const std::string doc = fake::demo_document("bench-wep");
    struct Export {
        const char *name;
        zmrConfigMode session;  // opened on the channel first; -1: none
        std::function<zmrStatus(int32_t)> call;
    };
    const std::vector<Export> exports = {
        {"zmrConfigOpenEx", -1,
         [](int32_t c) {
             zmrConfigHandle h = -1;
             // Closes h even when the open failed and h is still -1; the end of the test shows
             // that closing an out-of-range handle does no harm.
             const zmrStatus st = zmrConfigOpenEx(c, zmrCONFIG_READ_ONLY, "", &h, 0);
             zmrConfigClose(h);
             return st;
         }},
        {"zmrConfigActiveProfileGet", -1, [](int32_t c) { int32_t p; return zmrConfigActiveProfileGet(c, &p); }},
        {"zmrConfigActiveProfileSet", -1, [](int32_t c) { return zmrConfigActiveProfileSet(c, 1); }},
        {"zmrConfigNoProfilesGet", -1, [](int32_t c) { int32_t n; return zmrConfigNoProfilesGet(c, &n); }},
        {"zmrConfigInfoGet", -1, [](int32_t c) { return zmrConfigInfoGet(c, 0, xml.data(), 4096); }},
        {"zmrConfigGet", zmrCONFIG_READ_ONLY, [](int32_t h) { return zmrConfigGet(h, xml.data(), 16384); }},
        {"zmrConfigSet", zmrCONFIG_READ_WRITE, [](int32_t h) { return zmrConfigSet(h, doc.c_str()); }},
        {"zmrConfigSetIfUnchanged", zmrCONFIG_READ_WRITE,
         [](int32_t h) {
             // If the read fails, the call still runs with an empty previous document, so an
             // out-of-range handle gets its own parameter error.
             if (zmrConfigGet(h, xml.data(), 16384) != zmrOK) xml[0] = '\0';
             return zmrConfigSetIfUnchanged(h, doc.c_str(), xml.data());
         }},
        {"zmrConfigClear", zmrCONFIG_ERASE, [](int32_t h) { return zmrConfigClear(h); }},
        {"zmrNetworkConnectionTest", zmrCONFIG_ERASE, [](int32_t h) { return zmrNetworkConnectionTest(h, 1); }},
        {"zmrNetworkGetAddressInfo", zmrCONFIG_ERASE,
         [](int32_t h) {
             zmrAddress a;
             return zmrNetworkGetAddressInfo(h, &a, nullptr, nullptr, nullptr, nullptr);
         }},
        {"zmrNetworkGetConnectionStatus", zmrCONFIG_ERASE,
         [](int32_t h) {
             int32_t s;
             return zmrNetworkGetConnectionStatus(h, &s, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"zmrNetworkGetHostName", zmrCONFIG_ERASE,
         [](int32_t h) {
             char name[64];
             return zmrNetworkGetHostName(h, name, sizeof name);
         }},
        {"zmrNetworkGetRssiRtt", zmrCONFIG_ERASE,
         [](int32_t h) {
             int32_t rssi[14], rtt[14];
             uint32_t nr, nt;
             return zmrNetworkGetRssiRtt(h, rssi, 14, &nr, rtt, 14, &nt);
         }},
        {"zmrWlanStartScan", zmrCONFIG_ERASE, [](int32_t h) { return zmrWlanStartScan(h, 0, 0, 0); }},
        {"zmrWlanGetScanResults", zmrCONFIG_ERASE,
         [](int32_t h) {
             zmrWlanStartScan(h, 0, 0, 0);
             int32_t v2, v1, v0, cap, v7;
             zmrAddress mac;
             char ssid[33];
             zmrCipherInfo wpa, wpa2;
             return zmrWlanGetScanResults(h, &v2, &v1, &mac, &v0, ssid, &cap, &v7, &wpa, &wpa2);
         }},
    };
    // Every export meets every channel: 16 exports by 4 values.
    for (const Export &e : exports)
        for (int32_t c : {-1, 0, 63, 64}) {
            SCOPED_TRACE(std::string(e.name) + " on " + std::to_string(c));
            const bool inside = c == 0 || c == 63;
            // A session opened on channel c must get handle c, so the same number passed to a
            // handle-taking export names both the channel and the session.
            if (e.session >= 0 && inside) {
                zmrConfigHandle h = -1;
                ASSERT_EQ(zmrConfigOpenEx(c, e.session, "", &h, 0), zmrOK);
                ASSERT_EQ(h, c);
            }
            // Channel 64 exists in the simulation but is still refused, so the limit comes from
            // the library and not from the driver.
            EXPECT_EQ(e.call(c), inside ? zmrOK : zmrERR_PARAMETER);
            // Closed after each call so the next export starts with no open session; on -1 and 64
            // this is harmless.
            zmrConfigClose(c);
        }
    // Closing a handle outside the range is harmless.
    for (int32_t c : {-1, 64, 1 << 30}) zmrConfigClose(c);
}

TEST_F(ChannelEnds, DiscoveryHandlesZeroAndSixtyThreeWorkAndTheirNeighboursAreRefused) {
    // Opening 64 discovery handles must yield handles 0 to 63 in order.
    std::vector<zmrDiscoveryHandle> open(64);
    for (zmrDiscoveryHandle &h : open) ASSERT_EQ(zmrDiscoveryOpen(&h), zmrOK);
    ASSERT_EQ(open.front(), 0);
    ASSERT_EQ(open.back(), 63);
    const zmrAddress a = {zmrAddressTypeIPV4, {10, 4, 0, 255}};  // no device there
    for (zmrDiscoveryHandle h : {-1, 0, 63, 64}) {
        SCOPED_TRACE(h);
        const zmrStatus want = h == 0 || h == 63 ? zmrOK : zmrERR_PARAMETER;
        zmrDeviceInfo info{};
        EXPECT_EQ(zmrDiscoverySetAddresses(h, &a, 1), want);
        EXPECT_EQ(zmrDiscoveryStartEx(h, 0, 1, 0), want);
        // On a valid handle the scan finds nothing at the empty address, so zmrERR_NO_RESULTS
        // stands in for success.
        EXPECT_EQ(zmrDiscoveryGetResults(h, &info), want == zmrOK ? zmrERR_NO_RESULTS : want);
        // Closing must follow the same rule; an invalid handle is refused rather than ignored.
        EXPECT_EQ(zmrDiscoveryClose(h), want);
    }
}

}  // namespace
