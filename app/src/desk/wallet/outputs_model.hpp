#pragma once
// The outputs screen: the wallet's outputs with their words and notes,
// filtered, searched by commitment and cut into pages of twenty; the
// balance tiles; and the split and consolidate cards with their estimates.
// `SelfSendModel` is the dialog that runs one split or consolidate.
#include <QVariantMap>

#include "paged_list_model.hpp"
#include "payments_api.hpp"
#include "wallet_view_model.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

enum class OutputsFilter { all = 0, spendable, confirming, locked };

bool outputMatches(const Output& o, OutputsFilter f, bool showSpent, const QString& query);

class OutputsModel : public PagedListModel {
    Q_OBJECT
    Q_PROPERTY(
        korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool hideAmounts READ hideAmounts NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool none READ none NOTIFY changed)
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool showSpent READ showSpent WRITE setShowSpent NOTIFY changed)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int pages READ pages NOTIFY changed)
    Q_PROPERTY(int matching READ matching NOTIFY changed)
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    /// The pager's items, a list model that follows the page.
    Q_PROPERTY(QAbstractItemModel* pagerItems READ pagerModel CONSTANT)
    /// The page's rows for the list view: slots it keeps over short pages.
    Q_PROPERTY(QAbstractItemModel* pageSlots READ slotsModel CONSTANT)
    Q_PROPERTY(QString pageText READ pageText NOTIFY pageChanged)
    Q_PROPERTY(bool selfSendOffered READ selfSendOffered NOTIFY changed)
    /// The send options are on: the page says where the send defaults went.
    Q_PROPERTY(bool defaultsMoved READ defaultsMoved NOTIFY changed)
    Q_PROPERTY(bool splitEnabled READ splitEnabled NOTIFY changed)
    Q_PROPERTY(bool consolidateEnabled READ consolidateEnabled NOTIFY changed)
    Q_PROPERTY(QString splitLine READ splitLine NOTIFY changed)
    Q_PROPERTY(QString consolidateLine READ consolidateLine NOTIFY changed)
    Q_PROPERTY(int spendableCount READ spendableCount NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool dialogOpen READ dialogOpen WRITE setDialogOpen NOTIFY changed)
  public:
    static constexpr int kPageSize = 20;
    enum Role { RowRole = Qt::UserRole + 1 };

    explicit OutputsModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DeskController* controller() const { return vm_.controller(); }
    void setController(DeskController* c) { vm_.setController(c); }
    AppLocalizations* textsObject() const { return vm_.textsObject(); }
    void setTexts(AppLocalizations* t) { vm_.setTexts(t); }
    void setClock(DeskClockPtr clock) { vm_.setClock(std::move(clock)); }
    bool hideAmounts() const { return vm_.hideAmounts(); }

    bool loaded() const { return outputs_.has_value(); }
    bool failed() const { return failed_; }
    bool none() const { return outputs_ && outputs_->empty(); }
    int filter() const { return filterValue(); }
    void setFilter(int f);
    QString query() const { return queryText(); }
    void setQuery(const QString& q);
    bool showSpent() const { return showSpent_; }
    void setShowSpent(bool on);
    void setPage(int p);
    QVariantList segments() const;
    QVariantList tiles() const;
    QString pageText() const;
    bool selfSendOffered() const;
    bool defaultsMoved() const;
    bool splitEnabled() const;
    bool consolidateEnabled() const;
    QString splitLine() const;
    QString consolidateLine() const;
    int spendableCount() const { return counts().spendable; }
    bool refreshing() const { return refreshing_; }
    bool dialogOpen() const { return dialogOpen_; }
    /// While a dialog is open no estimate is asked; closing it reloads.
    void setDialogOpen(bool open);

    Q_INVOKABLE void clearFilter();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleHideAmounts() { vm_.toggleHideAmounts(); }
    /// The open hold of a linked device that covers the output, as the
    /// release dialog asks about it: {deviceId, slateId, name}; empty without
    /// a device service or such a hold.
    Q_INVOKABLE QVariantMap holdOf(const QString& commitment) const;
    /// Releases by hand the coins held for the linked device's payment.
    Q_INVOKABLE void releaseHeld(const QString& deviceId, const QString& slateId);

    OutputCounts counts() const;
    const std::optional<SendEstimate>& splitEstimate() const { return splitEstimate_; }
    const std::optional<SendEstimate>& consolidateEstimate() const { return consolidateEstimate_; }
    std::vector<Output> shown() const;

    /// One output of the list changed in place (its confirmations, its
    /// state): its row follows without building the list again (see
    /// `updateSourceItem`). The hook for a typed change of one output.
    void updateOutput(const QString& commitment);

  signals:
    void controllerChanged();
    void changed();
    /// The page and the pager: a page turn tells only these (every `changed` tells them too).
    void pageChanged();
    void toast(int tone, QString title, QString text);

  protected:
    int sourceSize() const override { return outputs_ ? int(outputs_->size()) : 0; }
    QString sourceKey(int i) const override { return (*outputs_)[i].commitment; }
    bool sourceMatches(int i) const override;
    ListRow sourceRow(int i) const override;

  private:
    void onState();
    void estimate();
    bool busyWithSend() const;
    std::optional<std::int64_t> tipHeight() const;

    WalletViewModel vm_;
    std::optional<std::vector<Output>> outputs_;
    bool failed_{false};
    quint64 loadGeneration_{0};
    bool requested_{false};
    bool showSpent_{false};
    bool refreshing_{false};
    bool dialogOpen_{false};
    std::optional<Balance> estimatedFor_;
    bool estimatedOnce_{false};
    quint64 splitGeneration_{0};
    quint64 consolidateGeneration_{0};
    std::optional<SendEstimate> splitEstimate_;
    std::optional<SendEstimate> consolidateEstimate_;
    std::optional<Balance> lastBalance_;
};

