#pragma once

#include "app/account/phone_countries.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QListWidget;

namespace kestro::core {
class Navigator;
}

namespace kestro::account {

// The country selector of the phone input: a search box ("country_search_field", labelled
// "country_dial_code_search") over the countries with their flags, names in the interface
// language and dial codes ("country_list"). Choosing a row closes it with the country's
// ISO code.
class CountryPickerDialog : public QWidget {
    Q_OBJECT
public:
    CountryPickerDialog(QList<PhoneCountry> countries, const QString& selectedIso,
                        QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* searchField() const { return search_; }
    [[nodiscard]] QListWidget* countryList() const { return list_; }
    // The ISO codes of the rows the search leaves, in order.
    [[nodiscard]] QStringList shownCodes() const;

    // True when `query` (any case; a dial code with or without "+") finds `country`.
    [[nodiscard]] static bool matchesSearch(const PhoneCountry& country, const QString& localName,
                                            const QString& query);

private:
    void filter(const QString& query);
    void choose(const QString& isoCode);

    QList<PhoneCountry> countries_;
    QStringList names_;
    QLineEdit* search_;
    QListWidget* list_;
    bool chosen_ = false;
};

// Opens the selector on `navigator`; the chosen ISO code, none when it was closed.
QCoro::Task<std::optional<QString>> pickPhoneCountry(core::Navigator& navigator,
                                                     QList<PhoneCountry> countries,
                                                     QString selectedIso);

}  // namespace kestro::account
