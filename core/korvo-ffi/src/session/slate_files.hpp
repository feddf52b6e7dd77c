#pragma once
// Slates that pass through the slate-file transport on their way to or from
// a call: a file of their own in the wallet folder, named
// ".korvo-<16 hex digits>.slate" from 8 fresh random bytes, removed by its
// owner on every path when the call ends (also when a lock aborts it).
#include "korvo/log/log.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "korvo/crypto/bytes.hpp"
#include "session/session.hpp"

namespace korvo::ffi::session {

class TempSlateFile {
  public:
    explicit TempSlateFile(Session& s) {
        std::array<std::uint8_t, 8> r{};
        s.runtime().unlock().rng()->fill(r);
        path_ = std::filesystem::path(s.folder()) /
                (".korvo-" + crypto::to_hex(crypto::ByteView(r.data(), r.size())) + ".slate");
    }
    ~TempSlateFile() {
        std::error_code ec;
        if (!std::filesystem::remove(path_, ec) && ec && ec != std::errc::no_such_file_or_directory)
            korvo::log::emit(korvo::log::Level::Warn, "korvo_ffi::session", "slate file not removed",
                             {{"error", "\"" + ec.message() + "\""}});
    }
    TempSlateFile(const TempSlateFile&) = delete;
    TempSlateFile& operator=(const TempSlateFile&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace korvo::ffi::session
