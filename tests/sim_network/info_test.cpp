// The simulated network description (defaults, refusals) and the answers the
// simulated configuration library builds from it.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "info_replies.h"
#include "network_desc.h"

namespace {

using namespace zmr::sim;
using namespace zmr::sim::flash;
using Bytes = std::vector<uint8_t>;

constexpr NetworkIdentity kStormwing{0x20123, 0x45200012, 1001, {10, 1, 2, 11}};
constexpr NetworkIdentity kWirelink{0x20123, 0x45100015, 2001, {10, 1, 3, 13}};

TEST(NetworkDescription, DefaultsFollowTheIdentity) {
    const SimNetwork s = default_network(kStormwing);
    EXPECT_EQ(s.gateway, (std::array<uint8_t, 4>{10, 1, 2, 1}));
    EXPECT_EQ(s.mac, (Mac{0x02, 0x00, 0x12, 0x00, 0x03, 0xE9}));
    EXPECT_EQ(s.host_name, "zm-00012-001001");
    EXPECT_TRUE(s.wlan);
    ASSERT_EQ(s.scan.size(), 7u);
    // The last default SSID is longer than 18 bytes, so the scan test exercises the continuation
    // reply.
    EXPECT_GT(s.scan.back().ssid.size(), 18u);

    const SimNetwork w = default_network(kWirelink);
    EXPECT_FALSE(w.wlan);
    EXPECT_TRUE(w.rssi.empty());
    EXPECT_EQ(w.host_name, "zm-00015-002001");
}

TEST(NetworkDescription, EntryOverridesDefaults) {
    const auto entry = nlohmann::json::parse(R"({
        "status": {"value5": -1},
        "host_name": "h",
        "scan": [{"ssid": "x", "mac": "02:00:00:00:00:09", "wpa2": {"group": 4, "suites": [4, 10]}},
                 {"ssid_hex": "436166E9", "mac": "02:00:00:00:00:0a"}]})");
    // A listed field replaces its default and unlisted fields keep theirs. The value -1 for value5
    // is stored as the byte 0xFF.
    SimNetwork n;
    std::string error;
    ASSERT_TRUE(parse_network(entry, kWirelink, n, error)) << error;
    EXPECT_EQ(n.status[5], 0xFF);
    EXPECT_EQ(n.status[0], 7) << "fields left out keep their default";
    EXPECT_EQ(n.host_name, "h");
    // Giving a scan list turns WLAN on, even for kWirelink, whose default has none.
    EXPECT_TRUE(n.wlan);
    ASSERT_EQ(n.scan.size(), 2u);
    EXPECT_EQ(n.scan[0].wpa2.suites, 0xA4u);
    EXPECT_FALSE(n.scan[0].wpa.offered);
    EXPECT_EQ(n.scan[1].ssid, "Caf\xe9") << "an SSID that is not UTF-8, given in hex";

    SimNetwork none;
    // An explicit null scan turns WLAN off, even for kStormwing.
    ASSERT_TRUE(parse_network(nlohmann::json::parse(R"({"scan": null})"), kStormwing, none, error));
    EXPECT_FALSE(none.wlan);
}

TEST(NetworkDescription, RefusalsNameTheField) {
    const struct {
        const char *entry, *says;
    } cases[] = {
        {R"({"hostname": "x"})", "unknown field \"hostname\""},
        {R"({"mac": "02:00:00:00:00"})", "\"mac\""},
        {R"({"netmask": "255.255.255"})", "\"netmask\""},
        {R"({"rssi": [-50, 0]})", "\"rssi\""},
        {R"({"rtt": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})", "\"rtt\""},
        {R"({"status": {"value5": 200}})", "\"value5\""},
        {R"({"host_name": "two words"})", "\"host_name\""},
        {R"({"scan": {}})", "\"scan\""},
        {R"({"scan": [{"ssid": "0123456789012345678901234567890123", "mac": "02:00:00:00:00:01"}]})", "\"ssid\""},
        {R"({"scan": [{"ssid_hex": "00", "mac": "02:00:00:00:00:01"}]})", "\"ssid_hex\""},
        {R"({"scan": [{"ssid_hex": "abc", "mac": "02:00:00:00:00:01"}]})", "\"ssid_hex\" must be hex"},
        {R"({"scan": [{"ssid": "a", "ssid_hex": "61", "mac": "02:00:00:00:00:01"}]})", "\"ssid\" or as"},
        {R"({"scan": [{"mac": "02:00:00:00:00:01"}]})", "\"ssid\" or as"},
        {R"({"scan": [{"ssid": "a"}]})", "\"mac\" is missing"},
        {R"({"scan": [{"ssid": "a", "mac": "02:00:00:00:00:01", "wpa": {"group": 255}}]})", "\"group\""},
        {R"({"scan": [{"ssid": "a", "mac": "02:00:00:00:00:01", "wpa2": {"suites": [4]}}]})", "\"group\" is missing"},
        {R"({"scan": [{"ssid": "a", "mac": "02:00:00:00:00:01", "wpa2": {"group": 4, "suites": [16]}}]})", "\"suites\""},
        {R"([])", "must be an object"},
    };
    // Each refusal must fail, and its message must contain the expected text, found by substring
    // search.
    for (const auto &c : cases) {
        SimNetwork n;
        std::string error;
        EXPECT_FALSE(parse_network(nlohmann::json::parse(c.entry), kStormwing, n, error)) << c.entry;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.entry << " -> " << error;
    }
}

