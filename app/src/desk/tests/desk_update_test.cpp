// The update notifier: version order, release pages, which manifest counts
// and the rollback guard kept in the store.
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <map>

#include "desk_state.hpp"
#include "desk_store.hpp"
#include "desk_update.hpp"
#include "log/app_log.hpp"
#include "manifest_test_support.hpp"
#include "secrets/memory_secret_store.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using Json = nlohmann::json;

// The pairs go through isNewerVersion one way only, so a false row means "do not offer", which
// covers both older and equal versions. The table is the place to add a version form before
// changing the parser.
TEST(UpdateVersions, OrderOfReleasesAndTestBuilds) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"26.10.25", "26.10.24", true},        {"26.11", "26.10.24", true},      {"26.10.24.1", "26.10.24", true},
        {"26.10.24", "26.10.24-beta", true},   {"27.0.0-rc", "26.10.24", false}, {"26.10.24+5", "26.10.24", false},
        {"26.10.24", "26.10.24+5", false},     {"26.x.1", "26.0.0", true},       {"26.x.1", "26.0.1", false},
        {" 26.10.30 build", "26.10.24", true}, {"26.10.23", "26.10.24", false},  {"26.10.24", "26.10.24", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " over " << c.current;
    // Equality follows the same split: the +5 is ignored, but the -beta suffix makes it a
    // different version.
    EXPECT_TRUE(isSameVersion("26.10.24+5", "26.10.24"));
    EXPECT_FALSE(isSameVersion("26.10.24-beta", "26.10.24"));
}

