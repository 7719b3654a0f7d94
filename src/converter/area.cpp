// Walking the items of a binary configuration area.
#include <cstring>

#include "converterInt.h"

namespace zmr::converter {
namespace {

// The tags the binary-to-XML direction reads: every tag with a fixed layout
// but the framing items and the two it never prints (version, mode copy).
constexpr bool has_slot(uint8_t tag) {
    return item_length(tag) != 0 && tag != ITEM_END && tag != ITEM_HEADER && tag != ITEM_VERSION &&
           tag != ITEM_SECURITY_MODE_COPY;
}

// Per tag: the fixed length when the walk indexes the tag, else 0 (the walk
// looks at every item, so the answers are tabled once).
struct SlotTable {
    uint8_t length[256];
    constexpr SlotTable() : length() {
        for (int tag = 0; tag < 256; ++tag) length[tag] = has_slot(uint8_t(tag)) ? item_length(uint8_t(tag)) : 0;
    }
};
constexpr SlotTable kSlots;

}  // namespace

WalkResult walk_area(const uint8_t *area, ItemIndex &index) {
    std::memset(index.item, 0, sizeof index.item);
    uint32_t p = 0;
    // The length and tag bytes of an item must both lie inside the area.
    while (p + 2 <= kAreaSize) {
        const uint8_t length = area[p];
        const uint8_t tag = area[p + 1];
        if (tag == ITEM_END) break;
        // A zero length would keep the walk on this item for ever: the rest of
        // the area cannot be framed, so what was indexed so far is the result.
        if (length == 0) break;
        const bool inside = p + length <= kAreaSize;
        if (tag == ITEM_HEADER) {
            // A header whose magic cannot be read whole cannot vouch for the area.
            if (!inside || length < item_length(ITEM_HEADER) || load_le32(area + p + 2) != kHeaderMagic)
                return WalkResult::BadMagic;
        }
        // Damaged items (running past the area, shorter than their tag's
        // layout) are skipped, so readers never leave the item or the area.
        const uint8_t fixed = kSlots.length[tag];
        if (fixed != 0 && inside && length >= fixed) index.item[tag] = area + p;
        p += length;
    }
    return WalkResult::Ok;
}

}  // namespace zmr::converter
