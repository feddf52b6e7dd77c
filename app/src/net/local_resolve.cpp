#include "local_resolve.hpp"

#include <QCoreApplication>
#include <QHostInfo>
#include <QUrl>

#include <coroutine>

#include "local_address.hpp"

namespace korvo::app::net {
namespace {

struct LookupAwaiter {
    QString host;
    std::optional<QStringList> result;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [this, h](const QHostInfo& info) {
            if (info.error() == QHostInfo::NoError) {
                QStringList out;
                for (const QHostAddress& a : info.addresses()) out << a.toString();
                result = out;
            }
            h.resume();
        });
    }
    std::optional<QStringList> await_resume() { return result; }
};

}  // namespace

HostLookup lanNodeLookup = systemHostLookup;
HostLookup directLookup = systemHostLookup;

QCoro::Task<std::optional<QStringList>> systemHostLookup(QString host) {
    // A named awaiter: g++ 12 destroys an aggregate built inside the awaited
    // expression twice, and this one owns the host text.
    LookupAwaiter lookup{std::move(host), std::nullopt};
    co_return co_await lookup;
}

QCoro::Task<std::optional<QString>> resolveLocal(QString host, HostLookup lookup) {
    const QString h = host.trimmed();
    switch (hostKind(h)) {
        case HostKind::local: co_return h;
        case HostKind::publicAddress:
        case HostKind::onion: co_return std::nullopt;
        case HostKind::name: break;
    }
    if (!lookup) co_return std::nullopt;
    const std::optional<QStringList> answers = co_await lookup(h);
    if (!answers || answers->isEmpty()) co_return std::nullopt;
    for (const QString& a : *answers) {
        const auto bytes = literalBytes(a);
        if (!bytes || !isLocalIpBytes(*bytes)) co_return std::nullopt;
    }
    co_return answers->front();
}

QCoro::Task<std::optional<QString>> localUrl(QString url, HostLookup lookup) {
    QUrl u(url.trimmed());
    if (!u.isValid() || u.host().isEmpty()) co_return std::nullopt;
    const QString scheme = u.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) co_return std::nullopt;
    const QString host = u.host();
    std::optional<QString> resolved = co_await resolveLocal(host, std::move(lookup));
    if (!resolved) co_return std::nullopt;
    QString address = *resolved;
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    if (address == u.host()) co_return u.toString();
    u.setHost(address);
    co_return u.toString();
}

}  // namespace korvo::app::net
