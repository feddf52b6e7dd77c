#pragma once
// What the contact and pairing calls of one wallet share between calls: the
// lock under which pairing messages are handled, whether they come from a
// pasted text or from a collection of the pairing mailboxes, so that one
// reply is never taken twice at once.
#include <memory>

#include "korvo/wallet/wallet.hpp"

namespace korvo::ffi::session {

class SessionContacts {
public:
    const std::shared_ptr<wallet::AsyncLock>& lock() const noexcept { return lock_; }

private:
    std::shared_ptr<wallet::AsyncLock> lock_ = std::make_shared<wallet::AsyncLock>();
};

}  // namespace korvo::ffi::session
