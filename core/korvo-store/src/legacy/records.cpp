// The older wallet's JSON records: which keys and value forms are taken, and
// the checks that turn a record into the typed record of the import. A
// record that fails is skipped with its problem, never an error.
#include <algorithm>
#include <charconv>
#include <limits>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/store/contact_backup.hpp"
#include "korvo/store/legacy.hpp"

namespace korvo::store::legacy {

namespace {

namespace json = crypto::json;
using json::Cursor;
using Names = std::initializer_list<std::string_view>;
using Problem = LegacyRowProblem;
using PK = Problem::Kind;

// The field name stays empty where the problem concerns the whole record and not one field.
Problem problem(PK kind, std::string_view field = {}) { return Problem{kind, std::string(field), {}}; }
Problem bad_json(Problem::JsonCategory c) { return Problem{PK::BadJson, {}, c}; }
// For text that is valid JSON but has the wrong shape, such as a missing key or a number where a
// string belongs.
Problem wrong_form() { return bad_json(Problem::JsonCategory::Data); }

// A transaction with 16 messages is accepted; 17 fail the whole record.
constexpr std::size_t kMaxMessages = 16;

// ------------------------------------------------------------ the JSON

/// The bytes of a text or blob value; none for any other value.
std::optional<std::string_view> bytes_of(const Value& v) {
    // The view borrows from the value, so the value must outlive it and what is parsed from it.
    if (const auto* t = std::get_if<std::string>(&v)) return std::string_view(*t);
    if (const auto* b = std::get_if<Blob>(&v))
        return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
    return std::nullopt;
}

/// A record's text: nothing bounds its size here (the reader did), its
/// nesting is bounded so that reading it stays shallow.
constexpr json::Limits kRecordJson{std::numeric_limits<std::size_t>::max(), 128};

/// Reads one value; a key given twice in an object is a wrong form. The
/// cursor points into the row's own bytes.
RowResult<Cursor> parse_value(const Value& v) {
    auto bytes = bytes_of(v);
    if (!bytes) return std::unexpected(problem(PK::NotText));
    // A byte order mark before the value is passed over.
    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The whole text is validated before a cursor is made, so the readers further down walk over
    // well-formed JSON and just have to check kinds and ranges.
    if (auto ok = json::validate(text, kRecordJson); !ok) {
        // Input that ends before the value does is "Eof"; anything else "Syntax".
        const bool ended = ok.error().kind == json::ErrorKind::Eof;
        return std::unexpected(bad_json(ended ? Problem::JsonCategory::Eof : Problem::JsonCategory::Syntax));
    }
    Cursor c(text);
    // The check walks a copy of the cursor, which leaves `c` at the start of the value for the
    // caller.
    if (Cursor all = c; !json::keys_unique(all)) return std::unexpected(wrong_form());
    return c;
}

// ------------------------------------------------------------ value forms

/// A key of an object: required ones must be there; null counts as given.
std::optional<Cursor> member(const json::Members& obj, std::string_view key) { return obj.find(key); }

// Asks for the key, not for a usable value: "fee": null passes here, a record without "fee" does
// not. The reader applied next decides whether null is accepted.
RowResult<Cursor> required(const json::Members& obj, std::string_view key) {
    auto m = obj.find(key);
    if (!m) return std::unexpected(wrong_form());
    return *m;
}

// Treats a missing key and a JSON null alike. The readers ending in "_or_null" rest on this, and
// they may dereference the optional once it returns false.
bool is_null(const std::optional<Cursor>& v) { return !v || v->kind() == Cursor::Kind::Null; }

RowResult<std::string> as_text(Cursor v) {
    auto t = json::text_value(v);
    if (!t) return std::unexpected(wrong_form());
    return std::move(*t);
}

// Absent or null gives an empty optional inside a successful result. A value of another kind is
// still an error and is not taken as absent.
RowResult<std::optional<std::string>> as_text_or_null(const std::optional<Cursor>& v) {
    if (is_null(v)) return std::optional<std::string>{};
    auto t = as_text(*v);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>{std::move(*t)};
}

RowResult<bool> as_bool(Cursor v) {
    if (v.kind() != Cursor::Kind::Bool) return std::unexpected(wrong_form());
    return v.boolean();
}

// Takes JSON numbers alone; digits in quotes are accepted by as_amount instead.
RowResult<std::uint64_t> as_u64(Cursor v) {
    auto n = json::unsigned_value(v);
    if (!n) return std::unexpected(wrong_form());
    return *n;
}

// 4294967295 is accepted and 4294967296 is a wrong form. A count that should be reported with its
// field name goes through as_u64 and count_field instead.
RowResult<std::uint32_t> as_u32(Cursor v) {
    auto n = as_u64(v);
    if (!n) return std::unexpected(n.error());
    if (*n > 0xFFFFFFFFull) return std::unexpected(wrong_form());
    return static_cast<std::uint32_t>(*n);
}

RowResult<std::optional<std::uint64_t>> as_u64_or_null(const std::optional<Cursor>& v) {
    if (is_null(v)) return std::optional<std::uint64_t>{};
    auto n = as_u64(*v);
    if (!n) return std::unexpected(n.error());
    return std::optional<std::uint64_t>{*n};
}

/// Decimal digits (optionally after "+") that fit 64 bits, or a number as for u64.
RowResult<std::uint64_t> as_amount(Cursor v) {
    // Other kinds go to the number reader, which also refuses the unsuitable ones. The string
    // "1500", the string "+1500" and the number 1500 therefore give the same amount.
    if (v.kind() != Cursor::Kind::String) return as_u64(v);
    const auto text = json::text_value(v);
    const auto out = crypto::parse_plus_digits(*text);
    if (!out) return std::unexpected(wrong_form());
    return *out;
}

RowResult<std::optional<std::uint64_t>> as_amount_or_null(const std::optional<Cursor>& v) {
    if (is_null(v)) return std::optional<std::uint64_t>{};
    auto n = as_amount(*v);
    if (!n) return std::unexpected(n.error());
    return std::optional<std::uint64_t>{*n};
}

// Finds the text in the table and casts its index to the enum, so each table must list its texts
// in the order of the enum's values. The comparison is exact: "TxSent" matches, "txsent" is a
// wrong form.
template <typename E, std::size_t N>
RowResult<E> as_enum(Cursor v, const std::array<std::string_view, N>& texts) {
    const auto s = json::text_value(v);
    if (!s) return std::unexpected(wrong_form());
    for (std::size_t i = 0; i < N; ++i)
        if (*s == texts[i]) return static_cast<E>(i);
    return std::unexpected(wrong_form());
}

// The position is the enum value: "TxSent" at index 2 becomes the LegacyTxType with value 2.
// Reordering or inserting a text would silently change the type of imported transactions.
constexpr std::array<std::string_view, 8> kTxTypes = {"ConfirmedCoinbase",   "TxReceived",      "TxSent",
                                                      "TxReceivedCancelled", "TxSentCancelled", "TxSentMempool",
                                                      "TxReceivedMempool",   "TxSentCreated"};
// Position is value here too, from "Unconfirmed" as 0 to "Deleted" as 4.
constexpr std::array<std::string_view, 5> kOutputStatuses = {"Unconfirmed", "Unspent", "Locked", "Spent", "Deleted"};

// ------------------------------------------------------------ field checks

/// Exactly 2 x N hexadecimal digits; the length is tested first.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fixed_hex(std::string_view s) {
    // For N = 33 the text must have 66 digits. Testing this first keeps long texts away from the
    // decoder and guarantees that the copy below fills `out` without running past it.
    if (s.size() != 2 * N) return std::nullopt;
    auto b = crypto::from_hex(s);
    if (!b) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(b->begin(), b->end(), out.begin());
    return out;
}

// Turns a failed decode into a problem that names the field. Wrong length and wrong digits are not
// told apart.
template <std::size_t N>
RowResult<std::array<std::uint8_t, N>> hex_field(std::string_view s, std::string_view field) {
    auto b = fixed_hex<N>(s);
    if (!b) return std::unexpected(problem(PK::BadHex, field));
    return *b;
}

/// 17 bytes from 34 digits, of depth 4 at most.
RowResult<KeyId> key_id_from_bytes(crypto::ByteView b, std::string_view field) {
    auto id = keychain::identifier::from_bytes(b);
    if (!id) return std::unexpected(problem(PK::TooDeep, field));
    return *id;
}

// Two checks with two problems: text that is not 34 hexadecimal digits is BadHex, and bytes that
// form no accepted identifier are TooDeep.
RowResult<KeyId> key_id_field(std::string_view s, std::string_view field) {
    auto b = hex_field<17>(s, field);
    if (!b) return std::unexpected(b.error());
    return key_id_from_bytes(*b, field);
}

/// At most `n` characters (code points; the JSON reader gave valid UTF-8).
RowResult<void> bounded(std::string_view s, std::size_t n, std::string_view field) {
    // Continuation bytes of UTF-8 have the top bits 10 and are not counted. For the two bytes C3
    // A9, C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, which makes one character. A text
    // of exactly `n` characters passes.
    std::size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars > n) return std::unexpected(problem(PK::TooLong, field));
    return {};
}

