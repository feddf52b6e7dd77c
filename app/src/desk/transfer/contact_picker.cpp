#include "contact_picker.hpp"

#include <algorithm>


namespace korvo::app::desk::transfer {

namespace {
QString present(const std::optional<QString>& s) { return s && !s->trimmed().isEmpty() ? *s : QString(); }
}  // namespace

QString firstAddress(const Contact& c) {
    for (const auto* a : {&c.murabox, &c.tor, &c.http})
        if (!present(*a).isEmpty()) return present(*a);
    return {};
}

std::vector<Contact> contactMatches(const std::vector<Contact>& contacts, const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<Contact> out;
    for (const Contact& c : contacts)
        if (q.isEmpty() || c.name.toLower().contains(q) || firstAddress(c).toLower().contains(q)) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.name.toLower() < b.name.toLower(); });
    return out;
}

QString contactAddress(const Contact& c, const PaymentPrefs& prefs) {
    if (prefs.murabox && !present(c.murabox).isEmpty()) return present(c.murabox);
    if (prefs.linkTor && !present(c.tor).isEmpty()) return present(c.tor);
    if (prefs.linkHttp && !present(c.http).isEmpty()) return present(c.http);
    return firstAddress(c);
}

TxMethod contactMethod(const Contact& c, const std::optional<QString>& address) {
    const QString a = address ? *address : firstAddress(c);
    if (a.trimmed().isEmpty()) return TxMethod::murabox;
    switch (parseRecipient(a).kind) {
        case RecipientKind::tor: return TxMethod::tor;
        case RecipientKind::http: return TxMethod::http;
        case RecipientKind::murabox: return TxMethod::murabox;
    }
    return TxMethod::murabox;
}

}  // namespace korvo::app::desk::transfer
