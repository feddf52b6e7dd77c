#pragma once
// One post over a greeted session, and a post over a connection of its own:
// the steps the client and its kept lines share.
#include <chrono>
#include <expected>

#include <boost/asio/awaitable.hpp>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/session.hpp"

namespace korvo::murabox::detail {

/// What one post gave, and whether the relay answered it (Ok or Error).
struct PostAnswer {
    std::expected<void, MuraboxError> result;
    bool answered{false};
};

/// Sends the frame and waits for the relay's answer within the limit.
asio::awaitable<PostAnswer> post_and_wait(RelaySession& session, const PostSlate& frame,
                                          std::chrono::milliseconds answer_limit);
/// Connects, greets in mode "send", posts, waits for the answer and closes.
asio::awaitable<std::expected<void, MuraboxError>> post_alone(const RelayClient& client, const PostSlate& frame);

}  // namespace korvo::murabox::detail
