/*
 * Wraps one capability of an existing backend per class, so that a test can derive from the
 * wrapper, override a few calls and let the others through. Each class holds a plain reference to
 * the wrapped object and passes arguments, tasks and results on without looking at them, so
 * failures and empty answers arrive just as the backend gave them. A wrapper usually goes into a
 * port with portWith from the fakes' header, which also keeps the wrapped backend alive. Calls the
 * backend makes on itself do not come through the wrapper, so an override sees just what is called
 * from outside.
 */
#pragma once
// Forwarding fakes: each passes every call of one capability to another
// backend's, so that a test overrides the calls it changes or watches and
// leaves that backend's answers for the rest.
#include <QString>

#include <utility>

#include "contacts_api.hpp"
#include "history_api.hpp"
#include "invoices_api.hpp"
#include "nodes_api.hpp"
#include "older_wallets_api.hpp"
#include "payments_api.hpp"
#include "receiving_api.hpp"
#include "settings_api.hpp"
#include "slates_api.hpp"
#include "wallets_api.hpp"

namespace korvo::app::desk::fakes {

// The methods are not coroutines: each returns the backend's own task, so when it runs and how it
// fails are up to the backend. An override that wants to look at a result becomes a coroutine and
// awaits the base class's call, as in `co_return co_await ForwardingWallets::unlock(...)`.
class ForwardingWallets : public WalletsApi {
  public:
    // `to` is not owned and must outlive this object. To wrap another wrapper, pass it as a
    // `WalletsApi&`, as a port's member is. Passed under its own type it selects the copy
    // constructor, and the new object then shares the inner backend and skips the overrides of the
    // one it was given. The same holds for the other classes here.
    explicit ForwardingWallets(WalletsApi& to) : to_(to) {}
    DeskTask<std::vector<WalletEntry>> wallets() override { return to_.wallets(); }
    // String and list arguments arrive by value and are moved on into the backend's own
    // parameters, which its task can keep. Nothing here may read them after the move; an override
    // that records one copies it first.
    DeskTask<void> selectWallet(QString id) override { return to_.selectWallet(std::move(id)); }
    DeskTask<QStringList> createWallet(QString name, QString password) override {
        return to_.createWallet(std::move(name), std::move(password));
    }
    DeskTask<QStringList> newPhrase() override { return to_.newPhrase(); }
    DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                 std::optional<std::int64_t> scanFrom) override {
        // `scanFrom` goes through as it came, so an empty optional and a height of 0 remain
        // different requests to the backend.
        return to_.restoreWallet(std::move(name), std::move(password), std::move(words), scanFrom);
    }
    DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words, std::int64_t estimate,
                                        QDateTime day) override {
        return to_.restoreWalletFromDay(std::move(name), std::move(password), std::move(words), estimate,
                                        std::move(day));
    }
    DeskTask<std::optional<WalletEntry>> walletWithPhrase(QStringList words) override {
        return to_.walletWithPhrase(std::move(words));
    }
    DeskTask<std::optional<bool>> phraseIsOf(QString id, QStringList words) override {
        return to_.phraseIsOf(std::move(id), std::move(words));
    }
    // Synchronous and by reference, so the answer is the backend's at this moment and the list is
    // not copied.
    bool checkPhrase(const QStringList& words) const override { return to_.checkPhrase(words); }
    DeskTask<void> renameWallet(QString id, QString name) override {
        return to_.renameWallet(std::move(id), std::move(name));
    }
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) override {
        return to_.removeWallet(std::move(id), std::move(removal), std::move(password));
    }
    DeskTask<std::vector<WalletEntry>> findRemoved() override { return to_.findRemoved(); }
    DeskTask<void> addBack(QString id) override { return to_.addBack(std::move(id)); }
    DeskTask<WalletAccount> account() override { return to_.account(); }
    QString network() const override { return to_.network(); }
    // Asked anew on each call and not stored, so a change of session in the backend shows here at
    // once. The same goes for network() and busy().
    qint64 sessionRevision() const override { return to_.sessionRevision(); }
    bool busy() const override { return to_.busy(); }
    DeskTask<bool> unlock(QString password, bool remember) override {
        return to_.unlock(std::move(password), remember);
    }
    DeskTask<void> lock() override { return to_.lock(); }
    DeskTask<bool> checkPassword(QString password) override { return to_.checkPassword(std::move(password)); }
    DeskTask<void> changePassword(QString oldPassword, QString newPassword) override {
        // Both arguments are strings, so swapping them would still compile; the old password comes
        // first. An override must keep that order when it calls on.
        return to_.changePassword(std::move(oldPassword), std::move(newPassword));
    }
    DeskTask<QStringList> revealPhrase(QString password) override { return to_.revealPhrase(std::move(password)); }
    DeskTask<bool> isRemembered(QString id) override { return to_.isRemembered(std::move(id)); }
    DeskTask<void> forgetRemembered(QString id) override { return to_.forgetRemembered(std::move(id)); }

  private:
    // A reference cannot be pointed elsewhere, so a wrapper serves one backend for its whole life
    // and cannot be assigned to. A new backend needs a new wrapper.
    WalletsApi& to_;
};

