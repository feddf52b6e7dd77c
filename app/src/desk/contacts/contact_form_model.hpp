#pragma once
// The form that adds a contact or changes one: a name, at most one address
// of each kind (relay, HTTP, Tor) with one spare empty field while a kind is
// free, a second address of a present kind to keep or to take, and a note.
#include <QVariantList>

#include <optional>
#include <vector>

#include "contacts_view.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::contacts {

class ContactFormModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    /// The shown address fields: {at (the field's index), text, label, hint, kindWord, removeTip,
    /// error, duplicate}.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY changed)
    /// Shown once a save was tried or the name input was left with a name.
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    /// Save stays off while a field holds a second address of a kind.
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    /// The form differs from what it started with.
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    /// A step back met typed input: the form asks before it drops it.
    Q_PROPERTY(bool askingDiscard READ askingDiscard NOTIFY changed)
  public:
    explicit ContactFormModel(QObject* parent = nullptr) : WalletViewModel(parent) {}

    QString title() const;
    QString name() const { return name_; }
    void setName(const QString& n);
    QString note() const { return note_; }
    void setNote(const QString& n);
    QVariantList fields() const;
    QString nameError() const;
    bool busy() const { return busy_; }
    QString saveError() const { return saveError_; }
    bool canSave() const;
    bool dirty() const;
    bool askingDiscard() const { return askingDiscard_; }

    /// Starts the form for the contact `id` of the book, or for a new contact
    /// (empty id) with `address` as its first address when given.
    Q_INVOKABLE void start(const QString& id, const QString& address = QString());
    /// The user typed into the address field `index`.
    Q_INVOKABLE void setFieldText(int index, const QString& text);
    Q_INVOKABLE void setFieldFocus(int index, bool focused);
    Q_INVOKABLE void nameLeft();
    Q_INVOKABLE void removeField(int index);
    /// A second address of a kind: keep the stored one (this field empties)...
    Q_INVOKABLE void keepOld(int index);
    /// ...or put this one in its place.
    Q_INVOKABLE void replace(int index);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel() { emit done(QString()); }
    /// A step back (the page's back control, Alt+Left): true when the form
    /// keeps it, because it holds unsaved input and asks first; false when
    /// the step may go on.
    Q_INVOKABLE bool holdStepBack();
    /// The answers to that question: the form ends unsaved, or stays as it is.
    Q_INVOKABLE void discard();
    Q_INVOKABLE void keepEditing();

    /// Only for the tests: the fields' texts in their order.
    QStringList fieldTexts() const;

  signals:
    /// The form ended: the saved contact's id, or empty when cancelled.
    void done(QString id);
    /// A save stopped for a missing name: the name input takes the focus.
    void nameWanted();

  private:
    struct Field {
        QString text;
        std::optional<RecipientKind> duplicate;
        bool focused{false};
    };
    std::optional<RecipientKind> kindOf(const Field& f) const;
    std::vector<RecipientKind> freeKinds() const;
    std::optional<QString> errorOf(const Field& f) const;
    bool blankField(const Field& f) const { return f.text.trimmed().isEmpty(); }
    void changedField(std::size_t index);
    void removeAt(std::size_t index);
    AddressTests tests() const;
    QCoro::Task<void> run(Contact contact);

    std::optional<Contact> contact_;
    QStringList startAddresses_;
    QString name_;
    QString note_;
    std::vector<Field> fields_;
    bool nameTouched_{false};
    bool submitted_{false};
    bool busy_{false};
    bool askingDiscard_{false};
    QString saveError_;
};

}  // namespace korvo::app::desk::contacts
