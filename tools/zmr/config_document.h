// Configuration documents between a device and the user: read from an open
// session, checked before anything goes to a device, written back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "channels.h"
#include "zmrlib.h"

namespace zmr::cli {

// Far above any document the converter writes, and the most a document to be
// written may hold.
inline constexpr uint32_t kDocumentCapacity = 64 * 1024;
inline constexpr size_t kMaxDocument = 1 << 20;

// The document of the session's profile; false after a message.
bool read_document(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile, std::string &doc,
                   int &rc);
// Whether a document converts and is for the device's family; message gets
// the converter's text (with its line) when not.
bool check_document(const std::string &doc, const Channel &c, std::string &message);
// Downloads a checked document to the open read-write session; an exit code.
int write_document(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile, const std::string &doc);
// The same, but only while the profile still holds `read`, the document read
// when the change began: changed is set, nothing written and nothing said,
// when another writer changed the profile since.
int write_document_over(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile,
                        const std::string &doc, const std::string &read, bool &changed);

}  // namespace zmr::cli
