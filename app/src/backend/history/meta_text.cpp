// The JSON text of the sidecar and its records: one writer per record type,
// run either into a document tree (`toJson`) or straight into text
// (`encodeMeta`, what a change of the sidecar writes), and the reader of
// JSON text. The tree of a sidecar of many keyed entries costs an
// allocation or more per member; the text is one string.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

#include "history/meta.hpp"
#include "text/json_nesting.hpp"

namespace korvo::app::history {
namespace {

Json u64Json(std::uint64_t v) {
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Json(static_cast<std::int64_t>(v));
    return Json(v);
}

bool hasNonFinite(const Json& j) {
    if (j.is_number_float()) return !std::isfinite(j.get<double>());
    if (j.is_structured()) {
        for (const Json& v : j) {
            if (hasNonFinite(v)) return true;
        }
    }
    return false;
}

/// Compact text of a value the library dumps (stored messages and proofs).
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::strict); }

/// Writes into a document tree. Each key is named once by the writers, so
/// members are appended without looking for them: the library's own insert
/// walks every key of an object that keeps its order, which made a large
/// document quadratic.
class TreeOut {
  public:
    void start_object() { open_.push_back(place(Json::object())); }
    void start_array() { open_.push_back(place(Json::array())); }
    void end_object() { open_.pop_back(); }
    void end_array() { open_.pop_back(); }
    void key(const char* k) { key_ = k; }
    void key(const QString& k) { key_ = k.toStdString(); }
    void value(const QString& v) { place(Json(v.toStdString())); }
    void value(bool v) { place(Json(v)); }
    void value(std::int64_t v) { place(Json(v)); }
    void value(std::uint32_t v) { place(Json(v)); }
    void value(std::uint64_t v) { place(u64Json(v)); }
    void value(const Json& v) { place(v); }

    Json take() { return std::move(root_); }

  private:
    Json* place(Json v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *open_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        auto& items = static_cast<Json::object_t::Container&>(top.get_ref<Json::object_t&>());
        items.emplace_back(std::move(key_), std::move(v));
        return &items.back().second;
    }

    Json root_;
    std::vector<Json*> open_;
    std::string key_;
};

/// Writes compact text, byte for byte what the library's compact dump of the
/// same tree makes (UTF-8 as is; quote, backslash and control characters
/// escaped, the latter as the library writes them).
class TextOut {
  public:
    explicit TextOut(std::string& out) : out_(out) {}

    void start_object() { open('{'); }
    void start_array() { open('['); }
    void end_object() { close('}'); }
    void end_array() { close(']'); }
    void key(const char* k) {
        before();
        escaped(std::string_view(k));
        keyed();
    }
    void key(const QString& k) {
        before();
        escaped(k);
        keyed();
    }
    void value(const QString& v) {
        before();
        escaped(v);
        after();
    }
    void value(bool v) { scalar(v ? std::string_view("true") : std::string_view("false")); }
    void value(std::int64_t v) { number(v); }
    void value(std::uint32_t v) { number(v); }
    void value(std::uint64_t v) { number(v); }
    void value(const Json& v) {
        if (hasNonFinite(v)) failed_ = true;
        before();
        out_ += dumped(v);
        after();
    }

    bool failed() const { return failed_; }

  private:
    void before() {
        if (afterKey_) {
            afterKey_ = false;
        } else if (more_) {
            out_ += ',';
        }
    }
    void after() { more_ = true; }
    void open(char c) {
        before();
        out_ += c;
        more_ = false;
    }
    void close(char c) {
        out_ += c;
        after();
    }
    void keyed() {
        out_ += ':';
        afterKey_ = true;
    }
    void scalar(std::string_view text) {
        before();
        out_ += text;
        after();
    }
    template <class N>
    void number(N v) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        scalar(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    }
    /// One byte of UTF-8 text inside quotes.
    void escapedByte(unsigned char c) {
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out_ += buf;
                } else {
                    out_ += static_cast<char>(c);
                }
        }
    }
    void escaped(std::string_view utf8) {
        out_ += '"';
        for (const char c : utf8) escapedByte(static_cast<unsigned char>(c));
        out_ += '"';
    }
    /// Text as its UTF-8 (an unpaired surrogate as the toolkit converts it).
    /// Its plain ASCII start goes in as one piece; from the first character
    /// that needs more, byte by byte.
    void escaped(const QString& text) {
        out_ += '"';
        const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
        const auto n = static_cast<std::size_t>(text.size());
        const std::size_t at = out_.size();
        out_.resize(at + n);
        char* plain = out_.data() + at;
        std::size_t i = 0;
        for (; i < n; ++i) {
            const char16_t u = units[i];
            if (u >= 0x80 || u < 0x20 || u == u'"' || u == u'\\') break;
            plain[i] = static_cast<char>(u);
        }
        out_.resize(at + i);
        if (i < n) {
            const QByteArray rest = QStringView(units + i, static_cast<qsizetype>(n - i)).toUtf8();
            for (const char c : rest) escapedByte(static_cast<unsigned char>(c));
        }
        out_ += '"';
    }

    std::string& out_;
    bool more_{false};
    bool afterKey_{false};
    bool failed_{false};
};

