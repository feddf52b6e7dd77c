/*
 * Turns the history document into JSON text and back. Writing goes from the struct through toJson
 * to encode. Reading goes through decode, which parses the bytes, lets fromJson check the shape
 * and build the struct, and only then looks at the format word and the version. fromJson names the
 * member it refused, while decode swaps that reason for a text the user can read. The with...
 * methods work on a copy and leave the payload they are called on unchanged.
 */
#include "history/payload.hpp"

#include <QCryptographicHash>

namespace korvo::app::history {
namespace {

MetaFormatError fault(const char* message) { return MetaFormatError{QString::fromLatin1(message)}; }

// A null value counts as missing, so an optional section may be null while a required one is
// refused. The pointer leads into obj and is good only as long as obj lives unchanged.
const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// Both number kinds are needed: parsed text gives an unsigned 2, but toJson stores the version
// from a signed integer, so its result handed straight to fromJson holds a signed 2. A fraction
// such as 2.0 is refused.
bool nonNegativeInteger(const Json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

Json HistoryPayload::toJson() const {
    Json j = Json::object();
    j["format"] = format.toStdString();
    j["version"] = version;
    j["chain"] = chain.toStdString();
    j["wallet_fp"] = walletFp.toStdString();
    j["exported_at_unix"] = exportedAtUnix;
    j["app_version"] = appVersion.toStdString();
    // The height is written even when unknown, as null, which fromJson reads back as no value.
    // Height 0 stays a real height.
    j["last_confirmed_height"] = lastConfirmedHeight ? Json(*lastConfirmedHeight) : Json(nullptr);
    Json txsJson = Json::array();
    for (const Record& r : txs) txsJson.push_back(history::toJson(r));
    j["txs"] = txsJson;
    Json contactsJson = Json::array();
    for (const ContactRec& c : contacts) contactsJson.push_back(history::toJson(c));
    j["contacts"] = contactsJson;
    // Pairings that are present but empty are still written, unlike the empty lists and maps
    // below, which are left out and read back as empty.
    if (pairings) j["pairings"] = *pairings;
    if (!favourites.empty()) {
        Json f = Json::array();
        for (const QString& id : favourites) f.push_back(id.toStdString());
        j["favourites"] = f;
    }
    if (!issuedInvoices.empty()) {
        Json o = Json::object();
        for (const auto& [k, v] : issuedInvoices) appendMember(o, k.toStdString(), history::toJson(v));
        j["issued_invoices"] = o;
    }
    if (!paidInvoices.empty()) {
        Json o = Json::object();
        for (const auto& [k, v] : paidInvoices) appendMember(o, k.toStdString(), history::toJson(v));
        j["paid_invoices"] = o;
    }
    // Needs both levels: a "wallet" object that was read without a name is not written again.
    if (walletName && *walletName) {
        Json w = Json::object();
        w["name"] = (*walletName)->toStdString();
        j["wallet"] = w;
    }
    if (settings) j["settings"] = *settings;
    return j;
}

// An empty array means the text could not be made. It can't be mistaken for a document, since
// toJson gives at least an object with its fixed members.
QByteArray HistoryPayload::encode() const {
    auto text = encodeJson(toJson());
    return text ? QByteArray(text->data(), static_cast<qsizetype>(text->size())) : QByteArray();
}

// Stops at the first member that doesn't fit and returns no partial payload. It does not judge the
// values of format and version; decode does that.
std::expected<HistoryPayload, MetaFormatError> HistoryPayload::fromJson(const Json& j) {
    if (!j.is_object()) return std::unexpected(MetaFormatError{QStringLiteral("payload is not an object")});
    HistoryPayload p;
    const Json* v = member(j, "version");
    if (!v || !nonNegativeInteger(*v)) return std::unexpected(fault("version"));
    // Caps instead of wrapping: 18446744073709551615 becomes 9223372036854775807, which decode
    // refuses as newer. A bare cast would make it -1 and pass the check against 2.
    p.version = v->is_number_unsigned()
                    ? static_cast<std::int64_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), INT64_MAX))
                    : v->get<std::int64_t>();
    const Json* e = member(j, "exported_at_unix");
    if (!e || !e->is_number_integer()) return std::unexpected(fault("exported_at_unix"));
    p.exportedAtUnix = e->get<std::int64_t>();
    if (const Json* h = member(j, "last_confirmed_height")) {
        if (!nonNegativeInteger(*h)) return std::unexpected(fault("last_confirmed_height"));
        p.lastConfirmedHeight = h->get<std::uint64_t>();
    }
    if (const Json* pr = member(j, "pairings")) {
        if (!pr->is_object()) return std::unexpected(MetaFormatError{QStringLiteral("pairings is not an object")});
        p.pairings = *pr;
    }
    if (const Json* w = member(j, "wallet")) {
        if (!w->is_object()) return std::unexpected(MetaFormatError{QStringLiteral("wallet is not an object")});
        const Json* name = member(*w, "name");
        if (name && !name->is_string()) return std::unexpected(fault("wallet name"));
        // The conditional yields an optional<QString>, so an object without a name sets the outer
        // optional and leaves the inner one empty. Without the object, the outer one stays empty
        // too.
        p.walletName = name ? std::optional<QString>(QString::fromStdString(name->get<std::string>())) : std::nullopt;
    }
    // These four are required, so the struct's defaults never stand in for a missing one, though
    // an empty string passes. The pairs hold each literal as a const char*, which gives the list
    // one element type despite the different lengths.
    for (auto [key, field] : {std::pair{"format", &p.format}, std::pair{"chain", &p.chain},
                              std::pair{"wallet_fp", &p.walletFp}, std::pair{"app_version", &p.appVersion}}) {
        const Json* t = member(j, key);
        if (!t || !t->is_string()) return std::unexpected(MetaFormatError{QString::fromLatin1(key)});
        *field = QString::fromStdString(t->get<std::string>());
    }
    if (const Json* txs = member(j, "txs")) {
        if (!txs->is_array()) return std::unexpected(fault("txs"));
        // One bad record refuses the whole file, here and in the lists below.
        for (const Json& r : *txs) {
            auto rec = recordFromJson(r);
            if (!rec) return std::unexpected(rec.error());
            p.txs.push_back(std::move(*rec));
        }
    }
    if (const Json* cs = member(j, "contacts")) {
        if (!cs->is_array()) return std::unexpected(fault("contacts"));
        for (const Json& c : *cs) {
            auto rec = contactFromJson(c);
            if (!rec) return std::unexpected(rec.error());
            p.contacts.push_back(std::move(*rec));
        }
    }
    if (const Json* f = member(j, "favourites")) {
        if (!f->is_array()) return std::unexpected(fault("favourites"));
        for (const Json& id : *f) {
            if (!id.is_string()) return std::unexpected(fault("favourites"));
            p.favourites.push_back(QString::fromStdString(id.get<std::string>()));
        }
    }
    // Returns the error, or nothing when all went well. A missing section is no error and leaves
    // the map empty.
    auto readInvoices = [&](const char* key, auto& out, auto read) -> std::optional<MetaFormatError> {
        const Json* o = member(j, key);
        if (!o) return std::nullopt;
        if (!o->is_object()) return MetaFormatError{QString::fromLatin1(key) + QStringLiteral(" is not an object")};
        for (auto it = o->begin(); it != o->end(); ++it) {
            auto rec = read(it.value());
            if (!rec) return rec.error();
            out.emplace(QString::fromStdString(it.key()), *rec);
        }
        return std::nullopt;
    };
    if (auto bad = readInvoices("issued_invoices", p.issuedInvoices, issuedInvoiceFromJson))
        return std::unexpected(*bad);
    if (auto bad = readInvoices("paid_invoices", p.paidInvoices, paidInvoiceFromJson)) return std::unexpected(*bad);
    if (const Json* s = member(j, "settings")) {
        if (!s->is_object()) return std::unexpected(MetaFormatError{QStringLiteral("settings is not an object")});
        p.settings = *s;
    }
    return p;
}

