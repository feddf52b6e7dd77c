/*
 * Builds a complete DeskWalletApi for a test out of fakes that refuse and whichever capabilities
 * the test supplies itself. A test fills an Overrides, by hand or from an existing port with
 * overridesOf, and fakePort takes for each required slot either the given object or the member of
 * a fresh Fakes. The port refers to these objects without owning them one by one, so their owners
 * travel along in `keep` and end in the port's `backend`, which ties their lifetime to the port's.
 * portWith and swapOnboarding chain these steps to lay a new port over an older one, which stays
 * alive beneath it.
 */
#pragma once
// Small fakes of the port's capabilities for tests: each answers every call
// with a refusal (a check with false, a list with nothing), and a test
// overrides the calls it is about. `fakePort` makes a port of them, with the
// test's own fakes in place of those it gives; `overridesOf` gives another
// backend's capabilities for a test that replaces one of them. The
// forwarding fakes (forwarding_capabilities.hpp) pass one capability's calls
// to another backend's.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "contacts_api.hpp"
#include "desk_events.hpp"
#include "desk_wallet_api.hpp"
#include "devices_api.hpp"
#include "forwarding_capabilities.hpp"
#include "history_api.hpp"
#include "invoices_api.hpp"
#include "memory_onb_services.hpp"
#include "nodes_api.hpp"
#include "older_wallets_api.hpp"
#include "payments_api.hpp"
#include "receiving_api.hpp"
#include "settings_api.hpp"
#include "slates_api.hpp"
#include "wallets_api.hpp"

namespace korvo::app::desk {

/// A failure a fake hands over with its reason in the catalogue's words:
/// `text` in every language, as a backend's reason with a key of its own reads.
inline DeskError toldAs(DeskErrorKind kind, const QString& text) {
    // The lambda holds its own copy of `text`, because the error may be read long after the
    // caller's string is gone; a captured reference would dangle by then. It ignores the
    // localizations it is given, which is what makes the words the same in every language.
    return DeskError::l10n(kind, [text](const ::AppLocalizations&) { return text; });
}
// Code that branches on the kind of an error sees `other` from this overload; a test about one
// particular kind passes it to the overload above.
inline DeskError toldAs(const QString& text) { return toldAs(DeskErrorKind::other, text); }

}  // namespace korvo::app::desk

namespace korvo::app::desk::fakes {

/// The answer of a call a fake does not make.
template <typename T>
DeskResult<T> notFaked() {
    // The refusal is a value in the result, not an exception, so the code under test goes down its
    // ordinary failure path. One body serves T = void as well, since std::unexpected carries the
    // error and no T.
    return std::unexpected(DeskError::of(QStringLiteral("not in this fake")));
}

// The calls that return a task are coroutines ending in the refusal, so a caller gets it by
// awaiting. checkPhrase, network, sessionRevision and busy answer directly and have no room for an
// error: they give false, an empty string, 0 and false. A test that needs a phrase accepted or a
// chain named must override those too, as nothing reports that they were not faked.
class FakeWallets : public WalletsApi {
  public:
    DeskTask<std::vector<WalletEntry>> wallets() override { co_return notFaked<std::vector<WalletEntry>>(); }
    DeskTask<void> selectWallet(QString) override { co_return notFaked<void>(); }
    DeskTask<QStringList> createWallet(QString, QString) override { co_return notFaked<QStringList>(); }
    DeskTask<QStringList> newPhrase() override { co_return notFaked<QStringList>(); }
    DeskTask<void> restoreWallet(QString, QString, QStringList, std::optional<std::int64_t>) override {
        co_return notFaked<void>();
    }
    DeskTask<void> restoreWalletFromDay(QString, QString, QStringList, std::int64_t, QDateTime) override {
        co_return notFaked<void>();
    }
    DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList) override {
        co_return notFaked<std::optional<WalletEntry>>();
    }
    // There are three outcomes besides true here: the refusal, an empty optional and false. The
    // fake gives the first, so a test of a phrase that does not match overrides this with a
    // successful false.
    DeskTask<std::optional<bool>> phraseIsOf(QString, QStringList) override {
        co_return notFaked<std::optional<bool>>();
    }
    bool checkPhrase(const QStringList&) const override { return {}; }
    DeskTask<void> renameWallet(QString, QString) override { co_return notFaked<void>(); }
    DeskTask<void> removeWallet(QString, WalletRemoval, QString) override { co_return notFaked<void>(); }
    DeskTask<std::vector<WalletEntry>> findRemoved() override { co_return notFaked<std::vector<WalletEntry>>(); }
    DeskTask<void> addBack(QString) override { co_return notFaked<void>(); }
    DeskTask<WalletAccount> account() override { co_return notFaked<WalletAccount>(); }
    QString network() const override { return {}; }
    // Stays at 0, so code that compares revisions to notice a changed session sees no change until
    // a test overrides this.
    qint64 sessionRevision() const override { return {}; }
    bool busy() const override { return {}; }
    // Fails with an error, which is not the same as a successful false. A test of the false answer
    // needs an override, here as well as for checkPassword and isRemembered.
    DeskTask<bool> unlock(QString, bool) override { co_return notFaked<bool>(); }
    DeskTask<void> lock() override { co_return notFaked<void>(); }
    DeskTask<bool> checkPassword(QString) override { co_return notFaked<bool>(); }
    DeskTask<void> changePassword(QString, QString) override { co_return notFaked<void>(); }
    DeskTask<QStringList> revealPhrase(QString) override { co_return notFaked<QStringList>(); }
    DeskTask<bool> isRemembered(QString) override { co_return notFaked<bool>(); }
    DeskTask<void> forgetRemembered(QString) override { co_return notFaked<void>(); }
};