// Uses the timestamp parser of the contact backup, so both imports accept the same forms.
RowResult<Timestamp> time_field(std::string_view s, std::string_view field) {
    auto t = contacts::backup::backup_timestamp(s);
    if (!t) return std::unexpected(problem(PK::BadTimestamp, field));
    return *t;
}

/// The 8-4-4-4-12 hyphenated text of a UUID, either case.
RowResult<SlateId> slate_id_field(std::string_view s) {
    // The length is tested first, which keeps the four index accesses inside the text.
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return std::unexpected(problem(PK::BadSlateId));
    std::string digits;
    // Dropping the four hyphens leaves 36 - 4 = 32 characters, the 2 x 16 that fixed_hex expects.
    // A hyphen in another place stays in and fails as a digit.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 8 && i != 13 && i != 18 && i != 23) digits += s[i];
    auto b = fixed_hex<16>(digits);
    if (!b) return std::unexpected(problem(PK::BadSlateId));
    return *b;
}

// Same bound as as_u32, but the failure is OutOfRange with the field's name and not a wrong form.
RowResult<std::uint32_t> count_field(std::uint64_t v, std::string_view field) {
    if (v > 0xFFFFFFFFull) return std::unexpected(problem(PK::OutOfRange, field));
    return static_cast<std::uint32_t>(v);
}

