// Network status queries against a scripted device: request codes and
// layouts, unpacking, statuses, and what a failure leaves behind.
#include <cstring>
#include <string>

#include "network/fake_device.h"

namespace {

using fake::Answer;
using fake::block;
using fake::Bytes;

// Uses Session, so each test starts with channel kChannel open in erase mode and an empty script.
class Status : public fake::Session {};

TEST_F(Status, ConnectionTestSendsOneFlagByte) {
    const struct {
        int32_t enable;
        uint8_t sent;
    } cases[] = {{0, 0}, {1, 1}, {5, 1}, {-1, 1}};
    for (const auto &c : cases) {
        // The log is cleared per case, since Session only resets it in SetUp.
        fake::device().queries.clear();
        answer({{0, {}}});
        // Any nonzero enable is sent as the single byte 1 and zero as 0, to code 9 with a reply
        // size of 0.
        EXPECT_EQ(zmrNetworkConnectionTest(kChannel, c.enable), zmrOK);
        ASSERT_EQ(queries().size(), 1u);
        EXPECT_EQ(queries()[0].code, 9);
        EXPECT_EQ(queries()[0].request, Bytes{c.sent}) << c.enable;
        EXPECT_EQ(queries()[0].reply_size, 0u);
    }
    answer({{-4, {}}});
    EXPECT_EQ(zmrNetworkConnectionTest(kChannel, 1), zmrERR_PASSWORD);
}

TEST_F(Status, FlashResultsAreMapped) {
    const struct {
        int32_t result;
        zmrStatus status;
    } cases[] = {{-1, zmrERR_GENERIC}, {-2, zmrERR_CHECKSUM}, {-3, zmrERR_PARAMETER}, {-4, zmrERR_PASSWORD},
                 {-5, zmrERR_NO_RESULTS}, {-6, zmrERR_UNREACHABLE}, {-7, zmrERR_GENERIC}, {5, zmrERR_GENERIC}};
    for (const auto &c : cases) {
        answer({{c.result, {}}});
        EXPECT_EQ(zmrNetworkConnectionTest(kChannel, 1), c.status) << c.result;
    }
}

TEST_F(Status, AddressInfoUnpacksBothReplies) {
    // Answers are consumed in query order: code 10 first (13 bytes: address, netmask, gateway,
    // then byte 12 for the last output), then code 4, whose first six bytes become the MAC.
    answer({{0, {192, 168, 1, 201, 255, 255, 255, 0, 192, 168, 1, 1, 200}},
            {0, block({0x02, 0x20, 0x12, 0x00, 0x03, 0xE9, 0x77}, 16)}});
    zmrAddress address, mac, netmask, gateway;
    // 0xEE filling shows exactly which bytes the call writes.
    for (zmrAddress *a : {&address, &mac, &netmask, &gateway}) std::memset(a, 0xEE, sizeof *a);
    int32_t value12 = 0;
    ASSERT_EQ(zmrNetworkGetAddressInfo(kChannel, &address, &mac, &netmask, &gateway, &value12), zmrOK);

    ASSERT_EQ(queries().size(), 2u);
    EXPECT_EQ(queries()[0].code, 10);
    EXPECT_EQ(queries()[0].request, Bytes(6, 0));
    EXPECT_EQ(queries()[0].reply_size, 13u);
    EXPECT_EQ(queries()[1].code, 4);
    EXPECT_EQ(queries()[1].request, Bytes(6, 0));
    EXPECT_EQ(queries()[1].reply_size, 16u);

    const struct {
        const zmrAddress &a;
        uint32_t type;
        Bytes bytes;
    } expected[] = {
        {address, zmrAddressTypeIPV4, {192, 168, 1, 201}},
        {netmask, zmrAddressTypeIPV4, {255, 255, 255, 0}},
        {gateway, zmrAddressTypeIPV4, {192, 168, 1, 1}},
        {mac, zmrAddressTypeMAC, {0x02, 0x20, 0x12, 0x00, 0x03, 0xE9}},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(e.a.type, e.type);
        EXPECT_EQ(Bytes(e.a.address, e.a.address + e.bytes.size()), e.bytes);
        // Only the named bytes are written.
        EXPECT_EQ(e.a.address[e.bytes.size()], 0xEE);
        // Index 19, far past every written byte, must also keep the fill.
        EXPECT_EQ(e.a.address[19], 0xEE);
    }
    EXPECT_EQ(value12, 200);
}

TEST_F(Status, AddressInfoWithoutOutputsStillAsksBoth) {
    answer({{0, {}}, {0, {}}});
    // With every output null, both queries are still made and both answers consumed.
    EXPECT_EQ(zmrNetworkGetAddressInfo(kChannel, nullptr, nullptr, nullptr, nullptr, nullptr), zmrOK);
    EXPECT_EQ(queries().size(), 2u);
}

TEST_F(Status, AddressInfoFailureWritesNothing) {
    for (int failing = 0; failing < 2; ++failing) {
        fake::device().queries.clear();
        // Case 0 fails the first query, so only one query is made; case 1 fails the second after a
        // good first reply. In both cases nothing is written, so outputs are filled only after
        // both queries succeed; address is passed for three outputs on purpose.
        if (failing == 0) answer({{-6, {}}});
        else answer({{0, Bytes(13, 1)}, {-2, {}}});
        zmrAddress address, mac;
        std::memset(&address, 0xEE, sizeof address);
        std::memset(&mac, 0xEE, sizeof mac);
        int32_t value12 = -7;
        EXPECT_EQ(zmrNetworkGetAddressInfo(kChannel, &address, &mac, &address, &address, &value12),
                  failing == 0 ? zmrERR_UNREACHABLE : zmrERR_CHECKSUM);
        EXPECT_EQ(queries().size(), size_t(failing + 1));
        EXPECT_EQ(address.type, 0xEEEEEEEEu);
        EXPECT_EQ(mac.type, 0xEEEEEEEEu);
        EXPECT_EQ(value12, -7);
    }
}

TEST_F(Status, ConnectionStatusUnpacksAndWidens) {
    answer({{0, {0x07, 0x00, 0x00, 0x0B, 0x16, 0xC4, 0x06, 0xE2}}});
    int32_t state = 0, v3 = 0, v4 = 0, v5 = 0, v6 = 0, v7 = 0;
    // Locals are named after reply byte index, and the call passes v6 before v5, so that output
    // slot takes byte 6. State comes from byte 0 through the table (7 gives 11); bytes 3 and 4 are
    // unsigned times 500 (11 gives 5500, 22 gives 11000); bytes 5 and 7 are signed (0xC4 gives
    // -60, 0xE2 gives -30); byte 6 is unsigned.
    ASSERT_EQ(zmrNetworkGetConnectionStatus(kChannel, &state, &v3, &v4, &v6, &v5, &v7), zmrOK);
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_EQ(queries()[0].code, 12);
    EXPECT_EQ(queries()[0].request, Bytes(6, 0));
    EXPECT_EQ(queries()[0].reply_size, 8u);
    EXPECT_EQ(state, 11);
    EXPECT_EQ(v3, 5500);
    EXPECT_EQ(v4, 11000);
    EXPECT_EQ(v5, -60);
    EXPECT_EQ(v6, 6);
    EXPECT_EQ(v7, -30);

    answer({{0, {0x00, 0, 0, 0xFF, 0xFF, 0x7F, 0xFF, 0x80}}});
    // Extremes: 0xFF times 500 gives 127500, 0x7F and 0x80 read as signed give 127 and -128, and a
    // null state output is allowed.
    ASSERT_EQ(zmrNetworkGetConnectionStatus(kChannel, nullptr, &v3, &v4, &v6, &v5, &v7), zmrOK);
    EXPECT_EQ(v3, 127500);
    EXPECT_EQ(v4, 127500);
    EXPECT_EQ(v5, 127);
    EXPECT_EQ(v6, 255);
    EXPECT_EQ(v7, -128);
}

TEST_F(Status, ConnectionStateTable) {
    // Only the first 13 device codes are listed; the rest of the array is zero-initialised, and
    // each one-byte answer fills only byte 0 of the 8-byte reply.
    const int32_t expected[256] = {0, 4, 6, 0, 6, 10, 10, 11, 0, 0, 0, 0, 10};  // 13 and above: 0
    for (int code = 0; code < 256; ++code) {
        answer({{0, {uint8_t(code)}}});
        int32_t state = -1;
        ASSERT_EQ(zmrNetworkGetConnectionStatus(kChannel, &state, nullptr, nullptr, nullptr, nullptr, nullptr), zmrOK);
        EXPECT_EQ(state, expected[code]) << "device code " << code;
    }
}

TEST_F(Status, ConnectionStatusFailureWritesNothing) {
    // A failing result carries 8 reply bytes, yet the outputs must keep their -9 values.
    answer({{-5, Bytes(8, 7)}});
    int32_t state = -9, v3 = -9;
    EXPECT_EQ(zmrNetworkGetConnectionStatus(kChannel, &state, &v3, nullptr, nullptr, nullptr, nullptr),
              zmrERR_NO_RESULTS);
    EXPECT_EQ(state, -9);
    EXPECT_EQ(v3, -9);
}

// A host name reply: n announced, then the bytes from offset 6.
Answer piece(uint16_t n, const std::string &bytes) {
    // Bytes 2 and 3 hold the announced count, low byte first: 300 gives 44 and 1. At most 22 name
    // bytes follow from offset 6.
    Bytes b(28, 0);
    b[2] = uint8_t(n);
    b[3] = uint8_t(n >> 8);
    std::copy(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 22)), b.begin() + 6);
    return {0, b};
}

