#pragma once

#include <QString>
#include <QWidget>

namespace kestro::account {

// The offer of a guest trial: "guest_trial" closes with "guest", "login_existing_account"
// with "login", "login_register" with "code"; a tap beside it closes it without a choice.
class GuestWelcomePanel : public QWidget {
    Q_OBJECT
public:
    explicit GuestWelcomePanel(QWidget* parent = nullptr);
};

// For a device whose guest or expired record stays: register (true) or sign in ("login").
class GuestStatusDialog : public QWidget {
    Q_OBJECT
public:
    explicit GuestStatusDialog(QWidget* parent = nullptr);
};

// A guest request failed with `message`: register (true) or sign in ("login").
class GuestFailedDialog : public QWidget {
    Q_OBJECT
public:
    explicit GuestFailedDialog(const QString& message, QWidget* parent = nullptr);
};

// The guest account is ready.
class GuestSuccessDialog : public QWidget {
    Q_OBJECT
public:
    explicit GuestSuccessDialog(QWidget* parent = nullptr);
};

// Guest accounts are not offered now.
class GuestModeOffDialog : public QWidget {
    Q_OBJECT
public:
    explicit GuestModeOffDialog(QWidget* parent = nullptr);
};

// The configured text of `configKey` when it is set and not empty, else the translation
// of the key of the same name.
[[nodiscard]] QString guestConfiguredText(const char* configKey);

}  // namespace kestro::account
