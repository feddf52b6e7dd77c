#pragma once
// The history service of one open wallet: the merged transaction list, the
// user's labels and payment details, contacts and favourites, invoice
// states, clashes with an older wallet's history, and the history file's
// export and import. Every write is one change of the wallet's sidecar, in
// call order; reads see the last completed write.
#include <QString>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

#include "history/contact_plan.hpp"
#include "history/merge.hpp"
#include "history/meta_store.hpp"
#include "history/payload.hpp"

namespace korvo::app::history {

/// A refusal of the history (`invalidArgument`, a fixed sentence) or a
/// failure of its files (`io`).
struct HistoryError {
    /// `tooLarge`: a history file over the size limit; `wallet`: a failure of
    /// the wallet's side (the core), its text as the wallet gave it.
    enum class Kind { io, invalidArgument, tooLarge, wallet };
    Kind kind{Kind::io};
    QString message;
    static HistoryError io(QString m) { return {Kind::io, std::move(m)}; }
    static HistoryError invalid(QString m) { return {Kind::invalidArgument, std::move(m)}; }
    bool operator==(const HistoryError&) const = default;
};

template <class T>
using HistoryResult = std::expected<T, HistoryError>;

/// The wallet's shared address book, when it has one (else contacts live in
/// the sidecar). `list` is sorted by name without regard to case; `update`
/// runs `change` on a copy of the list and writes it when it changed.
class ContactBook {
  public:
    virtual ~ContactBook() = default;
    virtual std::vector<ContactRec> list() const = 0;
    /// Trims the fields; a new contact (empty id) gets an id of the book's.
    virtual QCoro::Task<HistoryResult<ContactRec>> save(ContactRec contact) = 0;
    virtual QCoro::Task<HistoryResult<bool>> remove(QString id) = 0;
    virtual QCoro::Task<HistoryResult<int>> update(std::function<int(std::vector<ContactRec>&)> change) = 0;
    /// Whether a seed contact was ever brought into this book: a book shared
    /// by several wallets takes each seed once, so one that a user deleted
    /// does not come back with the next wallet.
    virtual bool seeded(const QString& id) const = 0;
    virtual QCoro::Task<HistoryResult<bool>> markSeeded(QString id) = 0;
};

/// A contact the application brings along (the maker's donations contact).
struct SeedContact {
    QString id;
    QString name;
    QString address;
    QString note;
};

/// One clash between a value here and an offered one; `id` is
/// "<row key>|<field name>".
struct ImportConflict {
    QString rowKey;
    core::ManualField field{core::ManualField::label};
    QString kept;
    QString offered;
    std::int64_t time{0};
    std::int64_t netAmount{0};
    QString id() const { return rowKey + QLatin1Char('|') + manualFieldName(field); }
    bool operator==(const ImportConflict&) const = default;
};

struct ImportReport {
    int paymentsUpdated{0};
    int paymentsAdded{0};
    int alreadyHere{0};
    int contactsAdded{0};
    std::vector<ImportConflict> conflicts;
    bool applied{true};
    int detailsReplaced{0};
    int pairingsAdded{0};
    int pairingsOtherDevice{0};
    int notesGained{0};
    int labelsGained{0};
    int detailsFilled{0};
    int invoicesAdded{0};
    int starsAdded{0};
    std::optional<QString> walletName;
    std::optional<Json> settings;
    bool operator==(const ImportReport&) const = default;
};

/// Conflict id to choice: true takes the other value, false keeps this one.
using Choices = std::map<QString, bool>;

class WalletHistory {
  public:
    /// Opens the sidecar of the wallet folder. `newId` makes contact ids
    /// (32 lowercase hex digits from the system's secure random source by
    /// default); `now` gives whole unix seconds (the system clock by default).
    static HistoryResult<std::unique_ptr<WalletHistory>> open(const QString& walletFolder, ContactBook* book = nullptr,
                                                              std::function<QString()> newId = {},
                                                              std::function<std::int64_t()> now = {});
    void close();
    const Meta& meta() const { return store_->meta(); }
    /// The sidecar as it stands now, for a merge on another thread.
    std::shared_ptr<const Meta> snapshot() const { return store_->snapshot(); }
    /// Changes to the sidecar so far (see `MetaStore::revision`).
    std::uint64_t revision() const { return store_->revision(); }
    /// The sidecar itself, for a caller that keeps its own records in it.
    MetaStore& sidecar() { return *store_; }

    std::vector<MergedTx> merged(const std::vector<TxEntry>& live) const;
    std::vector<TxEntry> transactions(const std::vector<TxEntry>& live) const;

    /// A label or details edit: the sidecar's revisions before and after
    /// its own change (a reader that held rows of the one before can tell
    /// whether anything else changed since).
    QCoro::Task<HistoryResult<MetaStep>> setLabel(std::vector<TxEntry> live, QString key, std::optional<QString> label);
    QCoro::Task<HistoryResult<MetaStep>> setDetails(std::vector<TxEntry> live, QString key,
                                                    std::optional<QString> counterparty, std::optional<QString> note,
                                                    std::optional<QString> method);