TEST(UpdatePages, OnlyHttpsPagesUnderAnAllowedPrefix) {
    // An address has to match this prefix in scheme, host, port and path, not merely as text.
    const QStringList prefixes{"https://maker.example/releases/"};
    struct Case {
        const char* address;
        bool accepted;
    };
    // Host case and an explicit port 443 make no difference for https, and a query or fragment
    // after the path is allowed. Another port, a user name, plain http, a path outside /releases/
    // and a host that only begins with the allowed name are each enough to refuse the page.
    const Case cases[] = {
        {"https://MAKER.example:443/releases/26.10.25", true},
        {"https://maker.example/releases/26.10.25?x=1#top", true},
        {"https://maker.example:8443/releases/26.10.25", false},
        {"https://user@maker.example/releases/26.10.25", false},
        {"http://maker.example/releases/26.10.25", false},
        {"https://maker.example/other/26.10.25", false},
        {"https://maker.example.evil/releases/", false},
        {"not an address", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isDeskUpdatePage(c.address, prefixes), c.accepted) << c.address;
}

// A version named by a mark counts as unfinished only while it is above the running one, given
// last. With 26.10.24 running, a mark of 26.10.25 is reported, whereas 26.10.24 or 26.10.23 means
// the update has arrived or been passed and gives nothing.
TEST(UpdateMarks, WhatCountsAsUnfinished) {
    EXPECT_EQ(unfinishedUpdate(QString("26.10.25"), std::nullopt, "26.10.24"), QString("26.10.25"));
    EXPECT_EQ(unfinishedUpdate(QString(""), QString("26.10.25"), "26.10.24"), QString("26.10.25"));
    EXPECT_EQ(unfinishedUpdate(QString(""), std::nullopt, "26.10.24"), QString("26.10.24"));
    EXPECT_EQ(unfinishedUpdate(std::nullopt, QString("26.10.25"), "26.10.24"), QString("26.10.25"));
    EXPECT_EQ(unfinishedUpdate(std::nullopt, QString("26.10.24"), "26.10.24"), std::nullopt);
    EXPECT_EQ(unfinishedUpdate(QString("26.10.23"), std::nullopt, "26.10.24"), std::nullopt);
}

// Merging takes serial, keyid and digest together from the state with the higher serial, here 9
// over 7, but joins the revoked sets. A key revoked in either state therefore stays revoked, even
// when the other state wins.
TEST(UpdateState, TheLaterSerialWinsAndRevocationsAdd) {
    platform::ManifestState a{7, "aa", "d7", {"k1"}};
    platform::ManifestState b{9, "bb", "d9", {"k2"}};
    const auto later = laterUpdateState(a, b);
    EXPECT_EQ(later->serial, 9);
    EXPECT_EQ(later->keyid, QString("bb"));
    EXPECT_EQ(later->revoked, (QSet<QString>{"k1", "k2"}));
    EXPECT_EQ(laterUpdateState(std::nullopt, a), a);
    platform::ManifestState tie{7, "cc", "d7b", {}};
    // With equal serials the first argument is kept, so the order of the arguments matters on a
    // tie: aa stays and cc is dropped.
    EXPECT_EQ(laterUpdateState(a, tie)->keyid, QString("aa"));
    // A stored entry whose serial is text is treated as no state at all, not as serial 0.
    EXPECT_EQ(storedUpdateState(Json{{"serial", "x"}}), std::nullopt);
}

// Title, short text, detail, problem flag and action label are checked together for one state,
// because the words come from deskUpdateWords and the label from deskUpdateActLabel, and the two
// have to agree.
TEST(UpdateWords, EachPhaseReadsAndActsTheSameEverywhere) {
    const AppLocalizations& l = AppLocalizations::english();
    const platform::WalletDesktopFile file{QUrl("https://dl.example/Wallet.AppImage"), QString(64, u'a'), 10};
    struct Case {
        const char* name;
        DeskUpdateState state;
        QString title, shortText;
        std::optional<QString> detail, label;
        bool problem;
    };
    // The version is fixed to 26.10.25, which is why that text recurs in the expected columns.
    // What varies is the phase and whether a file, a problem or a progress value is set.
    auto st = [](DeskUpdatePhase p, std::optional<platform::WalletDesktopFile> f = std::nullopt,
                 std::optional<QString> problem = std::nullopt, std::optional<double> progress = std::nullopt) {
        DeskUpdateState s;
        s.phase = p;
        s.version = QStringLiteral("26.10.25");
        s.file = std::move(f);
        s.problem = std::move(problem);
        s.progress = progress;
        return s;
    };
    // Follows the detail only in the available phase without a file. The unfinished row has no
    // file either, yet its detail does not carry this line.
    const QString manual = QStringLiteral("\nThis copy cannot install updates itself.");
    // A failure does not have a phase of its own here: it is the available or ready phase with a
    // problem set. That problem replaces the usual detail and changes the title. For a ready
    // update it also turns the action from restarting into opening the download page. Progress is
    // a fraction, so 0.5 reads as 50%.
    const Case cases[] = {
        {"page only", st(DeskUpdatePhase::available), "Update available", "26.10.25",
         "Opens the download page" + manual, "Open the download page", false},
        {"with a file", st(DeskUpdatePhase::available, file), "Update available", "26.10.25", "Download 26.10.25",
         "Download and install", false},
        {"download failed", st(DeskUpdatePhase::available, file, "The download stopped."),
         "Could not download the update", "Try again", "The download stopped.", "Try again", true},
        {"page only failed", st(DeskUpdatePhase::available, std::nullopt, "x"), "Could not download the update",
         "Open the download page", "x" + manual, "Open the download page", true},
        {"downloading half", st(DeskUpdatePhase::downloading, file, std::nullopt, 0.5), "Downloading 50%", "26.10.25",
         std::nullopt, std::nullopt, false},
        {"downloading all", st(DeskUpdatePhase::downloading, file, std::nullopt, 1.0), "Downloading 100%", "26.10.25",
         std::nullopt, std::nullopt, false},
        {"ready", st(DeskUpdatePhase::ready, file), "26.10.25 is ready", "Restart now",
         "The app closes, installs it and opens again.", "Restart to update", false},
        {"install failed", st(DeskUpdatePhase::ready, file, "The new version could not be put in place."),
         "Could not install the update", "Open the download page", "The new version could not be put in place.",
         "Open the download page", true},
        {"unfinished", st(DeskUpdatePhase::unfinished), "Update did not finish. Try again.", "26.10.25",
         "The app closes, installs it and opens again.", "Try again", true},
    };
    for (const Case& c : cases) {
        const DeskUpdateWords w = deskUpdateWords(l, c.state);
        EXPECT_EQ(w.title, c.title) << c.name;
        EXPECT_EQ(w.shortText, c.shortText) << c.name;
        EXPECT_EQ(w.detail, c.detail) << c.name;
        EXPECT_EQ(w.problem, c.problem) << c.name;
        EXPECT_EQ(deskUpdateActLabel(l, c.state), c.label) << c.name;
    }
    // These phases offer nothing to press, so the label is absent rather than empty text. Callers
    // can use that to decide whether to show a button.
    for (auto p : {DeskUpdatePhase::idle, DeskUpdatePhase::checking, DeskUpdatePhase::latest, DeskUpdatePhase::failed})
        EXPECT_EQ(deskUpdateActLabel(l,
                                     [&] {
                                         DeskUpdateState s;
                                         s.phase = p;
                                         return s;
                                     }()),
                  std::nullopt);
}

namespace {

// Lies between the issued_at and expires_at dates that manifest() writes, 1 May and 1 September
// 2026. Keep the three dates in step when changing one of them.
const QDateTime kNow(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC);

// A scripted reply for one manifest address. When error is set, the fetch fails with it and status
// and body are not used.
struct Answer {
    std::optional<net::NetError> error;
    int status{200};
    QString body;
};

// The controllers made within one test share the clock, the store and the scripted answers, so a
// second controller behaves like a later run of the app on the same machine. GoogleTest builds a
// new fixture for each test, so no stored guard carries over to the next one.
struct UpdateFixture : ::testing::Test {
    platform::SigningKey key;
    // Built from the key above, as the store below is built from secrets. Members are initialised
    // in the order they are declared, so these pairs must not be swapped.
    platform::Keyring ring{platform::keyringOf({{&key, 1}})};
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>(kNow);
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<DeskStore> store = std::make_shared<DeskStore>(secrets);
    std::map<QString, Answer> answers;
    // Addresses in the order they were fetched, including fetches that then fail. Its size tells
    // how many checks reached the network step.
    std::vector<QString> asked;
    /// Each answer comes 500 ms late, by the manual clock.
    bool slow = false;

    // Builds a signed manifest in which only the serial and the Linux entry vary. With the default
    // file it names a release page alone. Passing url, sha256 and size makes it offer a file too.
    static QString manifest(const platform::SigningKey& k, int serial, const char* version,
                            const char* page = "https://maker.example/releases/next", Json file = Json::object()) {
        const Json p{{"schema", 1},
                     {"serial", serial},
                     {"issued_at", "2026-05-01T00:00:00Z"},
                     {"expires_at", "2026-09-01T00:00:00Z"},
                     {"packageName", "com.maker.wallet"},
                     {"versionName", "1.2.3"},
                     {"apks", Json::array({Json{{"sha256", std::string(64, 'a')},
                                                {"url", "https://dl.maker.example/wallet/wallet.apk"},
                                                {"abi", "arm64-v8a"},
                                                {"versionCode", 7},
                                                {"size", 1000}}})},
                     {"desktop", {{"linux", [&] {
                                       Json linux{{"version", version}, {"page", page}};
                                       // Merges the file's keys into the Linux entry beside
                                       // version and page. An empty object adds nothing, which
                                       // gives the page-only form.
                                       linux.update(file);
                                       return linux;
                                   }()}}}};
        // The signature covers the text produced by this dump, so the payload must be complete
        // before this line.
        return platform::signedEnvelope(p.dump(), {&k}, platform::kWalletUpdateType);
    }

    // Makes a controller for running version 26.10.24 that uses the scripted answers. The page and
    // download prefixes set here cover the maker.example addresses the tests offer. A page or file
    // outside them would not match the configuration.
    std::unique_ptr<DeskUpdateController> make(QStringList manifests, bool scheduled = true,
                                               std::function<void(DeskUpdateController::Parts&)> more = {}) {
        settings::SettingsList list;
        for (const QString& m : manifests) list.push_back(settings::SettingsValue{m});
        auto shipped = settings::AppConfig::fromText(shippedAsset("app-config.toml"));
        settings::SettingsMap values{
            {"updates.pages", settings::SettingsValue{settings::SettingsList{
                                  settings::SettingsValue{"https://maker.example/releases/"}}}},
            {"updates.downloads", settings::SettingsValue{QString("https://dl.maker.example/wallet/")}},
            {"updates.releases_page", settings::SettingsValue{QString("https://maker.example/releases/")}}};
        // Without manifests the shipped values stay in force for the addresses and the times. The
        // times set here are what the schedule test counts on: a first check after 60 seconds,
        // then one every 24 hours.
        if (!manifests.isEmpty()) {
            values.push_back({"updates.manifests", settings::SettingsValue{list}});
            values.push_back({"updates.first_check_s", settings::SettingsValue{std::int64_t(60)}});
            values.push_back({"updates.check_every_h", settings::SettingsValue{std::int64_t(24)}});
            values.push_back({"updates.timeout_s", settings::SettingsValue{std::int64_t(20)}});
        }
        auto config = shipped->withValues(values);
        EXPECT_TRUE(config.has_value());
        DeskUpdateController::Parts parts{*config, scheduled, clock, {}, ring, store, {}, "26.10.24", std::nullopt};
        // Stands in for the network. It notes the address first, so a test can count requests
        // whatever the outcome.
        parts.fetch = [this](QUrl url) -> QCoro::Task<std::expected<ManifestAnswer, net::NetError>> {
            asked.push_back(url.toString());
            // The answer is copied into the coroutine, so replacing the map entry during a slow
            // wait does not change a reply already under way. An address no test has filled in
            // gets a default Answer, status 200 with no content, instead of an error.
            const Answer a = answers[url.toString()];
            if (slow) {
                // A coroutine made from a lambda does not copy the captures into its own frame.
                // The controller that holds this lambda may be destroyed during the wait, so after
                // it only the local copy is used, not this or a member.
                auto waiting = clock->sleep(Millis(500));
                co_await std::move(waiting);
            }
            if (a.error) co_return std::unexpected(*a.error);
            co_return ManifestAnswer{a.status, a.body};
        };
        // Runs last, so a test can replace any part, the fetch included, before the controller
        // takes them over.
        if (more) more(parts);
        return std::make_unique<DeskUpdateController>(std::move(parts));
    }
};

}  // namespace

// Scheduling and both kinds of check are tried, since each is a separate way in. With no manifest
// they all return without a timer, a request or a change of phase.
TEST_F(UpdateFixture, WithoutManifestsNothingIsAskedOrScheduled) {
    auto c = make({});
    c->schedule();
    QCoro::waitFor(c->check());
    QCoro::waitFor(c->checkOnce());
    EXPECT_EQ(clock->pendingTimers(), 0u);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::idle);
}