// Sending, estimating and listing all go to the same backend, so they agree with one another. A
// test that overrides one of them, such as balance(), has to make the related answers fit by
// itself: estimateMax() still counts with the backend's real funds.
class ForwardingPayments : public PaymentsApi {
  public:
    explicit ForwardingPayments(PaymentsApi& to) : to_(to) {}
    DeskTask<SendResult> send(SendRequest request) override { return to_.send(std::move(request)); }
    DeskTask<void> cancelTx(std::int64_t id) override { return to_.cancelTx(id); }
    // cancelTx, repostTx and resendTx have the same signature, so the compiler would not notice
    // one passed to another; keep each name matched to its own.
    DeskTask<void> repostTx(std::int64_t id) override { return to_.repostTx(id); }
    DeskTask<void> resendTx(std::int64_t id) override { return to_.resendTx(id); }
    DeskTask<std::vector<Tx>> transactions() override { return to_.transactions(); }
    DeskTask<std::optional<Tx>> transaction(TxChange which) override { return to_.transaction(std::move(which)); }
    DeskTask<Balance> balance() override { return to_.balance(); }
    DeskTask<void> setTxLabel(QString key, std::optional<QString> label) override {
        return to_.setTxLabel(std::move(key), std::move(label));
    }
    DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) override {
        // Four strings in a row, told apart by position alone: key, counterparty, note, transport.
        return to_.setTxDetails(std::move(key), std::move(counterparty), std::move(note), std::move(transport));
    }
    DeskTask<std::vector<Output>> outputs() override { return to_.outputs(); }
    DeskTask<SendEstimate> estimateSend(std::int64_t amount, std::optional<SendOptions> options) override {
        // An empty `options` is passed on as empty, which leaves the choice of defaults to the
        // backend.
        return to_.estimateSend(amount, std::move(options));
    }
    DeskTask<SendEstimate> estimateMax() override { return to_.estimateMax(); }
    DeskTask<wallet::SendEstimate> estimateSplit(int outputs) override { return to_.estimateSplit(outputs); }
    DeskTask<wallet::SendEstimate> estimateConsolidate() override { return to_.estimateConsolidate(); }
    DeskTask<wallet::SelfSend> splitOutputs(int outputs) override { return to_.splitOutputs(outputs); }
    DeskTask<wallet::SelfSend> consolidateOutputs() override { return to_.consolidateOutputs(); }
    DeskTask<wallet::SelfSend> spendCancelledToSelf(QString invoiceId) override {
        return to_.spendCancelledToSelf(std::move(invoiceId));
    }

  private:
    PaymentsApi& to_;
};