// Declares `var` in the surrounding scope and returns its error from the function if it has one.
// `var` remains the result wrapper, so the value is read as *var. As it expands to several
// statements, it must not be the unbraced body of an if.
#define KORVO_TRY(var, expr) \
    auto var = (expr);       \
    if (!var) return std::unexpected(std::move(var.error()))

/// The members named of the object the value holds.
RowResult<json::Members> object_of(const Value& v, Names names) {
    // Parses the value and looks up the named keys. The members still refer to the bytes of `v`,
    // so `v` has to stay alive while they are used.
    auto c = parse_value(v);
    if (!c) return std::unexpected(c.error());
    auto m = json::Members::of(*c, names);
    if (!m) return std::unexpected(wrong_form());
    return std::move(*m);
}

// ------------------------------------------------------------ messages

struct WireMessage {
    // A message whose JSON forms are checked but whose contents are not: the key and signature are
    // still hexadecimal text of unknown length. check_message turns it into the final type.
    std::uint64_t id{0};
    std::string public_key;
    std::optional<std::string> message;
    std::optional<std::string> message_sig;
};

// Reads the list out of an object with one "messages" key. An absent or null value gives an empty
// list, but an object without the key is a wrong form.
RowResult<std::vector<WireMessage>> wire_messages(const std::optional<Cursor>& v) {
    std::vector<WireMessage> out;
    if (is_null(v)) return out;
    Cursor at = *v;
    auto outer = json::Members::of(at, {"messages"});
    if (!outer) return std::unexpected(wrong_form());
    KORVO_TRY(list, required(*outer, "messages"));
    if (list->kind() != Cursor::Kind::Array) return std::unexpected(wrong_form());
    Cursor e = *list;
    // open() is false for an empty array. Otherwise the cursor stands on the first element, which
    // is why the loop tests at its end, where more() moves it on.
    if (!e.open()) return out;
    do {
        auto m = json::Members::of(e, {"id", "public_key", "message", "message_sig"});
        if (!m) return std::unexpected(wrong_form());
        WireMessage w;
        KORVO_TRY(id, required(*m, "id"));
        KORVO_TRY(id_v, as_amount(*id));
        w.id = *id_v;
        KORVO_TRY(key, required(*m, "public_key"));
        KORVO_TRY(key_v, as_text(*key));
        w.public_key = std::move(*key_v);
        // The text may be missing altogether, while the signature's key has to be present, though
        // it may be null.
        KORVO_TRY(text, as_text_or_null(member(*m, "message")));
        w.message = std::move(*text);
        KORVO_TRY(sig, required(*m, "message_sig"));
        KORVO_TRY(sig_v, as_text_or_null(*sig));
        w.message_sig = std::move(*sig_v);
        out.push_back(std::move(w));
    } while (e.more());
    return out;
}

