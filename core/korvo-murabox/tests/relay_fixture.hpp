#pragma once
// The relay stand-in for this test binary, started once and shared by its
// tests; each test starts and ends with no fault set.
#include <gtest/gtest.h>

#include <mutex>

#include "korvo/log/log.hpp"
#include "relay_process.hpp"

namespace korvo::murabox::testing {

/// Clears every fault before and after a test.
class RelayTest : public ::testing::Test {
  protected:
    void SetUp() override { relay().fault("clear"); }
    void TearDown() override { relay().fault("clear"); }
};

/// The events of one message while a test runs.
class EventCapture {
  public:
    explicit EventCapture(std::string message)
        : message_(std::move(message)), previous_(korvo::log::set_sink([this](const korvo::log::Event& e) {
              if (e.message != message_) return;
              std::lock_guard l(mu_);
              events_.push_back(e);
          })) {}
    ~EventCapture() { korvo::log::set_sink(std::move(previous_)); }
    std::vector<korvo::log::Event> events() const {
        std::lock_guard l(mu_);
        return events_;
    }
    static std::uint64_t field(const korvo::log::Event& e, std::string_view name) {
        for (const auto& f : e.fields)
            if (f.name == name) return std::stoull(f.value);
        ADD_FAILURE() << "no field " << name;
        return 0;
    }

  private:
    std::string message_;
    mutable std::mutex mu_;
    std::vector<korvo::log::Event> events_;
    korvo::log::Sink previous_;
};

}  // namespace korvo::murabox::testing
