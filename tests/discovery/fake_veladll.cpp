/*
 * Implements the scripted device library that the header declares. The exported C functions take
 * their results from the one Vela script, and most of them append a call line to vela().calls. A
 * search-list handle is a heap List whose cursor walks vela().found, and lists_alive counts
 * handles allocated but not yet freed. The record builders write little-endian words and
 * unterminated texts at the layout offsets into zero-filled buffers; field and word read such
 * records back.
 */
#include "fake_veladll.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/bytes.h"
#include "devicelibs/device_record.h"
#include "devicelibs/veladll.h"
#include "devicelibs/velaflash.h"

namespace fake {
namespace {

// Cursor of one search list: the index into vela().found of the record handed out last.
struct List {
    size_t pos = 0;
};

namespace dr = zmr::devicelibs::device_record;
namespace sr = zmr::devicelibs::stored_record;

void put_u32(Record &r, size_t at, uint32_t v) { zmr::common::store_le32(r.data() + at, v); }

// Copies s with no terminator: a shorter text ends only because the record is zero-filled, and a
// text that fills its field has none.
void put_text(Record &r, size_t at, const std::string &s) { std::copy(s.begin(), s.end(), r.begin() + long(at)); }

// Both records start with the identity and the two texts.
Record identity(size_t size, uint32_t ean_hi, uint32_t ean_lo, uint32_t serial, const std::string &text1,
                const std::string &text2) {
    // Only these three offsets are checked to agree between the two layouts; EanLo and Text1 are
    // written at the search-record offsets for both.
    static_assert(dr::kEanHi == sr::kEanHi && dr::kSerial == sr::kSerial && dr::kText2 == sr::kText2);
    Record r(size, 0);
    put_u32(r, dr::kEanHi, ean_hi);
    put_u32(r, dr::kEanLo, ean_lo);
    put_u32(r, dr::kSerial, serial);
    put_text(r, dr::kText1, text1.substr(0, zmr::devicelibs::kTextSize));
    put_text(r, dr::kText2, text2.substr(0, zmr::devicelibs::kTextSize));
    return r;
}

}  // namespace

Vela &vela() {
    static Vela v;
    return v;
}

void reset() { vela() = Vela{}; }

size_t Vela::count(const std::string &prefix) const {
    // rfind from position 0 matches only at the start, so count("Get") counts "Get 0" but no line
    // with Get further in.
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(prefix, 0) == 0; }));
}

Record device_record(const Device &d) {
    // Sized kMinSize, so a read past the last field falls outside the vector.
    Record r = identity(dr::kMinSize, d.ean_hi, d.ean_lo, d.serial, d.text1, d.text2);
    std::copy(d.address.begin(), d.address.end(), r.begin() + long(dr::kAddress));
    put_u32(r, dr::kState, d.state);
    put_u32(r, dr::kMode, d.mode);
    for (int i = 0; i < 3; ++i) put_u32(r, dr::kReplyValues + 4 * size_t(i), d.reply[size_t(i)]);
    put_u32(r, dr::kKind, d.kind);
    std::copy(d.peer.begin(), d.peer.end(), r.begin() + long(dr::kPeer));
    return r;
}

Record stored_record(const Stored &s) {
    Record r = identity(sr::kSize, s.ean_hi, s.ean_lo, s.serial, s.text1, s.text2);
    // Secrets are cut to kSecretSize and the address to kAddressSize, so a text of full length
    // fills its field with no terminator.
    put_text(r, sr::kPassword, s.password.substr(0, sr::kSecretSize));
    put_u32(r, sr::kKind, s.kind);
    put_text(r, sr::kAddress, s.address.substr(0, sr::kAddressSize));
    put_text(r, sr::kKey, s.key.substr(0, sr::kSecretSize));
    return r;
}

std::string field(const Record &r, size_t offset, size_t size) {
    const char *p = reinterpret_cast<const char *>(r.data() + offset);
    return std::string(p, strnlen(p, size));
}

uint32_t word(const Record &r, size_t offset) {
    // Throws rather than reading past the end, e.g. at offset r.size() - 3.
    if (offset + 4 > r.size()) throw std::out_of_range("word beyond the record");
    return zmr::common::load_le32(r.data() + offset);
}

}  // namespace fake

