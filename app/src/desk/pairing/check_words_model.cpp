/*
 * Takes the user's verdict on a pairing's check words and follows it to its outcome. answer() and
 * stopPairing() start run(), which records the verdict through DeskPairing::call(). A recorded
 * match whose pairing is still only paired leaves the model waiting; rebuild() ends that wait when
 * the record turns verified or disappears, and onEvent() when a failure arrives. Other results go
 * on to finish(), which closes the dialog and picks the toast or the save offer. The static open_
 * set is shared by the models, so claim() lets one dialog at a time hold a pairing.
 */
#include "check_words_model.hpp"

#include <QPointer>

#include "shell/pairing_notices.hpp"
#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

namespace {
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;
constexpr int kToneRisk = 3;
}  // namespace

QVariantList wordTilesOf(const std::vector<core::SasWord>& words) {
    QVariantList out;
    for (const auto& w : words)
        out << QVariantMap{{QStringLiteral("emoji"), w.emoji}, {QStringLiteral("word"), w.word}};
    return out;
}

CheckWordsModel::~CheckWordsModel() { release(); }

void CheckWordsModel::setPairingId(const QString& id) {
    if (id == id_) return;
    // id_ must still hold the old id here, because release() takes that id out of open_.
    release();
    gone_ = false;
    id_ = id;
    emit changed();
}

void CheckWordsModel::setRecheck(bool on) {
    if (on == recheck_) return;
    recheck_ = on;
    emit changed();
}

void CheckWordsModel::setAllowInvoices(bool on) {
    if (on == allowInvoices_ || busy_) return;
    allowInvoices_ = on;
    emit changed();
}

std::optional<PairingRecord> CheckWordsModel::record() const {
    auto* p = pairing();
    return p ? p->byId(id_) : std::nullopt;
}

QString CheckWordsModel::name() const {
    auto* p = pairing();
    return p ? p->name(id_) : QString();
}

QString CheckWordsModel::title() const { return known() ? texts().sasDialogTitle(name()) : texts().sasTitle(); }

QString CheckWordsModel::lead() const {
    const auto r = record();
    if (!r) return {};
    if (recheck_) return texts().sasLeadRecheck(name());
    // A record without a kind counts as a person, so the exchange text needs a known other kind
    // and a way other than in person.
    if (r->kind.value_or(core::PairingParty::person) == core::PairingParty::person ||
        r->way == core::PairingWay::inPerson)
        return texts().sasLead(name());
    return texts().sasLeadExchange(name());
}

QVariantList CheckWordsModel::words() const {
    const auto r = record();
    return r ? wordTilesOf(r->sas) : QVariantList();
}

bool CheckWordsModel::allowRow() const {
    const auto r = record();
    return !recheck_ && r && r->state == core::PairingState::paired && (r->invoicesOnVerify || r->caps.caps[2]);
}

bool CheckWordsModel::claim() {
    if (claimed_) return true;
    // The holder may call again and gets true above; a second model with the same id stops here.
    if (id_.isEmpty() || open_.contains(id_)) return false;
    open_.insert(id_);
    claimed_ = true;
    // The shell gives no toast for this pairing's events while its words are shown.
    addPairingWordsOnScreen(this, [id = id_](const core::PairingEvent& e) { return e.pairingId == id; });
    return true;
}

void CheckWordsModel::release() {
    // A model whose claim() was refused must not remove the entry of the model that holds the
    // pairing.
    if (claimed_) {
        open_.remove(id_);
        removePairingWordsOnScreen(this);
    }
    claimed_ = false;
}

void CheckWordsModel::answer(const QString& check) {
    if (busy_) return;
    if (check == QLatin1String("mismatch")) {
        confirmingMismatch_ = true;
        emit changed();
        return;
    }
    // A text other than "match" counts as skip here. The coroutine starts at once and runs on
    // after the task object is gone.
    auto running = run(check == QLatin1String("match") ? core::PairingCheck::match : core::PairingCheck::skip);
    Q_UNUSED(running);
}

void CheckWordsModel::stopPairing() {
    if (!confirmingMismatch_ || busy_) return;
    confirmingMismatch_ = false;
    auto running = run(core::PairingCheck::mismatch);
    Q_UNUSED(running);
}

void CheckWordsModel::back() {
    confirmingMismatch_ = false;
    emit changed();
}

