/*
 * Drives the dialog that deletes a node's chain data: go() starts deleting(), which waits for the
 * node to stop, then for the deletion, and reports through changed, toast and finished. Both
 * open() and close() raise opened_, and deleting() compares it with its own copy after each wait,
 * so an answer that belongs to an earlier opening changes nothing in the dialog. Closing drops the
 * answer but does not halt a request already sent.
 */
#include "delete_chain_data.hpp"

#include "node_views.hpp"

namespace korvo::app::desk {

QString deleteChainDataText(const AppLocalizations& l, const LocalNodeState& s) {
    if (s.bytes) return l.deskSetLndDeleteDesc(bytesText(*s.bytes, l), s.chainDataPath);
    return l.deskSetLndDeleteDescNoSize(s.chainDataPath);
}

std::pair<QString, QString> typeToConfirmParts(const AppLocalizations& l) {
    const QChar marker(u'\u0000');
    // The marker stands in for the word, so the split follows the word order of each language:
    // "Type {word} to confirm." gives "Type " and " to confirm.". A text without the marker goes
    // whole into the first part.
    const QString whole = l.deskSetLndTypeToConfirm(QString(marker));
    const qsizetype at = whole.indexOf(marker);
    if (at < 0) return {whole, QString()};
    return {whole.left(at), whole.mid(at + 1)};
}

DeleteChainDataModel::DeleteChainDataModel(QObject* parent) : QObject(parent) {}

void DeleteChainDataModel::setNode(DeskNodeApi* node) {
    if (node == node_) return;
    disconnect(nodeWatch_);
    node_ = node;
    if (node) nodeWatch_ = connect(node, &DeskNodeApi::stateChanged, this, &DeleteChainDataModel::changed);
    emit changed();
}

QString DeleteChainDataModel::text() const {
    const auto s = node_ ? node_->state() : std::nullopt;
    return s ? deleteChainDataText(l10n(), *s) : QString();
}

void DeleteChainDataModel::setTyped(const QString& text) {
    if (text == typed_) return;
    typed_ = text;
    emit changed();
}

void DeleteChainDataModel::setTexts(AppLocalizations* texts) {
    if (texts == texts_) return;
    texts_ = texts;
    emit changed();
}

void DeleteChainDataModel::open() {
    ++opened_;
    shown_ = true;
    typed_.clear();
    // A run from an earlier opening returns without clearing busy_, so it has to be cleared here
    // or go() would stay blocked.
    busy_ = false;
    emit changed();
}

void DeleteChainDataModel::close() {
    shown_ = false;
    ++opened_;
    busy_ = false;
    emit changed();
}

void DeleteChainDataModel::go() {
    if (!ok() || busy_ || !node_ || !shown_) return;
    deleting();
}

QCoro::Task<void> DeleteChainDataModel::deleting() {
    QPointer<DeskNodeApi> node = node_;
    QPointer<DeleteChainDataModel> self(this);
    const int opening = opened_;
    busy_ = true;
    emit changed();
    auto stopping = node->stop();
    const auto stopped = co_await std::move(stopping);
    // self is tested first, because opened_ can only be read while the model lives.
    if (!self || opened_ != opening) co_return;
    if (!node) {
        busy_ = false;
        emit changed();
        co_return;
    }
    // A node that did not stop keeps its data: nothing is deleted under it.
    if (!stopped) {
        busy_ = false;
        emit changed();
        emit toast(QStringLiteral("risk"), l10n().deskSetLndNotDeleted(), stopped.error().text(l10n()));
        co_return;
    }
    auto removing = node->deleteChainData();
    const auto freed = co_await std::move(removing);
    if (!self || opened_ != opening) co_return;  // closed meanwhile: nothing more
    busy_ = false;
    const AppLocalizations& l = l10n();
    if (!freed) {
        emit changed();
        emit toast(QStringLiteral("risk"), l.deskSetLndNotDeleted(), freed.error().text(l));
        co_return;
    }
    emit changed();
    emit finished();
    emit toast(QStringLiteral("ok"), l.deskSetLndDeleted(), l.deskSetLndFreed(bytesText(*freed, l)));
}

}  // namespace korvo::app::desk