TEST_F(UpdateFixture, TheHigherSerialIsOfferedAndItsGuardIsStored) {
    answers["https://a.example/m"] = {std::nullopt, 200, manifest(key, 7, "26.10.30")};
    answers["https://b.example/m"] = {std::nullopt, 200,
                                      manifest(key, 9, "26.11.1", "https://maker.example/releases/26.11.1")};
    auto c = make({"https://a.example/m", "https://b.example/m"});
    // Both manifests are valid and both versions are newer than 26.10.24, so it is the serial that
    // decides: 9 beats 7. The version and the page must then come from that same manifest.
    QCoro::waitFor(c->check());
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::available);
    EXPECT_EQ(c->state().version, QString("26.11.1"));
    EXPECT_EQ(c->state().page, QString("https://maker.example/releases/26.11.1"));
    EXPECT_EQ(c->pageToOpen(), QString("https://maker.example/releases/26.11.1"));
    EXPECT_FALSE(c->state().file.has_value());
    EXPECT_EQ(c->state().checkedAt, kNow);
    ASSERT_TRUE(c->manifestState());
    EXPECT_EQ(c->manifestState()->serial, 9);
    // Reads the store directly, not through the controller. The result has two layers: the outer
    // one says whether reading worked, the inner one whether an entry exists.
    auto stored = QCoro::waitFor(store->readJson(kUpdateStateKey));
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(platform::ManifestState::fromJson((*stored)->value)->serial, 9);

    // A later run reads the guard back: an older manifest is refused and
    // counts as no answer, so nothing newer is offered.
    auto again = make({"https://a.example/m"});
    QCoro::waitFor(again->check());
    // By version alone 26.10.30 would be offered over 26.10.24. It is the serial, 7 against the
    // stored 9, that stops it.
    EXPECT_EQ(again->state().phase, DeskUpdatePhase::latest);
    EXPECT_EQ(again->pageToOpen(), std::nullopt);
    EXPECT_EQ(again->manifestState()->serial, 9);
}

