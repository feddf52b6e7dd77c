#include "korvo/store/contact_backup.hpp"

#include <array>
#include <charconv>
#include <cstdio>

#include "korvo/store/codec.hpp"

namespace korvo::store::contacts::backup {

namespace {

StoreError malformed(std::string_view label) { return StoreError::corrupt(RecordKind::Contact, label); }

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_hex(std::string_view text) {
    auto b = backup_unhex(text);
    if (!b || b->size() != N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(b->begin(), b->end(), out.begin());
    return out;
}

StoreResult<std::optional<Timestamp>> optional_time(const std::optional<std::string>& text, std::string_view label) {
    if (!text) return std::optional<Timestamp>{};
    auto t = backup_timestamp(*text);
    if (!t) return std::unexpected(malformed(label));
    return std::optional<Timestamp>{*t};
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month, day;
};
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned month_days(std::int64_t y, unsigned m) {
    static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Exactly `n` ASCII digits at `pos`.
std::optional<unsigned> digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
}

}  // namespace

std::string backup_hex(crypto::ByteView bytes) { return crypto::to_hex(bytes); }

std::optional<crypto::Bytes> backup_unhex(std::string_view text) { return crypto::from_hex(text); }

std::string backup_timestamp_text(const Timestamp& t) {
    const std::int64_t days = t.secs >= 0 ? t.secs / 86400 : -((-t.secs + 86399) / 86400);
    const std::int64_t rem = t.secs - days * 86400;
    const Civil c = civil_from_days(days);
    std::array<char, 64> buf{};
    int n = std::snprintf(buf.data(), buf.size(), "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                          static_cast<long long>(c.year), c.month, c.day, static_cast<long long>(rem / 3600),
                          static_cast<long long>(rem % 3600 / 60), static_cast<long long>(rem % 60));
    std::string out(buf.data(), static_cast<std::size_t>(n));
    if (t.nanos != 0) {
        std::snprintf(buf.data(), buf.size(), ".%09u", t.nanos);
        std::string frac(buf.data());
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    out += 'Z';
    return out;
}

std::optional<Timestamp> backup_timestamp(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS[.f+](Z|+HH:MM|-HH:MM)
    auto year = digits(s, 0, 4);
    auto month = digits(s, 5, 2);
    auto day = digits(s, 8, 2);
    auto hour = digits(s, 11, 2);
    auto minute = digits(s, 14, 2);
    auto second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > month_days(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    std::uint32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        std::uint32_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (count < 9) {
                nanos += static_cast<std::uint32_t>(s[pos] - '0') * scale;
                scale /= 10;
            }
            ++count;
            ++pos;
        }
        if (count == 0) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    std::int64_t offset = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        auto oh = digits(s, pos + 1, 2);
        auto om = digits(s, pos + 4, 2);
        if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset = (s[pos] == '+' ? 1 : -1) * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const std::int64_t secs = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return Timestamp{secs - offset, nanos};
}

StoreResult<CardRecord> card_from_backup_entry(const CardEntry& entry, const CardReader& reader) {
    auto bytes = backup_unhex(entry.card);
    if (!bytes) return std::unexpected(malformed("card"));
    auto card = reader(crypto::ByteView(bytes->data(), bytes->size()));
    if (!card || card->card != *bytes) return std::unexpected(malformed("card"));
    return std::move(*card);
}

StoreResult<ImportedContact> contact_from_backup_entry(const Entry& e, const CardReader& reader) {
    ContactRecord r;
    auto state = from_text<ContactState>(e.state, RecordKind::Contact, "state");
    if (!state || *state == ContactState::PendingInvite || *state == ContactState::PendingReply) {
        return std::unexpected(malformed("state"));
    }
    r.state = *state;
    auto id = fixed_hex<16>(e.contact_id);
    if (!id) return std::unexpected(malformed("contact id"));
    r.id = *id;
    auto own = backup_unhex(e.own_card);
    if (!own || !reader(crypto::ByteView(own->data(), own->size()))) return std::unexpected(malformed("own card"));
    r.own_card = std::move(*own);
    auto salt = fixed_hex<16>(e.box_salt);
    if (!salt) return std::unexpected(malformed("box salt"));
    r.box_salt = *salt;
    if (e.sas) {
        auto sas = fixed_hex<4>(*e.sas);
        if (!sas) return std::unexpected(malformed("sas"));
        r.sas = *sas;
    }
    auto peer = card_from_backup_entry(e.peer, reader);
    if (!peer) return std::unexpected(peer.error());
    r.card = std::move(*peer);
    if (e.alternate) {
        auto alt = card_from_backup_entry(*e.alternate, reader);
        if (!alt) return std::unexpected(alt.error());
        r.alt_card = std::move(*alt);
    }
    r.label = e.label;
    auto verified = optional_time(e.verified_at, "verified at");
    if (!verified) return std::unexpected(verified.error());
    r.verified_at = *verified;
    auto seal = from_text<SealState>(e.seal, RecordKind::Contact, "seal");
    if (!seal) return std::unexpected(seal.error());
    r.seal = *seal;
    auto sealed_in = optional_time(e.last_sealed_in, "last sealed in");
    if (!sealed_in) return std::unexpected(sealed_in.error());
    r.last_sealed_in = *sealed_in;
    r.app_contact = e.app_contact;
    auto created = backup_timestamp(e.created_at);
    if (!created) return std::unexpected(malformed("created at"));
    r.created_at = *created;
    auto updated = backup_timestamp(e.updated_at);
    if (!updated) return std::unexpected(malformed("updated at"));
    r.updated_at = *updated;
    ImportedContact out;
    if (e.mailbox) {
        MailboxRecord m{r.id, e.mailbox->peer_mailbox, e.mailbox->our_mailbox, e.mailbox->home_relay, e.mailbox->onion,
                        std::nullopt};
        if (const auto& p = e.mailbox->previous) {
            auto until = backup_timestamp(p->until);
            if (!until) return std::unexpected(malformed("previous until"));
            m.previous = PreviousHome{p->relay, p->peer_mailbox, p->our_mailbox, *until};
        }
        out.mailbox = std::move(m);
    }
    r.account = e.account;
    r.slot = e.slot;
    r.allow_invoices = e.allow_invoices;
    r.imported_from_backup = true;
    out.contact = std::move(r);
    return out;
}

MailboxEntry mailbox_to_backup_entry(const MailboxRecord& m) {
    MailboxEntry out{m.peer_mailbox, m.our_mailbox, m.home_relay, m.onion, std::nullopt};
    if (m.previous) {
        out.previous = PreviousEntry{m.previous->relay, m.previous->peer_mailbox, m.previous->our_mailbox,
                                     backup_timestamp_text(m.previous->until)};
    }
    return out;
}

}  // namespace korvo::store::contacts::backup