template <class Out, class T>
void put(Out& o, const char* key, const std::optional<T>& v) {
    if (!v) return;
    o.key(key);
    o.value(*v);
}

template <class Out, class T>
void member(Out& o, const char* key, const T& v) {
    o.key(key);
    o.value(v);
}

template <class Out>
void texts(Out& o, const std::vector<QString>& items) {
    o.start_array();
    for (const QString& i : items) o.value(i);
    o.end_array();
}

template <class Out>
void write(Out& o, const SlateMessageRec& m) {
    o.start_object();
    member(o, "role", m.role);
    member(o, "text", m.text);
    o.end_object();
}

template <class Out>
void write(Out& o, const ManualRec& m) {
    o.start_object();
    put(o, "label", m.label);
    put(o, "counterparty", m.counterparty);
    put(o, "transport", m.transport);
    put(o, "edited_at_unix", m.editedAtUnix);
    if (!m.declined.empty()) {
        o.key("declined");
        o.start_object();
        for (const auto& [k, v] : m.declined) {
            o.key(k);
            o.value(v);
        }
        o.end_object();
    }
    o.end_object();
}

template <class Out>
void write(Out& o, const Annotation& a) {
    o.start_object();
    put(o, "counterparty", a.counterparty);
    if (a.finalized) member(o, "finalized", true);
    put(o, "kernel_excess", a.kernelExcess);
    put(o, "finalized_at_unix", a.finalizedAtUnix);
    put(o, "finalized_height", a.finalizedHeight);
    put(o, "post_error", a.postError);
    if (a.postRefused) member(o, "post_refused", true);
    put(o, "cancelled_by", a.cancelledBy);
    put(o, "kernel_absent_at", a.kernelAbsentAt);
    o.end_object();
}

template <class Out>
void write(Out& o, const IssuedInvoiceRec& i) {
    o.start_object();
    member(o, "state", i.state);
    o.end_object();
}

template <class Out>
void write(Out& o, const PaidInvoiceRec& p) {
    o.start_object();
    member(o, "status", p.status);
    put(o, "kernel_excess", p.kernelExcess);
    o.end_object();
}

template <class Out>
void write(Out& o, const ContactRec& c) {
    o.start_object();
    member(o, "id", c.id);
    member(o, "name", c.name);
    member(o, "address", c.murabox.value_or(c.tor.value_or(c.http.value_or(QString()))));
    const int present = int(c.murabox.has_value()) + int(c.http.has_value()) + int(c.tor.has_value());
    if (present >= 2) {
        put(o, "murabox", c.murabox);
        put(o, "http", c.http);
        put(o, "tor", c.tor);
    }
    put(o, "note", c.note);
    o.end_object();
}

template <class Out>
void write(Out& o, const Record& r) {
    o.start_object();
    put(o, "slate_id", r.slateId);
    put(o, "kernel_excess", r.kernelExcess);
    put(o, "kernel_lookup_min_height", r.kernelLookupMinHeight);
    member(o, "kind", r.kind);
    member(o, "status", r.status);
    member(o, "confirmed", r.confirmed);
    member(o, "created_at_unix", r.createdAtUnix);
    put(o, "block_height", r.blockHeight);
    put(o, "block_time_unix", r.blockTimeUnix);
    member(o, "amount_credited", r.amountCredited);
    member(o, "amount_debited", r.amountDebited);
    put(o, "fee", r.fee);
    member(o, "num_inputs", r.numInputs);
    member(o, "num_outputs", r.numOutputs);
    o.key("output_commits");
    texts(o, r.outputCommits);
    put(o, "counterparty", r.counterparty);
    put(o, "note", r.note);
    put(o, "ttl_cutoff_height", r.ttlCutoffHeight);
    put(o, "messages", r.messages);
    put(o, "payment_proof", r.paymentProof);
    put(o, "status_detail", r.statusDetail);
    put(o, "cancel_reason", r.cancelReason);
    put(o, "exported_at_unix", r.exportedAtUnix);
    put(o, "label", r.label);
    put(o, "transport", r.transport);
    if (!r.userFields.empty()) {
        o.key("user_fields");
        texts(o, r.userFields);
    }
    put(o, "user_edited_at_unix", r.userEditedAtUnix);
    put(o, "flow", r.flow);
    put(o, "pairing_id", r.pairingId);
    if (!r.slateMessages.empty()) {
        o.key("slate_messages");
        o.start_array();
        for (const auto& m : r.slateMessages) write(o, m);
        o.end_array();
    }
    o.end_object();
}

