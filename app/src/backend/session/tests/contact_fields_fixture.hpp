#pragma once
// A contact of the shared book as the contact tests write one.
#include <optional>

#include "session/contact_store.hpp"

namespace korvo::app::core::testing {

inline ContactFields contact(QString id, QString name, std::optional<QString> murabox = {},
                             std::optional<QString> http = {}, std::optional<QString> tor = {},
                             std::optional<QString> note = {}) {
    ContactFields c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.murabox = std::move(murabox);
    c.http = std::move(http);
    c.tor = std::move(tor);
    c.note = std::move(note);
    return c;
}

}  // namespace korvo::app::core::testing