// One query with well-formed sizes.
struct Asked {
    // The status answer_info returned.
    int32_t result;
    // The reply, cut to the length answer_info reported.
    Bytes reply;
};
Asked ask(const SimNetwork &net, ScanCursor &cursor, int32_t code, Bytes request = {}) {
    // Request size by code: 28 bytes for 6 and 22, 7 for 7, 1 for 8, 9 and 15, and 6 for all
    // others. Given bytes are zero-padded or cut to fit.
    const uint32_t request_size = code == 6 || code == 22 ? 28 : code == 7 ? 7 : code == 8 || code == 9 || code == 15 ? 1 : 6;
    request.resize(request_size);
    // The 0xEE filler marks bytes the answer did not write; the resize below keeps only the
    // reported length.
    Bytes reply(28, 0xEE);
    uint32_t length = 0;
    const int32_t r = answer_info(net, cursor, code, request.data(), uint32_t(request.size()), reply.data(),
                                  uint32_t(reply.size()), &length);
    reply.resize(length);
    return {r, reply};
}

// Code 15 before code 7 answers 0xFE (no scan). Code 7 starts a scan. Each code 15 then names one
// entry: length byte, up to 18 name bytes, and the MAC at bytes 19 to 24. Code 8 gives that
// entry's record.
TEST(InfoAnswers, ScanListOnePerQuery) {
    const SimNetwork net = default_network(kStormwing);
    ScanCursor cursor;
    EXPECT_EQ(ask(net, cursor, 15).reply.at(0), 0xFE) << "no scan yet";
    EXPECT_EQ(ask(net, cursor, 7).reply, Bytes{0});
    for (const SimScanEntry &e : net.scan) {
        Asked name = ask(net, cursor, 15);
        ASSERT_EQ(name.result, kOk);
        EXPECT_EQ(name.reply[0], e.ssid.size());
        EXPECT_EQ(Bytes(name.reply.begin() + 19, name.reply.begin() + 25), Bytes(e.mac.begin(), e.mac.end()));
        std::string ssid(name.reply.begin() + 1, name.reply.begin() + 1 + long(std::min<size_t>(e.ssid.size(), 18)));
        // A 25-byte SSID, for example, comes as reply[0] = 25 with 18 bytes, then a continuation
        // with reply[0] = 0x80 | 25 = 0x99 holding the last 7 bytes.
        if (e.ssid.size() > 18) {
            EXPECT_EQ(ask(net, cursor, 8).result, kNoResults) << "record before the continuation";
            const Asked rest = ask(net, cursor, 15);
            EXPECT_EQ(rest.reply[0], 0x80 | e.ssid.size());
            ssid.append(rest.reply.begin() + 1, rest.reply.begin() + 1 + long(e.ssid.size() - 18));
        }
        EXPECT_EQ(ssid, e.ssid);
        const Asked record = ask(net, cursor, 8);
        ASSERT_EQ(record.result, kOk);
        EXPECT_EQ(int8_t(record.reply[2]), e.signal);
        // Byte 8 is the WPA group and byte 9 the WPA2 group; a protocol not offered reads as 0xFF.
        EXPECT_EQ(record.reply[8], e.wpa.offered ? e.wpa.group : 0xFF);
        EXPECT_EQ(record.reply[9], e.wpa2.offered ? e.wpa2.group : 0xFF);
    }
    // Past the last entry, code 15 keeps answering 0xFF until a new scan starts.
    EXPECT_EQ(ask(net, cursor, 15).reply.at(0), 0xFF);
    EXPECT_EQ(ask(net, cursor, 15).reply.at(0), 0xFF);
    EXPECT_EQ(ask(net, cursor, 7).reply, Bytes{0}) << "a new scan starts over";
    EXPECT_EQ(ask(net, cursor, 15).reply.at(0), net.scan[0].ssid.size());
    // A skipped record moves on.
    EXPECT_EQ(ask(net, cursor, 15).reply.at(0), net.scan[1].ssid.size());
}

