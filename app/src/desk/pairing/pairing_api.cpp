// The pairing steps of the pairing interface: the bodies that refuse them
// for an API that cannot pair, and the open wallet's pairing service.
#include <QStringList>

#include "pairing_api.hpp"
#include "session/korvo_pairing.hpp"

namespace korvo::app::desk {

// ---------------------------------------------------------------- refused steps
QCoro::Task<AppResult<PairingRecord>> PairingApi::makeInvite(std::optional<QString>, std::chrono::microseconds,
                                                             std::optional<QString>, QString, bool) {
    // The refusal travels as the error value of a task that is already finished, so a caller
    // awaiting the step handles it like any other failed result and no exception is involved. The
    // literal is the operation name put in the error text, so it has to follow the method's name
    // when that changes.
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("makeInvite")));
}
QCoro::Task<AppResult<PairingInvitePreview>> PairingApi::openWords(QStringList) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("openWords")));
}
QCoro::Task<AppResult<QString>> PairingApi::replyLink(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("replyLink")));
}
QCoro::Task<AppResult<QString>> PairingApi::confirmLink(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("confirmLink")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::scanCard(QString, QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("scanCard")));
}
QCoro::Task<AppResult<void>> PairingApi::cancelInvite(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("cancelInvite")));
}
QCoro::Task<AppResult<std::optional<PairingRecord>>> PairingApi::checkWords(QString, PairingCheck) {
    // Refused as an error and not as an empty optional: success without a record is a result of
    // its own here, and a caller must be able to tell the two apart.
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("checkWords")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::attach(QString, QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("attach")));
}
QCoro::Task<AppResult<void>> PairingApi::removePairing(QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("removePairing")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::resolveKeysChanged(QString, KeysChoice) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("resolveKeysChanged")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::setSeal(QString, bool) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("setSeal")));
}
QCoro::Task<AppResult<int>> PairingApi::setAllowInvoices(QString, bool) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("setAllowInvoices")));
}
QCoro::Task<AppResult<int>> PairingApi::useImportedPairings() {
    // An error and not a count of 0, which would read as a run that succeeded and found nothing to
    // use.
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("useImportedPairings")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::makePrivateInvite(QString, QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("makePrivateInvite")));
}
QCoro::Task<AppResult<PairingRecord>> PairingApi::acceptPrivateInvite(QString, QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("acceptPrivateInvite")));
}
QCoro::Task<AppResult<std::vector<PairingRecord>>> PairingApi::privatePairings() {
    // An error and not an empty list, so that a wallet that cannot pair is not taken for one
    // without private pairings.
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("privatePairings")));
}
// The return type is a plain int with no place for an error, so the refusal is the count 0. A
// caller cannot tell it from a collection that brought nothing.
QCoro::Task<int> PairingApi::collectPrivate(QStringList) { co_return 0; }
QCoro::Task<AppResult<void>> PairingApi::postPayload(QByteArray, QString) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("postPayload")));
}
QCoro::Task<AppResult<std::vector<PairingPayload>>> PairingApi::payloads() {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("payloads")));
}
QCoro::Task<AppResult<void>> PairingApi::ackPayloads(QStringList) {
    co_return std::unexpected(NoPairing::refusal(QStringLiteral("ackPayloads")));
}

// ---------------------------------------------------------------- the open wallet's service