// Reads the requested offset from request bytes 0 and 1, low byte first.
uint16_t requested_offset(const fake::Query &q) { return uint16_t(q.request.at(0) | q.request.at(1) << 8); }

TEST_F(Status, HostNameArrivesInPieces) {
    const std::string name = "stormwing-test-bench.workshop.lan";  // 33 bytes
    // 33 bytes arrive as 22 plus 11, and the short second piece ends the name.
    answer({piece(22, name.substr(0, 22)), piece(11, name.substr(22))});
    char out[64];
    ASSERT_EQ(zmrNetworkGetHostName(kChannel, out, sizeof out), zmrOK);
    EXPECT_EQ(std::string(out), name);
    ASSERT_EQ(queries().size(), 2u);
    for (const fake::Query &q : queries()) {
        EXPECT_EQ(q.code, 22);
        EXPECT_EQ(q.request.size(), 28u);
        EXPECT_EQ(q.reply_size, 28u);
        // Every request is a 28-byte code-22 query with byte 4 set to 2, and offsets advance by
        // the bytes received (0, then 22).
        EXPECT_EQ(q.request[4], 2);
    }
    EXPECT_EQ(requested_offset(queries()[0]), 0);
    EXPECT_EQ(requested_offset(queries()[1]), 22);
}

TEST_F(Status, HostNameStopsAtTheCallersBuffer) {
    // 26 bytes hold 25 characters: 22 from the first piece, 3 from the second.
    const std::string name = "abcdefghijklmnopqrstuvwxyz0123";
    answer({piece(22, name.substr(0, 22)), piece(8, name.substr(22))});
    char out[27];
    std::memset(out, 'X', sizeof out);
    // A 26-byte buffer keeps one byte for the terminator, so 25 characters (22 plus 3) fit and
    // out[26] stays untouched.
    ASSERT_EQ(zmrNetworkGetHostName(kChannel, out, 26), zmrOK);
    EXPECT_EQ(std::string(out), name.substr(0, 25));
    EXPECT_EQ(out[26], 'X');
    EXPECT_EQ(queries().size(), 2u);

    fake::device().queries.clear();
    // A 25-byte buffer or a null buffer is refused before any query is made.
    EXPECT_EQ(zmrNetworkGetHostName(kChannel, out, 25), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGetHostName(kChannel, nullptr, 64), zmrERR_PARAMETER);
    EXPECT_TRUE(queries().empty());
}

