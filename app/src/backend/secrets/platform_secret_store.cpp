/*
 * Carries the core's secret requests to a store and the answers back. korvoSecretStore wraps a
 * store in three callbacks, each of which checks its arguments, awaits the store and replies
 * whether it worked. A prefixed store lengthens the key and hands the call to its inner store,
 * while the platform store runs one QtKeychain job per call through a shared helper that waits for
 * its finished signal. The memory store keeps a map and can be told to refuse.
 */
#include "secrets/platform_secret_store.hpp"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include "bridge/callbacks.hpp"

namespace korvo::app::core {

namespace {

/// Runs a job to its end. The job is let go later: this resumes inside its
/// own finished signal, so it must outlive the caller's reading of it.
QCoro::Task<QKeychain::Job*> finished(QKeychain::Job* job) {
    // By default a job deletes itself once finished, yet the callers still read its error and text
    // after the wait.
    job->setAutoDelete(false);
    job->start();
    auto jobDone = qCoro(job, &QKeychain::Job::finished);
    co_await jobDone;
    // Deletion waits for the event loop, so a caller must read the job before it suspends again;
    // another co_await in between could leave it with a dangling pointer.
    job->deleteLater();
    co_return job;
}

QString failure(const QKeychain::Job* job) {
    return QStringLiteral("secret service: %1 (error %2)").arg(job->errorString()).arg(static_cast<int>(job->error()));
}

}  // namespace

QCoro::Task<SecretResult<std::optional<QString>>> PlatformSecretStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    auto finishing = finished(job);
    co_await finishing;
    // Must precede the general test: a key never written is a successful read of none, and would
    // otherwise be reported as an error.
    if (job->error() == QKeychain::EntryNotFound) co_return std::optional<QString>{};
    if (job->error() != QKeychain::NoError) co_return std::unexpected(SecretStoreError{failure(job)});
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<SecretResult<void>> PlatformSecretStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(value);
    auto finishing = finished(job);
    co_await finishing;
    if (job->error() != QKeychain::NoError) co_return std::unexpected(SecretStoreError{failure(job)});
    co_return {};
}

QCoro::Task<SecretResult<void>> PlatformSecretStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    auto finishing = finished(job);
    co_await finishing;
    // The interface lets the removal of an absent key succeed, so this is not treated as a
    // failure.
    if (job->error() == QKeychain::EntryNotFound) co_return {};
    if (job->error() != QKeychain::NoError) co_return std::unexpected(SecretStoreError{failure(job)});
    co_return {};
}

QCoro::Task<SecretResult<std::optional<QString>>> PrefixedSecretStore::read(QString key) {
    // The two are joined with no separator: prefix "a/" and key "b" ask for "a/b". Write and
    // remove must build the key the same way, or they would miss each other's items.
    auto reading = inner_->read(prefix_ + key);
    co_return co_await reading;
}
QCoro::Task<SecretResult<void>> PrefixedSecretStore::write(QString key, QString value) {
    auto writing = inner_->write(prefix_ + key, std::move(value));
    co_return co_await writing;
}
QCoro::Task<SecretResult<void>> PrefixedSecretStore::remove(QString key) {
    auto removing = inner_->remove(prefix_ + key);
    co_return co_await removing;
}

QCoro::Task<SecretResult<std::optional<QString>>> MemorySecretStore::read(QString key) {
    if (refusing) co_return std::unexpected(SecretStoreError{QStringLiteral("the keyring is locked")});
    auto it = items.find(key);
    if (it == items.end()) co_return std::optional<QString>{};
    co_return std::optional<QString>(*it);
}
QCoro::Task<SecretResult<void>> MemorySecretStore::write(QString key, QString value) {
    // Tested before the map is touched, so a refused write leaves the earlier value in place.
    if (refusing) co_return std::unexpected(SecretStoreError{QStringLiteral("the keyring is locked")});
    items.insert(key, value);
    co_return {};
}
QCoro::Task<SecretResult<void>> MemorySecretStore::remove(QString key) {
    if (refusing) co_return std::unexpected(SecretStoreError{QStringLiteral("the keyring is locked")});
    items.remove(key);
    co_return {};
}

namespace {

using Reply = std::expected<korvo::bridge::SecretReply, QString>;
// An ordinary reply marked as unsuccessful, not the error side of Reply; the store's message is
// dropped here.
Reply failed() { return korvo::bridge::SecretReply{false, std::nullopt}; }

// The three callbacks keep everything they use in their own parameters.
QCoro::Task<Reply> answerGet(SecretStorePtr store, std::vector<std::string> in) {
    if (in.size() != 1) co_return failed();
    auto reading = store->read(QString::fromStdString(in[0]));
    auto r = co_await reading;
    if (!r) co_return failed();
    korvo::bridge::SecretReply reply{true, std::nullopt};
    // For an absent key the reply is successful with no value, which keeps it distinct from a
    // failed read.
    if (*r) reply.value = (*r)->toStdString();
    co_return reply;
}
QCoro::Task<Reply> answerSet(SecretStorePtr store, std::vector<std::string> in) {
    // Expects the key first, then the value.
    if (in.size() != 2) co_return failed();
    // Copied before the wipe below; in the other order the store would receive the wiped bytes.
    auto value = QString::fromStdString(in[1]);
    korvo::bridge::wipe(in[1].data(), in[1].size());  // the vault text lives on only in the store's string
    auto writing = store->write(QString::fromStdString(in[0]), std::move(value));
    auto r = co_await writing;
    if (!r) co_return failed();
    co_return korvo::bridge::SecretReply{true, std::nullopt};
}
QCoro::Task<Reply> answerDelete(SecretStorePtr store, std::vector<std::string> in) {
    if (in.size() != 1) co_return failed();
    auto removing = store->remove(QString::fromStdString(in[0]));
    auto r = co_await removing;
    if (!r) co_return failed();
    co_return korvo::bridge::SecretReply{true, std::nullopt};
}

}  // namespace

// Each callback holds its own shared pointer, so the store lives as long as any of them. A call
// passes a further copy into the coroutine, which keeps the store alive while it is suspended.
bridge::CallResult<bridge::StoreRef> korvoSecretStore(SecretStorePtr store) {
    auto get = bridge::encodeCallback([store](std::vector<std::string> in) { return answerGet(store, std::move(in)); });
    if (!get) return std::unexpected(get.error());
    auto set = bridge::encodeCallback([store](std::vector<std::string> in) { return answerSet(store, std::move(in)); });
    if (!set) return std::unexpected(set.error());
    auto del =
        bridge::encodeCallback([store](std::vector<std::string> in) { return answerDelete(store, std::move(in)); });
    if (!del) return std::unexpected(del.error());
    // The callbacks go in by position: get, set, delete.
    return bridge::callSync<korvo::bridge::calls::AppSecretStore_new>(*get, *set, *del);
}

}  // namespace korvo::app::core
