// Spelling bytes in tests: item payloads, expected area bytes, device records
// and whole configuration areas, field by field (integers little-endian).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zmr::test {

class Bytes {
public:
    Bytes &u8(uint32_t v) {
        v_.push_back(uint8_t(v));
        return *this;
    }
    Bytes &u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes &raw(std::initializer_list<int> bytes) {
        for (int b : bytes) u8(uint32_t(b));
        return *this;
    }
    // A text field of width bytes, NUL-padded (a text of width characters has no NUL).
    Bytes &text(const std::string &s, size_t width) {
        for (size_t i = 0; i < width; ++i) v_.push_back(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    Bytes &fill(uint8_t v, size_t n) {
        v_.insert(v_.end(), n, v);
        return *this;
    }
    Bytes &zeros(size_t n) { return fill(0, n); }
    Bytes &bytes(const std::vector<uint8_t> &b) {
        v_.insert(v_.end(), b.begin(), b.end());
        return *this;
    }

    const std::vector<uint8_t> &bytes() const { return v_; }
    const std::vector<uint8_t> &get() const { return v_; }
    size_t size() const { return v_.size(); }

private:
    std::vector<uint8_t> v_;
};

// A 4096-byte area written from offset 0 on; the rest stays zero, so an
// unwritten tail reads as the end item.
class AreaBuilder {
public:
    // An item whose length byte counts its payload and the two framing bytes.
    AreaBuilder &item(uint8_t tag, const Bytes &payload = {}) {
        return item_with_length(uint8_t(payload.size() + 2), tag, payload);
    }
    // An item whose length byte says length, whatever the payload holds.
    AreaBuilder &item_with_length(uint8_t length, uint8_t tag, const Bytes &payload = {}) {
        put(length);
        put(tag);
        for (uint8_t b : payload.bytes()) put(b);
        return *this;
    }
    AreaBuilder &header(uint32_t magic = 0xCAFEC0DEu) { return item(1, Bytes().u32(magic)); }
    // Lays unknown items up to offset, so that the walk arrives there (the
    // distance must not be 1).
    AreaBuilder &skip_to(size_t offset) {
        while (pos_ < offset) {
            const size_t rest = offset - pos_;
            const size_t length = rest <= 255 ? rest : rest - 255 >= 2 ? 255 : 253;
            item(230, Bytes().zeros(length - 2));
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
