/*
 * Reads one device book out of a secret store and writes it back, with a flag that turns saving
 * off while the stored text must not be replaced. A load ends with the stored book, a fresh one,
 * or an error for a value of the wrong kind. Load has to run before save: it is what sets and
 * clears the flag, and the flag starts out allowing writes.
 */
#include "devices/device_store.hpp"

#include "log/app_log.hpp"
#include "text/json_nesting.hpp"

namespace korvo::app::devices {

namespace {
const QString kTag = QStringLiteral("devices");
}

DeviceStore::DeviceStore(core::SecretStorePtr secrets, QString key, std::function<Millis()> now)
    : secrets_(std::move(secrets)), key_(std::move(key)), now_(std::move(now)) {}

QString DeviceStore::keyFor(const QString& chain, const std::optional<QString>& walletId) {
    return QStringLiteral("devices.") + chain + QLatin1Char('.') + walletId.value_or(QStringLiteral("legacy"));
}

QCoro::Task<std::expected<DeviceBook, DeviceStoreError>> DeviceStore::load(QString freshName) {
    auto reading = secrets_->read(key_);
    auto stored = co_await reading;
    if (!stored) {
        platform::logWarn(kTag, QStringLiteral("linked devices not readable: ") + stored.error().message);
        unwritable_ = true;
        co_return DeviceBook::fresh(freshName);
    }
    // A load that reads the key lifts the block an earlier failure left; the steps below may set
    // it again.
    unwritable_ = false;
    // Nothing stored is no failure: the flag stays clear, so the next save creates the entry.
    if (!*stored) co_return DeviceBook::fresh(freshName);
    const QString text = **stored;
    const std::string utf8 = text.toStdString();
    // A book nesting deeper than any this application writes did not read.
    const Json value = text::jsonTooDeepAt(utf8) ? Json(Json::value_t::discarded) : Json::parse(utf8, nullptr, false);
    // Starts as a read that succeeded without a book, so text that did not parse skips fromJson
    // and is kept aside just like JSON for which fromJson gives no book.
    DeviceRead<DeviceBook> book = std::optional<DeviceBook>{};
    if (!value.is_discarded()) book = DeviceBook::fromJson(value, now_());
    if (!book) {
        unwritable_ = true;
        co_return std::unexpected(DeviceStoreError{
            QStringLiteral("stored linked devices hold a value of the wrong kind: ") + book.error().message});
    }
    if (*book) co_return std::move(**book);
    platform::logWarn(kTag, QStringLiteral("stored linked devices did not read; starting fresh"));
    // The text that did not read is kept aside; without that copy nothing may replace it.
    auto keeping = secrets_->write(key_ + QStringLiteral(".damaged"), text);
    auto kept = co_await keeping;
    if (!kept) {
        platform::logWarn(kTag, QStringLiteral("damaged linked devices not kept aside: ") + kept.error().message);
        unwritable_ = true;
    }
    co_return DeviceBook::fresh(freshName);
}

QCoro::Task<std::expected<void, DeviceStoreError>> DeviceStore::save(DeviceBook book) {
    // A skipped save reports success; unwritable() is where a caller can tell the difference.
    if (unwritable_) co_return std::expected<void, DeviceStoreError>{};
    const QString text = jsonText(book.toJson());
    auto writing = secrets_->write(key_, text);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(DeviceStoreError{written.error().message});
    co_return std::expected<void, DeviceStoreError>{};
}

}  // namespace korvo::app::devices