/// The split or consolidate dialog.
class SelfSendModel : public WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool split READ split WRITE setSplit NOTIFY changed)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed)
    Q_PROPERTY(int phase READ phase NOTIFY changed)
    Q_PROPERTY(bool estimating READ estimating NOTIFY changed)
    Q_PROPERTY(bool hasEstimate READ hasEstimate NOTIFY changed)
    Q_PROPERTY(bool tooSmall READ tooSmall NOTIFY changed)
    Q_PROPERTY(bool shortOfFunds READ shortOfFunds NOTIFY changed)
    Q_PROPERTY(bool canGo READ canGo NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool nothingToConsolidate READ nothingToConsolidate NOTIFY changed)
    Q_PROPERTY(QString estimateError READ estimateError NOTIFY changed)
    Q_PROPERTY(QString goError READ goError NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString feeText READ feeText NOTIFY changed)
    Q_PROPERTY(QString eachText READ eachText NOTIFY changed)
    Q_PROPERTY(QString lockedText READ lockedText NOTIFY changed)
    Q_PROPERTY(QString doneText READ doneText NOTIFY changed)
  public:
    enum Phase { Choose = 0, Posting, Done, NotPosted, Failed };
    Q_ENUM(Phase)
    static constexpr Millis kDebounce{150};
    static constexpr std::int64_t kMinEach = 50'000'000;

    explicit SelfSendModel(QObject* parent = nullptr);
    ~SelfSendModel() override;

    bool split() const { return split_; }
    void setSplit(bool on) {
        split_ = on;
        emit changed();
    }
    int count() const { return split_ ? n_ : 1; }
    /// A new count: the answer on the way is dropped, and one estimate is
    /// asked 150 ms after the last change.
    void setCount(int n);
    int phase() const { return int(phase_); }
    bool estimating() const { return estimating_; }
    bool hasEstimate() const { return estimate_.has_value(); }
    std::optional<std::int64_t> each() const;
    bool tooSmall() const;
    bool shortOfFunds() const { return shortOfFunds_; }
    bool canGo() const { return phase_ == Choose && estimate_ && !tooSmall() && !estimating_; }
    bool busy() const { return busy_; }
    bool nothingToConsolidate() const { return !split_ && nothing_; }
    QString estimateError() const { return estimateError_; }
    QString goError() const { return goError_; }
    QString summary() const;
    QString feeText() const;
    QString eachText() const;
    QString lockedText() const;
    QString doneText() const;
    const std::optional<SendEstimate>& estimate() const { return estimate_; }

    /// Opens the dialog: the first estimate.
    Q_INVOKABLE void start();
    /// The dialog closed: later answers are dropped.
    Q_INVOKABLE void close();
    Q_INVOKABLE void go();
    Q_INVOKABLE void postAgain();
    Q_INVOKABLE void cancelIt();
    Q_INVOKABLE void tryAgain();

  signals:
    void finished();

  private:
    void runEstimate();
    PaymentsApi* api() const;

    bool split_{true};
    int n_{4};
    Phase phase_{Choose};
    bool estimating_{true};
    bool shortOfFunds_{false};
    bool busy_{false};
    bool nothing_{false};
    bool closed_{false};
    QString estimateError_;
    QString goError_;
    std::optional<SendEstimate> estimate_;
    std::optional<SelfSend> result_;
    std::optional<std::int64_t> txId_;
    quint64 generation_{0};
    int debounce_{0};
};

}  // namespace korvo::app::desk::wallet
