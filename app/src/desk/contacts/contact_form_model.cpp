/*
 * Holds the typed state of one contact form and turns it into a Contact to store. start copies the
 * contact into contact_ and lays its addresses out as fields_, edits go through changedField,
 * which marks a clash of kinds and keeps a spare blank field, and save checks everything before
 * run hands the contact to the controller. Address kinds are not stored but worked out from the
 * text on demand, so they follow each edit. The form ends with done, carrying the saved id or an
 * empty string; start must run before the form is used again.
 */
#include "contact_form_model.hpp"

#include <algorithm>
#include <utility>

namespace korvo::app::desk::contacts {

namespace {

// The order counts: freeKinds keeps it, and the hint of a spare field names the first free kind.
constexpr RecipientKind kKinds[] = {RecipientKind::murabox, RecipientKind::http, RecipientKind::tor};

}  // namespace

QString ContactFormModel::title() const { return contact_ ? texts().deskConEditTitle() : texts().deskConNewTitle(); }

void ContactFormModel::setName(const QString& n) {
    if (n == name_) return;
    name_ = n;
    emit changed();
}

void ContactFormModel::setNote(const QString& n) {
    if (n == note_) return;
    note_ = n;
    emit changed();
}

// The tests borrow a plain pointer from the controller, so they are built for each use and not
// kept. Without a controller they come back empty.
AddressTests ContactFormModel::tests() const {
    if (!controller()) return {};
    ReceivingApi* r = &controller()->api().receiving;
    return AddressTests{[r](const QString& a) { return r->isMuraboxAddress(a); },
                        [r](const QString& a) { return r->isOnionAddress(a); }};
}

std::optional<RecipientKind> ContactFormModel::kindOf(const Field& f) const { return addressKind(f.text, tests()); }

// A field whose text fits no kind takes none up. With one http address filled in, murabox and tor
// are left, in that order.
std::vector<RecipientKind> ContactFormModel::freeKinds() const {
    std::vector<RecipientKind> out;
    for (RecipientKind k : kKinds)
        if (std::none_of(fields_.begin(), fields_.end(), [&](const Field& f) { return kindOf(f) == k; }))
            out.push_back(k);
    return out;
}

// A clash comes before a bad address, and a blank field without a clash has no error. This gives
// the error whether or not it should show yet; fields() decides that.
std::optional<QString> ContactFormModel::errorOf(const Field& f) const {
    const AppLocalizations& t = texts();
    if (f.duplicate) {
        const QString who = name_.trimmed().isEmpty() ? t.contactLabel() : name_.trimmed();
        return t.addrDuplicateType(who, kindWord(t, *f.duplicate));
    }
    if (!blankField(f) && !kindOf(f)) return t.deskConErrAddressInvalid();
    return std::nullopt;
}

// Leaving the input empty does not set nameTouched_, so a fresh form shows no error. Once a name
// was typed and left, clearing it shows the error at once, without a save.
QString ContactFormModel::nameError() const {
    if (!submitted_ && !nameTouched_) return QString();
    return name_.trimmed().isEmpty() ? texts().deskConErrName() : QString();
}

bool ContactFormModel::canSave() const {
    return std::none_of(fields_.begin(), fields_.end(), [](const Field& f) { return f.duplicate.has_value(); });
}

// Addresses are compared trimmed, in field order and without blanks, so the spare field or a
// trailing space typed after a prefilled address does not count as a change. Swapping two
// addresses does.
bool ContactFormModel::dirty() const {
    if (name_ != (contact_ ? contact_->name : QString())) return true;
    if (note_ != (contact_ ? contact_->note.value_or(QString()) : QString())) return true;
    QStringList typed;
    for (const Field& f : fields_)
        if (!blankField(f)) typed << f.text.trimmed();
    return typed.join(QLatin1Char('|')) != startAddresses_.join(QLatin1Char('|'));
}

bool ContactFormModel::holdStepBack() {
    if (!dirty() || busy_) return false;
    askingDiscard_ = true;
    emit changed();
    return true;
}

void ContactFormModel::discard() {
    askingDiscard_ = false;
    emit changed();
    emit done(QString());
}

// The exchange makes a second call silent: changed goes out just when a question was open.
void ContactFormModel::keepEditing() {
    if (!std::exchange(askingDiscard_, false)) return;
    emit changed();
}

QStringList ContactFormModel::fieldTexts() const {
    QStringList out;
    for (const Field& f : fields_) out << f.text;
    return out;
}

QVariantList ContactFormModel::fields() const {
    const AppLocalizations& t = texts();
    const auto free = freeKinds();
    // A contact that was stored without addresses may stay so; a new one, or one that had an
    // address, needs at least one.
    const bool optional = contact_ && contact_->addresses().isEmpty();
    const bool allBlank = std::all_of(fields_.begin(), fields_.end(), [&](const Field& f) { return blankField(f); });
    QVariantList out;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        // With every kind present no empty field shows.
        if (blankField(f) && free.empty()) continue;
        const auto kind = kindOf(f);
        const QString word = kind ? kindWord(t, *kind) : QString();
        // The hint naming a further kind is for a blank field beside others. A single blank field,
        // as in a new form, gets the plain one.
        const bool plainHint = !blankField(f) || fields_.size() == 1 || free.empty();
        QString error;
        // With all fields blank the missing address is told once, at the first field, and after a
        // save was tried.
        if (i == 0 && submitted_ && !optional && allBlank) {
            error = t.deskConErrAddressEmpty();
        } else if (submitted_ || !f.focused) {
            // Before a save a field being typed in is spared the error for a half-typed address,
            // but a clash shows even with the focus there.
            error = errorOf(f).value_or(QString());
        } else if (f.duplicate) {
            error = errorOf(f).value_or(QString());
        }
        // The index is that of fields_, not of the shown row, since a blank field may have been
        // skipped; the calls that take an index expect this one.
        out << QVariantMap{{QStringLiteral("at"), int(i)},
                           {QStringLiteral("text"), f.text},
                           {QStringLiteral("label"), kind ? t.addrFieldTyped(word) : t.deskConFieldAddress()},
                           {QStringLiteral("hint"),
                            plainHint ? t.deskConFieldAddress() : t.addrDesktopThird(kindWord(t, free.front()))},
                           {QStringLiteral("kindWord"), word},
                           {QStringLiteral("removeTip"), kind ? t.addrRemove(word) : QString()},
                           {QStringLiteral("error"), error},
                           {QStringLiteral("duplicate"), f.duplicate.has_value()}};
    }
    return out;
}