// The address checks go to the backend along with the switches, so what counts as an address
// follows the backend's chain and rules. A test that makes up an address may have to override
// isMuraboxAddress or isOnionAddress as well.
class ForwardingReceiving : public ReceivingApi {
  public:
    explicit ForwardingReceiving(ReceivingApi& to) : to_(to) {}
    DeskTask<void> setTor(bool on) override { return to_.setTor(on); }
    DeskTask<void> setHttpListening(bool on) override { return to_.setHttpListening(on); }
    DeskTask<void> setMuraboxListening(bool on) override { return to_.setMuraboxListening(on); }
    DeskTask<void> setListening(bool on) override { return to_.setListening(on); }
    DeskTask<void> useMurabox(QString domain) override { return to_.useMurabox(std::move(domain)); }
    DeskTask<std::vector<MuraboxServer>> muraboxes() override { return to_.muraboxes(); }
    DeskTask<QString> muraboxAddress() override { return to_.muraboxAddress(); }
    bool isMuraboxAddress(const QString& text) const override { return to_.isMuraboxAddress(text); }
    bool muraboxAddressOtherChain(const QString& text) const override { return to_.muraboxAddressOtherChain(text); }
    bool isOnionAddress(const QString& text) const override { return to_.isOnionAddress(text); }
    DeskTask<QString> torAddress() override { return to_.torAddress(); }
    DeskTask<QString> httpAddress() override { return to_.httpAddress(); }
    // `recheck` is passed on untouched and no earlier answer is stored here, so whether an old
    // result may be given is the backend's decision.
    DeskTask<std::optional<HttpReach>> httpReach(bool recheck) override { return to_.httpReach(recheck); }

  private:
    ReceivingApi& to_;
};

// A payment that was finalized but not posted comes back as a successful row with `notPosted` set.
// It passes through like any other, so an override that counts successes has to look at that flag
// itself.
class ForwardingSlates : public SlatesApi {
  public:
    explicit ForwardingSlates(SlatesApi& to) : to_(to) {}
    DeskTask<ReceivedFile> receiveFile(QString path) override { return to_.receiveFile(std::move(path)); }
    DeskTask<ReceivedFile> receiveText(QString text) override { return to_.receiveText(std::move(text)); }
    DeskTask<Tx> finalizeFile(QString path) override { return to_.finalizeFile(std::move(path)); }
    DeskTask<Tx> finalizeText(QString text) override { return to_.finalizeText(std::move(text)); }
    DeskTask<bool> isResponseText(QString text) override { return to_.isResponseText(std::move(text)); }
    DeskTask<QStringList> slateQrParts(QString path) override { return to_.slateQrParts(std::move(path)); }
    // The parts go on in the order given and with their repeats; putting them in order is left to
    // the backend.
    DeskTask<QrPartsRead> readQrParts(QStringList parts) override { return to_.readQrParts(std::move(parts)); }

  private:
    SlatesApi& to_;
};

// Changes made through here are real changes to the wrapped backend: useNode() on the wrapper also
// alters what the older port answers. A test that must leave the backend as it was overrides the
// calls that change something.
class ForwardingNodes : public NodesApi {
  public:
    explicit ForwardingNodes(NodesApi& to) : to_(to) {}
    DeskTask<std::vector<NodeServer>> nodes() override { return to_.nodes(); }
    DeskTask<void> addNode(NodeServer node) override { return to_.addNode(std::move(node)); }
    DeskTask<NodeServer> checkNode(QString url) override { return to_.checkNode(std::move(url)); }
    DeskTask<void> useNode(QString url) override { return to_.useNode(std::move(url)); }
    DeskTask<void> useNodeForSession(QString url) override { return to_.useNodeForSession(std::move(url)); }
    DeskTask<void> useBuiltInNode(bool start) override { return to_.useBuiltInNode(start); }
    DeskTask<void> followBuiltInNode() override { return to_.followBuiltInNode(); }
    DeskTask<void> syncNow() override { return to_.syncNow(); }
    DeskTask<ServiceStatus> status() override { return to_.status(); }

  private:
    NodesApi& to_;
};