// A transport error or a 5xx status is a failure. One reply of another kind, such as 404, is
// enough to end in the latest phase with no message.
TEST_F(UpdateFixture, FailuresCountOnlyWhenEveryManifestFailed) {
    const QString a = "https://a.example/m", b = "https://b.example/m";
    struct Case {
        Answer first, second;
        DeskUpdatePhase phase;
        std::optional<QString> message;
    };
    // When both fail, the message comes from the first manifest in the configured order: 503
    // followed by a refused connection reports the 503, and a refused connection followed by 500
    // reports that the server could not be reached.
    const Case cases[] = {
        {{std::nullopt, 404, {}}, {net::NetError::timedOut(), 0, {}}, DeskUpdatePhase::latest, std::nullopt},
        {{net::NetError::timedOut(), 0, {}},
         {net::NetError::timedOut(), 0, {}},
         DeskUpdatePhase::failed,
         QString("The update server did not answer.")},
        {{std::nullopt, 503, {}},
         {net::NetError::io("refused"), 0, {}},
         DeskUpdatePhase::failed,
         QString("Update server error (503).")},
        {{std::nullopt, -1, {}}, {std::nullopt, 200, "not an envelope"}, DeskUpdatePhase::latest, std::nullopt},
        {{net::NetError::io("refused"), 0, {}},
         {std::nullopt, 500, {}},
         DeskUpdatePhase::failed,
         QString("The update server could not be reached.")},
    };
    // A new controller is made for each pair, because an earlier message or offer would otherwise
    // still be in its state.
    for (const Case& k : cases) {
        answers[a] = k.first;
        answers[b] = k.second;
        auto c = make({a, b});
        QCoro::waitFor(c->check());
        EXPECT_EQ(c->state().phase, k.phase);
        EXPECT_EQ(c->state().message, k.message);
    }
}