// Checks the public key, then the text, then the signature, and reports the first that fails. A
// missing text or signature stays empty in the result.
RowResult<LegacyTxMessage> check_message(const WireMessage& w) {
    LegacyTxMessage m;
    m.participant = w.id;
    KORVO_TRY(key, hex_field<33>(w.public_key, "message public key"));
    m.public_key = *key;
    if (w.message) {
        // The bound counts characters, so the text may take up to 4096 bytes in UTF-8.
        if (auto b = bounded(*w.message, 1024, "message"); !b) return std::unexpected(b.error());
        m.text = *w.message;
    }
    if (w.message_sig) {
        KORVO_TRY(sig, hex_field<64>(*w.message_sig, "message signature"));
        m.signature = *sig;
    }
    return m;
}

}  // namespace

// ------------------------------------------------------------ records

RowResult<LegacyAccount> convert_account(const Value& value) {
    // Both fields must have the right form before their contents are checked. A label that is too
    // long is reported before a bad path.
    KORVO_TRY(j, object_of(value, {"label", "path"}));
    KORVO_TRY(label_m, required(*j, "label"));
    KORVO_TRY(label, as_text(*label_m));
    KORVO_TRY(path_m, required(*j, "path"));
    KORVO_TRY(path, as_text(*path_m));
    if (auto b = bounded(*label, 256, "label"); !b) return std::unexpected(b.error());
    // The path is stored as the 34 hexadecimal digits of a key identifier, not as a written path
    // such as "m/0/1".
    KORVO_TRY(id, key_id_field(*path, "path"));
    return LegacyAccount{std::move(*label), *id};
}

