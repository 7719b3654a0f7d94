// Whole documents to exact area bytes.
#include <gtest/gtest.h>

#include "converter_read/docs.h"
#include "converter_read/support.h"

namespace zmr::readtest {
namespace {

// Builds the payload of the channel power item: fifteen 16-bit values for channels 0 to 14, 30
// bytes in all, so with its two header bytes the item is 32 long, which is its 0x20 length byte.
std::vector<uint8_t> channel_power_row(uint16_t low, uint16_t middle, uint16_t twelve_thirteen) {
    Bytes b;
    b.u16(low);  // channel 0
    for (int ch = 1; ch <= 11; ++ch) b.u16(middle);
    // Channels 12 and 13 share one value: 20 in the JAPAN_TELEC row, 32767 in the WORLD and
    // CHINA_MII rows below.
    b.u16(twelve_thirteen).u16(twelve_thirteen);
    b.u16(32767);  // channel 14
    return b.get();
}

// Every item begins with its whole length, header included, then its tag: 0x22 is 34, two header
// bytes and a 32-byte text field, and 0x02 0x00 is the bare end item. Items follow the converter's
// order, not the document's, so REGION_SETTINGS, last in the document, still lands at offset 16.
TEST(AreaBytes, FullStormwingDocumentWithKeys) {
    const Conversion c = to_area(kStormwingFull);
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    EXPECT_EQ(c.last, zelXmlOK);

    Bytes e;
    e.raw({0x06, 0x01, 0xDE, 0xC0, 0xFE, 0xCA});                    // header
    // The second word packs the two version numbers, the first in the high 16 bits: 4.4 gives
    // 0x00040004.
    e.raw({0x0A, 0x02}).u32(2).u32(0x00040004);                     // version 4.4
    e.raw({0x03, 0x12, 0x00});                                      // region JAPAN_TELEC, offset 16
    e.raw({0x20, 0x13}).bytes(channel_power_row(20, 20, 20));       // channel power, offset 19
    e.raw({0x22, 0x43}).text("Line 3 north", 32);                   // profile name, offset 51
    e.raw({0x22, 0x0C}).text("Workshop \"A\"", 32);                 // ssid
    e.raw({0x03, 0x0D, 0x01});                                      // ADHOC
    e.raw({0x04, 0x40}).u16(1400);                                  // mtu
    e.raw({0x06, 0x44}).u32(16);                                    // tx_latency 020 (octal)
    // The document gives the port in hex; 0x4B1B is 19227, the port of the minimal documents.
    e.raw({0x04, 0x5B}).u16(0x4B1B);                                // port
    // Channel 13 in the low bits plus 0x80 for search_all_channels YES: 0x80 + 13 = 0x8D. The
    // minimal stormwing document, with no channel and NO, stores 0x06.
    e.raw({0x03, 0x0E, 0x8D});                                      // channel 13, search all
    e.raw({0x22, 0x42}).text("B\xE4nk 1", 32);                      // device name, ISO-8859-1
    e.raw({0x22, 0x41}).text("bench-unit-1", 32);                   // host name, lowered
    // address_type STATIC stores 2; DHCP stores 1 in the minimal documents.
    e.raw({0x04, 0x3E}).u16(2);                                     // STATIC
    // Two header bytes, then address, netmask and gateway, four bytes each in the order written:
    // 14 bytes.
    e.raw({0x0E, 0x3F, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1});
    e.raw({0x03, 0x2D, 0x01});                                      // SHARED_KEY
    e.raw({0x03, 0x2B, 0x01});                                      // active key 2 -> 1
    const char *keys[4] = {"0102030405060708090A0B0C0D", "A1A2A3A4A5A6A7A8A9AAABACAD", "B1B2B3B4B5B6B7B8B9BABBBCBD",
                           "C1C2C3C4C5C6C7C8C9CACBCCCD"};
    // Each WEP key item is 36 bytes: tag 0xC9 to 0xCC, the key's index, its length 13, the key,
    // and 19 zero bytes filling a 32-byte field. key2 is lower-case hex in the document yet gives
    // the same bytes.
    for (int i = 0; i < 4; ++i) e.raw({0x24, 0xC9 + i, i, 13}).bytes(unhex(keys[i])).zeros(19);
    e.raw({0x24, 0xCD, 4, 32}).zeros(32);                           // WPA key, laid but not filled
    e.raw({0x24, 0xCE, 5, 32}).zeros(32);                           // WPA2 key
    e.raw({0x05, 0x2C, 0x02, 0x00, 0x00});                          // WEP128
    e.raw({0x03, 0x2A, 0x02});
    // Flags: enabled 0x01, change_log_settings 0x02, user_data_download 0x10, debug_commands 0x20.
    // YES, NO, YES, YES gives 0x31.
    e.raw({0x04, 0x5C}).u16(0x0031);                                // webserver flags
    // DEVICE_ACCESS level: PRIVATE 3, PROTECTED 2, PUBLIC 1.
    e.raw({0x03, 0x52, 0x03});                                      // PRIVATE
    e.raw({0x22, 0xDA}).text("s3cret&co", 32);
    e.raw({0x22, 0xC8}).text("cfg<pass>", 32);
    // Traffic item: type byte 1 for RC4 (0 for NONE), a zero byte, then the key in a 32-byte
    // field.
    e.raw({0x24, 0x62, 0x01, 0x00}).text("traffic-key", 32);
    // The threshold keeps only its low 16 bits: 70000 - 65536 = 4464. Channels is a full 32-bit
    // value.
    e.raw({0x08, 0x34}).u16(70000 % 65536).u32(2047);
    e.raw({0x02, 0x00});

    EXPECT_EQ(c.used, e.size());
    // The sum of the item lengths above; a change in any item's size moves this total.
    EXPECT_EQ(c.used, 576u);
    EXPECT_EQ(dump(c.bytes()), dump(e.get()));
    // Every byte past the end item must still read zero.
    for (size_t i = c.used; i < c.area.size(); ++i) ASSERT_EQ(c.area[i], 0) << "offset " << i;
}

TEST(AreaBytes, FullWirelinkDocument) {
    const Conversion c = to_area(kWirelinkFull);
    ASSERT_EQ(c.status, zelXmlOK) << c.error;

    Bytes e;
    e.raw({0x06, 0x01, 0xDE, 0xC0, 0xFE, 0xCA});
    // The blank before 3 and the tab before 17 are skipped, and the text after 17 is ignored: (3
    // << 16) + 17. Wirelink gets no region, channel power, SSID, mode or channel items, so the
    // profile name follows at offset 16.
    e.raw({0x0A, 0x02}).u32(2).u32((3u << 16) + 17);                // " 3.\t17 and more"
    e.raw({0x22, 0x43}).text("0123456789abcdefghijklmnopqrstuv", 32);  // offset 16, full: no terminator
    e.raw({0x04, 0x40}).u16(1500);
    // 4294967295 is the largest 32-bit value and is stored as is; mtu came as 0x5DC, which is
    // 1500.
    e.raw({0x06, 0x44}).u32(0xFFFFFFFFu);
    e.raw({0x04, 0x5B}).u16(65535);                                 // port -1
    e.raw({0x22, 0x42}).text("Hall 2", 32);
    // host_name is present but empty, so its item is laid with zeros; the minimal documents,
    // without the attribute, have no such item at all.
    e.raw({0x22, 0x41}).zeros(32);                                  // empty host name
    e.raw({0x04, 0x3E}).u16(2);
    e.raw({0x0E, 0x3F, 10, 0, 0, 250, 255, 0, 0, 0, 10, 0, 0, 1});
    e.raw({0x04, 0x5C}).u16(0x0022);
    // PROTECTED stores 2.
    e.raw({0x03, 0x52, 0x02});
    e.raw({0x22, 0xDA}).text("W\xE4rter", 32);
    e.raw({0x22, 0xC8}).text("0123456789012345678901234567890", 32);
    e.raw({0x24, 0x62, 0x00, 0x00}).zeros(32);
    // threshold -1 and channels 0xFFFFFFFF both keep all their bits set.
    e.raw({0x08, 0x34}).u16(0xFFFF).u32(0xFFFFFFFFu);
    e.raw({0x02, 0x00});

    // 271 = 6 + 10 + 34 + 4 + 6 + 4 + 34 + 34 + 4 + 14 + 4 + 3 + 34 + 34 + 36 + 8 + 2.
    EXPECT_EQ(c.used, 271u);
    EXPECT_EQ(dump(c.bytes()), dump(e.get()));
}

TEST(AreaBytes, MinimalWirelinkDocument) {
    const Conversion c = to_area(kWirelinkMinimal);
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    Bytes e;
    e.raw({0x06, 0x01, 0xDE, 0xC0, 0xFE, 0xCA});
    e.raw({0x0A, 0x02}).u32(2).u32(0x00040004);
    e.raw({0x22, 0x43}).text("Default", 32);
    e.raw({0x04, 0x5B}).u16(19227);
    e.raw({0x22, 0x42}).text("Hall 2", 32);
    e.raw({0x04, 0x3E}).u16(1);
    // DHCP still lays the 14-byte address item, zeroed.
    e.raw({0x0E, 0x3F}).zeros(12);
    // Only enabled and change_log_settings are YES: 0x01 + 0x02.
    e.raw({0x04, 0x5C}).u16(0x0003);
    e.raw({0x03, 0x52, 0x01});
    e.raw({0x22, 0xDA}).zeros(32);
    e.raw({0x22, 0xC8}).zeros(32);
    // Without TRAFFIC_ENCRYPTION the traffic item is still laid: type 0 and all zeros.
    e.raw({0x24, 0x62}).zeros(34);
    e.raw({0x02, 0x00});
    // 219 = 6 + 10 + 34 + 4 + 34 + 4 + 14 + 4 + 3 + 34 + 34 + 36 + 2. There are no mtu, tx_latency
    // or host name items.
    EXPECT_EQ(c.used, 219u);
    EXPECT_EQ(dump(c.bytes()), dump(e.get()));
}

TEST(AreaBytes, MinimalStormwingDocument) {
    const Conversion c = to_area(kStormwingMinimal);
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    Bytes e;
    e.raw({0x06, 0x01, 0xDE, 0xC0, 0xFE, 0xCA});
    e.raw({0x0A, 0x02}).u32(2).u32(0x00040004);
    // WORLD stores 0x03.
    e.raw({0x03, 0x12, 0x03});
    e.raw({0x20, 0x13}).bytes(channel_power_row(20, 20, 32767));
    e.raw({0x22, 0x43}).text("Default", 32);
    e.raw({0x22, 0x0C}).text("net", 32);
    e.raw({0x03, 0x0D, 0x00});
    e.raw({0x04, 0x5B}).u16(19227);
    e.raw({0x03, 0x0E, 0x06});                                      // channel 6 by default
    e.raw({0x22, 0x42}).text("unit", 32);
    e.raw({0x04, 0x3E}).u16(1);
    e.raw({0x0E, 0x3F}).zeros(12);
    // OPEN lays the four security items with zeros and no WEP or WPA key items.
    e.raw({0x03, 0x2D, 0x00, 0x03, 0x2B, 0x00, 0x05, 0x2C, 0x00, 0x00, 0x00, 0x03, 0x2A, 0x00});
    e.raw({0x04, 0x5C}).u16(0x0001);
    e.raw({0x03, 0x52, 0x01});
    e.raw({0x22, 0xDA}).zeros(32);
    e.raw({0x22, 0xC8}).zeros(32);
    e.raw({0x24, 0x62}).zeros(34);
    e.raw({0x02, 0x00});
    EXPECT_EQ(c.used, 6u + 10 + 35 + 34 + 96 + 14 + 4 + 3 + 34 + 34 + 36 + 2);
    EXPECT_EQ(dump(c.bytes()), dump(e.get()));
}

TEST(AreaBytes, ChinaRowOfTheChannelPowerTable) {
    const Conversion c = to_area(with(kStormwingMinimal, "\"WORLD\"", "\"CHINA_MII\""));
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    // The region byte sits at 16 + 2 = 18, after the header and version items; CHINA_MII stores 4.
    EXPECT_EQ(c.area[18], 4);
    // The row's 30 bytes start at 19 + 2 = 21, after the region item and the channel power item's
    // header; only channels 1 to 11 differ from WORLD.
    const std::vector<uint8_t> row(c.area.begin() + 21, c.area.begin() + 51);
    EXPECT_EQ(row, channel_power_row(20, 7, 32767));
}

TEST(AreaBytes, WrittenOnlyUpToTheEndItem) {
    // The converter writes the items only; whatever the caller left after
    // them stays.
    const Conversion c = to_area(kWirelinkMinimal, 0xA5);
    ASSERT_EQ(c.status, zelXmlOK);
    // The minimal document's end item takes bytes 217 and 218; the 0xA5 fill at 219 is untouched.
    EXPECT_EQ(c.area[217], 0x02);
    EXPECT_EQ(c.area[218], 0x00);
    EXPECT_EQ(c.area[219], 0xA5);
    // Payloads are written whole, zeros included.
    EXPECT_EQ(c.area[16 + 2 + 7], 0x00);
}

}  // namespace
}  // namespace zmr::readtest