TEST_F(UpdateFixture, AnEarlierOfferStaysWhenNoManifestAnswersAndLatestEndsIt) {
    const QString a = "https://a.example/m";
    answers[a] = {std::nullopt, 200, manifest(key, 3, "26.10.25")};
    auto c = make({a});
    QCoro::waitFor(c->check());
    ASSERT_EQ(c->state().phase, DeskUpdatePhase::available);
    // A 404 says nothing about versions, so it must not withdraw an offer that a signed manifest
    // made before.
    answers[a] = {std::nullopt, 404, {}};
    QCoro::waitFor(c->check());
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::available);
    EXPECT_EQ(c->state().version, QString("26.10.25"));
    // Only a valid manifest can end the offer. This one names the running version, and its serial
    // rises from 3 to 4 because a lower one would be refused by the guard.
    answers[a] = {std::nullopt, 200, manifest(key, 4, "26.10.24")};
    QCoro::waitFor(c->check());
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::latest);
}

TEST_F(UpdateFixture, TheScheduleRunsTheFirstCheckAndThenEachPeriod) {
    const QString a = "https://a.example/m";
    answers[a] = {std::nullopt, 404, {}};
    auto c = make({a});
    c->schedule();
    c->schedule();
    // One timer for the first check and one for the period. The second call to schedule() must add
    // none, otherwise there would be four and each check would run twice.
    EXPECT_EQ(clock->pendingTimers(), 2u);
    // One second short of the 60 set in make(), to show that the first check is not early.
    clock->advance(std::chrono::seconds(59));
    EXPECT_TRUE(asked.empty());
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(asked.size(), 1u);
    // Each further day brings exactly one more request, so the first check and the period do not
    // overlap.
    clock->advance(std::chrono::hours(24));
    EXPECT_EQ(asked.size(), 2u);
    clock->advance(std::chrono::hours(24));
    EXPECT_EQ(asked.size(), 3u);

    auto off = make({a}, false);
    off->schedule();
    EXPECT_EQ(clock->pendingTimers(), 1u);  // only the first controller's period
    // Being unscheduled only keeps the timers away. A check asked for by hand still runs.
    QCoro::waitFor(off->checkOnce());
    EXPECT_EQ(off->state().phase, DeskUpdatePhase::latest);
    // The period timer belongs to the controller and must go with it, or it would fire for an
    // object that no longer exists.
    c.reset();
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(UpdateFixture, ANotifierGoneWhileAManifestIsAwaitedDropsTheAnswer) {
    const QString a = "https://a.example/m";
    answers[a] = {std::nullopt, 200, manifest(key, 3, "26.10.25")};
    slow = true;
    auto c = make({a});
    // The task starts at once and runs until the 500 ms sleep in the fetch, so the phase is
    // already checking before anything is awaited. The task is kept in order to see how it ends
    // after the controller has gone.
    auto checking = c->check();
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::checking);
    c.reset();
    clock->advance(Millis(600));
    // The check has to finish even though its controller is gone, since a caller may still be
    // waiting for it.
    EXPECT_TRUE(checking.isReady());
    auto stored = QCoro::waitFor(store->readJson(kUpdateStateKey));
    ASSERT_TRUE(stored);
    // Serial 3 was valid and would have been stored as the guard. No entry shows that the answer
    // was dropped before the store was touched.
    EXPECT_FALSE(stored->has_value());
}