QCoro::Task<void> CheckWordsModel::run(core::PairingCheck check) {
    // The state and this model can both be destroyed while the call is awaited, so both are
    // watched and checked again afterwards.
    QPointer<DeskPairing> state(pairing());
    if (!state) co_return;
    QPointer<CheckWordsModel> self(this);
    const QString id = id_;
    // Read before the call: allowRow() needs the paired state, and the reload that call() starts
    // may already bring the verified one.
    const bool allow = allowInvoices_ && allowRow();
    busy_ = true;
    emit changed();
    // The type is spelled out because call() cannot deduce its T from a bare lambda.
    std::function<QCoro::Task<AppResult<std::optional<PairingRecord>>>(PairingApi&)> checking =
        [id, check](PairingApi& api) { return api.checkWords(id, check); };
    auto recording = state->call(checking);
    auto recorded = co_await recording;
    if (!self || !state) co_return;
    if (recorded && check == core::PairingCheck::match && *recorded &&
        (*recorded)->state == core::PairingState::paired) {
        // This side said they match; the pairing is verified once the other
        // side's answer comes in, and the dialog waits for it.
        waiting_ = true;
        allowOnceVerified_ = allow;
        // rebuild() looks at the record only while waiting and not busy, so busy_ has to fall for
        // the wait to end.
        busy_ = false;
        // Whoever shows this pairing's steps may not be up (paired in
        // person): the other side's end of it is told from here.
        disconnect(ended_);
        ended_ = connect(state.data(), &DeskPairing::pairingEvent, this, &CheckWordsModel::onEvent);
        emit changed();
        co_return;
    }
    auto finishing = finish(check, std::move(recorded), allow);
    co_await finishing;
}

void CheckWordsModel::onEvent(const core::PairingEvent& e) {
    if (!(waiting_ || gone_) || e.pairingId != id_ || e.kind != core::PairingEventKind::failed || !e.failure) return;
    // The failure can come after the reload that already lost the pairing
    // (its name is read first): the dialog closed then, and the outcome is
    // told now, once.
    const bool open = waiting_;
    waiting_ = false;
    gone_ = false;
    disconnect(ended_);
    if (open) release();
    emit failed(core::pairingFailureName(*e.failure), e.name);
    if (open) emit closed();
}

void CheckWordsModel::rebuild() {
    if (waiting_ && !busy_) {
        const auto r = record();
        if (!r) {
            // The other side's words did not match: the pairing is gone,
            // and its outcome is told when the failure comes in.
            waiting_ = false;
            gone_ = true;
            release();
            emit closed();
            return;
        }
        if (r->state == core::PairingState::verified) {
            // Cleared before finish() starts, so that a further rebuild() during its await does
            // not start a second one.
            waiting_ = false;
            auto finishing = finish(core::PairingCheck::match, std::optional<PairingRecord>(*r), allowOnceVerified_);
            Q_UNUSED(finishing);
            return;
        }
    }
    emit changed();
}

QCoro::Task<void> CheckWordsModel::finish(core::PairingCheck check, AppResult<std::optional<PairingRecord>> recorded,
                                          bool allow) {
    QPointer<DeskPairing> state(pairing());
    if (!state) co_return;
    QPointer<CheckWordsModel> self(this);
    const QString id = id_;
    // The name is taken now, since a reload during the await can remove the record it comes from.
    const QString shown = name();
    const bool recheck = recheck_;
    busy_ = true;
    emit changed();
    if (recorded && check == core::PairingCheck::match && *recorded && allow) {
        std::function<QCoro::Task<AppResult<int>>(PairingApi&)> allowing = [id](PairingApi& api) {
            return api.setAllowInvoices(id, true);
        };
        auto switching = state->call(allowing);
        auto switched = co_await switching;
        if (!self) co_return;
        // A failed switch replaces the recorded verdict and takes the same error path below.
        if (!switched) recorded = std::unexpected(switched.error());
    }
    if (!recorded) {
        emit toast(kToneRisk, transfer::pairingErrorText(texts(), recorded.error()), QString());
        // The dialog keeps its claim and stays open, and the user can answer again.
        busy_ = false;
        emit changed();
        co_return;
    }
    // In the contact book: dropped, or linked to a contact the book holds.
    bool inBook = !recorded->has_value();
    if (!inBook && (*recorded)->contactId && this->state() && this->state()->contacts) {
        const auto& book = *this->state()->contacts;
        inBook =
            std::any_of(book.begin(), book.end(), [&](const Contact& c) { return c.id == *(*recorded)->contactId; });
    }
    // The claim ends before closed(), so a slot that opens the dialog again finds the id free.
    release();
    emit closed();
    // A slot of closed() may have deleted this model.
    if (!self) co_return;
    // A match in the book, or on a recheck, gets the matched toast; a first skip in the book gets
    // the warning; a mismatch or a skipped recheck gets nothing.
    if (!inBook && check != core::PairingCheck::mismatch && !recheck) {
        emit offerSave(id, check == core::PairingCheck::match);
    } else if (check == core::PairingCheck::match) {
        emit toast(kToneOk, texts().sasMatchedTitle(shown), texts().sasMatchedBody(shown));
    } else if (check == core::PairingCheck::skip && !recheck) {
        emit toast(kToneWarn, texts().sasSkippedTitle(shown), texts().sasSkippedBody(shown));
    }
    if (!self) co_return;
    busy_ = false;
    emit changed();
}

}  // namespace korvo::app::desk::pairing
