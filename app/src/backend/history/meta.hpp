#pragma once
// The history sidecar of a wallet ("qvk_meta.json"): what only the
// application knows of the wallet's history (labels, notes, corrections,
// stored copies of transactions, a fallback address book, invoice states,
// favourites), its JSON form, and the compact encoder shared with the
// history export document. Readers refuse a document whole at the first fault.
#include <QString>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvo::app::history {

using Json = nlohmann::ordered_json;

/// A document or record of the wrong shape; `message` names the place.
struct MetaFormatError {
    QString message;
    QString text() const { return QStringLiteral("MetaFormatException: ") + message; }
};

/// Orders decimal (or "0x" hexadecimal) height keys by their number.
struct NumericKeyLess {
    bool operator()(const QString& a, const QString& b) const;
};

struct SlateMessageRec {
    QString role;
    QString text;
    bool operator==(const SlateMessageRec&) const = default;
};

struct ManualRec {
    std::optional<QString> label;
    std::optional<QString> counterparty;
    std::optional<QString> transport;
    std::optional<std::int64_t> editedAtUnix;
    std::map<QString, QString> declined;
    bool isEmpty() const { return !label && !counterparty && !transport && declined.empty(); }
    bool operator==(const ManualRec&) const = default;
};

struct Annotation {
    std::optional<QString> counterparty;
    bool finalized{false};
    std::optional<QString> kernelExcess;
    std::optional<std::int64_t> finalizedAtUnix;
    std::optional<std::uint64_t> finalizedHeight;
    std::optional<QString> postError;
    bool postRefused{false};
    std::optional<QString> cancelledBy;
    std::optional<std::uint64_t> kernelAbsentAt;
    bool operator==(const Annotation&) const = default;
};

struct IssuedInvoiceRec {
    QString state;  ///< waiting, paid, declined, withdrawn, expired, bounced
    bool operator==(const IssuedInvoiceRec&) const = default;
};

struct PaidInvoiceRec {
    QString status;  ///< replyFailed, replied, posted, withdrawn
    std::optional<QString> kernelExcess;
    bool operator==(const PaidInvoiceRec&) const = default;
};

struct ContactRec {
    QString id;
    QString name;
    std::optional<QString> murabox;
    std::optional<QString> http;
    std::optional<QString> tor;
    std::optional<QString> note;
    bool operator==(const ContactRec&) const = default;
};

/// One stored transaction.
struct Record {
    std::optional<QString> slateId;
    std::optional<QString> kernelExcess;
    std::optional<std::uint64_t> kernelLookupMinHeight;
    QString kind;
    QString status;
    bool confirmed{false};
    std::int64_t createdAtUnix{0};
    std::optional<std::uint64_t> blockHeight;
    std::optional<std::int64_t> blockTimeUnix;
    std::uint64_t amountCredited{0};
    std::uint64_t amountDebited{0};
    std::optional<std::uint64_t> fee;
    std::uint32_t numInputs{0};
    std::uint32_t numOutputs{0};
    std::vector<QString> outputCommits;
    std::optional<QString> counterparty;
    std::optional<QString> note;
    std::optional<std::uint64_t> ttlCutoffHeight;
    std::optional<Json> messages;
    std::optional<Json> paymentProof;
    std::optional<QString> statusDetail;
    std::optional<QString> cancelReason;
    std::optional<std::int64_t> exportedAtUnix;
    std::optional<QString> label;
    std::optional<QString> transport;
    std::vector<QString> userFields;
    std::optional<std::int64_t> userEditedAtUnix;
    std::optional<QString> flow;
    std::optional<QString> pairingId;
    std::vector<SlateMessageRec> slateMessages;

    bool pending() const;
    /// The compact text of the record's JSON form, to tell whether it changed.
    QString canonical() const;
    /// Fills and updates this record from another copy of the same
    /// transaction; true when the canonical text changed.
    bool mergeFrom(const Record& other);
    /// A copy without the user's own values.
    Record withoutUserFields() const;
    bool sameTx(const Record& other) const;
    bool operator==(const Record&) const = default;
};

struct Meta {
    std::uint32_t version{1};
    std::map<QString, QString> notes;
    std::map<QString, ManualRec> manual;
    std::vector<ContactRec> contacts;
    std::map<QString, Annotation> annotations;
    std::vector<Record> records;
    std::map<QString, std::int64_t, NumericKeyLess> blockTimes;
    std::map<QString, std::uint64_t> kernelHeights;
    std::map<QString, std::uint64_t, NumericKeyLess> blockTimeMisses;
    std::optional<QString> cacheNode;
    std::map<QString, PaidInvoiceRec> paidInvoices;
    std::map<QString, IssuedInvoiceRec> issuedInvoices;
    std::set<QString> favourites;
    std::set<QString> seededContacts;
    /// Pairings this wallet ended, by id: the contact each was attached to,
    /// so that payments that came through one keep naming that contact.
    std::map<QString, QString> endedPairings;

    /// The cached block time of a height, none when absent or below 1.
    std::optional<std::int64_t> blockTime(std::uint64_t height) const;
    bool operator==(const Meta&) const = default;
};

Json toJson(const Meta& m);
Json toJson(const Record& r);
Json toJson(const ManualRec& m);
Json toJson(const Annotation& a);
Json toJson(const IssuedInvoiceRec& i);
Json toJson(const PaidInvoiceRec& p);
Json toJson(const ContactRec& c);
Json toJson(const SlateMessageRec& s);

std::expected<Meta, MetaFormatError> metaFromJson(const Json& j);
std::expected<Record, MetaFormatError> recordFromJson(const Json& j);
std::expected<ContactRec, MetaFormatError> contactFromJson(const Json& j);
std::expected<ManualRec, MetaFormatError> manualFromJson(const Json& j);
std::expected<Annotation, MetaFormatError> annotationFromJson(const Json& j);
std::expected<IssuedInvoiceRec, MetaFormatError> issuedInvoiceFromJson(const Json& j);
std::expected<PaidInvoiceRec, MetaFormatError> paidInvoiceFromJson(const Json& j);

/// Deep copies through the JSON form, as the store's changes make them.
Meta copyOf(const Meta& m);

/// Reads JSON text keeping each object's key order, in time linear in its
/// size (a repeated key keeps its first place and its last value, as the
/// library's own reader does). Fails with "not JSON at byte N" (the first
/// byte it could not take, from 0) or "not JSON". A NUL byte anywhere fails
/// ("a NUL byte at byte N"): the library's reader takes one as the end of
/// the text and would leave the bytes after it unread. Every reader of the
/// application's JSON files comes through here.
std::expected<Json, QString> parseJson(std::string_view text);

/// Appends a member to `object` (an object) without looking for its key, for
/// keys known to be new (those of a map): the library's own insertion walks
/// every key of an object that keeps its order, so writing many keyed
/// entries through it grows with their square.
void appendMember(Json& object, std::string key, Json value);

/// Compact JSON (no whitespace, UTF-8 as is); fails on a value without a JSON
/// form (a non-finite number).
std::expected<std::string, QString> encodeJson(const Json& j);

/// The sidecar's text, byte for byte `encodeJson(toJson(m))`, written straight
/// into one string without building the tree.
std::expected<std::string, QString> encodeMeta(const Meta& m);
/// The same into `out` (emptied first; a string reused keeps its room).
std::expected<void, QString> encodeMetaInto(const Meta& m, std::string& out);

}  // namespace korvo::app::history