    QCoro::Task<HistoryResult<bool>> setFavourite(QString contactId, bool on);
    std::set<QString> favourites() const { return meta().favourites; }
    /// Remembers that the pairing `pairingId`, attached to the contact
    /// `contactId`, is being ended (see `Meta::endedPairings`).
    QCoro::Task<HistoryResult<bool>> rememberEndedPairing(QString pairingId, QString contactId);
    std::map<QString, QString> endedPairings() const { return meta().endedPairings; }
    std::vector<ContactRec> contacts() const;
    QCoro::Task<HistoryResult<ContactRec>> saveContact(ContactRec contact);
    QCoro::Task<HistoryResult<bool>> deleteContact(QString id);
    QCoro::Task<HistoryResult<bool>> seedContacts(std::vector<SeedContact> seeds);
    /// Runs `change` once over the contacts (the address book's, else the
    /// sidecar's), written in one go when it changed them: a change of many
    /// contacts (an import) rewrites the book once. With an address book the
    /// change runs on a worker thread (`ContactBook::update`). Its result.
    QCoro::Task<HistoryResult<int>> updateContacts(std::function<int(std::vector<ContactRec>&)> change);
    /// With an address book: the contacts the sidecar kept (saved while the
    /// book could not be opened) move into the book under their own ids, and
    /// the sidecar's list is emptied. A contact the book already holds under
    /// its id stays as the book has it; one the book holds under another id
    /// (every field but the id the same) is not added again, and its star
    /// moves to the book's id. The number of contacts added to the book.
    QCoro::Task<HistoryResult<int>> moveContactsToBook();

    QCoro::Task<HistoryResult<bool>> putPaidInvoice(QString slateId, QString status);
    QCoro::Task<HistoryResult<bool>> setPaidInvoiceStatus(QString slateId, QString status,
                                                          std::optional<QString> kernel);
    std::optional<PaidInvoiceRec> paidInvoiceRecord(const QString& slateId) const;
    QCoro::Task<HistoryResult<bool>> putIssuedInvoice(QString slateId);
    QCoro::Task<HistoryResult<bool>> settleIssuedInvoice(QString slateId, QString state);
    std::optional<QString> issuedInvoiceState(const std::optional<QString>& slateId) const;

    std::vector<ImportConflict> legacyConflicts(const std::vector<TxEntry>& live) const;
    QCoro::Task<HistoryResult<int>> resolveLegacyConflicts(std::vector<TxEntry> live, Choices useOldWallet);

    /// The export document of the wallet; changes nothing.
    HistoryPayload exportPayload(const std::vector<TxEntry>& live, std::optional<std::uint64_t> lastConfirmedHeight,
                                 const QString& walletFp) const;
    /// Takes a history file into this wallet. Without choices, clashes with
    /// values here are reported and nothing is stored.
    QCoro::Task<HistoryResult<ImportReport>> importPayload(HistoryPayload file, std::vector<TxEntry> live,
                                                           AddressChecks checks, std::optional<Choices> choices,
                                                           QString walletFp);

    /// Applies a file to one sidecar value (the import's whole effect on it).
    ImportReport importInto(Meta& meta, const HistoryPayload& file, const std::vector<TxEntry>& live,
                            const std::vector<MergedTx>& before, const std::optional<Choices>& choices,
                            std::int64_t now, const AddressChecks& checks) const;

  private:
    WalletHistory(std::unique_ptr<MetaStore> store, ContactBook* book, std::function<QString()> newId,
                  std::function<std::int64_t()> now);
    template <class T>
    QCoro::Task<HistoryResult<T>> change(std::function<HistoryResult<T>(Meta&)> fn);
    /// A change whose `prepare` runs first on a worker, over the sidecar as
    /// the change's turn finds it.
    template <class T, class P>
    QCoro::Task<HistoryResult<T>> change(std::function<P(const Meta&)> prepare,
                                         std::function<HistoryResult<T>(Meta&, const P&)> fn);
    /// The same for a change of single entries (see `MetaStore::edit`).
    template <class T, class P>
    QCoro::Task<HistoryResult<T>> edit(std::function<P(const Meta&)> prepare,
                                       std::function<HistoryResult<T>(const Meta&, const P&, MetaEdits&)> fn,
                                       MetaStep* step = nullptr);

    std::unique_ptr<MetaStore> store_;
    ContactBook* book_;
    std::function<QString()> newId_;
    std::function<std::int64_t()> now_;
};

/// A label as stored: trimmed, inner runs of white space made one space,
/// at most 60 code points.
std::optional<QString> normaliseLabel(const std::optional<QString>& label);
/// 32 lowercase hex digits from 16 bytes of the system's secure random source.
QString randomHexId();

}  // namespace korvo::app::history
