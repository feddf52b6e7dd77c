// Arriving envelopes and their bodies. The first byte says how the rest is read:
//   bit 0 clear: the rest is an envelope as it arrives (header checks, then
//                every opener under the harness's key: an AEAD tag stops all
//                but envelopes sealed to it, so the seeds are);
//   bit 0 set:   the rest is an envelope's body, sealed here to the harness's
//                key, so every input reaches the body reader; bit 1 signs it
//                here with the contact's key first (the typed readers behind
//                the signature check), bit 2 seals it in the private suite.
// Also the bytes as armour text.
//
// KORVO_FUZZ_SEEDS_OUT=<dir> writes the seed corpus instead (run once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "korvo/contact/envelope.hpp"
#include "korvo/contact/fields.hpp"
#include "korvo/contact/labels.hpp"
#include "korvo/crypto/hpke.hpp"

namespace {

using namespace korvo;
using namespace korvo::contact;

class FillRandom final : public crypto::RandomSource {
  public:
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) b = 7;
    }
};

const crypto::SecretBytes<32>& own() {
    static const crypto::SecretBytes<32> k = [] {
        crypto::SecretBytes<32> s;
        for (std::size_t i = 0; i < 32; ++i) s.data()[i] = static_cast<std::uint8_t>(i + 1);
        return s;
    }();
    return k;
}
const Key32& ownPublic() {
    static const Key32 k = keys::x25519_public_of(own());
    return k;
}
const SigningKey& contactSigner() {
    static const SigningKey k = [] {
        std::uint8_t seed[32];
        for (std::size_t i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(0x40 + i);
        return SigningKey::from_seed(ByteView(seed, 32));
    }();
    return k;
}
const Key32& privateKey() {
    static const Key32 k = [] {
        Key32 p{};
        p.fill(0x5a);
        return p;
    }();
    return k;
}

Bytes info(std::uint8_t network, std::uint8_t suite) {
    Bytes out(labels::kSeal.begin(), labels::kSeal.end());
    out.push_back(network);
    out.push_back(suite);
    return out;
}

Bytes prefixFor(std::uint8_t network, std::uint8_t suite) {
    return {0x89, 'M', 'S', 'E', 1, network, suite, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

/// The body signed by the contact's key the way a sender signs it.
Bytes signedBody(ByteView body, ByteView prefix) {
    fields::Writer w;
    (void)w.put(8, contactSigner().public_key());
    Bytes out(body.begin(), body.end());
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    Bytes m(labels::kSealSignature.begin(), labels::kSealSignature.end());
    m.insert(m.end(), prefix.begin(), prefix.end());
    m.insert(m.end(), ownPublic().begin(), ownPublic().end());
    m.insert(m.end(), out.begin(), out.end());
    const auto sig = contactSigner().sign(m);
    fields::Writer s;
    (void)s.put(255, sig);
    out.insert(out.end(), s.bytes().begin(), s.bytes().end());
    return out;
}

/// Seals body bytes to the harness's key as a sender would.
Bytes sealBody(ByteView body, std::uint8_t network, bool privateSuite) {
    FillRandom rng;
    const std::uint8_t suite = privateSuite ? kSuitePrivate : kSuiteBase;
    std::optional<crypto::hpke::Psk> psk;
    if (privateSuite) {
        const auto l = labels::kPrivateSlot;
        psk = crypto::hpke::Psk{privateKey(), ByteView(reinterpret_cast<const std::uint8_t*>(l.data()), l.size())};
    }
    auto s = crypto::hpke::setup_sender(ownPublic(), info(network, suite), psk, rng);
    if (!s) return {};
    const Bytes prefix = prefixFor(network, suite);
    auto ct = s->context.seal(prefix, body);
    if (!ct) return {};
    Bytes out = prefix;
    out.insert(out.end(), s->enc.begin(), s->enc.end());
    out.insert(out.end(), ct->begin(), ct->end());
    return out;
}

void openEveryWay(ByteView bytes) {
    const Key32& contact = contactSigner().public_key();
    for (std::uint8_t network : {kMainNetwork, kTestNetwork}) {
        auto h = envelope::parse_header(bytes, network);
        if (!h) continue;
        (void)envelope::open_base(*h, own());
        (void)envelope::open_private(*h, own(), privateKey());
        (void)envelope::open_from_contact(*h, own(), contact);
        (void)envelope::open_private_from_contact(*h, own(), privateKey(), contact);
        (void)envelope::open_reply(*h, own());
        (void)envelope::open_private_reply(*h, own(), privateKey());
        (void)envelope::open_confirm(*h, own(), nullptr);
        (void)envelope::open_confirm(*h, own(), &privateKey());
        (void)envelope::open_card_update(*h, own(), contact);
        (void)envelope::open_key_check_request(*h, own(), contact);
        (void)envelope::open_key_check_answer(*h, own(), contact);
        for (auto t : {MessageType::Payload, MessageType::Exchange, MessageType::Extended})
            (void)envelope::open_typed(*h, own(), t, contact);
    }
}

void writeSeeds(const std::string& dir) {
    auto write = [&](const std::string& name, std::uint8_t mode, const Bytes& rest) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.put(static_cast<char>(mode));
        out.write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
    };
    struct Body {
        const char* name;
        MessageType type;
        Bytes payload;
        bool sign;
    };
    Bytes key(32, 9);
    Bytes check(4, 0);
    check.insert(check.end(), 32, 3);
    Bytes accept(16, 1);
    accept.push_back(1);
    const Body bodies[] = {
        {"payload", MessageType::Payload, Bytes{'h', 'i'}, false},
        {"exchange", MessageType::Exchange, Bytes(40, 2), true},
        {"reply", MessageType::PairingReply, key, false},
        {"confirm_refused", MessageType::PairingConfirm, Bytes{0}, false},
        {"confirm_accepted", MessageType::PairingConfirm, accept, true},
        {"card_update", MessageType::CardUpdate, Bytes(60, 4), true},
        {"key_check", MessageType::KeyCheck, check, true},
        {"key_check_answer", MessageType::KeyCheckAnswer, Bytes(32, 5), true},
        {"extended", MessageType::Extended, Bytes{'x'}, true},
    };
    for (const auto& b : bodies) {
        fields::Writer w;
        (void)w.put_byte(1, type_byte(b.type));
        (void)w.put(2, b.payload);
        (void)w.put(3, ownPublic());
        (void)w.put_byte(4, 2);
        const std::string text = "a note";
        (void)w.put(5, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        (void)w.put_u64(6, 1700000000);
        const Bytes body = w.take();
        // The body on its own, signed here when its type needs it.
        write(std::string("body_") + b.name, static_cast<std::uint8_t>(b.sign ? 3 : 1), body);
        write(std::string("body_private_") + b.name, static_cast<std::uint8_t>(b.sign ? 7 : 5), body);
        // The whole envelope as it arrives, sealed (and signed) to the harness's key.
        const Bytes whole = b.sign ? signedBody(body, prefixFor(kMainNetwork, kSuiteBase)) : body;
        write(std::string("envelope_") + b.name, 0, sealBody(whole, kMainNetwork, false));
    }
    const Bytes armoured = sealBody(Bytes{1, 1, 1}, kTestNetwork, false);
    const std::string text = envelope::armor(armoured);
    write("armour", 0, Bytes(text.begin(), text.end()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KORVO_FUZZ_SEEDS_OUT")) {
        writeSeeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const ByteView rest(data + 1, size - 1);
    if (mode & 1) {
        const bool privateSuite = (mode & 4) != 0;
        const std::uint8_t network = (mode & 8) ? kTestNetwork : kMainNetwork;
        const Bytes prefix = prefixFor(network, privateSuite ? kSuitePrivate : kSuiteBase);
        const Bytes body = (mode & 2) ? signedBody(rest, prefix) : Bytes(rest.begin(), rest.end());
        openEveryWay(sealBody(body, network, privateSuite));
        return 0;
    }
    openEveryWay(rest);
    auto text = std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size());
    (void)envelope::armor_start(text);
    if (auto e = envelope::unarmor(text)) openEveryWay(*e);
    return 0;
}