// A save through here is seen by a later settings() through here or through the older port, as
// both reach the same object. A test that overrides settings() to give fixed values should think
// of saveSettings() too, or a saved change will not show.
class ForwardingSettings : public SettingsApi {
  public:
    explicit ForwardingSettings(SettingsApi& to) : to_(to) {}
    DeskTask<DeskSettings> settings() override { return to_.settings(); }
    DeskTask<void> saveSettings(DeskSettings settings) override { return to_.saveSettings(std::move(settings)); }
    DeskTask<void> startAutostart() override { return to_.startAutostart(); }
    DeskTask<OutputPrefs> outputPrefs() override { return to_.outputPrefs(); }
    DeskTask<void> saveOutputPrefs(OutputPrefs prefs) override { return to_.saveOutputPrefs(std::move(prefs)); }
    DeskTask<DeskBackupSettings> backupSettings() override { return to_.backupSettings(); }
    DeskTask<void> restoreBackupItems(QStringList ids) override { return to_.restoreBackupItems(std::move(ids)); }
    DeskTask<int> minimumConfirmations() override { return to_.minimumConfirmations(); }
    // The count is not checked here; limits, if the backend has them, come back as its failure.
    DeskTask<void> setMinimumConfirmations(int count) override { return to_.setMinimumConfirmations(count); }

  private:
    SettingsApi& to_;
};

// No copy of the contacts is held, so a list read after saveContact() comes from the backend and
// not from the wrapper.
class ForwardingContacts : public ContactsApi {
  public:
    explicit ForwardingContacts(ContactsApi& to) : to_(to) {}
    DeskTask<std::vector<Contact>> contacts() override { return to_.contacts(); }
    DeskTask<QString> saveContact(Contact contact) override { return to_.saveContact(std::move(contact)); }
    DeskTask<void> deleteContact(QString id) override { return to_.deleteContact(std::move(id)); }
    // Two lists of the same type: `adds` comes first and `fills` second, and swapping them would
    // compile.
    DeskTask<int> importContacts(std::vector<Contact> adds, std::vector<Contact> fills) override {
        return to_.importContacts(std::move(adds), std::move(fills));
    }

  private:
    ContactsApi& to_;
};

// The calls for incoming invoices and for requests this wallet issued are both here and all take a
// bare string id, so the compiler cannot tell a mix-up of the two. InvoicesApi is optional in a
// port: check that the pointer is not null before making a wrapper of `*port->invoices`.
class ForwardingInvoices : public InvoicesApi {
  public:
    explicit ForwardingInvoices(InvoicesApi& to) : to_(to) {}
    DeskTask<InvoiceBook> invoices() override { return to_.invoices(); }
    DeskTask<InvoiceBook> checkInvoices() override { return to_.checkInvoices(); }
    DeskTask<IncomingInvoice> payInvoice(QString id, std::int64_t amount, QString password) override {
        return to_.payInvoice(std::move(id), amount, std::move(password));
    }
    DeskTask<void> declineInvoice(QString id) override { return to_.declineInvoice(std::move(id)); }
    DeskTask<void> cancelInvoicePayment(QString id) override { return to_.cancelInvoicePayment(std::move(id)); }
    DeskTask<IncomingInvoice> retryInvoiceReply(QString id) override { return to_.retryInvoiceReply(std::move(id)); }
    DeskTask<IssuedRequest> requestPayment(PaymentRequestDraft draft) override {
        return to_.requestPayment(std::move(draft));
    }
    DeskTask<void> withdrawRequest(QString id) override { return to_.withdrawRequest(std::move(id)); }
    DeskTask<void> repostRequest(QString id) override { return to_.repostRequest(std::move(id)); }
    DeskTask<void> cancelRequestPayment(QString id) override { return to_.cancelRequestPayment(std::move(id)); }
    DeskTask<void> setInvoiceExpiry(std::chrono::seconds expiry) override { return to_.setInvoiceExpiry(expiry); }

  private:
    InvoicesApi& to_;
};