// The service is held for the whole step: the interface may be dropped
// while a step runs.
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::makeInvite(std::optional<QString> contactId,
                                                                  std::chrono::microseconds validity,
                                                                  std::optional<QString> label, QString name,
                                                                  bool words) {
    // The copy must be made before the first suspension. The wait below may outlast this object,
    // so nothing after it may read a member; the local in the coroutine frame keeps the service
    // alive instead.
    auto p = pairing_;
    // The task starts at the call and is kept in a named local declared after the service pointer.
    // Locals go in reverse order, so the task is destroyed before the service can be released. The
    // validity is in microseconds while records carry their expiry in milliseconds: ten minutes
    // are 600,000,000 here and 600,000 there.
    auto running = p->makeInvite(std::move(contactId), validity, std::move(label), std::move(name), words);
    co_return co_await running;
}
QCoro::Task<AppResult<PairingInvitePreview>> KorvoPairingApi::openWords(QStringList words) {
    auto p = pairing_;
    // The words were taken by value and belong to this frame, so they can be moved on; they must
    // not be read after this line.
    auto running = p->openWords(std::move(words));
    co_return co_await running;
}
QCoro::Task<AppResult<QString>> KorvoPairingApi::replyLink(QString id) {
    auto p = pairing_;
    // The service answers this one directly, with nothing to await. The coroutine only wraps the
    // value in a finished task, so callers await it like the other steps.
    co_return p->replyLink(std::move(id));
}
QCoro::Task<AppResult<QString>> KorvoPairingApi::confirmLink(QString id) {
    auto p = pairing_;
    // As with the reply link, the answer is there at once and is handed back as a finished task.
    co_return p->confirmLink(std::move(id));
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::scanCard(QString cardId, QString text) {
    auto p = pairing_;
    auto running = p->scanCard(std::move(cardId), std::move(text));
    co_return co_await running;
}
QCoro::Task<AppResult<void>> KorvoPairingApi::cancelInvite(QString id) {
    auto p = pairing_;
    auto running = p->cancelInvite(std::move(id));
    co_return co_await running;
}
QCoro::Task<AppResult<std::optional<PairingRecord>>> KorvoPairingApi::checkWords(QString id, PairingCheck check) {
    auto p = pairing_;
    // Three results pass through unchanged: an error, success with a record, and success without
    // one. A caller has to test the outer result before it looks into the optional.
    auto running = p->checkWords(std::move(id), check);
    co_return co_await running;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::attach(QString id, QString contactId) {
    auto p = pairing_;
    auto running = p->attach(std::move(id), std::move(contactId));
    co_return co_await running;
}
QCoro::Task<AppResult<void>> KorvoPairingApi::removePairing(QString id) {
    auto p = pairing_;
    auto running = p->removePairing(std::move(id));
    co_return co_await running;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::resolveKeysChanged(QString id, KeysChoice choice) {
    auto p = pairing_;
    auto running = p->resolveKeysChanged(std::move(id), choice);
    co_return co_await running;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::setSeal(QString id, bool on) {
    auto p = pairing_;
    auto running = p->setSeal(std::move(id), on);
    co_return co_await running;
}
QCoro::Task<AppResult<int>> KorvoPairingApi::setAllowInvoices(QString id, bool allow) {
    auto p = pairing_;
    // On success the result is a number and not the changed record, unlike the seal setting above;
    // a caller that needs the record has to read it again.
    auto running = p->setAllowInvoices(std::move(id), allow);
    co_return co_await running;
}
QCoro::Task<AppResult<int>> KorvoPairingApi::useImportedPairings() {
    auto p = pairing_;
    auto running = p->useImportedPairings();
    co_return co_await running;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::makePrivateInvite(QString homeRelay, QString name) {
    auto p = pairing_;
    // Both strings are moved into the service in its own parameter order, relay first and then
    // name. The two have the same type, so the compiler would not notice a swap.
    auto running = p->makePrivateInvite(std::move(homeRelay), std::move(name));
    co_return co_await running;
}
QCoro::Task<AppResult<PairingRecord>> KorvoPairingApi::acceptPrivateInvite(QString link, QString name) {
    auto p = pairing_;
    auto running = p->acceptPrivateInvite(std::move(link), std::move(name));
    co_return co_await running;
}
QCoro::Task<AppResult<std::vector<PairingRecord>>> KorvoPairingApi::privatePairings() {
    auto p = pairing_;
    auto running = p->privatePairings();
    co_return co_await running;
}
QCoro::Task<int> KorvoPairingApi::collectPrivate(QStringList ids) {
    auto p = pairing_;
    // Only a number comes back, so a failure inside the service cannot reach the caller as an
    // error through this method.
    auto running = p->collectPrivate(std::move(ids));
    co_return co_await running;
}
QCoro::Task<AppResult<void>> KorvoPairingApi::postPayload(QByteArray bytes, QString id) {
    auto p = pairing_;
    // The bytes go first and the id second, and both are given up to the service by the move.
    auto running = p->postPayload(std::move(bytes), std::move(id));
    co_return co_await running;
}
QCoro::Task<AppResult<std::vector<PairingPayload>>> KorvoPairingApi::payloads() {
    auto p = pairing_;
    // The list is passed on as the service gives it. Nothing is acknowledged here: that is a
    // separate step taken with ids, so a caller can deal with the payloads first.
    auto running = p->payloads();
    co_return co_await running;
}
QCoro::Task<AppResult<void>> KorvoPairingApi::ackPayloads(QStringList ids) {
    auto p = pairing_;
    auto running = p->ackPayloads(std::move(ids));
    co_return co_await running;
}

}  // namespace korvo::app::desk
