#pragma once
// One wallet's history sidecar, in memory and in "qvk_meta.json" in the
// wallet's folder: opened once (an unreadable file is moved aside, never
// overwritten), changed one change at a time, written atomically and only
// when the document really changed. Copies and writes run on worker threads;
// the UI thread runs only the changes themselves. A change of single entries
// (`edit`) is appended to the journal beside the document instead, and the
// journal is folded into the document by the next whole write or once it has
// grown past the document's size.
#include <QString>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "files/queue_turn.hpp"
#include "history/meta.hpp"
#include "history/meta_journal.hpp"

namespace korvo::app::history {

/// A failure of the store: the file could not be read, moved, written or
/// deleted, or the store refuses changes.
struct MetaStoreError {
    QString message;
};

/// The revisions one change moved the document between; both 0 when the
/// change left the document as it was.
struct MetaStep {
    std::uint64_t from{0};
    std::uint64_t to{0};
};

class MetaStore {
  public:
    static std::expected<std::unique_ptr<MetaStore>, MetaStoreError> open(const QString& walletFolder);
    ~MetaStore();
    MetaStore(const MetaStore&) = delete;
    MetaStore& operator=(const MetaStore&) = delete;

    /// Runs `job` on the application's thread pool; ends once it has run.
    static QCoro::Task<void> onWorker(std::function<void()> job);

    const Meta& meta() const { return *meta_; }
    /// The document as it stands now, kept as it is for a reader on another
    /// thread: a later change makes a new document and leaves this one alone.
    std::shared_ptr<const Meta> snapshot() const { return meta_; }
    /// A number that moves whenever a change replaces the document and that
    /// no other store of this run ever has, so a reader can tell in passing
    /// whether what it built from a store's document still holds.
    std::uint64_t revision() const { return revision_; }
    const QString& path() const { return path_; }
    bool closed() const { return closed_; }

    /// Runs `change` on a private copy once every earlier change has ended;
    /// the copy replaces the document once it is on disk (nothing is written
    /// when it is equal). A failed change leaves file and document alone.
    /// The copy is made, and the document written, on a worker thread: the
    /// UI thread runs only `change` itself. The turn is held until the write
    /// has ended, so changes follow one another in call order and each one
    /// sees every earlier one; a change is reported done once it is on disk.
    template <class T>
    QCoro::Task<std::expected<T, MetaStoreError>> update(
        std::function<std::expected<T, MetaStoreError>(Meta&)> change) {
        const QString key = queueKey();
        co_await platform::QueueTurn::wait(key);
        const platform::QueueTurn turn(key);
        if (auto refused = refusal()) co_return std::unexpected(*refused);
        std::optional<Meta> copy;
        // The frame waits for the worker, so the job may write into it.
        auto copying = onWorker([&copy, doc = meta_] { copy.emplace(*doc); });
        co_await copying;
        if (auto refused = refusal()) co_return std::unexpected(*refused);
        auto result = change(*copy);
        if (!result) co_return std::unexpected(result.error());
        auto writing = commit(std::move(*copy));
        auto written = co_await std::move(writing);
        if (!written) co_return std::unexpected(written.error());
        co_return result;
    }

    /// The same with a step first: `prepare` runs on a worker thread over the
    /// document as the turn finds it (a merge of a large wallet's rows takes
    /// long), and what it made is handed to `change`. The turn is held while
    /// it runs, so changes still follow one another in call order.
    template <class T, class P>
    QCoro::Task<std::expected<T, MetaStoreError>> update(
        std::function<P(const Meta&)> prepare,
        std::function<std::expected<T, MetaStoreError>(Meta&, const P&)> change) {
        const QString key = queueKey();
        co_await platform::QueueTurn::wait(key);
        const platform::QueueTurn turn(key);
        if (auto refused = refusal()) co_return std::unexpected(*refused);
        std::optional<P> made;
        std::optional<Meta> copy;
        // The frame waits for the worker, so the step may write into it.
        auto working = onWorker([&made, &copy, &prepare, doc = meta_] {
            made.emplace(prepare(*doc));
            copy.emplace(*doc);
        });
        co_await working;
        if (auto refused = refusal()) co_return std::unexpected(*refused);
        auto result = change(*copy, *made);
        if (!result) co_return std::unexpected(result.error());
        auto writing = commit(std::move(*copy));
        auto written = co_await std::move(writing);
        if (!written) co_return std::unexpected(written.error());
        co_return result;
    }