std::expected<HistoryPayload, QString> HistoryPayload::decode(const QByteArray& bytes) {
    const QString damaged = QStringLiteral("This history file is damaged");
    // Too deep, a NUL or not JSON: damaged. The settings and pairings it
    // carries keep their key order.
    const auto j = parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!j) return std::unexpected(damaged);
    auto p = fromJson(*j);
    if (!p) return std::unexpected(damaged);
    // Versions 0 to 2 pass, as fromJson has already refused negative ones. Version 3 or another
    // format word gets the text about a newer app.
    if (p->format != QLatin1String("qvk-history") || p->version > 2)
        return std::unexpected(QStringLiteral("This history file was made by a newer version of the app"));
    // p has another error type and can't be returned as it is; moving the payload out spares a
    // copy of its records.
    return std::move(*p);
}

HistoryPayload HistoryPayload::withPairings(std::optional<Json> next) const {
    HistoryPayload p = *this;
    p.pairings = std::move(next);
    return p;
}

// Replaces both values: an empty argument removes that part rather than keeping the old one.
HistoryPayload HistoryPayload::withExtras(std::optional<Json> nextSettings, std::optional<QString> name) const {
    HistoryPayload p = *this;
    p.settings = std::move(nextSettings);
    // Assigning name directly would turn a missing name into a "wallet" object without a name, so
    // the outer optional is emptied here.
    p.walletName = name ? std::optional<std::optional<QString>>(name) : std::nullopt;
    return p;
}

QString walletFingerprint(const QString& muraboxAddress) {
    const QString key = muraboxAddress.section(QLatin1Char('@'), 0, 0);
    // The cut to 16 bytes comes before the hex form, which doubles them to 32 digits.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

}  // namespace korvo::app::history