using fake::vela;

extern "C" {

int32_t VelaInitialize(void) { return 0; }
int32_t VelaDeinitialize(void) { return 0; }

int32_t VelaSetBroadcastList(const char *list) {
    vela().broadcast_list = list == nullptr ? "(null)" : list;
    vela().calls.push_back("Broadcast " + vela().broadcast_list);
    return vela().broadcast_result;
}

void *VelaAllocateList(void) {
    vela().calls.push_back("Allocate");
    // The call is logged even when allocation is scripted to fail, but lists_alive rises only for
    // real handles.
    if (!vela().allocate_ok) return nullptr;
    ++vela().lists_alive;
    return new fake::List;
}

int32_t VelaBuildListOfExplicitDevices(void *, uint32_t timeout_ms, uint32_t delay_ms) {
    vela().calls.push_back("Build " + std::to_string(timeout_ms) + " " + std::to_string(delay_ms));
    return vela().build_result;
}

const uint8_t *VelaGetFirstDevice(void *list) {
    auto *l = static_cast<fake::List *>(list);
    // Resets the cursor, so a list can be walked again; with nothing found the first call already
    // returns null.
    l->pos = 0;
    return l->pos < vela().found.size() ? vela().found[l->pos].data() : nullptr;
}

const uint8_t *VelaGetNextDevice(void *list) {
    auto *l = static_cast<fake::List *>(list);
    ++l->pos;
    return l->pos < vela().found.size() ? vela().found[l->pos].data() : nullptr;
}

void VelaFreeList(void *list) {
    vela().calls.push_back("Free");
    --vela().lists_alive;
    delete static_cast<fake::List *>(list);
}

int32_t VelaEnterRegistry(uint32_t timeout_ms) {
    vela().calls.push_back("Enter " + std::to_string(timeout_ms));
    return vela().enter_result;
}

void VelaLeaveRegistry(void) { vela().calls.push_back("Leave"); }

void VelaCleanDevData(void) {
    vela().calls.push_back("Clean");
    vela().stored.clear();
}

int32_t VelaSetDevData(const uint8_t *record, int32_t index, int32_t index_again) {
    vela().calls.push_back("Set " + std::to_string(index) + " " + std::to_string(index_again));
    if (vela().set_result != 0) return vela().set_result;
    auto &s = vela().stored;
    // Grows the list to index + 1, leaving skipped slots as empty records, then copies a full
    // kRecordSize bytes from record.
    if (s.size() <= size_t(index)) s.resize(size_t(index) + 1);
    s[size_t(index)].assign(record, record + zmr::devicelibs::kRecordSize);
    return 0;
}

int32_t VelaGetDevData(uint8_t *record, int32_t index) {
    vela().calls.push_back("Get " + std::to_string(index));
    // Fails with 1 for any index outside the stored list, e.g. Get 0 when nothing is stored.
    if (index < 0 || size_t(index) >= vela().stored.size()) return 1;
    std::memcpy(record, vela().stored[size_t(index)].data(), zmr::devicelibs::kRecordSize);
    return 0;
}

// A keystream that depends on the key and on the position only, so that it is
// its own inverse over any leading part, like the real cipher.
int32_t VelaEncrypt(uint8_t *buffer, uint32_t length, const uint8_t *key, uint32_t key_length) {
    // The key is captured before any scripted result, so a test sees it even when encryption
    // fails.
    vela().last_key.assign(key, key + key_length);
    // A scripted failure wins over the cipher switch, and a zero-length key fails only while the
    // cipher is on.
    if (vela().encrypt_result != 0) return vela().encrypt_result;
    if (!vela().cipher) return 0;
    if (key_length == 0) return -1;
    // Byte i is XORed with key[i % key_length] + 31 * i + 1, cut to eight bits, so running the
    // call twice restores the buffer and any first n bytes scramble alike whatever the length.
    for (uint32_t i = 0; i < length; ++i) buffer[i] ^= uint8_t(key[i % key_length] + 31 * i + 1);
    return 0;
}

}  // extern "C"
