/*
 * Reads, writes and deletes secrets through QtKeychain, with a fresh job for each call. Each
 * operation sets up its job, awaits it in run and then turns the job's error code into a result.
 */
#include "keyring_test_store.hpp"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace korvo::app::desk::testing {
namespace {

/// Runs a job to its end. The job is deleted later by the event loop: it is
/// still inside its own signal when the awaiting coroutine resumes.
template <typename Job>
QCoro::Task<void> run(Job* job) {
    // The callers still read the error and text after run returns, so the job must not delete
    // itself on finishing.
    job->setAutoDelete(false);
    // Without a keyring the job must fail rather than fall back to unencrypted storage.
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Takes effect when control is back in the event loop, so a caller must read its results
    // before it awaits anything else.
    job->deleteLater();
}

core::SecretStoreError errorOf(const QKeychain::Job& job) {
    return core::SecretStoreError{QStringLiteral("secret service: %1").arg(job.errorString())};
}

}  // namespace

QCoro::Task<core::SecretResult<std::optional<QString>>> KeyringTestStore::read(QString key) {
    auto& job = *new QKeychain::ReadPasswordJob(service_);
    job.setKey(key);
    co_await run(&job);
    // A missing entry is a successful read of nothing, so it is tested before the general error
    // check.
    if (job.error() == QKeychain::EntryNotFound) co_return std::optional<QString>();
    if (job.error() != QKeychain::NoError) co_return std::unexpected(errorOf(job));
    co_return std::optional<QString>(job.textData());
}

QCoro::Task<core::SecretResult<void>> KeyringTestStore::write(QString key, QString value) {
    auto& job = *new QKeychain::WritePasswordJob(service_);
    job.setKey(key);
    job.setTextData(value);
    co_await run(&job);
    if (job.error() != QKeychain::NoError) co_return std::unexpected(errorOf(job));
    co_return core::SecretResult<void>();
}

QCoro::Task<core::SecretResult<void>> KeyringTestStore::remove(QString key) {
    auto& job = *new QKeychain::DeletePasswordJob(service_);
    job.setKey(key);
    co_await run(&job);
    // Deleting an absent key already has the wanted outcome and counts as success.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        co_return std::unexpected(errorOf(job));
    co_return core::SecretResult<void>();
}

}  // namespace korvo::app::desk::testing
