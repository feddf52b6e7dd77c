/*
 * Offers the chain data folders the node access finds next to a fresh download, and puts the
 * chosen one in use. Loading asks for the candidates and then for the facts, and the cards are
 * made anew from that state whenever they are read. The selection has three states: unset before
 * loading, empty for the fresh download, otherwise a folder's path. Continuing with the fresh
 * download finishes at once, while a folder must first be accepted by the node.
 */
#include "reuse_chain_data.hpp"

#include <algorithm>

#include "l10n/locale_format.h"
#include "node_views.hpp"

namespace korvo::app::desk {

QString chainDataSourceWord(const AppLocalizations& l, node::ChainDataSource source) {
    switch (source) {
        case node::ChainDataSource::earlierWallet: return l.deskSetLndSourceBundled();
        case node::ChainDataSource::cli: return l.deskSetLndSourceCli();
        case node::ChainDataSource::gui: return l.deskSetLndSourceGui();
        // Leaves the switch for the shared return below, which also covers a value outside the
        // enumeration.
        case node::ChainDataSource::custom: break;
    }
    return l.deskSetLndSourceCustom();
}

QString reuseLine(const AppLocalizations& l, const node::ChainDataInfo& c) {
    QStringList parts{bytesText(c.bytes, l)};
    // Without a time of last writing the line has two parts, size and source. The date is the
    // local one, which can differ from the UTC date.
    if (c.modified)
        parts << l.deskSetLndLastWritten(c.modified->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")));
    parts << chainDataSourceWord(l, c.source);
    return parts.join(QStringLiteral(" · "));
}

ReuseChainDataModel::ReuseChainDataModel(DeskNodeApi* node, QObject* parent) : QObject(parent), node_(node) {}

void ReuseChainDataModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    disconnect(textsWatch_);
    texts_ = texts;
    // The cards keep no text between reads, so passing the signal on is enough to show them in the
    // new language.
    if (texts) textsWatch_ = connect(texts, &AppLocalizations::revisionChanged, this, &ReuseChainDataModel::changed);
    emit changed();
}

const AppLocalizations& ReuseChainDataModel::texts() const { return texts_ ? *texts_ : AppLocalizations::english(); }

void ReuseChainDataModel::load() { loading(); }

QCoro::Task<void> ReuseChainDataModel::loading() {
    QPointer<ReuseChainDataModel> self(this);
    auto node = node_;
    if (!node) co_return;
    auto listing = node->chainDataCandidates();
    std::vector<node::ChainDataInfo> found = co_await std::move(listing);
    // The node is checked too, because it is asked again below. If it is gone, `candidates_` stays
    // unset and `loaded()` stays false.
    if (!self || !node) co_return;
    auto asking = node->facts();
    node::LocalNodeFacts facts = co_await std::move(asking);
    if (!self) co_return;
    // Stored only after both answers, so the cards never appear before the facts that give the
    // fresh download its size.
    candidates_ = std::move(found);
    facts_ = facts;
    // Preselects the first folder that is not locked: with A locked and B free it is B. With none
    // free the choice is the fresh download. Loading again keeps a choice already made.
    if (!selection_) {
        selection_ = QString();
        for (const auto& c : *candidates_)
            if (c.lock != node::FolderLock::locked) {
                selection_ = c.path;
                break;
            }
    }
    emit changed();
}

std::vector<ReuseCard> ReuseChainDataModel::cards() const {
    std::vector<ReuseCard> out;
    // Before loading there are no cards at all, not even the fresh download.
    if (!candidates_) return out;
    const AppLocalizations& l = texts();
    for (const auto& c : *candidates_) {
        ReuseCard card;
        card.path = c.path;
        card.title = l.deskSetLndUseIt();
        card.line = reuseLine(l, c);
        card.enabled = c.lock != node::FolderLock::locked;
        card.note = card.enabled ? l.deskSetLndNothingCopied() : l.deskSetLndLocked();
        card.selected = selection_ && *selection_ == c.path;
        out.push_back(card);
    }
    ReuseCard fresh;
    fresh.title = l.deskSetLndFresh();
    // The expected size is used only when it is above 0; otherwise the line says 5 GB.
    fresh.line = l.deskSetLndFreshLine(facts_ && facts_->expectedBytes > 0 ? bytesText(facts_->expectedBytes, l)
                                                                           : korvo::l10n::localGigabytes(l, 5));
    fresh.selected = selection_ && selection_->isEmpty();
    out.push_back(fresh);
    return out;
}

QVariantList ReuseChainDataModel::cardsList() const {
    QVariantList out;
    for (const auto& c : cards())
        out.append(QVariantMap{{QStringLiteral("path"), c.path},
                               {QStringLiteral("title"), c.title},
                               {QStringLiteral("line"), c.line},
                               {QStringLiteral("note"), c.note},
                               {QStringLiteral("selected"), c.selected},
                               {QStringLiteral("enabled"), c.enabled}});
    return out;
}

void ReuseChainDataModel::select(const QString& path) {
    // No change while a folder is being put in use, so the selection keeps matching the running
    // request.
    if (!candidates_ || busy_) return;
    if (!path.isEmpty()) {
        const auto it = std::find_if(candidates_->begin(), candidates_->end(),
                                     [&](const node::ChainDataInfo& c) { return c.path == path; });
        if (it == candidates_->end() || it->lock == node::FolderLock::locked) return;
    }
    selection_ = path;
    emit changed();
}

void ReuseChainDataModel::go() {
    // Also ensures that `selection_` and `candidates_` hold values, which the lines below read
    // without asking.
    if (!canContinue()) return;
    if (selection_->isEmpty()) {
        emit finished(false);
        return;
    }
    for (const auto& c : *candidates_)
        if (c.path == *selection_) {
            reusing(c);
            return;
        }
}

// Takes the candidate by value: `go()` passes an element of `candidates_`, and another `load()`
// could replace that list during the wait.
QCoro::Task<void> ReuseChainDataModel::reusing(node::ChainDataInfo candidate) {
    QPointer<ReuseChainDataModel> self(this);
    QPointer<DeskNodeApi> node = node_;
    if (!node) co_return;
    busy_ = true;
    emit changed();
    auto reuse = node->reuseChainData(candidate);
    auto done = co_await std::move(reuse);
    if (!self) co_return;
    busy_ = false;
    emit changed();
    // After a failure the selection stays and `busy_` is already false, so the user can try again
    // or choose another card. `finished` is not emitted.
    if (!done) {
        emit toast(QStringLiteral("risk"), texts().deskSetLndNotInUse(), done.error().text(texts()));
        co_return;
    }
    emit toast(QStringLiteral("ok"), texts().deskSetLndInUse(), candidate.path);
    emit finished(true);
}

}  // namespace korvo::app::desk
