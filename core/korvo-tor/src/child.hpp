#pragma once
// A child process with piped output, killed when dropped.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace korvo::tor {

/// How a child ended: its exit code or the signal, or why waiting for it
/// failed (then nothing is known of its end).
struct ExitStatus {
    int raw{0};
    std::optional<std::error_code> wait_error{};
    std::string text() const;
};

class Child {
  public:
    struct Spawned;
    /// Starts the program with stdin from /dev/null and stdout and stderr as
    /// pipes (their read ends in `out_fd` and `err_fd`).
    static std::expected<std::unique_ptr<Child>, std::error_code> spawn(const std::string& program,
                                                                        const std::vector<std::string>& args,
                                                                        const std::optional<std::string>& library_path);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const noexcept { return pid_; }
    int take_out_fd() noexcept { return std::exchange(out_fd_, -1); }
    int take_err_fd() noexcept { return std::exchange(err_fd_, -1); }
    /// The status once the child has exited; none while it runs.
    std::optional<ExitStatus> try_wait();
    /// Waits for the exit until the deadline, looking every `poll`; none
    /// when it has not exited.
    boost::asio::awaitable<std::optional<ExitStatus>> wait_until(
        std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    void kill() noexcept;

  private:
    Child(pid_t pid, int out, int err) : pid_(pid), out_fd_(out), err_fd_(err) {}
    pid_t pid_;
    int out_fd_, err_fd_;
    std::mutex mu_;
    std::optional<ExitStatus> status_;
};

}  // namespace korvo::tor