// Lists and sums are refused as well: transactions() and outputs() fail rather than giving an
// empty vector, and balance() fails rather than giving zeros. A test of an empty wallet therefore
// overrides them with empty successful answers; left alone, they exercise the error path.
class FakePayments : public PaymentsApi {
  public:
    DeskTask<SendResult> send(SendRequest) override { co_return notFaked<SendResult>(); }
    DeskTask<void> cancelTx(std::int64_t) override { co_return notFaked<void>(); }
    DeskTask<void> repostTx(std::int64_t) override { co_return notFaked<void>(); }
    DeskTask<void> resendTx(std::int64_t) override { co_return notFaked<void>(); }
    DeskTask<std::vector<Tx>> transactions() override { co_return notFaked<std::vector<Tx>>(); }
    DeskTask<std::optional<Tx>> transaction(TxChange) override { co_return notFaked<std::optional<Tx>>(); }
    DeskTask<Balance> balance() override { co_return notFaked<Balance>(); }
    DeskTask<void> setTxLabel(QString, std::optional<QString>) override { co_return notFaked<void>(); }
    DeskTask<void> setTxDetails(QString, QString, QString, QString) override { co_return notFaked<void>(); }
    DeskTask<std::vector<Output>> outputs() override { co_return notFaked<std::vector<Output>>(); }
    DeskTask<SendEstimate> estimateSend(std::int64_t, std::optional<SendOptions>) override {
        co_return notFaked<SendEstimate>();
    }
    DeskTask<SendEstimate> estimateMax() override { co_return notFaked<SendEstimate>(); }
    DeskTask<wallet::SendEstimate> estimateSplit(int) override { co_return notFaked<wallet::SendEstimate>(); }
    DeskTask<wallet::SendEstimate> estimateConsolidate() override { co_return notFaked<wallet::SendEstimate>(); }
    DeskTask<wallet::SelfSend> splitOutputs(int) override { co_return notFaked<wallet::SelfSend>(); }
    DeskTask<wallet::SelfSend> consolidateOutputs() override { co_return notFaked<wallet::SelfSend>(); }
    DeskTask<wallet::SelfSend> spendCancelledToSelf(QString) override { co_return notFaked<wallet::SelfSend>(); }
};