TEST_F(Status, HostNameOfExactlyOnePieceTakesAnEmptySecond) {
    const std::string name(22, 'h');
    // A full 22-byte piece does not end the name, so a following piece announcing 0 is needed to
    // finish it.
    answer({piece(22, name), piece(0, "")});
    char out[64];
    ASSERT_EQ(zmrNetworkGetHostName(kChannel, out, sizeof out), zmrOK);
    EXPECT_EQ(std::string(out), name);
    EXPECT_EQ(queries().size(), 2u);
}

TEST_F(Status, HostNameLimitsAndFailures) {
    char out[64];
    // Nothing at all: a failure.
    answer({piece(0, "")});
    // A first piece announcing 0 bytes yields no name and is reported as zmrERR_GENERIC.
    EXPECT_EQ(zmrNetworkGetHostName(kChannel, out, sizeof out), zmrERR_GENERIC);

    // A piece that claims more than 22 bytes gives 22 and is the last.
    fake::device().queries.clear();
    answer({piece(300, std::string(22, 'q'))});
    ASSERT_EQ(zmrNetworkGetHostName(kChannel, out, sizeof out), zmrOK);
    EXPECT_EQ(std::string(out), std::string(22, 'q'));
    EXPECT_EQ(queries().size(), 1u);

    // A failing piece: GENERIC whatever the library said, earlier pieces stay, no NUL.
    std::memset(out, 'X', sizeof out);
    answer({piece(22, std::string(22, 'a')), {-4, {}}});
    EXPECT_EQ(zmrNetworkGetHostName(kChannel, out, sizeof out), zmrERR_GENERIC);
    // The earlier 22 'a' bytes stay in place and index 22 still holds 'X', so no terminator was
    // written.
    EXPECT_EQ(std::string(out, 23), std::string(22, 'a') + "X");
}

