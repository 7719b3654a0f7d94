// Builds binary configuration areas item by item for the converter tests.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zmr::test {

// An item payload, built field by field (integers little-endian).
class Payload {
public:
    Payload &u8(uint32_t v) {
        bytes_.push_back(uint8_t(v));
        return *this;
    }
    Payload &u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Payload &u32(uint32_t v) { return u16(v).u16(v >> 16); }
    // A text field of width bytes, NUL-padded (a text of width characters has no NUL).
    Payload &text(const std::string &s, size_t width) {
        for (size_t i = 0; i < width; ++i) bytes_.push_back(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    Payload &fill(uint8_t v, size_t n) {
        bytes_.insert(bytes_.end(), n, v);
        return *this;
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// A 4096-byte area written from offset 0 on; the rest stays zero, so an
// unwritten tail reads as the end item.
class AreaBuilder {
public:
    // An item whose length byte counts its payload and the two framing bytes.
    AreaBuilder &item(uint8_t tag, const Payload &payload = {}) {
        return item_with_length(uint8_t(payload.bytes().size() + 2), tag, payload);
    }
    // An item whose length byte says length, whatever the payload holds.
    AreaBuilder &item_with_length(uint8_t length, uint8_t tag, const Payload &payload = {}) {
        put(length);
        put(tag);
        for (uint8_t b : payload.bytes()) put(b);
        return *this;
    }
    AreaBuilder &header(uint32_t magic = 0xCAFEC0DEu) { return item(1, Payload().u32(magic)); }
    // Lays unknown items up to offset, so that the walk arrives there (the
    // distance must not be 1).
    AreaBuilder &skip_to(size_t offset) {
        while (pos_ < offset) {
            const size_t rest = offset - pos_;
            const size_t length = rest <= 255 ? rest : rest - 255 >= 2 ? 255 : 253;
            item(230, Payload().fill(0, length - 2));
        }
        return *this;
    }
    // Moves the write position, e.g. to place an item near the end.
    AreaBuilder &at(size_t offset) {
        pos_ = offset;
        return *this;
    }
    size_t position() const { return pos_; }
    const uint8_t *data() const { return area_.data(); }
    uint8_t &operator[](size_t i) { return area_.at(i); }

private:
    void put(uint8_t b) {
        if (pos_ < area_.size()) area_[pos_] = b;
        ++pos_;
    }
    std::array<uint8_t, 4096> area_{};
    size_t pos_ = 0;
};

}  // namespace zmr::test