// isResponseText gives the refusal like the rest, not a successful false, so a test that pastes
// some other text and expects a plain "no" overrides it.
class FakeSlates : public SlatesApi {
  public:
    DeskTask<ReceivedFile> receiveFile(QString) override { co_return notFaked<ReceivedFile>(); }
    DeskTask<ReceivedFile> receiveText(QString) override { co_return notFaked<ReceivedFile>(); }
    DeskTask<Tx> finalizeFile(QString) override { co_return notFaked<Tx>(); }
    DeskTask<Tx> finalizeText(QString) override { co_return notFaked<Tx>(); }
    DeskTask<bool> isResponseText(QString) override { co_return notFaked<bool>(); }
    DeskTask<QStringList> slateQrParts(QString) override { co_return notFaked<QStringList>(); }
    DeskTask<QrPartsRead> readQrParts(QStringList) override { co_return notFaked<QrPartsRead>(); }
};

// The three address checks are synchronous and say false to any text, so no address counts as a
// Murabox or an onion one. A test that enters an address usually has to override these along with
// the call it is about, or the code may never get that far.
class FakeReceiving : public ReceivingApi {
  public:
    DeskTask<void> setTor(bool) override { co_return notFaked<void>(); }
    DeskTask<void> setHttpListening(bool) override { co_return notFaked<void>(); }
    DeskTask<void> setMuraboxListening(bool) override { co_return notFaked<void>(); }
    DeskTask<void> setListening(bool) override { co_return notFaked<void>(); }
    DeskTask<void> useMurabox(QString) override { co_return notFaked<void>(); }
    DeskTask<std::vector<MuraboxServer>> muraboxes() override { co_return notFaked<std::vector<MuraboxServer>>(); }
    DeskTask<QString> muraboxAddress() override { co_return notFaked<QString>(); }
    bool isMuraboxAddress(const QString&) const override { return {}; }
    bool muraboxAddressOtherChain(const QString&) const override { return {}; }
    bool isOnionAddress(const QString&) const override { return {}; }
    DeskTask<QString> torAddress() override { co_return notFaked<QString>(); }
    DeskTask<QString> httpAddress() override { co_return notFaked<QString>(); }
    DeskTask<std::optional<HttpReach>> httpReach(bool) override { co_return notFaked<std::optional<HttpReach>>(); }
};

// status() is refused too, so a test of code that reads the state of the service before acting has
// to give an answer for it.
class FakeNodes : public NodesApi {
  public:
    DeskTask<std::vector<NodeServer>> nodes() override { co_return notFaked<std::vector<NodeServer>>(); }
    DeskTask<void> addNode(NodeServer) override { co_return notFaked<void>(); }
    DeskTask<NodeServer> checkNode(QString) override { co_return notFaked<NodeServer>(); }
    DeskTask<void> useNode(QString) override { co_return notFaked<void>(); }
    DeskTask<void> useNodeForSession(QString) override { co_return notFaked<void>(); }
    DeskTask<void> useBuiltInNode(bool) override { co_return notFaked<void>(); }
    DeskTask<void> followBuiltInNode() override { co_return notFaked<void>(); }
    DeskTask<void> syncNow() override { co_return notFaked<void>(); }
    DeskTask<ServiceStatus> status() override { co_return notFaked<ServiceStatus>(); }
};

// settings() fails instead of giving default settings, and minimumConfirmations() fails instead of
// giving 0. A test that expects defaults returns them from its own override.
class FakeSettings : public SettingsApi {
  public:
    DeskTask<DeskSettings> settings() override { co_return notFaked<DeskSettings>(); }
    DeskTask<void> saveSettings(DeskSettings) override { co_return notFaked<void>(); }
    DeskTask<void> startAutostart() override { co_return notFaked<void>(); }
    DeskTask<OutputPrefs> outputPrefs() override { co_return notFaked<OutputPrefs>(); }
    DeskTask<void> saveOutputPrefs(OutputPrefs) override { co_return notFaked<void>(); }
    DeskTask<DeskBackupSettings> backupSettings() override { co_return notFaked<DeskBackupSettings>(); }
    DeskTask<void> restoreBackupItems(QStringList) override { co_return notFaked<void>(); }
    DeskTask<int> minimumConfirmations() override { co_return notFaked<int>(); }
    DeskTask<void> setMinimumConfirmations(int) override { co_return notFaked<void>(); }
};

