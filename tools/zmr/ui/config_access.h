// The page's access to channels, profiles and configuration documents: the
// rules of zmr config, with passwords from the request instead of a terminal.
#pragma once
#include <optional>
#include <string>

#include "../config_session.h"
#include "server.h"
#include "zmrlib.h"

namespace zmr::cli::ui {

// A configuration session on a channel's device, closed at scope end. A
// protected profile without the right password is ApiError 401 with
// "password_required": true, so the page asks for it.
class ConfigAccess {
public:
    // profile -1: the active profile. The password stays where the caller
    // keeps it (the request body, wiped when the request is done).
    ConfigAccess(int32_t channel, zmrConfigMode mode, int32_t profile, const std::string &password);
    ~ConfigAccess();
    ConfigAccess(const ConfigAccess &) = delete;
    ConfigAccess &operator=(const ConfigAccess &) = delete;

    zmrConfigHandle handle() const { return handle_; }
    // The profile's document as the converter writes it (ISO-8859-1).
    std::string read();
    // Writes a checked document unless the profile no longer holds the
    // document whose revision_of is revision: then ApiError 409, nothing written.
    void write_if_unchanged(const std::string &doc, const std::string &revision);
    void clear();

private:
    [[noreturn]] void failed(zmrStatus st) const;
    int32_t channel_, profile_;
    zmrConfigHandle handle_ = -1;
};

// zmr channels --json.
Json channels_json();
// {"channel", "active_profile", "profiles": [zmr config info --all --json]}.
Json profiles_json(int32_t channel);
void set_active_profile(int32_t channel, int32_t profile);
// "stormwing" or "wirelink": the family of the documents the device takes.
std::string document_family(int32_t channel);

// What identifies a document's content, to tell whether a profile changed
// between a read and a write.
std::string revision_of(const std::string &doc);

// Device texts and documents are ISO-8859-1; JSON is UTF-8.
std::string latin1_to_utf8(const std::string &text);
// what names the text in the error for a character beyond U+00FF.
std::string utf8_to_latin1(const std::string &text, const std::string &what);
// A document from the page (Unicode text) in the encoding its declaration
// names: ISO-8859-1, or UTF-8 when it names that or none.
std::string encode_document(const std::string &text);

// Why the converter or the family rule refuses a document for the channel's
// device, or nullopt: {"message", "line", "element", "attribute"} (the last
// three null when the message names none), as the page marks the field.
std::optional<Json> check_document(const std::string &doc, int32_t channel);

// The document's sections and values as the form shows them: each value's
// kind (choice with the converter's keywords, number, secret, text).
Json document_schema();

// zmr device-status --json without the device: state, its name, start result.
Json device_status_json(uint32_t state, uint32_t start_info);

}  // namespace zmr::cli::ui
