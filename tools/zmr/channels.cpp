/*
 * Asks the CAN driver how many channels it has and which device sits behind one, and turns a
 * failed configuration call into a sentence that names the channel and profile. channel_device
 * calls channel_count first, so it can be used on its own. The phrase functions build on each
 * other, and problem() uses them for every status. channel_json gives a channel's identity as
 * JSON.
 */
#include "channels.h"

#include "args.h"
#include "cli.h"
#include "devicelibs/buslib32.h"
#include "devicelibs/product_range.h"

namespace zmr::cli {

// The bus library is initialised on every call, before the count is asked for. Any nonzero driver
// return becomes the message.
bool channel_count(int32_t &count, std::string &error) {
    busInitializeLibrary();
    if (busGetNumberOfChannels(&count) != 0) {
        error = "the CAN driver does not list its channels";
        return false;
    }
    return true;
}

bool channel_device(int32_t number, Channel &c, std::string &error) {
    int32_t count = 0;
    if (!channel_count(count, error)) return false;
    // Example: with count 2 and number 5 the message is "there is no channel 5 (the CAN driver has
    // channels 0 to 1)".
    if (number >= count) {
        error = count == 0 ? "the CAN driver has no channels"
                           : "there is no channel " + std::to_string(number) + " (the CAN driver has channels 0 to " +
                                 std::to_string(count - 1) + ")";
        return false;
    }
    // The driver fills two words: element 0 is the low half of the EAN and element 1 the high
    // half.
    uint32_t ean[2] = {};
    if (busGetChannelData(number, busITEM_EAN, ean, sizeof ean) != 0) {
        error = "the CAN driver does not name the device behind channel " + std::to_string(number);
        return false;
    }
    c.number = number;
    c.ean_lo = ean[0];
    c.ean_hi = ean[1];
    // A missing serial is not an error here; has_serial records whether the driver gave one.
    c.has_serial = busGetChannelData(number, busITEM_SERIAL, &c.serial, sizeof c.serial) == 0;
    return true;
}

std::string document_family(const Channel &c) {
    // Any family other than the wirelink one comes out as "stormwing".
    return products::product_family(c.ean_hi, c.ean_lo) == products::kFamilyWirelink ? "wirelink" : "stormwing";
}

std::string device_phrase(int32_t channel) { return "the device behind channel " + std::to_string(channel); }

// Example: channel 3 with profile -1 gives "the active profile of the device behind channel 3".
std::string profile_phrase(int32_t channel, int32_t profile) {
    return (profile < 0 ? std::string("the active profile") : "profile " + std::to_string(profile)) + " of " +
           device_phrase(channel);
}

// Every message ends with the numeric status in parentheses. zmrERR_PARAMETER reads as a missing
// profile only when a profile number was given.
std::string problem(zmrStatus st, int32_t channel, int32_t profile) {
    const std::string status = " (" + std::to_string(st) + ")";
    switch (st) {
    case zmrERR_PASSWORD: return "wrong configuration password" + status;
    case zmrERR_UNREACHABLE: return device_phrase(channel) + " does not answer" + status;
    case zmrERR_NO_RESULTS: return profile_phrase(channel, profile) + " is empty" + status;
    case zmrERR_CHECKSUM: return device_phrase(channel) + " reports damaged configuration data" + status;
    case zmrERR_PARAMETER:
        return (profile < 0 ? device_phrase(channel) + " refused the request"
                            : device_phrase(channel) + " has no profile " + std::to_string(profile)) +
               status;
    default: {
        return device_phrase(channel) + " failed: " + status_text(st) + status;
    }
    }
}

nlohmann::ordered_json channel_json(const Channel &c) {
    nlohmann::ordered_json j;
    j["channel"] = c.number;
    j["ean"] = args::format_ean(c.ean_hi, c.ean_lo);
    // The serial is JSON null when the driver did not give one.
    j["serial"] = c.has_serial ? nlohmann::ordered_json(c.serial) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace zmr::cli
