#pragma once
// Tuning values as the application sends them, for tests and benchmarks.
#include "korvo/bridge/records.hpp"

namespace harness {

inline korvo::bridge::NetTuning usual_tuning() {
    korvo::bridge::NetTuning t;
    t.node = {10, 30, 90, 3, 500, 8000, 500, 4};
    t.murabox = {10, 30, 30, 1, 60, 30, 30, 30, 60};
    t.http = {10, 30, 60, 30, 64, 8, 120, 30, 10, 60};
    t.tor = {180, 600, 120, 300, 120, 60, 120};
    return t;
}

}  // namespace harness