// Without WLAN, code 7 answers 0xFF and no scan starts, so code 15 still answers 0xFE.
TEST(InfoAnswers, DeviceWithoutWlanRefusesToScan) {
    const SimNetwork net = default_network(kWirelink);
    ScanCursor cursor;
    EXPECT_EQ(ask(net, cursor, 7).reply, Bytes{0xFF});
    EXPECT_EQ(ask(net, cursor, 15).reply.at(0), 0xFE);
}

TEST(InfoAnswers, HostNamePieces) {
    SimNetwork net = default_network(kStormwing);
    // A 25-byte name: 22 'a' bytes, then "bcd".
    net.host_name = std::string(22, 'a') + "bcd";
    ScanCursor cursor;
    // Request byte 0 is the offset into the name. Reply byte 2 is the piece length, and the text
    // starts at byte 6, so a 28-byte reply carries at most 22 name bytes.
    const Asked first = ask(net, cursor, 22, {0, 0, 0, 0, 2});
    EXPECT_EQ(first.reply[2], 22);
    EXPECT_EQ(std::string(first.reply.begin() + 6, first.reply.end()), std::string(22, 'a'));
    const Asked second = ask(net, cursor, 22, {22, 0, 0, 0, 2});
    EXPECT_EQ(second.reply[2], 3);
    EXPECT_EQ(std::string(second.reply.begin() + 6, second.reply.begin() + 9), "bcd");
    // An offset beyond the name's end gives an empty piece.
    EXPECT_EQ(ask(net, cursor, 22, {0xFF, 0xFF}).reply[2], 0) << "past the end";
}

TEST(InfoAnswers, FixedReplies) {
    const SimNetwork net = default_network(kStormwing);
    ScanCursor cursor;
    // Code 10 gives address, netmask and gateway in that order, then one more byte.
    EXPECT_EQ(ask(net, cursor, 10).reply, (Bytes{10, 1, 2, 11, 255, 255, 255, 0, 10, 1, 2, 1, 1}));
    EXPECT_EQ(ask(net, cursor, 4).reply, (Bytes{0x02, 0x00, 0x12, 0x00, 0x03, 0xE9}));
    EXPECT_EQ(ask(net, cursor, 12).reply, (Bytes{7, 0, 0, 11, 22, 0xC4, 6, 0xE2}));
    const Asked signal = ask(net, cursor, 6);
    EXPECT_EQ(signal.reply[0], 0xCC);  // -52
    EXPECT_EQ(signal.reply[5], 0);
    EXPECT_EQ(signal.reply[14], 2);
    EXPECT_EQ(signal.reply[19], 0);
    EXPECT_EQ(ask(net, cursor, 9, {1}).result, kOk);
    // Code 9 accepts the request byte 1 and refuses 2.
    EXPECT_EQ(ask(net, cursor, 9, {2}).result, kBadParameter);
}

TEST(InfoAnswers, WrongShapesAreRefused) {
    const SimNetwork net = default_network(kStormwing);
    ScanCursor cursor;
    uint8_t request[28] = {}, reply[28];
    uint32_t length = 99;
    // Refused cases in order: a 5-byte request where 6 are needed; a 12-byte reply, too short for
    // code 10's 13 bytes; a 27-byte reply for code 22, which needs 28; code 5; and a null request.
    EXPECT_EQ(answer_info(net, cursor, 10, request, 5, reply, 28, &length), kBadParameter);
    EXPECT_EQ(answer_info(net, cursor, 10, request, 6, reply, 12, &length), kBadParameter);
    EXPECT_EQ(answer_info(net, cursor, 22, request, 28, reply, 27, &length), kBadParameter);
    EXPECT_EQ(answer_info(net, cursor, 5, request, 6, reply, 28, &length), kBadParameter);
    EXPECT_EQ(answer_info(net, cursor, 10, nullptr, 6, reply, 28, &length), kBadParameter);
    // A refused call leaves the length untouched.
    EXPECT_EQ(length, 99u);
}

}  // namespace
