// Windows: access rights that admit the calling user alone, the counterpart of
// file mode 0600. descriptor() is a SECURITY_DESCRIPTOR for SECURITY_ATTRIBUTES
// or SetFileSecurityA, null when it could not be built.
#pragma once

namespace zmr::platform {

// The security identifier of the process's user, copied into sid (size bytes;
// SECURITY_MAX_SID_SIZE is always enough). false when it cannot be read.
bool process_user_sid(void *sid, unsigned long size);

class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity &) = delete;
    OwnerOnlySecurity &operator=(const OwnerOnlySecurity &) = delete;

    void *descriptor() const { return descriptor_; }

private:
    void *descriptor_ = nullptr;
};

}  // namespace zmr::platform
