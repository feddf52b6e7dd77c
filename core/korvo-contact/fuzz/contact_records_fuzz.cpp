// Records read from other wallets and from pasted text: cards, invite
// bodies, links, pairing payloads, key-check answers, pairing words and
// sealed invites.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "korvo/contact/card.hpp"
#include "korvo/contact/link.hpp"
#include "korvo/contact/pairing.hpp"
#include "korvo/contact/words.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvo;
    const crypto::ByteView bytes(data, size);
    const auto text = std::string_view(reinterpret_cast<const char*>(data), size);
    (void)contact::card::decode_card(bytes, 0);
    (void)contact::invite::decode(bytes, 0);
    (void)contact::pairing::decode_reply(bytes, 0);
    (void)contact::pairing::decode_confirm(bytes, 0);
    (void)contact::keycheck::decode_answer(bytes);
    (void)contact::card::read_contact_link(text, 0);
    (void)contact::invite::read_pair_link(text, 0);
    (void)contact::link::read_answer_link(text, contact::link::Kind::PairReply);
    (void)contact::words::parse_words(text);
    static const crypto::SecretBytes<32> key;
    (void)contact::words::open_invite(key, 0, text);
    return 0;
}
