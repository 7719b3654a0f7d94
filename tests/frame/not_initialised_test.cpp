// Every export but the documented exceptions refuses to work while the library
// is not initialised. Exports are looked up by name, so the table lists the
// whole API at once and covers each function from the moment it is defined.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelxml.h"
#include "support/library_export.h"
#include "zmrlib.h"

namespace {

template <class F>
F lookup(const char *name) {
    // Resolves the export by name at run time and casts it to the declared function type F; CALL
    // treats a null result as an export the library does not define.
    return reinterpret_cast<F>(zmr::test::library_export(name));
}

// Sentinel status for undefined exports; expect_all_refused skips it, so such an entry neither
// passes nor fails.
constexpr zmrStatus kUndefined = -100;

// Calls the export when the library defines it, else yields kUndefined.
#define CALL(fn, ...)                                         \
    Entry {                                                   \
        #fn, [&]() -> zmrStatus {                             \
            auto f = lookup<decltype(&fn)>(#fn);              \
            return f == nullptr ? kUndefined : f(__VA_ARGS__); \
        }                                                     \
    }

// Pairs an export's name, used in failure messages and in the coverage check, with a closure that
// calls it.
struct Entry {
    const char *name;
    std::function<zmrStatus()> call;
};

class NotInitialised : public ::testing::Test {
protected:
    // Argument storage for the table's calls; CALL's closures capture by reference, so these
    // members must outlive every call, which holds because the table is built and run inside the
    // fixture's own methods.
    zmrAddress addr{}, addr2{}, addr3{}, addr4{};
    zmrDeviceInfo info{};
    uint32_t u1 = 0, u2 = 0, u3 = 0;
    int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0, i5 = 0, i6 = 0, i7 = 0;
    // Fourteen entries each, matching the capacities passed to zmrNetworkGetRssiRtt in the table.
    int32_t rssi[14]{}, rtt[14]{};
    char buf[512]{};
    // Output buffers for zmrNetworkGenerateWepKeys, 33 bytes each.
    char k1[33]{}, k2[33]{}, k3[33]{}, k4[33]{}, k128[33]{};
    zmrCipherInfo wpa{}, wpa2{};
    zmrDiscoveryHandle dh = 0;
    zmrConfigHandle ch = 0;
    const char *xml = "<ZELMAR/>";

    // Arguments are valid wherever the library could check them, so that the
    // initialised flag is the only reason to refuse.
    std::vector<Entry> table() {
        // Filled on each table() call; info carries the same three values that zmrHostName
        // receives, so both calls see matching arguments.
        addr.type = zmrAddressTypeIPV4;
        info.ean_hi = 0x20123;
        info.ean_lo = 0x45200012;
        info.serial = 1;
        // zmrDiscoveryClearDevicesAtExit is listed twice, once per flag value, so both paths must
        // refuse; the duplicate name does no harm to the coverage check.
        return {
            CALL(zmrAddressFromString, zmrAddressTypeIPV4, &addr, "1.2.3.4"),
            CALL(zmrStringFromAddress, buf, sizeof buf, &addr),
            CALL(zmrHostName, 0x20123, 0x45200012, 1, buf, sizeof buf),
            CALL(zmrDiscoveryOpen, &dh),
            CALL(zmrDiscoveryClose, 0),
            CALL(zmrDiscoverySetAddresses, 0, &addr, 1),
            CALL(zmrDiscoveryGetDefaultAddresses, &addr, 1, &u1, 3),
            CALL(zmrDiscoverySetPassword, &info, "secret"),
            CALL(zmrDiscoverySetEncryptionKey, &info, "key"),
            CALL(zmrDiscoveryStart, 0, 0, 0),
            CALL(zmrDiscoveryStartEx, 0, 0, 0, 1),
            CALL(zmrDiscoveryGetResults, 0, &info),
            CALL(zmrDiscoveryStoreDevices, &info, 1),
            CALL(zmrDiscoveryClearDevicesAtExit, 1),
            CALL(zmrDiscoveryClearDevicesAtExit, 0),
            CALL(zmrServiceQuery, &u1),
            CALL(zmrServiceStart, &u1),
            CALL(zmrServiceStop, &u1),
            CALL(zmrDeviceGetServiceStatus, &info, &u1, &u2),
            CALL(zmrDeviceGetServiceStatusText, &info, buf, sizeof buf),
            CALL(zmrConfigOpen, 0, zmrCONFIG_READ_ONLY, "", &ch),
            CALL(zmrConfigOpenEx, 0, zmrCONFIG_READ_ONLY, "", &ch, -1),
            CALL(zmrConfigActiveProfileGet, 0, &i1),
            CALL(zmrConfigActiveProfileSet, 0, 0),
            CALL(zmrConfigNoProfilesGet, 0, &i1),
            CALL(zmrConfigClear, 0),
            CALL(zmrConfigGet, 0, buf, sizeof buf),
            CALL(zmrConfigInfoGet, 0, 0, buf, sizeof buf),
            CALL(zmrConfigSet, 0, xml),
            CALL(zmrConfigVerifyXml, xml, buf, sizeof buf),
            CALL(zmrNetworkConnectionTest, 0, 1),
            CALL(zmrNetworkGetAddressInfo, 0, &addr, &addr2, &addr3, &addr4, &i1),
            CALL(zmrNetworkGetConnectionStatus, 0, &i1, &i2, &i3, &i4, &i5, &i6),
            CALL(zmrNetworkGetHostName, 0, buf, sizeof buf),
            CALL(zmrNetworkGetRssiRtt, 0, rssi, 14, &u1, rtt, 14, &u2),
            CALL(zmrWlanStartScan, 0, 0, 0, 0),
            CALL(zmrWlanGetScanResults, 0, &i1, &i2, &addr, &i3, buf, &i4, &i5, &wpa, &wpa2),
            CALL(zmrWlanGetSecurityText, buf, sizeof buf, 0, 0, &wpa, &wpa2),
            CALL(zmrNetworkGenerateWepKeys, "passphrase", k1, k2, k3, k4, k128),
            CALL(zmrNetworkGenerateWpaKeys, "passphrase", "ssid", buf),
            CALL(zmrConfigChannelCount, &i1),
            CALL(zmrConfigChannelDevice, 0, &u1, &u2, &u3),
            CALL(zmrConfigDiffXml, xml, xml, zmrDIFF_JSON, buf, sizeof buf, &u1),
        };
    }

