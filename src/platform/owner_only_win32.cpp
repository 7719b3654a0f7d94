#include <windows.h>

#include <sddl.h>

#include <string>

#include "owner_only.h"

namespace zmr::platform {

bool process_user_sid(void *sid, unsigned long size) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD used = 0;
    const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &used);
    CloseHandle(token);
    return got && CopySid(size, sid, reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid);
}

// A protected DACL (nothing inherited): full access for the user of the
// process token, and, as root has on POSIX, for the system and the
// administrators.
OwnerOnlySecurity::OwnerOnlySecurity() {
    alignas(SID) BYTE user[SECURITY_MAX_SID_SIZE];
    char *sid = nullptr;
    if (!process_user_sid(user, sizeof user) || !ConvertSidToStringSidA(user, &sid)) return;
    const std::string sddl = std::string("D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;") + sid + ")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        descriptor_ = sd;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
}

}  // namespace zmr::platform
