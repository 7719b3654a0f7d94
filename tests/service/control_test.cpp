// Service control against a scripted service manager: the test defines the
// stand-in manager's calls itself, so every outcome and error number can be
// dictated and every handle counted.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/service_manager_standin.h"
#include "zmrlib.h"

namespace {

struct Script {
    uint32_t manager_error = 0;  // non-zero: opening the manager fails with it
    uint32_t service_error = 0;
    uint32_t op_error = 0;       // non-zero: the operation fails with it
    // With 4, the "query running" case maps to zmrOK.
    uint32_t state = 4;          // what a query reads
    std::vector<std::string> calls;
    std::vector<uint32_t> access;
    // Raised for each handle an open hands out and lowered by each close, so zero after a call
    // means every handle was closed.
    int open_handles = 0;
    std::string service_name;
};
Script g;

int g_manager_tag, g_service_tag;

bool fail(uint32_t *error, uint32_t value) {
    *error = value;
    return value != 0;
}

}  // namespace

// Defined with C linkage under the names the library calls, these functions take the service
// manager's place. Each one appends its name to g.calls, so tests can check the order of calls.
extern "C" void *SvcmOpenManager(uint32_t access, uint32_t *error) {
    g.calls.push_back("open-manager");
    g.access.push_back(access);
    if (fail(error, g.manager_error)) return nullptr;
    ++g.open_handles;
    return &g_manager_tag;
}

extern "C" void *SvcmOpenService(void *manager, const char *name, uint32_t access, uint32_t *error) {
    g.calls.push_back("open-service");
    g.access.push_back(access);
    g.service_name = name;
    EXPECT_EQ(manager, &g_manager_tag);
    if (fail(error, g.service_error)) return nullptr;
    ++g.open_handles;
    return &g_service_tag;
}

extern "C" int32_t SvcmQueryStatus(void *service, uint32_t *state, uint32_t *error) {
    g.calls.push_back("query");
    EXPECT_EQ(service, &g_service_tag);
    if (fail(error, g.op_error)) return 0;
    *state = g.state;
    return 1;
}

extern "C" int32_t SvcmStart(void *service, uint32_t *error) {
    g.calls.push_back("start");
    EXPECT_EQ(service, &g_service_tag);
    return fail(error, g.op_error) ? 0 : 1;
}

extern "C" int32_t SvcmStop(void *service, uint32_t *error) {
    g.calls.push_back("stop");
    EXPECT_EQ(service, &g_service_tag);
    return fail(error, g.op_error) ? 0 : 1;
}

extern "C" void SvcmCloseHandle(void *handle) {
    // Any handle that is not the service tag counts as the manager.
    g.calls.push_back(handle == &g_service_tag ? "close-service" : "close-manager");
    --g.open_handles;
}

namespace {

using Export = zmrStatus (*)(uint32_t *);

class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before initialising, so the library starts against default answers.
        g = Script{};
        zmrInitializeLibrary();
    }
    void TearDown() override {
        zmrUnloadLibrary();
        // Runs after unload, so it also catches handles still open when the library is unloaded.
        EXPECT_EQ(g.open_handles, 0) << "every handle closed";
    }
};

struct Outcome {
    const char *name;
    Export call;
    uint32_t op_error;
    uint32_t state;
    zmrStatus want;
    uint32_t want_error;
};