// The one converter that uses the row's key: the parent identifier is taken from the key and the
// counter from the value. The key is checked in full before the value is parsed.
RowResult<LegacyDerivationCounter> convert_derivation_counter(const Value& key, const Value& value) {
    // Tested ahead of the key, so a row with an unusable value and a bad key is reported as
    // NotText.
    if (!bytes_of(value)) return std::unexpected(problem(PK::NotText));
    // The key: "[" numbers 0 to 255 joined by ", " "]", the bytes 'd', ':'
    // and a 17-byte key identifier.
    auto k = bytes_of(key);
    if (!k) return std::unexpected(problem(PK::BadKey));
    std::string_view s = *k;
    // The length test keeps front() and back() off an empty text and keeps size() - 2 from
    // wrapping around.
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::unexpected(problem(PK::BadKey));
    s = s.substr(1, s.size() - 2);
    std::vector<std::uint8_t> bytes;
    while (!s.empty()) {
        // The separator is a comma with one space. For the last number find gives npos, and substr
        // then takes all that remains. "100,58" has no separator, stays one piece and fails the
        // length test.
        const auto sep = s.find(", ");
        std::string_view n = s.substr(0, sep);
        s = sep == std::string_view::npos ? std::string_view{} : s.substr(sep + 2);
        // A separator at the end, as in "100, ", would leave nothing to read and end the loop as
        // if the list were complete, so it is refused here.
        if (sep != std::string_view::npos && s.empty()) return std::unexpected(problem(PK::BadKey));
        // One plus sign is passed over when something follows it: "+7" is read as 7. A lone "+" is
        // kept and fails the digit test below.
        if (n.size() >= 2 && n.front() == '+') n.remove_prefix(1);
        // "0" is allowed but "07" is not. With three digits at most, `v` cannot exceed 999, so the
        // sum below cannot overflow.
        if (n.empty() || n.size() > 3 || (n.size() > 1 && n.front() == '0'))
            return std::unexpected(problem(PK::BadKey));
        unsigned v = 0;
        for (char c : n) {
            if (c < '0' || c > '9') return std::unexpected(problem(PK::BadKey));
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v > 255) return std::unexpected(problem(PK::BadKey));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    // 2 bytes of prefix and 17 of identifier make 19. In the text the list starts with "100, 58",
    // the codes of 'd' and ':'. The length is tested first, so the two accesses and the 17 bytes
    // taken below lie inside the vector.
    if (bytes.size() != 19 || bytes[0] != 'd' || bytes[1] != ':') return std::unexpected(problem(PK::BadKey));
    KORVO_TRY(id, key_id_from_bytes(crypto::ByteView(bytes.data() + 2, 17), "parent key id"));
    // The value is a bare JSON number and not an object, so it goes to parse_value directly.
    KORVO_TRY(j, parse_value(value));
    KORVO_TRY(n, as_u64(*j));
    // Read as 64 bits first, so that 4294967296 is reported as an out-of-range derivation counter
    // and not as a wrong form.
    KORVO_TRY(counter, count_field(*n, "derivation counter"));
    return LegacyDerivationCounter{*id, *counter};
}

// Works in two passes: the first reads the JSON forms into locals, the second checks their
// contents and fills the result. A wrong form late in the record is therefore reported before a
// bad digit in its first field.
RowResult<LegacyTransaction> convert_transaction(const Value& value) {
    // Each key looked up below is named in this list; a new field has to be added in both places.
    KORVO_TRY(j, object_of(value, {"parent_key_id", "id", "tx_slate_id", "tx_type", "creation_ts", "confirmation_ts",
                                   "confirmed", "num_inputs", "num_outputs", "amount_credited", "amount_debited", "fee",
                                   "ttl_cutoff_height", "messages", "stored_tx", "kernel_excess",
                                   "kernel_lookup_min_height", "public_addr", "confirmation_height"}));
    const json::Members& o = *j;
    LegacyTransaction t;
    // The value forms first: any wrong form is the row's problem.
    KORVO_TRY(parent_m, required(o, "parent_key_id"));
    KORVO_TRY(parent, as_text(*parent_m));
    KORVO_TRY(id_m, required(o, "id"));
    // An identifier beyond 32 bits is a wrong form, whereas the two counts below keep 64 bits
    // until count_field can name them in the problem.
    KORVO_TRY(id, as_u32(*id_m));
    KORVO_TRY(slate, as_text_or_null(member(o, "tx_slate_id")));
    KORVO_TRY(type_m, required(o, "tx_type"));
    KORVO_TRY(type, as_enum<LegacyTxType>(*type_m, kTxTypes));
    KORVO_TRY(created_m, required(o, "creation_ts"));
    KORVO_TRY(created, as_text(*created_m));
    KORVO_TRY(confirmed_ts, as_text_or_null(member(o, "confirmation_ts")));
    KORVO_TRY(confirmed_m, required(o, "confirmed"));
    KORVO_TRY(confirmed, as_bool(*confirmed_m));
    KORVO_TRY(inputs_m, required(o, "num_inputs"));
    KORVO_TRY(inputs, as_u64(*inputs_m));
    KORVO_TRY(outputs_m, required(o, "num_outputs"));
    KORVO_TRY(outputs, as_u64(*outputs_m));
    KORVO_TRY(credited_m, required(o, "amount_credited"));
    KORVO_TRY(credited, as_amount(*credited_m));
    KORVO_TRY(debited_m, required(o, "amount_debited"));
    KORVO_TRY(debited, as_amount(*debited_m));
    // The key must be present, but null is accepted and leaves the fee empty. The cutoff height on
    // the next line may also be missing.
    KORVO_TRY(fee_m, required(o, "fee"));
    KORVO_TRY(fee, as_amount_or_null(*fee_m));
    KORVO_TRY(cutoff, as_amount_or_null(member(o, "ttl_cutoff_height")));
    KORVO_TRY(messages, wire_messages(member(o, "messages")));
    KORVO_TRY(stored, as_text_or_null(member(o, "stored_tx")));
    KORVO_TRY(excess, as_text_or_null(member(o, "kernel_excess")));
    // This height and the confirmation height must be plain JSON numbers. The amounts, the fee and
    // the cutoff height may also be digits in quotes.
    KORVO_TRY(lookup, as_u64_or_null(member(o, "kernel_lookup_min_height")));
    KORVO_TRY(addr, as_text_or_null(member(o, "public_addr")));
    KORVO_TRY(height, as_u64_or_null(member(o, "confirmation_height")));

    // Then the checks, in their fixed order.
    if (messages->size() > kMaxMessages) return std::unexpected(problem(PK::TooManyMessages));
    // One bad message fails the whole transaction; the others are not imported without it.
    for (const auto& w : *messages) {
        KORVO_TRY(m, check_message(w));
        t.messages.push_back(std::move(*m));
    }
    KORVO_TRY(parent_id, key_id_field(*parent, "parent key id"));
    t.parent_key_id = *parent_id;
    // `slate` is a result around an optional: one star gives the optional, two give the text. The
    // other optional fields below are read in the same way.
    if (*slate) {
        KORVO_TRY(sid, slate_id_field(**slate));
        t.slate_id = *sid;
    }
    KORVO_TRY(created_at, time_field(*created, "creation time"));
    t.created_at = *created_at;
    if (*confirmed_ts) {
        KORVO_TRY(at, time_field(**confirmed_ts, "confirmation time"));
        t.confirmed_at = *at;
    }
    KORVO_TRY(in_count, count_field(*inputs, "input count"));
    KORVO_TRY(out_count, count_field(*outputs, "output count"));
    // Just the length is checked here. The text stays in `stored` and is moved into the record at
    // the end, as is the public address.
    if (*stored) {
        if (auto b = bounded(**stored, 512, "stored transaction"); !b) return std::unexpected(b.error());
    }
    if (*excess) {
        KORVO_TRY(e, hex_field<33>(**excess, "kernel excess"));
        t.kernel_excess = *e;
    }
    if (*addr) {
        if (auto b = bounded(**addr, 512, "public address"); !b) return std::unexpected(b.error());
    }
    // From here on nothing can fail. These values were fully checked by their readers or by the
    // steps above.
    t.id = *id;
    t.type = *type;
    t.confirmed = *confirmed;
    t.input_count = *in_count;
    t.output_count = *out_count;
    t.amount_credited = *credited;
    t.amount_debited = *debited;
    t.fee = *fee;
    t.ttl_cutoff_height = *cutoff;
    t.stored_tx = std::move(*stored);
    t.kernel_lookup_min_height = *lookup;
    t.public_addr = std::move(*addr);
    t.confirmation_height = *height;
    return t;
}

// Follows the same two passes as a transaction: forms first, then the hexadecimal fields in the
// order root key, key, commitment.
RowResult<LegacyOutput> convert_output(const Value& value) {
    KORVO_TRY(j, object_of(value, {"root_key_id", "key_id", "n_child", "commit", "mmr_index", "value", "status",
                                   "height", "lock_height", "is_coinbase", "tx_log_entry"}));
    const json::Members& o = *j;
    KORVO_TRY(root_m, required(o, "root_key_id"));
    KORVO_TRY(root, as_text(*root_m));
    KORVO_TRY(key_m, required(o, "key_id"));
    KORVO_TRY(key, as_text(*key_m));
    KORVO_TRY(child_m, required(o, "n_child"));
    KORVO_TRY(child, as_u32(*child_m));
    KORVO_TRY(commit, as_text_or_null(member(o, "commit")));
    KORVO_TRY(mmr_m, required(o, "mmr_index"));
    // The key has to be there, but null is accepted and gives an output without an index. The
    // commitment may be missing as well.
    KORVO_TRY(mmr, as_amount_or_null(*mmr_m));
    KORVO_TRY(value_m, required(o, "value"));
    KORVO_TRY(amount, as_amount(*value_m));
    KORVO_TRY(status_m, required(o, "status"));
    KORVO_TRY(status, as_enum<LegacyOutputStatus>(*status_m, kOutputStatuses));
    KORVO_TRY(height_m, required(o, "height"));
    KORVO_TRY(height, as_amount(*height_m));
    KORVO_TRY(lock_m, required(o, "lock_height"));
    KORVO_TRY(lock, as_amount(*lock_m));
    KORVO_TRY(coinbase_m, required(o, "is_coinbase"));
    KORVO_TRY(coinbase, as_bool(*coinbase_m));
    std::optional<std::uint32_t> tx;
    // Missing and null both leave `tx` empty. A number has to fit 32 bits, the same range as a
    // transaction's id.
    if (const auto e = member(o, "tx_log_entry"); !is_null(e)) {
        KORVO_TRY(n, as_u32(*e));
        tx = *n;
    }

    KORVO_TRY(root_id, key_id_field(*root, "root key id"));
    KORVO_TRY(key_id, key_id_field(*key, "key id"));
    LegacyOutput out;
    if (*commit) {
        KORVO_TRY(c, hex_field<33>(**commit, "commitment"));
        out.commit = *c;
    }
    out.root_key_id = *root_id;
    out.key_id = *key_id;
    out.n_child = *child;
    out.mmr_index = *mmr;
    out.value = *amount;
    out.status = *status;
    out.height = *height;
    out.lock_height = *lock;
    out.coinbase = *coinbase;
    out.tx_log_entry = tx;
    return out;
}

#undef KORVO_TRY

}  // namespace korvo::store::legacy