class FakeContacts : public ContactsApi {
  public:
    DeskTask<std::vector<Contact>> contacts() override { co_return notFaked<std::vector<Contact>>(); }
    DeskTask<QString> saveContact(Contact) override { co_return notFaked<QString>(); }
    DeskTask<void> deleteContact(QString) override { co_return notFaked<void>(); }
    DeskTask<int> importContacts(std::vector<Contact>, std::vector<Contact>) override { co_return notFaked<int>(); }
};

// An optional capability: Fakes has no member of this type, and a port made without `invoices` in
// its Overrides has none. To use this fake, a test makes one, points `Overrides::invoices` at it
// and keeps it alive, for example with kept().
class FakeInvoices : public InvoicesApi {
  public:
    DeskTask<InvoiceBook> invoices() override { co_return notFaked<InvoiceBook>(); }
    DeskTask<InvoiceBook> checkInvoices() override { co_return notFaked<InvoiceBook>(); }
    DeskTask<IncomingInvoice> payInvoice(QString, std::int64_t, QString) override {
        co_return notFaked<IncomingInvoice>();
    }
    DeskTask<void> declineInvoice(QString) override { co_return notFaked<void>(); }
    DeskTask<void> cancelInvoicePayment(QString) override { co_return notFaked<void>(); }
    DeskTask<IncomingInvoice> retryInvoiceReply(QString) override { co_return notFaked<IncomingInvoice>(); }
    DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft) override { co_return notFaked<IssuedRequest>(); }
    DeskTask<void> withdrawRequest(QString) override { co_return notFaked<void>(); }
    DeskTask<void> repostRequest(QString) override { co_return notFaked<void>(); }
    DeskTask<void> cancelRequestPayment(QString) override { co_return notFaked<void>(); }
    DeskTask<void> setInvoiceExpiry(std::chrono::seconds) override { co_return notFaked<void>(); }
};

// Optional in the same way, through `Overrides::requestFiles`, and separate from FakeInvoices:
// setting one of the two leaves the other missing. The readers fail here, which differs from a
// successful empty optional.
class FakeRequestFiles : public RequestFilesApi {
  public:
    DeskTask<RequestFileMade> requestFile(std::int64_t, QString) override { co_return notFaked<RequestFileMade>(); }
    DeskTask<std::optional<RequestFile>> readRequestText(QString) override {
        co_return notFaked<std::optional<RequestFile>>();
    }
    DeskTask<std::optional<RequestFile>> readRequestFile(QString) override {
        co_return notFaked<std::optional<RequestFile>>();
    }
    DeskTask<SendFileReady> payRequestFile(RequestFile, QString) override { co_return notFaked<SendFileReady>(); }
};

// picksFolders() is not overridden here, so its answer is the interface's own. pickFolder() gives
// the refusal, not the empty optional of a successful call without a folder.
class FakeOlderWallets : public OlderWalletsApi {
  public:
    DeskTask<std::vector<OldWallet>> findOldWallets() override { co_return notFaked<std::vector<OldWallet>>(); }
    DeskTask<std::optional<FolderFind>> pickFolder() override { co_return notFaked<std::optional<FolderFind>>(); }
    DeskTask<OldWalletUse> checkOldWallet(QString) override { co_return notFaked<OldWalletUse>(); }
    DeskTask<ImportedWallet> importOldWallet(QString, std::optional<QString>, QString) override {
        co_return notFaked<ImportedWallet>();
    }
    DeskTask<void> cancelImport() override { co_return notFaked<void>(); }
    DeskTask<void> keepOldRelay(QString, bool) override { co_return notFaked<void>(); }
};

class FakeDevices : public DevicesApi {
  public:
    DeskTask<std::vector<LinkedDevice>> linkedDevices() override { co_return notFaked<std::vector<LinkedDevice>>(); }
};