TEST_F(ServiceControl, OperationOutcomesFollowTheTable) {
    // The same error number maps differently per operation. 5 gives PERMISSION_DENIED for query
    // and stop but NO_SERVICE for start, while 1056 on start and 1062 on stop still count as
    // success. A query succeeds only for state 4. In every case the operation's error number is
    // passed out.
    const Outcome cases[] = {
        {"query running", zmrServiceQuery, 0, 4, zmrOK, 0},
        {"query stopped", zmrServiceQuery, 0, 1, zmrERR_NO_SERVICE, 0},
        {"query start pending", zmrServiceQuery, 0, 2, zmrERR_NO_SERVICE, 0},
        {"query access denied", zmrServiceQuery, 5, 4, zmrERR_PERMISSION_DENIED, 5},
        {"query failed", zmrServiceQuery, 6, 4, zmrERR_NO_SERVICE, 6},
        {"start", zmrServiceStart, 0, 0, zmrOK, 0},
        {"start already running", zmrServiceStart, 1056, 0, zmrOK, 1056},
        {"start access denied", zmrServiceStart, 5, 0, zmrERR_NO_SERVICE, 5},
        {"start failed", zmrServiceStart, 1066, 0, zmrERR_NO_SERVICE, 1066},
        {"stop", zmrServiceStop, 0, 0, zmrOK, 0},
        {"stop access denied", zmrServiceStop, 5, 0, zmrERR_PERMISSION_DENIED, 5},
        {"stop not active", zmrServiceStop, 1062, 0, zmrOK, 1062},
        {"stop failed", zmrServiceStop, 1053, 0, zmrERR_NO_SERVICE, 1053},
    };
    for (const Outcome &c : cases) {
        SCOPED_TRACE(c.name);
        g = Script{};
        g.op_error = c.op_error;
        g.state = c.state;
        // 12345 must be overwritten in every case, so an expected 0 shows that the export writes
        // the error on success too.
        uint32_t error = 12345;
        EXPECT_EQ(c.call(&error), c.want);
        EXPECT_EQ(error, c.want_error);
        EXPECT_EQ(g.service_name, "ZmEnumSrv");
        // Five calls: open-manager, open-service, the operation, then close-service before
        // close-manager.
        ASSERT_EQ(g.calls.size(), 5u);
        EXPECT_EQ(g.calls[3], "close-service");
        EXPECT_EQ(g.calls[4], "close-manager");
        EXPECT_EQ(g.open_handles, 0);
        g.calls.clear();
        // A null system_error pointer gives the same status.
        EXPECT_EQ(c.call(nullptr), c.want) << "null system_error";
    }
}

TEST_F(ServiceControl, AccessRightsAreThoseOfEachOperation) {
    EXPECT_EQ(zmrServiceQuery(nullptr), zmrOK);
    EXPECT_EQ(zmrServiceStart(nullptr), zmrOK);
    EXPECT_EQ(zmrServiceStop(nullptr), zmrOK);
    // One manager access and then one service access per export, in call order: query, start,
    // stop.
    const std::vector<uint32_t> want = {0x80000005, 4, 0xF003F, 0xF01FF, 0xF003F, 0xF01FF};
    EXPECT_EQ(g.access, want);
}

TEST_F(ServiceControl, RefusedOpensArePermissionDeniedWithTheirError) {
    for (Export call : {zmrServiceQuery, zmrServiceStart, zmrServiceStop}) {
        g = Script{};
        g.manager_error = 5;
        uint32_t error = 0;
        // A refused manager open ends the call at once and passes out the manager's error.
        EXPECT_EQ(call(&error), zmrERR_PERMISSION_DENIED);
        EXPECT_EQ(error, 5u);
        EXPECT_EQ(g.calls, std::vector<std::string>{"open-manager"});

        g = Script{};
        g.service_error = 1060;  // not installed
        EXPECT_EQ(call(&error), zmrERR_PERMISSION_DENIED);
        EXPECT_EQ(error, 1060u);
        // A refused service open still closes the manager handle before returning.
        EXPECT_EQ(g.calls, (std::vector<std::string>{"open-manager", "open-service", "close-manager"}));
        EXPECT_EQ(g.open_handles, 0);
    }
}

TEST_F(ServiceControl, NotInitialisedLeavesSystemErrorAlone) {
    zmrUnloadLibrary();
    // With the library unloaded, each export returns zmrERR_NOT_INITIALIZED before any manager
    // call and leaves the caller's error untouched.
    for (Export call : {zmrServiceQuery, zmrServiceStart, zmrServiceStop}) {
        uint32_t error = 777;
        EXPECT_EQ(call(&error), zmrERR_NOT_INITIALIZED);
        EXPECT_EQ(error, 777u);
    }
    EXPECT_TRUE(g.calls.empty());
}

}  // namespace