TEST_F(UpdateFixture, TheKeyringFileIsTakenOnlyWhenItReadsAsAKeyring) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the full path, so the table below can create a file and name it in one expression.
    // The file is closed when f goes out of scope, before anyone reads it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    const Json keys = Json::array({Json{{"keyid", key.keyid.toStdString()},
                                        {"rank", 1},
                                        {"public_key", key.pub.toBase64().toStdString()},
                                        {"label", "maker-2026-a"}}});
    const QString good = write("keyring.json", QByteArray::fromStdString(Json{{"keys", keys}}.dump()));
    // The refused rows include a relative name, a missing file, a file one byte over the size
    // limit, and valid JSON that holds no key. Only a full path to a readable keyring is taken.
    const struct {
        QString path;
        bool taken;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("keyring.json"), false},
        {dir.filePath("missing.json"), false},
        {write("large.json", QByteArray(int(kManifestBodyLimit) + 1, ' ')), false},
        {write("other.json", "{\"keys\":[]}"), false},
        {good, true},
    };
    auto shipped = settings::AppConfig::fromText(shippedAsset("app-config.toml"));
    ASSERT_TRUE(shipped.has_value());
    for (const auto& c : cases) {
        auto config = shipped->withValues({{"updates.keyring", settings::SettingsValue{c.path}}});
        ASSERT_TRUE(config.has_value()) << c.path.toStdString();
        const auto ring = deskUpdateKeyring(*config);
        EXPECT_EQ(ring.has_value(), c.taken) << c.path.toStdString();
        if (ring) {
            ASSERT_EQ(ring->keys().size(), 1u);
            EXPECT_EQ(ring->keys().front().keyid, key.keyid);
        }
    }
    // The shipped configuration names none.
    EXPECT_FALSE(deskUpdateKeyring(*shipped).has_value());
}

/// The lines the self-update wrote, each as "level target: message".
static QStringList updateLines() {
    QStringList out;
    // With another kind of sink the cast gives null and the list stays empty, which makes the
    // expectations on logged lines fail instead of crashing.
    auto* memory = dynamic_cast<platform::MemoryLogSink*>(&platform::AppLog::sink());
    if (!memory) return out;
    // Anything that is not a warning is written as info, so the text does not tell the remaining
    // levels apart.
    for (const auto& r : memory->records())
        out << QStringLiteral("%1 %2: %3")
                   .arg(r.level == platform::LogLevel::warn ? QStringLiteral("warn") : QStringLiteral("info"), r.target,
                        r.message);
    return out;
}

