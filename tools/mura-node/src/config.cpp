/*
 * Turns the text of a configuration file into checked settings in two stages. parse_toml walks the
 * text once with a Parser and fills a flat map from full dotted names to typed values; read_config
 * then looks up the names it knows, checks type and range, and fills a ServerConfig whose member
 * defaults stand for absent keys. Failures travel as error text in std::expected and the first one
 * ends the work, so no half-read configuration comes back. Keys that read_config does not look up
 * are ignored without a message.
 */
#include "config.hpp"

#include "korvo/crypto/text.hpp"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace mura {

namespace {

/// Arrays inside arrays deeper than this are refused: each level is a call.
constexpr int kMaxNesting = 64;

// A cursor over the text, moved forward by every method. It holds a reference, so the text must
// outlive it. Methods return with i just past what they took, and a failure leaves the cursor
// where it stood, since parsing stops there. Only skip_blank_lines advances line, so any newline
// consumed elsewhere would make later messages name the wrong line.
struct Parser {
    const std::string& s;
    std::size_t i{0};
    std::size_t line{1};
    int depth{0};

    // Returns a bare std::unexpected so that the same call serves methods with different result
    // types: it converts to any std::expected whose error is a string.
    std::unexpected<std::string> fail(std::string_view what) const {
        return std::unexpected(fmt::format("configuration line {}: {}", line, what));
    }
    bool end() const { return i >= s.size(); }
    void skip_blank() {
        while (!end() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    // Skips blanks, comments and line ends until something else or the end of the text. A comment
    // stops at its newline, which the next test then consumes and counts. Both halves of a CRLF
    // are skipped but only '\n' counts, so a CRLF is one line.
    void skip_blank_lines() {
        for (;;) {
            skip_blank();
            if (!end() && s[i] == '#') {
                while (!end() && s[i] != '\n') ++i;
            }
            if (!end() && (s[i] == '\n' || s[i] == '\r')) {
                if (s[i] == '\n') ++line;
                ++i;
                continue;
            }
            return;
        }
    }
    // Called after each table header and each key's value, so that "port = 1 x" is refused while a
    // trailing comment passes. The '\n' itself is left in place for skip_blank_lines to count.
    std::expected<void, std::string> end_of_line() {
        skip_blank();
        if (!end() && s[i] == '#')
            while (!end() && s[i] != '\n') ++i;
        if (!end() && s[i] == '\r') ++i;
        if (!end() && s[i] != '\n') return fail("unexpected text after the value");
        return {};
    }
    // Expects the cursor on the opening quote and leaves it after the closing one. A raw newline
    // inside is refused, which keeps strings on one line and the line count right; a newline in
    // the value has to be written as \n.
    std::expected<std::string, std::string> basic_string() {
        ++i;
        std::string out;
        while (!end() && s[i] != '"') {
            char c = s[i++];
            if (c == '\n') return fail("a string does not end on its line");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (end()) return fail("a string does not end");
            char e = s[i++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case '/': out.push_back('/'); break;
                case 'u':
                case 'U': {
                    std::size_t n = e == 'u' ? 4 : 8;
                    // Checked before from_chars, which would otherwise be given an end pointer
                    // beyond the text.
                    if (i + n > s.size()) return fail("a unicode escape is cut short");
                    std::uint32_t cp = 0;
                    auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + n, cp, 16);
                    if (ec != std::errc{} || p != s.data() + i + n || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        return fail("a unicode escape is invalid");
                    i += n;
                    korvo::crypto::append_utf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default: return fail("a string holds an unknown escape");
            }
        }
        if (end()) return fail("a string does not end");
        ++i;
        return out;
    }
    std::expected<std::string, std::string> literal_string() {
        ++i;
        // No escapes exist in this form, so the next quote always ends the string and backslashes
        // are kept as written. The newline is searched for as well, because a quote found on a
        // later line belongs to other text.
        auto close = s.find('\'', i);
        auto nl = s.find('\n', i);
        if (close == std::string::npos || (nl != std::string::npos && nl < close))
            return fail("a string does not end on its line");
        std::string out = s.substr(i, close - i);
        i = close + 1;
        return out;
    }
    // Reads one value, chosen by its first character, and calls itself for array items. It does
    // not look at what follows the value: that is left to end_of_line or to the array loop. So
    // "1.5" is read as 1 and then refused because of the ".5" behind it.
    std::expected<TomlValue, std::string> value() {
        skip_blank();
        if (end()) return fail("a value is missing");
        char c = s[i];
        if (c == '"') {
            auto r = basic_string();
            if (!r) return std::unexpected(r.error());
            return TomlValue{*r};
        }
        if (c == '\'') {
            auto r = literal_string();
            if (!r) return std::unexpected(r.error());
            return TomlValue{*r};
        }
        // compare limits itself to the characters that remain, so this is well defined close to
        // the end of the text.
        if (s.compare(i, 4, "true") == 0) {
            i += 4;
            return TomlValue{true};
        }
        if (s.compare(i, 5, "false") == 0) {
            i += 5;
            return TomlValue{false};
        }
        if (c == '[') {
            // depth counts the arrays currently open, so 64 levels are accepted and the 65th '['
            // is refused before it can recurse further.
            if (depth >= kMaxNesting) return fail("arrays are nested too deeply");
            ++i;
            ++depth;
            // Lowers depth on every way out of this block, the error returns included. Sibling
            // arrays therefore do not add up: [[1], [2]] never goes beyond depth 2.
            struct Leave {
                int& d;
                ~Leave() { --d; }
            } leave{depth};
            std::vector<TomlValue> items;
            for (;;) {
                skip_blank_lines();
                if (end()) return fail("an array does not end");
                // Tested at the top of each round, so both an empty array and a comma before the
                // bracket are accepted: [1, 2,] holds two items. A lone comma, as in [,], reaches
                // value() and is refused there.
                if (s[i] == ']') {
                    ++i;
                    break;
                }
                auto v = value();
                if (!v) return v;
                items.push_back(std::move(*v));
                skip_blank_lines();
                if (!end() && s[i] == ',') {
                    ++i;
                    continue;
                }
                skip_blank_lines();
                if (!end() && s[i] == ']') {
                    ++i;
                    break;
                }
                return fail("an array item is not followed by ',' or ']'");
            }
            return TomlValue{std::move(items)};
        }
        if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            std::string digits;
            if (c == '-' || c == '+') digits.push_back(s[i++]);
            // Underscores are dropped wherever they stand among the digits, so 6_000_000_000
            // becomes 6000000000.
            while (!end() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                if (s[i++] != '_') digits.push_back(s[i - 1]);
            std::int64_t v = 0;
            // from_chars accepts a leading '-' but not a '+', so the plus is stepped over. digits
            // cannot be empty here, because c was a sign or a digit; a sign alone fails in
            // from_chars. A value outside the signed 64-bit range is refused, not wrapped.
            const char* b = digits.data() + (digits.front() == '+' ? 1 : 0);
            auto [p, ec] = std::from_chars(b, digits.data() + digits.size(), v);
            if (ec != std::errc{} || p != digits.data() + digits.size())
                return fail("a number is invalid or too large");
            return TomlValue{v};
        }
        return fail("a value is not a string, number, boolean or array");
    }
    // Dots are taken as part of the key, so a dotted key or table name arrives as one string.
    // Quoted keys are not read: a quote is not in the accepted set and gives "a key is missing".
    std::expected<std::string, std::string> key() {
        skip_blank();
        std::string out;
        while (!end() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '-' || s[i] == '.'))
            out.push_back(s[i++]);
        if (out.empty()) return fail("a key is missing");
        return out;
    }
};

}  // namespace

// Each round handles one table header or one key with its value, and end_of_line closes both. An
// empty text gives an empty table.
std::expected<TomlTable, std::string> parse_toml(const std::string& text) {
    Parser p{text};
    TomlTable table;
    std::string section;
    for (;;) {
        p.skip_blank_lines();
        if (p.end()) break;
        if (text[p.i] == '[') {
            ++p.i;
            auto k = p.key();
            if (!k) return std::unexpected(k.error());
            p.skip_blank();
            if (p.end() || text[p.i] != ']') return p.fail("a table header does not end with ']'");
            ++p.i;
            // Replaces the previous section instead of nesting in it, so a header has to give its
            // full path, and it holds until the next header.
            section = *k;
        } else {
            auto k = p.key();
            if (!k) return std::unexpected(k.error());
            p.skip_blank();
            if (p.end() || text[p.i] != '=') return p.fail("a key is not followed by '='");
            ++p.i;
            auto v = p.value();
            if (!v) return std::unexpected(v.error());
            // Under [server.p2p_config], port becomes "server.p2p_config.port", and so does
            // p2p_config.port under [server]. The duplicate test uses the full name, so it catches
            // a key given in both spellings, or under a header that is repeated.
            std::string full = section.empty() ? *k : section + "." + *k;
            if (table.contains(full)) return p.fail(fmt::format("key {} is given twice", full));
            table.emplace(full, std::move(*v));
        }
        auto e = p.end_of_line();
        if (!e) return std::unexpected(e.error());
    }
    return table;
}

// These names are compared exactly, case included, with server.chain_type in read_config, so
// changing one makes configuration files with the old name fail.
std::string chain_type_name(ChainType c) {
    switch (c) {
        case ChainType::Mainnet: return "Mainnet";
        case ChainType::Zevadev: return "Zevadev";
        case ChainType::UserChain: return "UserChain";
    }
    // Reached only by a value outside the enumerators; the switch returns for each of the three.
    return "Mainnet";
}

namespace {

// Has three outcomes: an empty optional for an absent key, the value, or an error when the type
// differs. Nothing is converted, so "3414" in quotes is not an integer and 1 is not a boolean.
template <class T>
std::expected<std::optional<T>, std::string> get(const TomlTable& t, const std::string& key) {
    auto it = t.find(key);
    if (it == t.end()) return std::optional<T>{};
    if (auto* p = std::get_if<T>(&it->second.v)) return std::optional<T>{*p};
    return std::unexpected(fmt::format("configuration key {} has a value of the wrong type", key));
}

std::expected<std::pair<std::string, std::uint16_t>, std::string> host_port(const std::string& key,
                                                                            const std::string& text) {
    std::string t = text;
    if (auto scheme = t.find("://"); scheme != std::string::npos) t = t.substr(scheme + 3);
    while (!t.empty() && t.back() == '/') t.pop_back();
    // The last colon is the one before the port, because an IPv6 host has colons of its own:
    // "[::1]:3413" splits into "[::1]" and 3413, and the brackets are removed below.
    auto colon = t.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return std::unexpected(fmt::format("configuration key {} is not host:port", key));
    unsigned port = 0;
    auto digits = t.substr(colon + 1);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc{} || p != digits.data() + digits.size() || port > 65535)
        return std::unexpected(fmt::format("configuration key {} has an invalid port", key));
    std::string host = t.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::pair{host, static_cast<std::uint16_t>(port)};
}

// Declares var as the whole std::expected and returns its error from the enclosing function. It
// expands to two statements, so it needs a braced block and a name not yet used there. With get,
// *var is the optional and **var the value, while var->value_or(x) supplies a default for an
// absent key.
#define MURA_TRY(var, expr) \
    auto var = (expr);      \
    if (!var) return std::unexpected(std::move(var.error()))

// TOML integers are held as signed 64-bit, so a negative number is refused here before the cast
// could turn it into a huge unsigned one.
std::expected<std::optional<std::uint64_t>, std::string> get_u64(const TomlTable& t, const std::string& key) {
    MURA_TRY(v, get<std::int64_t>(t, key));
    if (!*v) return std::optional<std::uint64_t>{};
    if (**v < 0) return std::unexpected(fmt::format("configuration key {} must not be negative", key));
    return std::optional<std::uint64_t>{static_cast<std::uint64_t>(**v)};
}

}  // namespace

std::expected<ServerConfig, std::string> read_config(const TomlTable& t, ChainType chain) {
    ServerConfig c;
    c.chain = chain;
    MURA_TRY(chain_type, get<std::string>(t, "server.chain_type"));
    if (*chain_type) {
        // The command line decides the chain; the file may leave the key out, but if it names a
        // chain it must be the same one.
        if (**chain_type != chain_type_name(chain))
            return std::unexpected(fmt::format("configuration names chain {} but the command line chose {}",
                                               **chain_type, chain_type_name(chain)));
    }
    MURA_TRY(db_root, get<std::string>(t, "server.db_root"));
    if (*db_root) c.db_root = **db_root;
    // Only an explicit db_root = "" gets here, since an absent key keeps the default folder name.
    if (c.db_root.empty()) return std::unexpected(std::string("configuration key server.db_root is empty"));
    MURA_TRY(api, get<std::string>(t, "server.api_http_addr"));
    if (*api) {
        MURA_TRY(hp, host_port("server.api_http_addr", **api));
        c.api_host = hp->first;
        c.api_port = hp->second;
    }
    MURA_TRY(secret, get<std::string>(t, "server.api_secret_path"));
    c.api_secret_path = *secret;
    MURA_TRY(p2p_host, get<std::string>(t, "server.p2p_config.host"));
    if (*p2p_host) c.p2p_host = **p2p_host;
    MURA_TRY(p2p_port, get_u64(t, "server.p2p_config.port"));
    if (*p2p_port) {
        if (**p2p_port > 65535)
            return std::unexpected(std::string("configuration key server.p2p_config.port has an invalid port"));
        c.p2p_port = static_cast<std::uint16_t>(**p2p_port);
    }
    MURA_TRY(seeding, get<std::string>(t, "server.p2p_config.seeding_type"));
    if (*seeding) c.seeding_type = **seeding;
    // An absent key leaves the list empty. Items are checked one by one because an array may mix
    // types, and a single item that is not text refuses the whole configuration.
    auto peers = t.find("server.p2p_config.peers_preferred");
    if (peers != t.end()) {
        auto* list = std::get_if<std::vector<TomlValue>>(&peers->second.v);
        if (!list)
            return std::unexpected(std::string("configuration key server.p2p_config.peers_preferred is not a list"));
        for (const auto& p : *list) {
            auto* s = std::get_if<std::string>(&p.v);
            if (!s)
                return std::unexpected(
                    std::string("configuration key server.p2p_config.peers_preferred holds a non-text"));
            c.peers_preferred.push_back(*s);
        }
    }
    MURA_TRY(inbound, get<std::int64_t>(t, "server.p2p_config.peer_max_inbound_count"));
    c.max_inbound = *inbound;
    MURA_TRY(outbound, get<std::int64_t>(t, "server.p2p_config.peer_max_outbound_count"));
    c.max_outbound = *outbound;
    MURA_TRY(stratum_on, get<bool>(t, "server.stratum_mining_config.enable_stratum_server"));
    c.enable_stratum = stratum_on->value_or(false);
    MURA_TRY(stratum, get<std::string>(t, "server.stratum_mining_config.stratum_server_addr"));
    c.stratum_addr = stratum->value_or("");
    MURA_TRY(listener, get<std::string>(t, "server.stratum_mining_config.wallet_listener_url"));
    c.wallet_listener_url = listener->value_or("");
    MURA_TRY(fee_base, get_u64(t, "server.pool_config.accept_fee_base"));
    if (*fee_base) c.accept_fee_base = **fee_base;
    MURA_TRY(pool_size, get_u64(t, "server.pool_config.max_pool_size"));
    if (*pool_size) c.max_pool_size = **pool_size;

    MURA_TRY(to_stdout, get<bool>(t, "logging.log_to_stdout"));
    c.log_to_stdout = to_stdout->value_or(true);
    MURA_TRY(stdout_level, get<std::string>(t, "logging.stdout_log_level"));
    c.stdout_log_level = stdout_level->value_or("Info");
    MURA_TRY(to_file, get<bool>(t, "logging.log_to_file"));
    c.log_to_file = to_file->value_or(false);
    MURA_TRY(file_level, get<std::string>(t, "logging.file_log_level"));
    c.file_log_level = file_level->value_or("Info");
    MURA_TRY(log_path, get<std::string>(t, "logging.log_file_path"));
    c.log_file_path = log_path->value_or("mura-server.log");
    MURA_TRY(append, get<bool>(t, "logging.log_file_append"));
    c.log_file_append = append->value_or(true);
    MURA_TRY(max_size, get_u64(t, "logging.log_max_size"));
    if (*max_size) c.log_max_size = **max_size;
    MURA_TRY(max_files, get_u64(t, "logging.log_max_files"));
    if (*max_files) c.log_max_files = **max_files;

    // Mining: on an interval of its own, or every attempt time when the
    // test miner is switched on.
    MURA_TRY(test_miner, get<bool>(t, "server.run_test_miner"));
    MURA_TRY(attempt, get_u64(t, "server.stratum_mining_config.attempt_time_per_block"));
    // The attempt time counts only with the test miner on, though a wrong type or a negative
    // number in it is refused either way. mine_interval_secs is applied afterwards and wins: with
    // an attempt time of 60 and an interval of 5, blocks come every 5 seconds, and an explicit 0
    // turns the timer off.
    if (test_miner->value_or(false)) c.mine_interval_secs = attempt->value_or(15);
    MURA_TRY(interval, get_u64(t, "server.test_chain.mine_interval_secs"));
    if (*interval) c.mine_interval_secs = **interval;
    MURA_TRY(per_tx, get_u64(t, "server.test_chain.blocks_per_transaction"));
    if (*per_tx) {
        if (**per_tx > 100)
            return std::unexpected(
                std::string("configuration key server.test_chain.blocks_per_transaction is above 100"));
        c.blocks_per_transaction = **per_tx;
    }
    MURA_TRY(phrase, get<std::string>(t, "server.test_chain.coinbase_phrase_file"));
    c.coinbase_phrase_file = *phrase;
    MURA_TRY(maturity, get_u64(t, "server.test_chain.coinbase_maturity"));
    // Stays an optional so that main can tell "not set" apart and choose the default by chain:
    // 1440 on Mainnet, 30 otherwise.
    c.coinbase_maturity = *maturity;
    MURA_TRY(reward, get_u64(t, "server.test_chain.block_reward"));
    if (*reward) c.block_reward = **reward;
    if (auto script = t.find("server.test_chain.sync_script"); script != t.end()) {
        auto* list = std::get_if<std::vector<TomlValue>>(&script->second.v);
        if (!list) return std::unexpected(std::string("configuration key server.test_chain.sync_script is not a list"));
        for (const auto& v : *list) {
            auto* text = std::get_if<std::string>(&v.v);
            if (!text)
                return std::unexpected(std::string("configuration key server.test_chain.sync_script holds a non-text"));
            auto step = parse_sync_step(*text);
            if (!step) return std::unexpected(step.error());
            c.sync_script.push_back(*step);
        }
    }
    MURA_TRY(connections, get_u64(t, "server.test_chain.peer_connections"));
    // Larger numbers are lowered to 250 without an error, unlike blocks_per_transaction, which is
    // refused above its limit.
    if (*connections) c.peer_connections = std::min<std::uint64_t>(**connections, 250);
    MURA_TRY(stubborn, get<bool>(t, "server.test_chain.ignore_sigint"));
    c.ignore_sigint = stubborn->value_or(false);
    MURA_TRY(linger, get<bool>(t, "server.test_chain.leave_behind_on_stop"));
    c.leave_behind_on_stop = linger->value_or(false);
    return c;
}

// Splits at the first colon; without one, substr takes the whole text and answers keeps its
// default of 1. So "header_sync" is answered once, while "header_sync:", "header_sync:0" and ":3"
// are refused. The state is checked only for its characters, lower-case letters and underscores,
// not against a list of known states.
std::expected<SyncStep, std::string> parse_sync_step(const std::string& text) {
    SyncStep step;
    const auto colon = text.find(':');
    step.status = text.substr(0, colon);
    const bool word =
        !step.status.empty() && step.status.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
    if (!word) return std::unexpected(fmt::format("sync_script step \"{}\" is not state[:answers]", text));
    if (colon != std::string::npos) {
        const auto digits = text.substr(colon + 1);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), step.answers);
        if (digits.empty() || ec != std::errc{} || p != digits.data() + digits.size() || step.answers == 0)
            return std::unexpected(fmt::format("sync_script step \"{}\" is not state[:answers]", text));
    }
    return step;
}

}  // namespace mura
