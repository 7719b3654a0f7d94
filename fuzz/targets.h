// The fuzz targets as plain functions, so that the libFuzzer
// entry points and the corpus replay share them. Each returns 0 and aborts
// (through check) on a finding.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zmr::fuzz {

// XML text to a configuration area.
int xml_to_area(const uint8_t *data, size_t size);
// Area bytes to XML. The first byte chooses family (bit 0) and summary (bit 1,
// the area compacted to its summary items first, as for a device's summary),
// the second the output capacity, the rest is the area (zero-padded to 4096).
int area_to_xml(const uint8_t *data, size_t size);
// A document that converts, printed and converted again, gives the same area.
int roundtrip(const uint8_t *data, size_t size);
// Two documents (split at the first NUL; without one, a document and itself)
// compared by zmrConfigDiffXml in both forms.
int document_diff(const uint8_t *data, size_t size);
// Bytes as the helper service's reply to both status questions. The first
// byte chooses the text buffer's size. Links the library's internals.
int service_reply(const uint8_t *data, size_t size);
// Bytes as a request to the simulated helper service.
int enumsrv_request(const uint8_t *data, size_t size);

// Text as a typed value: the first byte picks the kind (zmrINPUT_*, and some
// unknown), the second the reason buffer's size, the rest is the text.
int input_parse(const uint8_t *data, size_t size);
// A backup's files as the tool reads them: the first byte's bit 0 picks a
// passwords file or the manifest (whose accepted form must survive a write).
// Links the tool's backup format.
int backup_files(const uint8_t *data, size_t size);

// Device replies through the network and WLAN exports: the first byte picks
// the exports, the second buffer sizes, the rest are the device's replies.
int device_replies(const uint8_t *data, size_t size);

// Aborts with a message when a checked property does not hold.
void check(bool ok, const char *what);

}  // namespace zmr::fuzz
