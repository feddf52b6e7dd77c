#pragma once
// Greeted connections kept for posting: one per relay and route for the
// owner of the lines (an open wallet's client handle), opened at the first
// post and used by every post after it until it drops. A post whose kept
// connection turns out to have dropped before the relay answered is posted
// once more over a fresh one; a post the relay answered is never repeated.
//
// A line lives on a strand of its own on the execution context of the post
// that opened it; posts from other contexts, and a post while the line is
// busy with another, use a connection of their own. Kept connections hold
// their context's work, so lines belong to owners whose context runs for
// as long as they live (the application's task runtime).
#include <expected>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "korvo/murabox/errors.hpp"
#include "korvo/murabox/frames.hpp"

namespace korvo::murabox {

class RelayClient;

class PostLines {
  public:
    PostLines() = default;
    PostLines(const PostLines&) = delete;
    PostLines& operator=(const PostLines&) = delete;
    /// Closes every kept connection on its own strand.
    ~PostLines();

    /// Posts the frame over the relay's kept connection and waits for the relay's answer.
    boost::asio::awaitable<std::expected<void, MuraboxError>> post(const RelayClient& client, const PostSlate& frame);

    struct Line;

  private:
    std::shared_ptr<Line> acquire(const RelayClient& client, const boost::asio::any_io_executor& executor);

    std::mutex mu_;
    std::vector<std::shared_ptr<Line>> lines_;
};

}  // namespace korvo::murabox