/// A keyed map as an object: plain values as they are, records by their writer.
template <class Out, class Map>
void writeMap(Out& o, const char* key, const Map& map) {
    o.key(key);
    o.start_object();
    for (const auto& [k, v] : map) {
        o.key(k);
        if constexpr (std::is_class_v<std::decay_t<decltype(v)>> &&
                      !std::is_same_v<std::decay_t<decltype(v)>, QString>) {
            write(o, v);
        } else {
            o.value(v);
        }
    }
    o.end_object();
}

template <class Out>
void write(Out& o, const Meta& m) {
    o.start_object();
    member(o, "version", m.version);
    writeMap(o, "notes", m.notes);
    o.key("contacts");
    o.start_array();
    for (const auto& c : m.contacts) write(o, c);
    o.end_array();
    writeMap(o, "annotations", m.annotations);
    o.key("records");
    o.start_array();
    for (const auto& r : m.records) write(o, r);
    o.end_array();
    writeMap(o, "block_times", m.blockTimes);
    writeMap(o, "kernel_heights", m.kernelHeights);
    if (!m.blockTimeMisses.empty()) writeMap(o, "block_time_misses", m.blockTimeMisses);
    put(o, "cache_node", m.cacheNode);
    if (!m.paidInvoices.empty()) writeMap(o, "paid_invoices", m.paidInvoices);
    if (!m.issuedInvoices.empty()) writeMap(o, "issued_invoices", m.issuedInvoices);
    if (!m.manual.empty()) writeMap(o, "manual", m.manual);
    auto writeSet = [&](const char* key, const std::set<QString>& set) {
        if (set.empty()) return;
        o.key(key);
        o.start_array();
        for (const auto& v : set) o.value(v);
        o.end_array();
    };
    writeSet("favourites", m.favourites);
    writeSet("seeded_contacts", m.seededContacts);
    if (!m.endedPairings.empty()) writeMap(o, "ended_pairings", m.endedPairings);
    o.end_object();
}

template <class T>
Json tree(const T& v) {
    TreeOut o;
    write(o, v);
    return o.take();
}