// oldHistoryConflicts() is synchronous and gives an empty list, so nothing waits to be resolved.
// rescan() ends in the refusal without once calling its listener; a test of progress overrides it
// and calls the listener itself.
class FakeHistory : public HistoryApi {
  public:
    DeskTask<HistoryFile> exportHistory() override { co_return notFaked<HistoryFile>(); }
    DeskTask<HistoryImport> importHistory(QByteArray, std::optional<std::map<QString, bool>>) override {
        co_return notFaked<HistoryImport>();
    }
    std::vector<ImportConflict> oldHistoryConflicts() const override { return {}; }
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>>) override { co_return notFaked<void>(); }
    DeskTask<QString> exportHistoryCsv(std::optional<QDate>, std::optional<QDate>) override {
        co_return notFaked<QString>();
    }
    DeskTask<HistoryBackupState> historyBackupState() override { co_return notFaked<HistoryBackupState>(); }
    DeskTask<void> dismissHistoryReminder(QDateTime) override { co_return notFaked<void>(); }
    DeskTask<void> markHistoryExported(QDateTime) override { co_return notFaked<void>(); }
    DeskTask<void> dismissHistoryImportOffer() override { co_return notFaked<void>(); }
    DeskTask<void> rescan(bool, std::optional<std::int64_t>, ScanListener) override { co_return notFaked<void>(); }
    DeskTask<void> stopRescan() override { co_return notFaked<void>(); }
};
/// One fake of each capability a port must have.
struct Fakes {
    // The port made by fakePort refers straight to these members, so a Fakes must stay where it is
    // for as long as that port lives. The optional capabilities have no member here, which is why
    // a null for them remains a missing capability.
    FakeWallets wallets;
    FakePayments payments;
    FakeSlates slates;
    FakeReceiving receiving;
    FakeNodes nodes;
    FakeSettings settings;
    FakeContacts contacts;
    /// Over the port made of them: the marks in memory, as the demonstration's.
    MemoryOnbServices onboarding;
    DeskEvents events;
};

/// A test's own capabilities for `fakePort`: a required one left null is the
/// fake's (the onboarding services: marks in memory over the port made), an
/// optional one left null is missing from the port.
struct Overrides {
    // These pointers own nothing. Whatever they point at must outlive the port, either because the
    // test's own scope holds it longer or because its shared pointer is in `keep`.
    WalletsApi* wallets{nullptr};
    PaymentsApi* payments{nullptr};
    SlatesApi* slates{nullptr};
    ReceivingApi* receiving{nullptr};
    NodesApi* nodes{nullptr};
    SettingsApi* settings{nullptr};
    ContactsApi* contacts{nullptr};
    OnbServices* onboarding{nullptr};
    DeskEvents* events{nullptr};
    // From here on a null reaches the port as it is, so a test can check how the code behaves
    // without the capability. Giving a fake instead means that it is there but refuses.
    InvoicesApi* invoices{nullptr};
    RequestFilesApi* requestFiles{nullptr};
    HistoryApi* history{nullptr};
    OlderWalletsApi* olderWallets{nullptr};
    DevicesApi* devices{nullptr};
    std::function<std::shared_ptr<PairingApi>()> pairing{};
    bool demonstration{false};
    /// Kept alive as long as the port: the objects behind the test's capabilities.
    std::vector<std::shared_ptr<void>> keep{};
};

/// Every capability of `base` as overrides, `base` kept: a test puts its own
/// in place of one and leaves the rest to that backend. The onboarding
/// services are not taken over: they answer from the port they are made over,
/// so the new port gets its own (`onboarding` left null) unless the test gives some.
inline Overrides overridesOf(const DeskWalletApiPtr& base) {
    // `base` is dereferenced at once and must not be null.
    DeskWalletApi& b = *base;
    // The required capabilities are references in the port, so their addresses are taken; the
    // optional ones are pointers already and are copied, null included. The pointers stay good
    // because `base` itself goes into `keep`, and with it all that its backend holds. The built-in
    // node has no slot in Overrides and is not carried over; swapOnboarding copies it afterwards
    // for that reason.
    return Overrides{
        .wallets = &b.wallets,
        .payments = &b.payments,
        .slates = &b.slates,
        .receiving = &b.receiving,
        .nodes = &b.nodes,
        .settings = &b.settings,
        .contacts = &b.contacts,
        .events = &b.events,
        .invoices = b.invoices,
        .requestFiles = b.requestFiles,
        .history = b.history,
        .olderWallets = b.olderWallets,
        .devices = b.devices,
        .pairing = b.pairing,
        .demonstration = b.demonstration,
        .keep = {base},
    };
}

