/*
 * Starts a program through posix_spawn with its output on two pipes, and collects its exit status.
 * A wait for a pid succeeds only once, so try_wait keeps the first result under the mutex and
 * hands it out from then on. kill, wait_until and the destructor ask try_wait first, so a pid
 * already known to be reaped is not signalled. Dropping a running child kills it and blocks until
 * it is reaped.
 */
#include "child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

extern char** environ;

namespace korvo::tor {

namespace asio = boost::asio;

// A failed wait is told first, as raw then means nothing. On Linux a raw status of 256 reads "exit
// status: 1", and 9 reads "signal: 9 (SIGKILL)".
std::string ExitStatus::text() const {
    if (wait_error) return wait_error->message();
    if (WIFEXITED(raw)) return fmt::format("exit status: {}", WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
        const char* name = sigabbrev_np(WTERMSIG(raw));
        return name ? fmt::format("signal: {} (SIG{})", WTERMSIG(raw), name) : fmt::format("signal: {}", WTERMSIG(raw));
    }
    return fmt::format("wait status: {}", raw);
}

std::expected<std::unique_ptr<Child>, std::error_code> Child::spawn(const std::string& program,
                                                                    const std::vector<std::string>& args,
                                                                    const std::optional<std::string>& library_path) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        close(out[0]);
        close(out[1]);
        return std::unexpected(std::error_code(e, std::generic_category()));
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec off on the copies, so descriptors 1 and 2 survive the exec while
    // the pipe ends themselves do not.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // Tor inherits nothing else of the process: its listeners and
    // connections are opened without close-on-exec by the socket library.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e) {
        if (library_path && std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) continue;
        env_text.emplace_back(*e);
    }
    if (library_path) env_text.push_back("LD_LIBRARY_PATH=" + *library_path);
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete: a later push_back could move the strings
    // and leave them dangling.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask is inherited across exec, so signals blocked in the calling thread would
    // stay blocked in the child without this.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent must drop its write ends, or its reads would never see end of file after the
    // child exits.
    close(out[1]);
    close(err[1]);
    // posix_spawn returns its error number instead of setting errno, so rc is what goes into the
    // error.
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return std::unexpected(std::error_code(rc, std::generic_category()));
    }
    return std::unique_ptr<Child>(new Child(pid, out[0], err[0]));
}

Child::~Child() {
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
    if (!try_wait()) {
        ::kill(pid_, SIGKILL);
        // Blocks until the killed child is reaped, so no zombie stays behind; a wait interrupted
        // by a signal is repeated.
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<ExitStatus> Child::try_wait() {
    std::lock_guard l(mu_);
    if (status_) return status_;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_)
        status_ = ExitStatus{st};
    else if (r < 0 && errno == ECHILD)
        // Reaped elsewhere: its status is lost, and only the failed wait can be told.
        status_ = ExitStatus{0, std::error_code(ECHILD, std::generic_category())};
    return status_;
}

void Child::kill() noexcept {
    if (!try_wait()) ::kill(pid_, SIGKILL);
}

asio::awaitable<std::optional<ExitStatus>> Child::wait_until(std::chrono::steady_clock::time_point deadline,
                                                             std::chrono::milliseconds poll) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (true) {
        if (auto s = try_wait()) co_return s;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return std::nullopt;
        // The last sleep is cut to the deadline: with a poll of 20 ms and 5 ms left it sleeps 5
        // ms, then looks once more.
        timer.expires_at(deadline - now < poll ? deadline : now + poll);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return try_wait();  // cancelled
    }
}

}  // namespace korvo::tor