TEST_F(UpdateFixture, AnAppImageDownloadsTheOfferAndRestartsIntoIt) {
    // Comes before any step that logs, since updateLines() reads whatever the sink has gathered by
    // the end of the test.
    platform::AppLog::reset();
    platform::AppLog::setDetailedUntil(QDateTime::currentDateTimeUtc().addSecs(3600));
    QTemporaryDir dir;
    const QByteArray release(5000, 'r');
    // The hash is taken from the same bytes the downloader writes later, so the signed manifest
    // and the finished file agree until the test alters the file.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(release, QCryptographicHash::Sha256).toHex());
    const Json file{{"url", "https://dl.maker.example/wallet/wallet-26.11.1.AppImage"},
                    {"sha256", sha.toStdString()},
                    {"size", release.size()}};
    answers["https://a.example/m"] = {std::nullopt, 200,
                                      manifest(key, 9, "26.11.1", "https://maker.example/releases/x", file)};
    const QString program = dir.filePath(QStringLiteral("wallet.AppImage"));
    {
        // The inner scope closes the file, so the old content is on disk before the applier works
        // with it.
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // The AppImage runtime sets this variable to the path of the running image. A hand-made
    // environment keeps the test independent of how it was started itself.
    QProcessEnvironment env;
    env.insert(QStringLiteral("APPIMAGE"), program);
    std::vector<platform::DetachedStart> started;
    // Records the request to start the program and reports success, so no process is launched.
    auto applier = std::make_shared<const platform::AppImageApplier>(env, 4242, [&](const platform::DetachedStart& d) {
        started.push_back(d);
        return true;
    });
    // Shared with the controller, so the test can hold a send open while it asks for a restart.
    auto sending = std::make_shared<DeskSending>();
    std::vector<double> progress;
    QString downloaded = dir.filePath(QStringLiteral("wallet-26.11.1.AppImage"));
    std::optional<DeskDownloadError> failure;
    // The downloader captures the locals above by reference, so setting failure later changes what
    // the next download does. Those locals are declared before the controller and so outlive it.
    auto c = make({"https://a.example/m"}, true, [&](DeskUpdateController::Parts& p) {
        p.applier = applier;
        p.sending = sending;
        p.downloader = [&](platform::WalletDesktopFile f,
                           DeskDownloadProgress report) -> QCoro::Task<std::expected<QString, DeskDownloadError>> {
            EXPECT_EQ(f.sha256, sha);
            // For 5000 bytes the reports are 2500, 2501 and 5000, which gives 0.5, 0.5002 and 1.0.
            // The second falls in the same hundredth as the first, so listeners hear of 0.5 once.
            report(f.size / 2);
            report(f.size / 2 + 1);  // the same hundredth: no new state
            // Fails after the two reports, so a broken download has already shown progress when it
            // returns to the offer.
            if (failure) co_return std::unexpected(*failure);
            QFile out(downloaded);
            out.open(QIODevice::WriteOnly);
            out.write(release);
            out.close();
            report(f.size);
            co_return QString(downloaded);
        };
    });
    // A downloading state without a progress value would be recorded as -1 and so break the
    // expected list below.
    QObject::connect(c.get(), &DeskUpdateController::stateChanged, [&] {
        if (c->state().phase == DeskUpdatePhase::downloading) progress.push_back(c->state().progress.value_or(-1));
    });
    QCoro::waitFor(c->check());
    ASSERT_EQ(c->state().phase, DeskUpdatePhase::available);
    ASSERT_TRUE(c->state().file) << "an AppImage that can write beside itself installs updates";

    // A failed download is offered again with the words of its kind.
    const struct {
        DeskDownloadError error;
        const char* problem;
    } failures[] = {
        {{DeskDownloadFail::damaged, std::nullopt, {}}, "The file did not match the signed update information."},
        {{DeskDownloadFail::status, 503, {}}, "Update server error (503)."},
        {{DeskDownloadFail::unreachable, std::nullopt, {}}, "The update server could not be reached."},
        {{DeskDownloadFail::interrupted, std::nullopt, {}}, "The download stopped."},
    };
    // Each failure leads back to the available phase, from which the next download can start
    // without a new check.
    for (const auto& f : failures) {
        failure = f.error;
        QCoro::waitFor(c->download());
        EXPECT_EQ(c->state().phase, DeskUpdatePhase::available);
        EXPECT_EQ(c->state().problem, QString::fromUtf8(f.problem));
    }
    failure.reset();
    // The four failed runs above recorded progress too, and only the successful one is to be
    // compared.
    progress.clear();
    QCoro::waitFor(c->download());
    ASSERT_EQ(c->state().phase, DeskUpdatePhase::ready);
    EXPECT_EQ(c->state().download, downloaded);
    // The 0.0 comes from entering the downloading phase, before the downloader has reported
    // anything.
    EXPECT_EQ(progress, (std::vector<double>{0.0, 0.5, 1.0}));

    // While a send runs the restart waits; then it puts the file in place.
    bool sent = false;
    // Waits in real time, not by the manual clock, so it needs the event loop that waitFor runs.
    // The lambda is a named local because its coroutine reads sent through the lambda's capture
    // until it ends.
    auto untilSent = [&]() -> QCoro::Task<void> {
        const std::chrono::milliseconds pause(5);
        while (!sent) co_await QCoro::sleepFor(pause);
    };
    auto holding = sending->during(untilSent());
    // The refused restart must neither start the program nor lose the finished download, since the
    // same call succeeds once the send is over.
    EXPECT_FALSE(QCoro::waitFor(c->restart()));
    EXPECT_TRUE(started.empty());
    sent = true;
    // The send has to be finished, not just told to finish, before the second restart is tried.
    QCoro::waitFor(std::move(holding));
    EXPECT_TRUE(QCoro::waitFor(c->restart()));
    QFile now(program);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), release);
    // One start for two restart calls, as the first was held back.
    ASSERT_EQ(started.size(), 1u);

    // A download changed since its check is offered again.
    QCoro::waitFor(c->download());
    ASSERT_EQ(c->state().phase, DeskUpdatePhase::ready);
    {
        QFile f(downloaded);
        // One more byte makes the file 5001 long and changes its hash after the download was
        // accepted. Restarting therefore has to check the file again instead of relying on the
        // ready phase.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
    }
    EXPECT_FALSE(QCoro::waitFor(c->restart()));
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::available);
    EXPECT_EQ(c->state().problem, QStringLiteral("The file did not match the signed update information."));

    // Every step of the download and the restart is told under the update's own tag.
    const QStringList lines = updateLines();
    // Only the beginning of each line is compared, because what follows, such as the reason for a
    // failure, varies.
    for (const char* expected : {
             "info app.update: desktop: downloading 26.11.1",
             "warn app.update: desktop: download failed: ",
             "info app.update: desktop: a payment is being sent; the update waits",
             "info app.update: desktop: the AppImage is replaced; it starts again once this app has closed",
             "warn app.update: desktop: the download changed since it was checked; offered again",
         })
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& l) { return l.startsWith(QString::fromUtf8(expected)); }))
            << expected << "\n"
            << lines.join(QLatin1Char('\n')).toStdString();
    // Lines read "level target: message", so the spaces and the colon make this match a target and
    // not a word inside a message.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QLatin1String(" app.desktop: "));
    })) << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UpdateFixture, WithoutAnApplierOnlyTheReleasePageIsOffered) {
    const Json file{{"url", "https://dl.maker.example/wallet/wallet-26.11.1.AppImage"},
                    {"sha256", std::string(64, 'b')},
                    {"size", 10}};
    answers["https://a.example/m"] = {std::nullopt, 200,
                                      manifest(key, 9, "26.11.1", "https://maker.example/releases/x", file)};
    // Holds no APPIMAGE entry, so the applier has no image to replace.
    QProcessEnvironment noAppImage;
    auto c = make({"https://a.example/m"}, true, [&](DeskUpdateController::Parts& p) {
        p.applier = std::make_shared<const platform::AppImageApplier>(noAppImage, 1);
    });
    QCoro::waitFor(c->check());
    EXPECT_EQ(c->state().phase, DeskUpdatePhase::available);
    // The manifest does name a file, but it is left out of the state when it cannot be installed.
    // The interface then falls back to the release page.
    EXPECT_FALSE(c->state().file);
    EXPECT_FALSE(QCoro::waitFor(c->restart()));
}