    void expect_all_refused(const char *when) {
        // A fresh table is built for every pass, and each defined export must answer exactly
        // zmrERR_NOT_INITIALIZED; the failure message names the export and the phase.
        for (Entry &e : table()) {
            const zmrStatus st = e.call();
            if (st == kUndefined) continue;
            EXPECT_EQ(st, zmrERR_NOT_INITIALIZED) << e.name << " " << when;
        }
    }
};

// The exports documented to work without initialisation, and the void ones.
const char *const kExceptions[] = {
    "zmrGetErrorText", "zmrGetVersion", "zmrInitializeLibrary", "zmrUnloadLibrary", "zmrConfigClose",
    "zelXmlToBuffer", "zelXmlGetProductFamilyInXML", "zelXmlToFile", "zelBufferToXML",
    "zelXmlGetLastError", "zelXmlReset",
};

TEST_F(NotInitialised, EveryExportRefusesBeforeInitialisation) { expect_all_refused("before initialisation"); }

TEST_F(NotInitialised, EveryExportRefusesAfterUnload) {
    zmrInitializeLibrary();
    zmrUnloadLibrary();
    // Initialise followed by unload must return every export to refusing, not just leave the
    // first-ever state in place.
    expect_all_refused("after unload");
}

TEST_F(NotInitialised, DocumentedExceptionsWork) {
    char text[64];
    EXPECT_EQ(zmrGetErrorText(0, text, sizeof text), zmrOK);
    EXPECT_EQ(zmrGetVersion(), 2083u);
    // Looked up by name so an undefined zmrConfigClose is skipped; when it is defined, the call
    // with handle 0 only has to return.
    if (auto close = lookup<decltype(&zmrConfigClose)>("zmrConfigClose")) close(0);  // does nothing
    zmrUnloadLibrary();
    EXPECT_EQ(zelXmlReset(), 0);
    // Starts at 1 so the check below shows that zelXmlGetLastError overwrote it with 0 after
    // unload.
    int32_t status = 1;
    EXPECT_EQ(zelXmlGetLastError(text, sizeof text, &status), 0);
    EXPECT_EQ(status, 0);
}

// Guards the table itself: every export the library defines is either in it
// or a documented exception.
TEST_F(NotInitialised, TableCoversEveryDefinedExport) {
    // Gathers the table's names and the exceptions; each name in api must appear here, but a name
    // here that is absent from api is not flagged.
    std::vector<std::string> covered;
    for (Entry &e : table()) covered.push_back(e.name);
    for (const char *x : kExceptions) covered.push_back(x);
    const char *const api[] = {
        "zmrGetErrorText", "zmrInitializeLibrary", "zmrUnloadLibrary", "zmrGetVersion", "zmrAddressFromString",
        "zmrStringFromAddress", "zmrHostName", "zmrDiscoveryOpen", "zmrDiscoveryClose", "zmrDiscoverySetAddresses",
        "zmrDiscoveryGetDefaultAddresses", "zmrDiscoverySetPassword", "zmrDiscoverySetEncryptionKey",
        "zmrDiscoveryStart", "zmrDiscoveryStartEx", "zmrDiscoveryGetResults", "zmrDiscoveryStoreDevices",
        "zmrDiscoveryClearDevicesAtExit", "zmrServiceQuery", "zmrServiceStart", "zmrServiceStop",
        "zmrDeviceGetServiceStatus", "zmrDeviceGetServiceStatusText", "zmrConfigOpen", "zmrConfigOpenEx",
        "zmrConfigClose", "zmrConfigActiveProfileGet", "zmrConfigActiveProfileSet", "zmrConfigNoProfilesGet",
        "zmrConfigClear", "zmrConfigGet", "zmrConfigInfoGet", "zmrConfigSet", "zmrConfigVerifyXml",
        "zmrNetworkConnectionTest", "zmrNetworkGetAddressInfo", "zmrNetworkGetConnectionStatus",
        "zmrNetworkGetHostName", "zmrNetworkGetRssiRtt", "zmrWlanStartScan", "zmrWlanGetScanResults",
        "zmrWlanGetSecurityText", "zmrNetworkGenerateWepKeys", "zmrNetworkGenerateWpaKeys", "zelXmlToBuffer",
        "zelXmlGetProductFamilyInXML", "zelXmlToFile", "zelBufferToXML", "zelXmlGetLastError", "zelXmlReset",
        "zmrConfigChannelCount", "zmrConfigChannelDevice", "zmrConfigDiffXml",
    };
    for (const char *name : api) {
        // The message is the missing export's name, so one failure shows which export lacks both
        // an entry and an exception.
        EXPECT_NE(std::find(covered.begin(), covered.end(), name), covered.end()) << name;
    }
}

}  // namespace
