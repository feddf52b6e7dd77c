/*
 * Converts between a contact message and the contents of its envelope. The two functions mirror
 * each other, so a change to how a field is carried must be made in both.
 */
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts {

contact::EnvelopeContents envelope_contents(const ContactMessage& m, std::uint64_t send_time) {
    contact::EnvelopeContents c;
    c.type = static_cast<contact::MessageType>(m.kind);
    c.payload = m.payload;
    if (m.purpose) c.kind = static_cast<std::uint8_t>(*m.purpose);
    // One text field serves both: a Payload puts its id there, other kinds their reference.
    if (m.kind == ContactMessageKind::Payload) {
        c.text = m.id;
    } else {
        c.text = m.reference;
    }
    c.extension = m.expiry;
    c.stamp = send_time;
    return c;
}

ContactMessage message_of(const contact::EnvelopeContents& c) {
    ContactMessage m;
    m.kind = static_cast<ContactMessageKind>(c.type);
    m.payload = c.payload;
    // A number above Request leaves the purpose unset, and the rest is still read.
    if (c.kind && *c.kind <= static_cast<std::uint8_t>(SlatePurpose::Request))
        m.purpose = static_cast<SlatePurpose>(*c.kind);
    if (m.kind == ContactMessageKind::Payload) {
        m.id = c.text;
    } else {
        m.reference = c.text;
    }
    m.expiry = c.extension;
    return m;
}

}  // namespace korvo::wallet_contacts