    /// A change of single entries, in the same turn as every other change:
    /// `prepare` runs on a worker over the document as the turn finds it,
    /// then `change` names the entries it sets or removes (it does not touch
    /// the document). They are appended to the journal and flushed, and only
    /// then applied to the document, so the cost follows the entries and not
    /// the document's size; nothing is written when they change nothing. A
    /// failed change leaves files and document alone.
    template <class T, class P>
    QCoro::Task<std::expected<T, MetaStoreError>> edit(
        std::function<P(const Meta&)> prepare,
        std::function<std::expected<T, MetaStoreError>(const Meta&, const P&, MetaEdits&)> change,
        MetaStep* step = nullptr) {
        const QString key = queueKey();
        co_await platform::QueueTurn::wait(key);
        const platform::QueueTurn turn(key);
        if (auto refused = refusal()) co_return std::unexpected(*refused);
        std::optional<P> made;
        // The step lets go of the document before it ends, so the document
        // is the store's alone again when the edit is applied.
        auto working = onWorker([&made, &prepare, doc = snapshot()]() mutable {
            made.emplace(prepare(*doc));
            doc.reset();
        });
        co_await working;
        if (auto refused = refusal()) co_return std::unexpected(*refused);
        MetaEdits edits;
        auto result = change(*meta_, *made, edits);
        if (!result) co_return std::unexpected(result.error());
        // No other change runs while the turn is held: a move of the revision is this edit's.
        const std::uint64_t was = revision_;
        auto writing = record(std::move(edits));
        auto written = co_await std::move(writing);
        if (!written) co_return std::unexpected(written.error());
        if (step && revision_ != was) *step = MetaStep{was, revision_};
        co_return result;
    }

    /// Refuses later changes; does not wait for the one running.
    void close();
    /// Closes every store of the folder and deletes the sidecar, its
    /// temporary file and every moved-aside copy.
    static std::expected<void, MetaStoreError> deleteFiles(const QString& walletFolder);

    static QString fileOf(const QString& walletFolder);
    static QString tmpOf(const QString& sidecarPath);
    static QString journalOf(const QString& sidecarPath);

  private:
    /// What the store's writes share with the workers that make them: the
    /// text last written (to tell an equal document) and the room the next
    /// text is made in, which only the one running write touches; and
    /// whether the store may still write. A write holds `writing` from its
    /// check of `closed` to its end, so nothing is written once a deletion
    /// has taken it.
    ///
    /// The journal: `digest` names the document file as it is on disk, and
    /// `journalBytes` is the length of the journal that extends it (0: there
    /// is none, and the next edit starts one over whatever file is there).
    /// `journalBroken`: the journal ends in bytes that could not be taken
    /// back, so the next change writes the whole document instead.
    struct Disk {
        std::mutex writing;
        std::atomic<bool> closed{false};
        std::optional<std::string> written;
        std::string next;
        QString digest;
        std::size_t documentBytes{0};
        std::size_t journalBytes{0};
        bool journalBroken{false};
    };

    MetaStore(QString path, Meta meta);
    QString queueKey() const;
    std::optional<MetaStoreError> refusal() const;
    /// Writes `next` on a worker and makes it the document once it is on disk.
    QCoro::Task<std::expected<void, MetaStoreError>> commit(Meta next);
    /// Appends `edits` to the journal on a worker and applies them to the
    /// document once they are on disk; a journal past its bound is folded
    /// into a whole write instead.
    QCoro::Task<std::expected<void, MetaStoreError>> record(MetaEdits edits);
    /// Reads the journal beside the document just read into `meta`: its
    /// changes are applied, a damaged tail is cut off (the whole file kept
    /// aside first), one that extends another document is moved aside.
    static std::expected<void, MetaStoreError> replayJournal(const QString& path, Meta& meta, Disk& disk, bool& newer);
    void refuseWrites();

    QString path_;
    std::shared_ptr<Meta> meta_;
    std::uint64_t revision_{0};
    bool closed_{false};
    /// The journal was written by a newer version: changes are refused.
    bool newerJournal_{false};
    std::shared_ptr<Disk> disk_;
};

}  // namespace korvo::app::history