// An id that is not in the book leaves contact_ empty, and the form then starts as one for a new
// contact. The address counts only in that case, not for a known contact.
void ContactFormModel::start(const QString& id, const QString& address) {
    contact_.reset();
    if (!id.isEmpty() && state() && state()->contacts)
        for (const Contact& c : *state()->contacts)
            if (c.id == id) contact_ = c;
    startAddresses_.clear();
    if (contact_) {
        startAddresses_ = contact_->addresses();
    } else if (!address.trimmed().isEmpty()) {
        startAddresses_ << address.trimmed();
    }
    name_ = contact_ ? contact_->name : QString();
    note_ = contact_ ? contact_->note.value_or(QString()) : QString();
    fields_.clear();
    for (const QString& a : startAddresses_) fields_.push_back(Field{a, std::nullopt, false});
    // The spare field is added even when the contact has all three kinds; fields() then hides it.
    fields_.push_back(Field{});
    nameTouched_ = false;
    submitted_ = false;
    busy_ = false;
    saveError_.clear();
    emit changed();
}

void ContactFormModel::setFieldText(int index, const QString& text) {
    if (index < 0 || std::size_t(index) >= fields_.size() || fields_[std::size_t(index)].text == text) return;
    fields_[std::size_t(index)].text = text;
    changedField(std::size_t(index));
    emit changed();
}

void ContactFormModel::setFieldFocus(int index, bool focused) {
    if (index < 0 || std::size_t(index) >= fields_.size()) return;
    fields_[std::size_t(index)].focused = focused;
    emit changed();
}

void ContactFormModel::nameLeft() {
    if (name_.trimmed().isEmpty() || nameTouched_) return;
    nameTouched_ = true;
    emit changed();
}

void ContactFormModel::changedField(std::size_t index) {
    // Only the edited field's clash is worked out again.
    const auto kind = kindOf(fields_[index]);
    // The flag goes on the edited field alone, while the field that already held the kind stays
    // unmarked. This is what keepOld and replace rely on to tell the new address from the old.
    fields_[index].duplicate.reset();
    if (kind)
        for (std::size_t j = 0; j < fields_.size(); ++j)
            if (j != index && kindOf(fields_[j]) == kind) fields_[index].duplicate = kind;
    const bool anyBlank = std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return blankField(f); });
    // Typing an http address into the last blank field adds a new one, as other kinds are free;
    // after the third kind none is added.
    if (!anyBlank && !freeKinds().empty()) fields_.push_back(Field{});
    // One spare field: the last blank one other than the edited field goes.
    for (;;) {
        const auto blanks =
            std::count_if(fields_.begin(), fields_.end(), [&](const Field& f) { return blankField(f); });
        if (blanks < 2) break;
        std::size_t drop = fields_.size();
        // The search runs from the end and passes over the edited field, so the input being typed
        // in stays. Clearing the first of two fields whose second is blank removes the second.
        for (std::size_t j = fields_.size(); j-- > 0;)
            if (j != index && blankField(fields_[j])) {
                drop = j;
                break;
            }
        if (drop == fields_.size()) break;
        fields_.erase(fields_.begin() + std::ptrdiff_t(drop));
        // Erasing an earlier field moves the edited one down by one, and the next pass must still
        // spare it.
        if (drop < index) --index;
    }
}