/// Builds a document from the library's reader events. The library's own
/// builder finds each key by walking the object's keys, which made reading a
/// sidecar of many keyed entries quadratic; this one walks only small
/// objects and appends to larger ones, folding their repeated keys once the
/// object ends.
class OrderedBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool v) { return place(Json(v)); }
    bool number_integer(number_integer_t v) { return place(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return place(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return place(Json(v)); }
    bool string(string_t& v) { return place(Json(std::move(v))); }
    bool binary(binary_t& v) { return place(Json::binary(std::move(v))); }
    bool start_object(std::size_t) {
        open_.push_back(Open{slot(Json::object()), false});
        return true;
    }
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        if (open_.back().appended)
            foldRepeated(static_cast<Json::object_t::Container&>(open_.back().value->get_ref<Json::object_t&>()));
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(Open{slot(Json::array()), false});
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&) {
        failedAt_ = position;
        return false;
    }

    Json take() { return std::move(root_); }
    std::size_t failedAt() const { return failedAt_; }

  private:
    /// Objects up to this size are searched key by key as they are read;
    /// larger ones take each key as it comes until they end.
    static constexpr std::size_t kWalked = 16;

    struct Open {
        Json* value;
        /// Keys were appended without a search: some may repeat.
        bool appended;
    };

    /// Gives each repeated key of `items` its first place and its last value,
    /// as the library's own builder does, and drops its later places. The
    /// keys are grouped by their hashes in a radix sort, so the work stays
    /// linear in the object's size and reads the members in order.
    static void foldRepeated(Json::object_t::Container& items) {
        const std::size_t n = items.size();
        // The hash's low half above, the place below: sorted by hash, places
        // ascending within one hash (each pass keeps the order before it).
        std::vector<std::uint64_t> order(n);
        std::vector<std::uint64_t> spare(n);
        const std::hash<std::string> hashOf;
        for (std::size_t i = 0; i < n; ++i)
            order[i] = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hashOf(items[i].first))) << 32) | i;
        for (int shift = 32; shift < 64; shift += 8) {
            std::array<std::size_t, 257> start{};
            for (const std::uint64_t v : order) ++start[((v >> shift) & 0xff) + 1];
            for (std::size_t b = 0; b < 256; ++b) start[b + 1] += start[b];
            for (const std::uint64_t v : order) spare[start[(v >> shift) & 0xff]++] = v;
            order.swap(spare);
        }
        const auto at = [](std::uint64_t v) { return static_cast<std::size_t>(v & 0xffff'ffff); };
        std::vector<bool> dropped;
        for (std::size_t first = 0; first < n;) {
            std::size_t end = first + 1;
            while (end < n && (order[end] >> 32) == (order[first] >> 32)) ++end;
            if (end - first > 1) {
                // One hash, several keys: the same keys together, by place.
                std::sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                          order.begin() + static_cast<std::ptrdiff_t>(end), [&](std::uint64_t x, std::uint64_t y) {
                              const int c = items[at(x)].first.compare(items[at(y)].first);
                              return c < 0 || (c == 0 && at(x) < at(y));
                          });
                for (std::size_t same = first; same < end;) {
                    std::size_t last = same;
                    while (last + 1 < end && items[at(order[last + 1])].first == items[at(order[same])].first) ++last;
                    if (last > same) {
                        if (dropped.empty()) dropped.assign(n, false);
                        items[at(order[same])].second = std::move(items[at(order[last])].second);
                        for (std::size_t k = same + 1; k <= last; ++k) dropped[at(order[k])] = true;
                    }
                    same = last + 1;
                }
            }
            first = end;
        }
        if (dropped.empty()) return;
        Json::object_t::Container kept;
        for (std::size_t i = 0; i < n; ++i)
            if (!dropped[i]) kept.emplace_back(items[i].first, std::move(items[i].second));
        items.swap(kept);
    }

    bool place(Json v) {
        slot(std::move(v));
        return true;
    }

    /// Puts a value where the reader is and returns where it now lives. A
    /// container's own place stays put while it is open: only the innermost
    /// open container grows. A repeated key of a small object keeps its place
    /// and takes the later value, as the library's own builder does; a large
    /// object's are folded so when it ends.
    Json* slot(Json v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Open& top = open_.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(v));
            return &top.value->back();
        }
        auto& items = static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
        if (!top.appended && items.size() >= kWalked) top.appended = true;
        if (!top.appended) {
            for (auto& item : items) {
                if (item.first == key_) {
                    item.second = std::move(v);
                    return &item.second;
                }
            }
        }
        items.emplace_back(std::move(key_), std::move(v));
        return &items.back().second;
    }

    Json root_;
    std::vector<Open> open_;
    std::string key_;
    std::size_t failedAt_{0};
};

}  // namespace

Json toJson(const Meta& m) { return tree(m); }
Json toJson(const Record& r) { return tree(r); }
Json toJson(const ManualRec& m) { return tree(m); }
Json toJson(const Annotation& a) { return tree(a); }
Json toJson(const IssuedInvoiceRec& i) { return tree(i); }
Json toJson(const PaidInvoiceRec& p) { return tree(p); }
Json toJson(const ContactRec& c) { return tree(c); }
Json toJson(const SlateMessageRec& s) { return tree(s); }

std::expected<std::string, QString> encodeJson(const Json& j) {
    if (hasNonFinite(j)) return std::unexpected(QStringLiteral("a number without a JSON form"));
    return dumped(j);
}

std::expected<void, QString> encodeMetaInto(const Meta& m, std::string& out) {
    out.clear();
    TextOut o(out);
    try {
        write(o, m);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(QString::fromUtf8(e.what()));
    }
    if (o.failed()) return std::unexpected(QStringLiteral("a number without a JSON form"));
    return {};
}

std::expected<std::string, QString> encodeMeta(const Meta& m) {
    std::string out;
    if (auto made = encodeMetaInto(m, out); !made) return std::unexpected(made.error());
    return out;
}

void appendMember(Json& object, std::string key, Json value) {
    static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>())
        .emplace_back(std::move(key), std::move(value));
}

std::expected<Json, QString> parseJson(std::string_view text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected(QStringLiteral("a NUL byte at byte %1").arg(nul));
    if (const auto deep = text::jsonTooDeepAt(text))
        return std::unexpected(
            QStringLiteral("nested deeper than %1 levels at byte %2").arg(text::kJsonNestingLimit).arg(*deep));
    OrderedBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        if (builder.failedAt() > 0)
            return std::unexpected(QStringLiteral("not JSON at byte ") + QString::number(builder.failedAt() - 1));
        return std::unexpected(QStringLiteral("not JSON"));
    }
    return builder.take();
}

}  // namespace korvo::app::history