// Wraps the request files apart from ForwardingInvoices, so a test that watches both needs one
// wrapper for each slot.
class ForwardingRequestFiles : public RequestFilesApi {
  public:
    explicit ForwardingRequestFiles(RequestFilesApi& to) : to_(to) {}
    DeskTask<RequestFileMade> requestFile(std::int64_t amount, QString message) override {
        return to_.requestFile(amount, std::move(message));
    }
    DeskTask<std::optional<RequestFile>> readRequestText(QString text) override {
        // Takes text, while its neighbour below takes a path; both are strings with the same
        // result type, so the names are the one thing that keeps them apart.
        return to_.readRequestText(std::move(text));
    }
    DeskTask<std::optional<RequestFile>> readRequestFile(QString path) override {
        return to_.readRequestFile(std::move(path));
    }
    DeskTask<SendFileReady> payRequestFile(RequestFile request, QString password) override {
        return to_.payRequestFile(std::move(request), std::move(password));
    }

  private:
    RequestFilesApi& to_;
};

// An import and its cancelling must reach the same backend. A test that overrides
// importOldWallet() should override cancelImport() as well, since the backend would otherwise be
// told to cancel an import it never started.
class ForwardingOlderWallets : public OlderWalletsApi {
  public:
    explicit ForwardingOlderWallets(OlderWalletsApi& to) : to_(to) {}
    DeskTask<std::vector<OldWallet>> findOldWallets() override { return to_.findOldWallets(); }
    DeskTask<std::optional<FolderFind>> pickFolder() override { return to_.pickFolder(); }
    // Passed on so that the wrapper says the same about folders as the backend behind it;
    // FakeOlderWallets has no override of this.
    bool picksFolders() const override { return to_.picksFolders(); }
    DeskTask<OldWalletUse> checkOldWallet(QString id) override { return to_.checkOldWallet(std::move(id)); }
    DeskTask<ImportedWallet> importOldWallet(QString id, std::optional<QString> newPassword,
                                             QString oldPassword) override {
        // An empty optional and an empty string in `newPassword` stay distinct. The new password
        // comes before the old one here, the reverse of changePassword().
        return to_.importOldWallet(std::move(id), std::move(newPassword), std::move(oldPassword));
    }
    DeskTask<void> cancelImport() override { return to_.cancelImport(); }
    DeskTask<void> keepOldRelay(QString walletId, bool keep) override {
        return to_.keepOldRelay(std::move(walletId), keep);
    }

  private:
    OlderWalletsApi& to_;
};

// Covers export, import and rescan of one backend. Imports and rescans through the wrapper act on
// that backend's own data, so the older port sees the results.
class ForwardingHistory : public HistoryApi {
  public:
    explicit ForwardingHistory(HistoryApi& to) : to_(to) {}
    DeskTask<HistoryFile> exportHistory() override { return to_.exportHistory(); }
    DeskTask<HistoryImport> importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> useBackup) override {
        // An empty optional and an empty map are different values and both pass on unchanged, so
        // the backend can still tell them apart.
        return to_.importHistory(std::move(bytes), std::move(useBackup));
    }
    std::vector<ImportConflict> oldHistoryConflicts() const override { return to_.oldHistoryConflicts(); }
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) override {
        return to_.resolveOldHistory(std::move(choices));
    }
    DeskTask<QString> exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to) override {
        // `to` is the end date here, not the backend, which is `to_`. Both dates are small values
        // and are copied; an empty optional stays empty.
        return to_.exportHistoryCsv(from, to);
    }
    DeskTask<HistoryBackupState> historyBackupState() override { return to_.historyBackupState(); }
    DeskTask<void> dismissHistoryReminder(QDateTime at) override { return to_.dismissHistoryReminder(std::move(at)); }
    DeskTask<void> markHistoryExported(QDateTime at) override { return to_.markHistoryExported(std::move(at)); }
    DeskTask<void> dismissHistoryImportOffer() override { return to_.dismissHistoryImportOffer(); }
    DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) override {
        // The listener goes to the backend itself, so its steps reach the caller without passing
        // through this class. An override that watches progress wraps `onStep` in a listener of
        // its own before calling on.
        return to_.rescan(deleteUnconfirmed, from, std::move(onStep));
    }
    // Reaches the backend whose rescan() was started above. If a test replaces rescan(), this
    // would still go to the backend, so the two are best overridden together.
    DeskTask<void> stopRescan() override { return to_.stopRescan(); }

  private:
    HistoryApi& to_;
};

}  // namespace korvo::app::desk::fakes
