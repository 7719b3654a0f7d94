#include "stored_list.h"

#include <chrono>
#include <cstring>
#include <random>

#include "common/bytes.h"
#include "sim_files.h"

namespace zmr::sim::vela {
namespace {

namespace stored_record = devicelibs::stored_record;

// File layout: "ZMRSTORE", version, record count, nonce, checksum (all
// little-endian), then the records.
constexpr char kMagic[8] = {'Z', 'M', 'R', 'S', 'T', 'O', 'R', 'E'};
constexpr uint32_t kVersion = 1;
constexpr size_t kVersionAt = 8, kCountAt = 12, kNonceAt = 16, kChecksumAt = 24;

// Keeps passwords and keys out of plain sight at rest. Whoever can read the
// file and this library can undo it: it hides secrets from a casual look, a
// grep or a backup listing, and is no protection against a determined reader.
constexpr uint64_t kRestKey = 0x6a09e667f3bcc908ull;

// One step of the keystream generator.
uint64_t splitmix64(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// XORs a keystream that depends on the file's nonce, the record's place and
// the field, so equal secrets look different on disk. Its own inverse.
void scramble_field(uint8_t *field, uint64_t nonce, size_t index, unsigned which) {
    uint64_t state = kRestKey ^ nonce ^ (uint64_t(index) << 8) ^ which;
    for (size_t i = 0; i < stored_record::kSecretSize; i += 8) {
        const uint64_t k = splitmix64(state);
        for (size_t b = 0; b < 8; ++b) field[i + b] ^= uint8_t(k >> (8 * b));
    }
}

void scramble_record(uint8_t *record, uint64_t nonce, size_t index) {
    scramble_field(record + stored_record::kPassword, nonce, index, 1);
    scramble_field(record + stored_record::kKey, nonce, index, 2);
}

// Detects a damaged file, not a forged one.
uint64_t checksum(const uint8_t *data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

// A new nonce for every write.
uint64_t fresh_nonce() {
    try {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd();
    } catch (...) {
        return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9e3779b97f4a7c15ull;
    }
}

// The file image of a list.
std::vector<uint8_t> encode(const std::vector<Record> &records, uint64_t nonce) {
    std::vector<uint8_t> image(kHeaderSize + records.size() * kRecordSize, 0);
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    common::store_le32(image.data() + kVersionAt, kVersion);
    common::store_le32(image.data() + kCountAt, uint32_t(records.size()));
    common::store_le64(image.data() + kNonceAt, nonce);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t *r = image.data() + kHeaderSize + i * kRecordSize;
        std::memcpy(r, records[i].data(), kRecordSize);
        scramble_record(r, nonce, i);
    }
    const uint64_t sum = checksum(image.data() + kHeaderSize, image.size() - kHeaderSize) ^
                         checksum(image.data(), kChecksumAt);
    common::store_le64(image.data() + kChecksumAt, sum);
    return image;
}

// The list of a file image; false with a reason for a damaged one.
bool decode(const std::vector<uint8_t> &image, std::vector<Record> &records, std::string &error) {
    records.clear();
    if (image.size() < kHeaderSize || std::memcmp(image.data(), kMagic, sizeof kMagic) != 0) {
        error = "not a stored-device list";
        return false;
    }
    if (common::load_le32(image.data() + kVersionAt) != kVersion) {
        error = "stored-device list of an unknown version";
        return false;
    }
    const size_t count = common::load_le32(image.data() + kCountAt);
    if (count > kMaxStored || image.size() != kHeaderSize + count * kRecordSize) {
        error = "stored-device list of the wrong size";
        return false;
    }
    const uint64_t sum = checksum(image.data() + kHeaderSize, image.size() - kHeaderSize) ^
                         checksum(image.data(), kChecksumAt);
    if (sum != common::load_le64(image.data() + kChecksumAt)) {
        error = "stored-device list with a wrong checksum";
        return false;
    }
    const uint64_t nonce = common::load_le64(image.data() + kNonceAt);
    records.resize(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(records[i].data(), image.data() + kHeaderSize + i * kRecordSize, kRecordSize);
        scramble_record(records[i].data(), nonce, i);
    }
    return true;
}

}  // namespace

StoredRead read_stored_list(const std::string &path, std::vector<Record> &records, std::string &error) {
    records.clear();
    std::vector<uint8_t> image;
    switch (read_file(path, kHeaderSize + kMaxStored * kRecordSize, image, error)) {
    case ReadResult::Missing: return StoredRead::Ok;
    case ReadResult::TooLarge: return StoredRead::Corrupt;
    case ReadResult::Failed: return StoredRead::Failed;
    case ReadResult::Ok: break;
    }
    if (!decode(image, records, error)) {
        error = path + ": " + error;
        return StoredRead::Corrupt;
    }
    return StoredRead::Ok;
}

bool write_stored_list(const std::string &path, const std::vector<Record> &records, std::string &error) {
    if (records.size() > kMaxStored) {
        error = "more than " + std::to_string(kMaxStored) + " stored devices";
        return false;
    }
    const std::vector<uint8_t> image = encode(records, fresh_nonce());
    return replace_file(path, image.data(), image.size(), 0600, error);
}

}  // namespace zmr::sim::vela