// The index must be in range; the callers check it. A blank field is put back if none is left, so
// fields_ does not become empty.
void ContactFormModel::removeAt(std::size_t index) {
    fields_.erase(fields_.begin() + std::ptrdiff_t(index));
    if (std::none_of(fields_.begin(), fields_.end(), [&](const Field& f) { return blankField(f); }))
        fields_.push_back(Field{});
}

void ContactFormModel::removeField(int index) {
    if (index < 0 || std::size_t(index) >= fields_.size()) return;
    removeAt(std::size_t(index));
    emit changed();
}

void ContactFormModel::keepOld(int index) {
    if (index < 0 || std::size_t(index) >= fields_.size()) return;
    fields_[std::size_t(index)].text.clear();
    fields_[std::size_t(index)].duplicate.reset();
    changedField(std::size_t(index));
    emit changed();
}

// Takes effect just on a field marked as a clash. With fields m1, m2 (marked) and a blank, m2 goes
// into the first field and the second is removed, leaving m2 and the blank.
void ContactFormModel::replace(int index) {
    if (index < 0 || std::size_t(index) >= fields_.size()) return;
    const Field f = fields_[std::size_t(index)];
    if (!f.duplicate) return;
    for (std::size_t j = 0; j < fields_.size(); ++j)
        if (j != std::size_t(index) && kindOf(fields_[j]) == f.duplicate) {
            fields_[j].text = f.text;
            break;
        }
    removeAt(std::size_t(index));
    emit changed();
}

void ContactFormModel::save() {
    if (busy_ || !controller()) return;
    // Set before the checks, so that a save that stops below still makes nameError and fields()
    // show why.
    submitted_ = true;
    emit changed();
    if (name_.trimmed().isEmpty()) {
        emit nameWanted();
        return;
    }
    std::vector<const Field*> filled;
    for (const Field& f : fields_)
        if (!blankField(f)) filled.push_back(&f);
    const bool optional = contact_ && contact_->addresses().isEmpty();
    if (filled.empty() && !optional) return;
    // Stops on a clash as well as on an address of no kind, so each filled field has a kind from
    // here on.
    if (std::any_of(filled.begin(), filled.end(), [&](const Field* f) { return errorOf(*f).has_value(); })) return;

    Contact::Fields values;
    for (const Field* f : filled) {
        const auto kind = kindOf(*f);
        std::optional<QString>* slot = kind == RecipientKind::murabox ? &values.murabox
                                       : kind == RecipientKind::http  ? &values.http
                                                                      : &values.tor;
        if (!*slot) *slot = normalisedAddress(f->text);
    }
    if (!note_.trimmed().isEmpty()) values.note = note_.trimmed();
    // The form does not edit these three, so they are carried over from the contact; otherwise
    // changing a note would lose them.
    values.favourite = contact_ && contact_->favourite;
    values.lastUsed = contact_ ? contact_->lastUsed : std::nullopt;
    values.hasPicture = contact_ && contact_->hasPicture;
    Contact next = Contact::make(contact_ ? contact_->id : QString(), name_.trimmed(), values);
    // Set before the call starts, so a second press of save returns at the top.
    busy_ = true;
    saveError_.clear();
    emit changed();
    auto running = run(std::move(next));
    std::move(running).then([] {});
}

// The contact is taken by value because the coroutine outlives the call to save. The form may be
// gone when the answer comes, so self is checked before any member is touched.
QCoro::Task<void> ContactFormModel::run(Contact contact) {
    QPointer self(this);
    auto saving = controller()->saveContact(std::move(contact));
    auto saved = co_await saving;
    if (!self) co_return;
    if (!saved) {
        busy_ = false;
        saveError_ = saved.error().text(texts());
        emit changed();
        co_return;
    }
    // busy_ stays set after a success, which keeps the ended form from saving twice; start clears
    // it.
    emit done(*saved);
}

}  // namespace korvo::app::desk::contacts