/// Keeps `object` alive with the port made of `own`; gives it back.
template <typename T>
T& kept(Overrides& own, std::shared_ptr<T> object) {
    // The pointer is copied, not moved, as the next line still reads `object`. The returned
    // reference suits a slot directly: `own.nodes = &kept(own, std::make_shared<MyNodes>())`. It
    // stays good while `own`, or the port later made of it, is alive; a null object is not
    // allowed.
    own.keep.push_back(object);
    return *object;
}

/// A port over the fakes, with the test's own capabilities in their place.
inline DeskWalletApiPtr fakePort(Overrides own = {}) {
    // On the heap, since the port goes on referring to these members after this function returns.
    // A full set is made even when the test replaces all of it.
    auto fakes = std::make_shared<Fakes>();
    // Both sides of each required choice are lvalues and the fake derives from the interface, so
    // the result is a reference to the object itself, with no copy or slicing. Given just
    // `.nodes`, for example, the port refers to the test's nodes and to seven required
    // capabilities besides from `fakes`, events and onboarding among them. `own.pairing` is moved
    // out here, but `own.keep` must stay whole for the lines below.
    auto port = std::make_shared<DeskWalletApi>(DeskWalletApi{
        .wallets = own.wallets ? *own.wallets : fakes->wallets,
        .payments = own.payments ? *own.payments : fakes->payments,
        .slates = own.slates ? *own.slates : fakes->slates,
        .receiving = own.receiving ? *own.receiving : fakes->receiving,
        .nodes = own.nodes ? *own.nodes : fakes->nodes,
        .settings = own.settings ? *own.settings : fakes->settings,
        .contacts = own.contacts ? *own.contacts : fakes->contacts,
        .onboarding = own.onboarding ? *own.onboarding : fakes->onboarding,
        .events = own.events ? *own.events : fakes->events,
        .invoices = own.invoices,
        .requestFiles = own.requestFiles,
        .history = own.history,
        .olderWallets = own.olderWallets,
        .devices = own.devices,
        .pairing = std::move(own.pairing),
        .demonstration = own.demonstration,
    });
    // The services and the port need each other, so the link is closed once the port exists. A raw
    // pointer is passed because the port will own `fakes`: an owning pointer back would make a
    // cycle and neither would be freed. Services a test gave in `own.onboarding` are not told
    // about the new port here.
    fakes->onboarding.setPort(port.get());
    own.keep.push_back(std::move(fakes));
    // From here the port owns what it refers to, apart from objects the test keeps itself. For
    // portWith(demo, &Overrides::nodes, myNodes) the list is demo, myNodes and the fakes, released
    // when the last handle to the port goes.
    port->backend = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(own.keep));
    return port;
}

/// `base`'s port with `own` in one capability's place, kept alive with it:
/// `portWith(demo, &Overrides::nodes, myNodes)`.
template <typename Api, typename T>
DeskWalletApiPtr portWith(const DeskWalletApiPtr& base, Api* Overrides::*slot, std::shared_ptr<T> own) {
    // Starts from all that `base` offers, so a slot not named keeps that backend's answer.
    // Onboarding is the exception and is made anew over the new port.
    auto parts = overridesOf(base);
    // Must come before the move below, after which `own` is null and the slot would silently be
    // empty. A null `own` puts the refusing fake, not `base`'s capability, in a required slot, and
    // removes an optional one. T has to derive from the slot's interface for this to compile.
    parts.*slot = own.get();
    parts.keep.push_back(std::move(own));
    return fakePort(std::move(parts));
}

/// Puts `services` in place of `port`'s onboarding services (its built-in
/// node kept) and gives back the port before, for the test to put back.
inline DeskWalletApiPtr swapOnboarding(DeskWalletApiPtr& port, std::shared_ptr<OnbServices> services) {
    // Holds on to the old port before the caller's handle is overwritten; it is needed for its
    // node and as the return value.
    DeskWalletApiPtr before = port;
    // Just this handle changes: code that took a copy of it earlier goes on using the old port.
    // The given services must already know which port they answer over, as fakePort sets that for
    // its own alone.
    port = portWith(before, &Overrides::onboarding, std::move(services));
    // Without this the new port would lack the node, since Overrides has no place for it.
    port->node = before->node;
    return before;
}

}  // namespace korvo::app::desk::fakes
