/*
 * Turns node answers into typed records and builds the JSON sent to the node. For an answer,
 * `read_envelope` validates the body, finds id, result and error, and decodes the result with the
 * `decode` made for its type; `judge` then turns the envelope into either the value or a
 * NodeError. A decoder that fails returns a JsonProblem marking where reading stood. Decoded
 * records still hold commitments, signatures and hashes as text, which `check_output_entries`,
 * `kernel_from_wire` and `hash_from_hex` check and convert. In the other direction a transaction
 * goes through `to_wire_transaction` and then `to_json`.
 */
#include "korvo/node/rpc.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/rfc3339.hpp"

namespace korvo::node::rpc {

namespace json = crypto::json;
using json::Cursor;
using Kind = json::Cursor::Kind;
template <class T>
using R = std::expected<T, JsonProblem>;

namespace {

// An answer nests at most 127 deep. Its size was bounded while it was read
// (the transport's `response_limit`), before any of it was parsed.
constexpr json::Limits kAnswerJson{std::numeric_limits<std::size_t>::max(), 127};

// Where the answer is not JSON, as the answer judge reports it: nesting too
// deep counts as a syntax error.
JsonProblem problem_of(const json::Error& e) {
    const auto category = e.kind == json::ErrorKind::Eof ? JsonCategory::Eof : JsonCategory::Syntax;
    return JsonProblem{category, e.at.line, e.at.column};
}

// For a position that is already known, such as the end of a record; `bad` first has to find the
// end of the value.
std::unexpected<JsonProblem> bad_at(json::Pos at) {
    return std::unexpected(JsonProblem{JsonCategory::Data, at.line, at.column});
}
// A value problem at the end of the value at the cursor.
std::unexpected<JsonProblem> bad(const Cursor& at) { return bad_at(at.end()); }

// The place in the list matters as well as the name: when a record arrives as an array, entry j
// describes element j.
struct Member {
    std::string_view name;
    bool required;
};

template <std::size_t N>
using Slots = std::array<std::optional<Cursor>, N>;

// The values of the named members of an object (any order, others skipped,
// none twice), or of an array's elements by position; an array of more
// than N elements, or with `exact` of any other number, is refused. Each
// value's source text is kept as it is passed, so a reader of a long string
// need not walk it again, and so is where reading stands after the value.
template <std::size_t N>
struct Found {
    // `values` and `raw` share their index. `raw` stays filled when `found_members` empties a slot
    // that held null, so test the slot before using its text.
    Slots<N> values{};
    std::array<std::string_view, N> raw{};
    // Stands behind the whole object or array when `slots_of` succeeds, so a caller can go on from
    // there without skipping the value again.
    Cursor after;
};

// Walks the value once, with `out.after` as the working cursor, which is why that starts as a copy
// of `v`. An object's keys are compared with the wanted names; in an array the index is the slot.
// Without `exact` an array may be short: two elements for three names leave the last slot empty.
template <std::size_t N>
R<Found<N>> slots_of(const Cursor& v, const std::array<std::string_view, N>& names, bool exact) {
    Found<N> out{{}, {}, v};
    Cursor& c = out.after;
    // Moves past one value and notes its text if it is wanted. For a member with an unknown name,
    // j is N and nothing is noted.
    const auto pass = [&](std::size_t j) {
        const Cursor at = c;
        c.skip();
        if (j < N) out.raw[j] = at.text_to(c);
    };
    if (v.kind() == Kind::Object) {
        std::string key;
        if (c.open()) {
            do {
                c.key(key);
                std::size_t hit = N;
                for (std::size_t j = 0; j < N; ++j) {
                    if (key != names[j]) continue;
                    // A wanted member given twice is refused even if the first was null, because
                    // null still fills the slot at this stage. Repeats of unknown names go
                    // unnoticed.
                    if (out.values[j]) return bad(c);
                    out.values[j] = c;
                    hit = j;
                }
                pass(hit);
            } while (c.more());
        }
    } else if (v.kind() == Kind::Array) {
        std::size_t n = 0;
        if (c.open()) {
            do {
                if (n < N) out.values[n] = c;
                // Elements beyond N are still counted and passed, so the refusal below is reported
                // at the end of the array.
                pass(n++);
            } while (c.more());
        }
        if (n > N || (exact && n != N)) return bad_at(c.pos());
    } else {
        return bad(v);
    }
    return out;
}

// The named members of a record given as an object or as an array of
// exactly one value per member. Null counts as absent; a required member
// must be present.
template <std::size_t N>
R<Found<N>> found_members(const Cursor& v, const std::array<Member, N>& m) {
    std::array<std::string_view, N> names{};
    for (std::size_t j = 0; j < N; ++j) names[j] = m[j].name;
    auto found = slots_of(v, names, true);
    if (!found) return std::unexpected(found.error());
    auto& out = found->values;
    for (std::size_t j = 0; j < N; ++j) {
        if (out[j] && out[j]->kind() == Kind::Null) {
            // A required member that is null is reported at the end of that null; one that is
            // missing, at the end of the whole record.
            if (m[j].required) return bad(*out[j]);
            // Emptied so that decoders have a single test for an optional member, whether it was
            // left out or given as null.
            out[j].reset();
        } else if (!out[j] && m[j].required) {
            return bad_at(found->after.pos());
        }
    }
    return found;
}

// For decoders that need neither source text nor end position. On success the slot of each
// required member is filled, so the decoders dereference those without a test.
template <std::size_t N>
R<Slots<N>> members(const Cursor& v, const std::array<Member, N>& m) {
    auto found = found_members(v, m);
    if (!found) return std::unexpected(found.error());
    return found->values;
}

// The value as an integer of type T, or a value problem at its end.
template <class T>
R<T> integer(Cursor v) {
    // A quoted number is a string and is refused here, with no attempt to convert it.
    if (v.kind() != Kind::Number) return bad(v);
    bool integral = false;
    const auto text = v.number(integral);
    std::optional<T> n;
    if (integral) {
        if constexpr (std::is_signed_v<T>)
            n = json::as_i64(text);
        else
            n = json::as_u64(text);
    }
    if (n) return *n;
    // Reading the number has moved the cursor behind it, so its position is already the end of the
    // value.
    return bad_at(v.pos());
}

R<std::uint64_t> u64(const Cursor& v) { return integer<std::uint64_t>(v); }

// The cursor is taken by value, since decoding moves it and the caller's has to stay at the value.
// The only failure is a value that is not a string.
R<std::string> str(Cursor v) {
    if (v.kind() != Kind::String) return bad(v);
    std::string out;
    v.string(out);
    return out;
}

R<bool> boolean(Cursor v) {
    if (v.kind() == Kind::Bool) return v.boolean();
    return bad(v);
}

// The only member of an object given with exactly one: its name and a
// cursor at its value; none for any other value.
std::optional<std::pair<std::string, Cursor>> sole_member(const Cursor& v) {
    if (v.kind() != Kind::Object) return std::nullopt;
    Cursor c = v;
    if (!c.open()) return std::nullopt;
    std::string key;
    c.key(key);
    Cursor value = c;
    c.skip();
    // A second member, even one with the same name, means the value is not a single name with its
    // payload.
    if (c.more()) return std::nullopt;
    return std::pair{std::move(key), value};
}

// Carries T as an argument, so that overload resolution can pick the list decoder for vectors and
// a specialisation for the rest. A function template cannot be partially specialised for
// std::vector<T>.
template <class T>
struct Tag {};

// Declared without a body: a type can be decoded only if it has a specialisation below or is a
// vector of such a type.
template <class T>
R<T> decode(const Cursor& v, Tag<T>);

// Every element is read once to check it and count it, each dropped at
// once, and then again into a list of exactly that size: the list never
// grows by doubling, and nothing is reserved for elements that do not read.
template <class T>
R<std::vector<T>> decode(const Cursor& v, Tag<std::vector<T>>) {
    if (v.kind() != Kind::Array) return bad(v);
    std::size_t n = 0;
    Cursor c = v;
    if (c.open()) {
        do {
            // Nested lists multiply the two passes: a kernel inside a pool entry is decoded four
            // times, twice in each of the two passes over the entries.
            auto r = decode(c, Tag<T>{});
            if (!r) return std::unexpected(r.error());
            ++n;
            c.skip();
        } while (c.more());
    }
    std::vector<T> out;
    out.reserve(n);
    c = v;
    if (c.open()) {
        do {
            // Dereferenced without a test, because the same text decoded in the first pass and the
            // outcome depends on nothing else.
            out.push_back(std::move(*decode(c, Tag<T>{})));
            c.skip();
        } while (c.more());
    }
    return out;
}

template <>
R<WireVersion> decode(const Cursor& v, Tag<WireVersion>) {
    // The order of these entries fixes the slot numbers used below and the order expected of an
    // array: `["x", 3]` reads as node version x and header version 3.
    static constexpr std::array<Member, 2> m{{{"node_version", true}, {"block_header_version", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    WireVersion out;
    auto a = str(*(*f)[0]);
    if (!a) return std::unexpected(a.error());
    auto b = u64(*(*f)[1]);
    if (!b) return std::unexpected(b.error());
    // Tested before the narrowing cast: 65535 passes, while 65536 would turn into 0.
    if (*b > 0xFFFF) return bad(*(*f)[1]);
    out.node_version = std::move(*a);
    out.block_header_version = static_cast<std::uint16_t>(*b);
    return out;
}

template <>
R<WireTip> decode(const Cursor& v, Tag<WireTip>) {
    static constexpr std::array<Member, 2> m{{{"height", true}, {"last_block_pushed", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto h = u64(*(*f)[0]);
    if (!h) return std::unexpected(h.error());
    auto s = str(*(*f)[1]);
    if (!s) return std::unexpected(s.error());
    return WireTip{*h, std::move(*s)};
}

template <>
R<WireHeader> decode(const Cursor& v, Tag<WireHeader>) {
    // Hash and timestamp are kept as text, so a malformed one does not fail at this stage.
    static constexpr std::array<Member, 3> m{{{"height", true}, {"hash", true}, {"timestamp", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto h = u64(*(*f)[0]);
    if (!h) return std::unexpected(h.error());
    auto hash = str(*(*f)[1]);
    if (!hash) return std::unexpected(hash.error());
    auto ts = str(*(*f)[2]);
    if (!ts) return std::unexpected(ts.error());
    return WireHeader{*h, std::move(*hash), std::move(*ts)};
}

// A unit variant: the bare name, or an object whose one member is the name
// with a null value.
R<std::string> unit_variant(const Cursor& v) {
    // `"Coinbase"` and `{"Coinbase": null}` both yield the name Coinbase. Whether the name is a
    // known one is left to the caller.
    if (v.kind() == Kind::String) return str(v);
    if (auto one = sole_member(v)) {
        if (one->second.kind() != Kind::Null) return bad(one->second);
        return std::move(one->first);
    }
    return bad(v);
}

template <>
R<WireOutputType> decode(const Cursor& v, Tag<WireOutputType>) {
    auto name = unit_variant(v);
    if (!name) return std::unexpected(name.error());
    if (*name == "Coinbase") return WireOutputType::Coinbase;
    if (*name == "Transaction") return WireOutputType::Transaction;
    // Names are compared exactly, so `coinbase` ends here as a value problem.
    return bad(v);
}

// The text of a string value, given with its source text, as a view of the
// body; one written with escapes is decoded into `kept`. Refused as `str`
// refuses.
R<std::string_view> text_view(const Cursor& v, std::string_view raw, std::vector<std::unique_ptr<std::string>>& kept) {
    if (v.kind() != Kind::String) return bad(v);
    // `raw` has to be the source text of `v` with both its quotes. They are cut off here, and a
    // string's text is at least two bytes long, so the subtraction cannot wrap.
    const auto inner = raw.substr(1, raw.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner;
    // Held through a pointer because views into the text are handed out. A std::string may store
    // short text inside itself, so strings placed directly in the vector would move when it grows
    // and leave earlier views dangling.
    auto decoded = std::make_unique<std::string>();
    Cursor c = v;
    c.string(*decoded);
    kept.push_back(std::move(decoded));
    return std::string_view(*kept.back());
}

// One listed output; the cursor then stands after it.
R<ListedOutput> listed_output(Cursor& v, std::vector<std::unique_ptr<std::string>>& kept) {
    // In the array form an absent optional member still needs a null to hold its place: in
    // `["Coinbase","08",false,null,null,7]` the 7 is mmr_index, and without the two nulls the
    // record is refused for its length.
    static constexpr std::array<Member, 6> m{{{"output_type", true},
                                              {"commit", true},
                                              {"spent", true},
                                              {"proof", false},
                                              {"block_height", false},
                                              {"mmr_index", true}}};
    auto found = found_members(v, m);
    if (!found) return std::unexpected(found.error());
    const auto& f = found->values;
    ListedOutput out;
    auto t = decode(*f[0], Tag<WireOutputType>{});
    if (!t) return std::unexpected(t.error());
    out.output_type = *t;
    auto c = text_view(*f[1], found->raw[1], kept);
    if (!c) return std::unexpected(c.error());
    out.commit = *c;
    auto s = boolean(*f[2]);
    if (!s) return std::unexpected(s.error());
    out.spent = *s;
    if (f[3]) {
        auto p = text_view(*f[3], found->raw[3], kept);
        if (!p) return std::unexpected(p.error());
        out.proof = *p;
    }
    if (f[4]) {
        auto h = u64(*f[4]);
        if (!h) return std::unexpected(h.error());
        out.block_height = *h;
    }
    auto i = u64(*f[5]);
    if (!i) return std::unexpected(i.error());
    out.mmr_index = *i;
    // Set only on success. The caller can go straight on to `more`, with no second walk over the
    // record.
    v = found->after;
    return out;
}

// As the listing record, with each entry's text walked once past the
// validation: its members are read where the walk over it finds them. The
// list grows by the entries the text holds, each read and checked before
// it is kept.
template <>
R<ListingView> decode(const Cursor& v, Tag<ListingView>) {
    static constexpr std::array<Member, 3> m{
        {{"highest_index", true}, {"last_retrieved_index", true}, {"outputs", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    // The views in `out` point into the body or into strings owned by `out.unescaped`, so the body
    // must outlive the listing. Moving the listing keeps them valid, since the strings themselves
    // stay where they are.
    ListingView out;
    auto h = u64(*(*f)[0]);
    if (!h) return std::unexpected(h.error());
    out.highest_index = *h;
    auto l = u64(*(*f)[1]);
    if (!l) return std::unexpected(l.error());
    out.last_retrieved_index = *l;
    const Cursor& list = *(*f)[2];
    if (list.kind() != Kind::Array) return bad(list);
    Cursor c = list;
    if (c.open()) {
        do {
            // Moves `c` behind the entry, so a `skip` before `more` would pass over something
            // else.
            auto e = listed_output(c, out.unescaped);
            if (!e) return std::unexpected(e.error());
            out.outputs.push_back(*e);
        } while (c.more());
    }
    return out;
}

// The owned records are read as the views are, then copied out of the body.
WireOutput owned(const ListedOutput& o) {
    return WireOutput{o.output_type,  std::string(o.commit),
                      o.spent,        o.proof ? std::optional<std::string>(std::string(*o.proof)) : std::nullopt,
                      o.block_height, o.mmr_index};
}

template <>
R<WireOutput> decode(const Cursor& v, Tag<WireOutput>) {
    // `kept` ends with this call, and views may point into it, so the record is copied out before
    // returning.
    std::vector<std::unique_ptr<std::string>> kept;
    Cursor c = v;
    auto o = listed_output(c, kept);
    if (!o) return std::unexpected(o.error());
    return owned(*o);
}

template <>
R<WireOutputListing> decode(const Cursor& v, Tag<WireOutputListing>) {
    // `l` owns the decoded strings and stays alive until each entry has been copied. The number of
    // entries is known by then, so the list is reserved once.
    auto l = decode(v, Tag<ListingView>{});
    if (!l) return std::unexpected(l.error());
    WireOutputListing out{l->highest_index, l->last_retrieved_index, {}};
    out.outputs.reserve(l->outputs.size());
    for (const auto& o : l->outputs) out.outputs.push_back(owned(o));
    return out;
}

template <>
R<WireReadyForTxs> decode(const Cursor& v, Tag<WireReadyForTxs>) {
    // Accepts `{"ready_for_txs": true}` or `[true]`; a bare `true` is not a record and is refused.
    static constexpr std::array<Member, 1> m{{{"ready_for_txs", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto b = boolean(*(*f)[0]);
    if (!b) return std::unexpected(b.error());
    return WireReadyForTxs{*b};
}

template <>
R<WireKernelFeatures> decode(const Cursor& v, Tag<WireKernelFeatures>) {
    using K = WireKernelFeatures::Kind;
    // Coinbase carries no data, so it is the one name accepted as a bare string; `"Plain"` alone
    // would lack its fee. `str` cannot fail after this test, so its result is used directly.
    if (v.kind() == Kind::String) {
        auto text = str(v);
        if (*text == "Coinbase") return WireKernelFeatures{K::Coinbase, 0, 0};
        return bad(v);
    }
    auto one = sole_member(v);
    if (!one) return bad(v);
    const auto& name = one->first;
    const Cursor& inner = one->second;
    if (name == "Coinbase") {
        if (inner.kind() != Kind::Null) return bad(inner);
        return WireKernelFeatures{K::Coinbase, 0, 0};
    }
    if (name == "Plain") {
        static constexpr std::array<Member, 1> m{{{"fee", true}}};
        auto f = members(inner, m);
        if (!f) return std::unexpected(f.error());
        auto fee = u64(*(*f)[0]);
        if (!fee) return std::unexpected(fee.error());
        return WireKernelFeatures{K::Plain, *fee, 0};
    }
    if (name == "HeightLocked") {
        // The payload follows the same record rules, so `{"HeightLocked": [7, 100]}` means fee 7
        // and lock height 100.
        static constexpr std::array<Member, 2> m{{{"fee", true}, {"lock_height", true}}};
        auto f = members(inner, m);
        if (!f) return std::unexpected(f.error());
        auto fee = u64(*(*f)[0]);
        if (!fee) return std::unexpected(fee.error());
        auto lh = u64(*(*f)[1]);
        if (!lh) return std::unexpected(lh.error());
        return WireKernelFeatures{K::HeightLocked, *fee, *lh};
    }
    // An unknown name fails the decoding, and with it the record or list that holds the kernel.
    return bad(v);
}

template <>
R<WireKernel> decode(const Cursor& v, Tag<WireKernel>) {
    static constexpr std::array<Member, 3> m{{{"features", true}, {"excess", true}, {"excess_sig", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto feat = decode(*(*f)[0], Tag<WireKernelFeatures>{});
    if (!feat) return std::unexpected(feat.error());
    auto e = str(*(*f)[1]);
    if (!e) return std::unexpected(e.error());
    auto s = str(*(*f)[2]);
    if (!s) return std::unexpected(s.error());
    return WireKernel{*feat, std::move(*e), std::move(*s)};
}

template <>
R<WireLocatedKernel> decode(const Cursor& v, Tag<WireLocatedKernel>) {
    static constexpr std::array<Member, 3> m{{{"tx_kernel", true}, {"height", true}, {"mmr_index", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto k = decode(*(*f)[0], Tag<WireKernel>{});
    if (!k) return std::unexpected(k.error());
    auto h = u64(*(*f)[1]);
    if (!h) return std::unexpected(h.error());
    auto i = u64(*(*f)[2]);
    if (!i) return std::unexpected(i.error());
    return WireLocatedKernel{std::move(*k), *h, *i};
}

template <>
R<WirePoolBody> decode(const Cursor& v, Tag<WirePoolBody>) {
    static constexpr std::array<Member, 1> m{{{"kernels", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto k = decode(*(*f)[0], Tag<std::vector<WireKernel>>{});
    if (!k) return std::unexpected(k.error());
    return WirePoolBody{std::move(*k)};
}

template <>
R<WirePoolTransaction> decode(const Cursor& v, Tag<WirePoolTransaction>) {
    static constexpr std::array<Member, 1> m{{{"body", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto b = decode(*(*f)[0], Tag<WirePoolBody>{});
    if (!b) return std::unexpected(b.error());
    return WirePoolTransaction{std::move(*b)};
}

template <>
R<WirePoolEntry> decode(const Cursor& v, Tag<WirePoolEntry>) {
    // The pool records nest as tx, body, kernels. Each reads its one member; others in an object
    // are skipped, while an array must have exactly one element.
    static constexpr std::array<Member, 1> m{{{"tx", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    auto t = decode(*(*f)[0], Tag<WirePoolTransaction>{});
    if (!t) return std::unexpected(t.error());
    return WirePoolEntry{std::move(*t)};
}

template <>
R<WirePushAck> decode(const Cursor& v, Tag<WirePushAck>) {
    // Null is the whole success value here, as in `{"Ok": null}`. `read_envelope` treats null as
    // absent only for the result itself, not for what stands inside Ok.
    if (v.kind() != Kind::Null) return bad(v);
    return WirePushAck{};
}

// A name not listed maps to Unknown, so an unfamiliar rejection can still be reported as one.
RejectionKind kind_of(std::string_view name) {
    if (name == "NotFound") return RejectionKind::NotFound;
    if (name == "Internal") return RejectionKind::Internal;
    if (name == "Argument") return RejectionKind::Argument;
    if (name == "RequestError") return RejectionKind::Request;
    if (name == "ResponseError") return RejectionKind::Response;
    if (name == "Router") return RejectionKind::Router;
    return RejectionKind::Unknown;
}

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < n) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence, which holds only for valid UTF-8. For
        // `é€a` and n = 2 the cut falls after 2 + 3 = 5 bytes, so no character is split.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        i += len;
        ++count;
    }
    return text.substr(0, std::min(i, text.size()));
}

// Has no failure result: a payload of some other shape becomes Unknown without a message, so an
// Err answer is still a rejection and not a malformed answer.
NodeRejection rejection_of(const Cursor& payload) {
    if (payload.kind() == Kind::String) return NodeRejection{kind_of(*str(payload)), std::nullopt};
    if (auto one = sole_member(payload)) {
        NodeRejection r{kind_of(one->first), std::nullopt};
        // A message that is not a string is dropped while the kind is kept. The limit counts
        // characters, not bytes.
        if (one->second.kind() == Kind::String) r.message = first_chars(*str(one->second), kMaxRejectionMessage);
        return r;
    }
    return NodeRejection{RejectionKind::Unknown, std::nullopt};
}

// Expects an object with exactly one member, Ok or Err. One that holds both is refused, as is an
// empty one.
template <class T>
R<std::variant<T, NodeRejection>> read_result(const Cursor& v) {
    auto one = sole_member(v);
    if (!one) return bad(v);
    if (one->first == "Ok") {
        auto r = decode(one->second, Tag<T>{});
        if (!r) return std::unexpected(r.error());
        // Index 0 holds the value and index 1 the rejection; `judge` relies on these numbers.
        return std::variant<T, NodeRejection>(std::in_place_index<0>, std::move(*r));
    }
    if (one->first == "Err") return std::variant<T, NodeRejection>(std::in_place_index<1>, rejection_of(one->second));
    return bad(v);
}

// Only the code is kept, and other members of an error object are skipped. It is read as signed
// because JSON-RPC codes are commonly negative, such as -32601 for an unknown method.
R<std::int64_t> read_error(const Cursor& v) {
    static constexpr std::array<Member, 1> m{{{"code", true}}};
    auto f = members(v, m);
    if (!f) return std::unexpected(f.error());
    return integer<std::int64_t>(*(*f)[0]);
}

}  // namespace

// Fails on malformed text or members of the wrong shape. A foreign id, a rejection or an error
// code is no failure here: each is stored in the envelope for `judge`.
template <class T>
std::expected<Envelope<T>, JsonProblem> read_envelope(std::string_view body) {
    // The result is passed over on the way to the members after it, and
    // so are the containers within it on the way to theirs.
    json::LongValues long_values;
    // Comes before any cursor is made, because the decoders slice and dereference on the
    // assumption that the text is well-formed.
    if (auto ok = json::validate(body, kAnswerJson, &long_values); !ok) return std::unexpected(problem_of(ok.error()));
    static constexpr std::array<std::string_view, 3> names{"id", "result", "error"};
    auto found = slots_of(Cursor(body, &long_values), names, false);
    if (!found) return std::unexpected(found.error());
    const auto& slot = found->values;
    auto present = [](const std::optional<Cursor>& s) { return s && s->kind() != Kind::Null; };
    Envelope<T> env;
    if (present(slot[0])) {
        // An id that is not an integer, such as `"1"` or `1.0`, is not a format problem: it
        // becomes Other, which `judge` refuses. The expected 1 is the id that `encode_request`
        // writes.
        const auto one = integer<std::int64_t>(*slot[0]);
        env.id = (one && *one == 1) ? Envelope<T>::Id::One : Envelope<T>::Id::Other;
    }
    if (present(slot[1])) {
        // A result that does not decode ends the reading at once, before the error member is
        // looked at.
        auto r = read_result<T>(*slot[1]);
        if (!r) return std::unexpected(r.error());
        env.result = std::move(*r);
    }
    if (present(slot[2])) {
        auto code = read_error(*slot[2]);
        if (!code) return std::unexpected(code.error());
        env.error_code = *code;
    }
    return env;
}

// The order of the tests decides what is reported when several apply: a foreign id first, then the
// result, then the error code. EmptyResponse is left for an envelope with neither, for example one
// where both were null.
template <class T>
std::expected<T, NodeError> judge(std::string_view method, Envelope<T> env) {
    const std::string m(method);
    if (env.id == Envelope<T>::Id::Other) return std::unexpected(NodeError::of_method(NodeErrorKind::IdMismatch, m));
    if (env.result) {
        if (env.result->index() == 0) return std::get<0>(std::move(*env.result));
        return std::unexpected(NodeError::rejected(m, std::get<1>(std::move(*env.result))));
    }
    if (env.error_code) return std::unexpected(NodeError::rpc(m, *env.error_code));
    return std::unexpected(NodeError::of_method(NodeErrorKind::EmptyResponse, m));
}

// The templates are defined in this source file, so other files can link only to the
// instantiations made here. A new answer type needs its own line in the list.
#define KORVO_NODE_ANSWER(T)                                                                  \
    template std::expected<Envelope<T>, JsonProblem> read_envelope<T>(std::string_view body); \
    template std::expected<T, NodeError> judge<T>(std::string_view method, Envelope<T> envelope);
KORVO_NODE_ANSWER(WireVersion)
KORVO_NODE_ANSWER(WireTip)
KORVO_NODE_ANSWER(WireHeader)
KORVO_NODE_ANSWER(WireLocatedKernel)
KORVO_NODE_ANSWER(std::vector<WireOutput>)
KORVO_NODE_ANSWER(WireOutputListing)
KORVO_NODE_ANSWER(ListingView)
KORVO_NODE_ANSWER(std::vector<WirePoolEntry>)
KORVO_NODE_ANSWER(WireReadyForTxs)
KORVO_NODE_ANSWER(WirePushAck)
#undef KORVO_NODE_ANSWER

std::expected<std::string, NodeError> encode_request(std::string_view method, const nlohmann::json& params) {
    // nlohmann::json throws when it dumps text that is not valid UTF-8. Catching that here turns
    // it into an ordinary error result for the caller.
    try {
        nlohmann::json body = nlohmann::json::object();
        body["id"] = 1;
        body["jsonrpc"] = "2.0";
        body["method"] = std::string(method);
        body["params"] = params;
        return body.dump();
    } catch (const std::exception& e) {
        return std::unexpected(NodeError::encode(std::string(method), e.what()));
    }
}

// `requested` must be sorted in ascending order, or the binary search could miss commitments that
// are in it. The first bad entry ends the check and no partial list is returned. A requested
// commitment with no entry is not an error, so the result can be shorter than the request.
std::expected<std::vector<ChainOutput>, NodeError> check_output_entries(std::string_view method,
                                                                        std::span<const crypto::Commitment> requested,
                                                                        const std::vector<WireOutput>& entries) {
    const std::string m(method);
    std::vector<ChainOutput> out;
    out.reserve(entries.size());
    std::set<crypto::Commitment> seen;
    for (const auto& e : entries) {
        auto c = crypto::commitment_from_hex(e.commit);
        if (!c) return std::unexpected(NodeError::invalid_field(m, "commit", FieldProblem::of_crypto(c.error())));
        if (!std::binary_search(requested.begin(), requested.end(), *c))
            return std::unexpected(
                NodeError::invalid_field(m, "commit", FieldProblem::of(FieldProblem::Kind::NotRequested)));
        // `insert` reports false for a commitment already seen. Decoded values are compared, not
        // their hex text.
        if (!seen.insert(*c).second)
            return std::unexpected(
                NodeError::invalid_field(m, "commit", FieldProblem::of(FieldProblem::Kind::Duplicate)));
        if (e.spent)
            return std::unexpected(
                NodeError::invalid_field(m, "spent", FieldProblem::of(FieldProblem::Kind::Contradiction)));
        // Optional in the wire record but needed for a ChainOutput, so its absence is refused here
        // and not during decoding.
        if (!e.block_height)
            return std::unexpected(
                NodeError::invalid_field(m, "block_height", FieldProblem::of(FieldProblem::Kind::Missing)));
        out.push_back(ChainOutput{*c, *e.block_height, e.mmr_index, e.output_type == WireOutputType::Coinbase});
    }
    return out;
}

// Both hex fields are checked before the kernel is filled in. Only what a kind carries is set: the
// fee for Plain and HeightLocked, the height for HeightLocked alone.
std::expected<crypto::tx::Kernel, NodeError> kernel_from_wire(std::string_view method, const WireKernel& k) {
    const std::string m(method);
    auto excess = crypto::commitment_from_hex(k.excess);
    if (!excess) return std::unexpected(NodeError::invalid_field(m, "excess", FieldProblem::of_crypto(excess.error())));
    auto sig = crypto::signature_from_hex(k.excess_sig);
    if (!sig) return std::unexpected(NodeError::invalid_field(m, "excess_sig", FieldProblem::of_crypto(sig.error())));
    crypto::tx::Kernel out;
    switch (k.features.kind) {
        case WireKernelFeatures::Kind::Plain:
            out.kind = static_cast<std::uint8_t>(crypto::tx::KernelKind::Plain);
            out.fee = k.features.fee;
            break;
        case WireKernelFeatures::Kind::Coinbase:
            out.kind = static_cast<std::uint8_t>(crypto::tx::KernelKind::Coinbase);
            break;
        case WireKernelFeatures::Kind::HeightLocked:
            out.kind = static_cast<std::uint8_t>(crypto::tx::KernelKind::HeightLocked);
            out.fee = k.features.fee;
            out.height = k.features.lock_height;
            break;
    }
    out.excess = *excess;
    out.signature = *sig;
    return out;
}

std::expected<crypto::Hash, HexError> hash_from_hex(std::string_view text) {
    // Tested apart from the digits, because a failure of `from_hex` is reported as InvalidDigit
    // whatever its cause. `abc` gives OddLength.
    if (text.size() % 2 != 0) return std::unexpected(HexError{.kind = HexError::Kind::OddLength});
    auto bytes = crypto::from_hex(text);
    if (!bytes) return std::unexpected(HexError{.kind = HexError::Kind::InvalidDigit});
    // Keeps the copy below inside the fixed-size array, and past this point all of `out` is
    // filled.
    if (bytes->size() != crypto::kHashLen)
        return std::unexpected(
            HexError{.kind = HexError::Kind::WrongLength, .expected = crypto::kHashLen, .actual = bytes->size()});
    crypto::Hash out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
    // The options also admit a space between date and time, and a leap second. Of the parsed time
    // only `secs` is passed on.
    const auto t = crypto::parse_rfc3339(s, {.space_separator = true, .leap_second = true});
    if (!t) return std::nullopt;
    return t->secs;
}

// --- posted transactions ---------------------------------------------------------

WireKernel to_wire_kernel(const crypto::tx::Kernel& k) {
    WireKernel out;
    switch (k.kind) {
        // The kernel stores its kind as a bare byte, so the enumerators are cast for the
        // comparison. Fee or lock height is written as 0 where the kind has none.
        case static_cast<std::uint8_t>(crypto::tx::KernelKind::Plain):
            out.features = {WireKernelFeatures::Kind::Plain, k.fee, 0};
            break;
        case static_cast<std::uint8_t>(crypto::tx::KernelKind::Coinbase):
            out.features = {WireKernelFeatures::Kind::Coinbase, 0, 0};
            break;
        default: out.features = {WireKernelFeatures::Kind::HeightLocked, k.fee, k.height}; break;
    }
    out.excess = crypto::to_hex(k.excess.bytes());
    out.excess_sig = crypto::to_hex(crypto::signature_to_compact(k.signature));
    return out;
}

WireTransaction to_wire_transaction(const crypto::tx::Transaction& tx) {
    WireTransaction out;
    out.offset = crypto::to_hex(tx.offset);
    // Each of the three lists is sized up front and filled in the order of the transaction;
    // nothing is sorted here.
    out.body.inputs.reserve(tx.body.inputs.size());
    for (const auto& in : tx.body.inputs)
        out.body.inputs.push_back(
            WireInput{static_cast<WireOutputFeatures>(in.features), crypto::to_hex(in.commitment.bytes())});
    out.body.outputs.reserve(tx.body.outputs.size());
    for (const auto& o : tx.body.outputs)
        out.body.outputs.push_back(WireTxOutput{static_cast<WireOutputFeatures>(o.features),
                                                crypto::to_hex(o.commitment.bytes()),
                                                crypto::to_hex(crypto::range_proof_bytes(o.proof))});
    out.body.kernels.reserve(tx.body.kernels.size());
    for (const auto& k : tx.body.kernels) out.body.kernels.push_back(to_wire_kernel(k));
    return out;
}

// A kind with data becomes an object with one member, so a fee of 7 gives `{"Plain":{"fee":7}}`;
// Coinbase is the bare name. The WireKernelFeatures decoder accepts both forms.
nlohmann::json to_json(const WireKernelFeatures& f) {
    switch (f.kind) {
        case WireKernelFeatures::Kind::Plain: return {{"Plain", {{"fee", f.fee}}}};
        case WireKernelFeatures::Kind::Coinbase: return "Coinbase";
        case WireKernelFeatures::Kind::HeightLocked:
            return {{"HeightLocked", {{"fee", f.fee}, {"lock_height", f.lock_height}}}};
    }
    return "Coinbase";
}

nlohmann::json to_json(const WireKernel& k) {
    nlohmann::json o = nlohmann::json::object();
    // nlohmann::json keeps object members sorted by name, so the order of these assignments does
    // not affect the text.
    o["excess"] = k.excess;
    o["excess_sig"] = k.excess_sig;
    o["features"] = to_json(k.features);
    return o;
}

namespace wire_json {

nlohmann::json output_features_value(WireOutputFeatures features) {
    return static_cast<std::uint8_t>(features) == 1 ? "Coinbase" : "Plain";
}

// `make` runs inside the try block and before `array` is touched, so if it throws, the array stays
// as it was and the exception's text becomes the error.
template <class F>
std::expected<void, std::string> append(nlohmann::json& array, F&& make) {
    try {
        nlohmann::json v = make();
        // Anything that is not yet an array, such as a default-constructed null, is replaced by an
        // empty one, and what it held is lost.
        if (!array.is_array()) array = nlohmann::json::array();
        array.push_back(std::move(v));
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<void, std::string> append_text(nlohmann::json& array, std::string_view text) {
    return append(array, [&] { return nlohmann::json(std::string(text)); });
}

std::expected<void, std::string> append_kernel(nlohmann::json& array, const WireKernel& kernel) {
    return append(array, [&] { return to_json(kernel); });
}

std::expected<void, std::string> append_output(nlohmann::json& array, const WireTxOutput& o) {
    // The object is built inside the lambda, not before the call, so that an exception raised
    // while building it is caught in `append`.
    return append(array, [&] {
        nlohmann::json v = nlohmann::json::object();
        v["commit"] = o.commit;
        v["features"] = output_features_value(o.features);
        v["proof"] = o.proof;
        return v;
    });
}

std::expected<void, std::string> append_input(nlohmann::json& array, const WireInput& in) {
    return append(array, [&] {
        nlohmann::json v = nlohmann::json::object();
        v["commit"] = in.commit;
        v["features"] = output_features_value(in.features);
        return v;
    });
}

}  // namespace wire_json

nlohmann::json to_json(const WireTransaction& tx) {
    // Created as arrays from the start, so that a transaction without inputs, say, is written with
    // `[]` and not with null.
    nlohmann::json inputs = nlohmann::json::array();
    nlohmann::json outputs = nlohmann::json::array();
    nlohmann::json kernels = nlohmann::json::array();
    for (const auto& in : tx.body.inputs) (void)wire_json::append_input(inputs, in);
    for (const auto& o : tx.body.outputs) (void)wire_json::append_output(outputs, o);
    for (const auto& k : tx.body.kernels) (void)wire_json::append_kernel(kernels, k);
    nlohmann::json body = nlohmann::json::object();
    body["inputs"] = std::move(inputs);
    body["kernels"] = std::move(kernels);
    body["outputs"] = std::move(outputs);
    nlohmann::json out = nlohmann::json::object();
    out["body"] = std::move(body);
    out["offset"] = tx.offset;
    return out;
}

}  // namespace korvo::node::rpc