TEST_F(Status, HostNameThatNeverEndsStopsAfter500Queries) {
    for (int i = 0; i < 600; ++i) answer({piece(22, std::string(22, char('a' + i % 26)))});
    std::string out(20000, 'X');
    // Queries stop at 500, giving 11000 characters and zmrOK; the last offset is 499 × 22 = 10978,
    // and the 100 unused answers are cleared by the next SetUp.
    ASSERT_EQ(zmrNetworkGetHostName(kChannel, out.data(), uint32_t(out.size())), zmrOK);
    EXPECT_EQ(queries().size(), 500u);
    EXPECT_EQ(std::strlen(out.c_str()), 500u * 22);
    EXPECT_EQ(requested_offset(queries().back()), 499 * 22);
}

TEST_F(Status, HostNameHandleChecks) {
    char out[64];
    EXPECT_EQ(zmrNetworkGetHostName(64, out, sizeof out), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGetHostName(-1, out, sizeof out), zmrERR_PARAMETER);
    // Handles 64 and -1 are out of range, but kChannel+1, which is in range and not open, gives
    // zmrERR_PERMISSION_DENIED here, unlike the zmrERR_PARAMETER seen in BadHandlesAskNoDevice.
    EXPECT_EQ(zmrNetworkGetHostName(kChannel + 1, out, sizeof out), zmrERR_PERMISSION_DENIED);
    EXPECT_TRUE(queries().empty());
}

TEST_F(Status, RssiAndRttListsEndAtTheirFirstZero) {
    Bytes reply(28, 0);
    const uint8_t rssi_bytes[] = {0xC4, 0xC0, 0x00, 0xB0};
    const uint8_t rtt_bytes[] = {3, 250, 7};
    std::copy(std::begin(rssi_bytes), std::end(rssi_bytes), reply.begin());
    std::copy(std::begin(rtt_bytes), std::end(rtt_bytes), reply.begin() + 14);
    answer({{0, reply}});
    int32_t rssi[14], rtt[14];
    uint32_t nr = 99, nt = 99;
    // Bytes 0 to 13 are signed RSSI values and bytes 14 to 27 unsigned RTT values, each list
    // ending at its first 0: 0xC4 and 0xC0 give -60 and -64, so 0xB0 after the 0 is ignored.
    ASSERT_EQ(zmrNetworkGetRssiRtt(kChannel, rssi, 14, &nr, rtt, 14, &nt), zmrOK);
    ASSERT_EQ(queries().size(), 1u);
    EXPECT_EQ(queries()[0].code, 6);
    EXPECT_EQ(queries()[0].request, Bytes(28, 0));
    EXPECT_EQ(queries()[0].reply_size, 28u);
    ASSERT_EQ(nr, 2u);
    EXPECT_EQ(rssi[0], -60);
    EXPECT_EQ(rssi[1], -64);
    ASSERT_EQ(nt, 3u);
    EXPECT_EQ(rtt[1], 250);

    answer({{0, reply}});
    int32_t one[1];
    // A capacity of 1 caps the RSSI count at 1, and a null RTT list with capacity 0 gives a count
    // of 0.
    ASSERT_EQ(zmrNetworkGetRssiRtt(kChannel, one, 1, &nr, nullptr, 0, &nt), zmrOK);
    EXPECT_EQ(nr, 1u);
    EXPECT_EQ(one[0], -60);
    EXPECT_EQ(nt, 0u);
}

