// Walking the items of a binary configuration area.
#include <cstring>

#include "converterInt.h"

namespace zmr::converter {
namespace {

// Per tag: the fixed length when the walk indexes the tag, else 0 (the walk
// looks at every item, so the answers are tabled once).
struct SlotLengths {
    uint8_t length[256];
    constexpr SlotLengths() : length() {
        for (int tag = 0; tag < 256; ++tag) length[tag] = has_slot(uint8_t(tag)) ? item_length(uint8_t(tag)) : 0;
    }
};
constexpr SlotLengths kSlotLengths;

}  // namespace

WalkResult walk_area(const uint8_t *area, ItemIndex &index) {
    std::memset(index.slot, 0, sizeof index.slot);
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
        // The choice is made without a branch: the walk is the longest part of
        // a conversion, and what an area holds is hard to predict.
        const uint8_t fixed = kSlotLengths.length[tag];
        const bool indexed = (fixed != 0) & inside & (length >= fixed);
        index.slot[indexed ? kSlots.of[tag] : ItemIndex::kSkipped] = area + p;
        p += length;
    }
    return WalkResult::Ok;
}

}  // namespace zmr::converter