TEST_F(Status, FullRssiAndRttListsStopAt14) {
    Bytes reply(28, 0x81);  // no terminating 0 anywhere
    answer({{0, reply}});
    int32_t rssi[20], rtt[20];
    uint32_t nr = 0, nt = 0;
    // With no 0 anywhere, each list stops at its 14 bytes even though the capacity is 20; 0x81
    // reads as -127 signed and 129 unsigned.
    ASSERT_EQ(zmrNetworkGetRssiRtt(kChannel, rssi, 20, &nr, rtt, 20, &nt), zmrOK);
    EXPECT_EQ(nr, 14u);
    EXPECT_EQ(nt, 14u);
    EXPECT_EQ(rssi[13], -127);
    EXPECT_EQ(rtt[13], 129);
}

TEST_F(Status, RssiRttRefusalsAndFailures) {
    int32_t a[14];
    uint32_t n = 77, m = 77;
    // A null count or a null list is refused before any query, and a failing query leaves both
    // counts at 77.
    EXPECT_EQ(zmrNetworkGetRssiRtt(kChannel, a, 14, nullptr, a, 14, &m), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGetRssiRtt(kChannel, nullptr, 14, &n, a, 14, &m), zmrERR_PARAMETER);
    EXPECT_TRUE(queries().empty());
    answer({{-6, {}}});
    EXPECT_EQ(zmrNetworkGetRssiRtt(kChannel, a, 14, &n, a, 14, &m), zmrERR_UNREACHABLE);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(m, 77u);
}

TEST_F(Status, BadHandlesAskNoDevice) {
    int32_t i = 0;
    uint32_t u = 0;
    zmrAddress a{};
    zmrCipherInfo c{};
    char ssid[33];
    // Out-of-range handles and the unopened kChannel+1 are all refused with zmrERR_PARAMETER by
    // these six exports, and no query is made.
    for (zmrConfigHandle h : {-1, 64, 1000, int32_t(kChannel + 1)}) {
        EXPECT_EQ(zmrNetworkConnectionTest(h, 1), zmrERR_PARAMETER) << h;
        EXPECT_EQ(zmrNetworkGetAddressInfo(h, &a, &a, &a, &a, &i), zmrERR_PARAMETER) << h;
        EXPECT_EQ(zmrNetworkGetConnectionStatus(h, &i, &i, &i, &i, &i, &i), zmrERR_PARAMETER) << h;
        EXPECT_EQ(zmrNetworkGetRssiRtt(h, &i, 1, &u, &i, 1, &u), zmrERR_PARAMETER) << h;
        EXPECT_EQ(zmrWlanStartScan(h, 0, 0, 0), zmrERR_PARAMETER) << h;
        EXPECT_EQ(zmrWlanGetScanResults(h, &i, &i, &a, &i, ssid, &i, &i, &c, &c), zmrERR_PARAMETER) << h;
    }
    EXPECT_TRUE(queries().empty());
}

TEST_F(Status, FailuresLeaveTheSessionOpen) {
    answer({{-6, {}}, {0, {}}});
    EXPECT_EQ(zmrNetworkConnectionTest(kChannel, 1), zmrERR_UNREACHABLE);
    EXPECT_EQ(zmrNetworkConnectionTest(kChannel, 1), zmrOK);
    zmrConfigHandle again = -1;
    // Reopening kChannel is refused with zmrERR_PARAMETER, so the failed query did not close the
    // session.
    EXPECT_EQ(zmrConfigOpenEx(kChannel, zmrCONFIG_ERASE, "", &again, 0), zmrERR_PARAMETER) << "still open";
}

}  // namespace
