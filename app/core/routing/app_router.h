#pragma once

#include "app/core/routing/navigator.h"
#include "app/core/routing/route_names.h"
#include "app/core/routing/route_table.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

class QWidget;

namespace kestro::core {

class PageStack;

// Tells pages when routes come and go on one navigator (`routeListeners`).
class RouteObserver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // `name` is empty for routes without one (dialogs).
    void didPush(const QString& name, const QString& previousName);
    void didPop(const QString& name, const QString& revealedName);
};

// A route of the table as it stands on a navigator.
struct RouteEntry {
    QString name;  // "home" for both home locations
    RouteState state;
};

// The application's router: the root navigator, and the shell navigator inside the shell
// route on it. Locations: "/init" on the root navigator; "/home", "/" and "/<name>" of every
// other table name inside the shell. Every navigation passes the redirects first.
class AppRouter : public QObject {
    Q_OBJECT
public:
    static constexpr int kRedirectLimit = 5;

    // The root navigator draws into `host`.
    explicit AppRouter(QWidget* host, QObject* parent = nullptr);
    ~AppRouter() override;

    [[nodiscard]] Navigator& rootNavigator();
    // Null while no shell location is shown.
    [[nodiscard]] Navigator* shellNavigator() const;
    // The widget the root navigator draws into: the navigator's context.
    [[nodiscard]] QWidget* contextWidget() const;
    // The layer above every route that full-screen ads, tours and toasts draw in; null until
    // the root view sets it.
    [[nodiscard]] QWidget* overlay() const;
    void setOverlay(QWidget* overlay);

    // The router of the calling thread's execution context; null before the root built one.
    [[nodiscard]] static AppRouter* current();

    // Replaces the pages with those of `location`.
    void go(const QString& location, const QVariant& extra = {});
    void goNamed(const QString& name, const QVariant& extra = {});
    // Puts the page of `location` on top of the navigator it belongs to; its route, or null
    // when nothing was pushed.
    Route* push(const QString& location, const QVariant& extra = {});
    Route* pushNamed(const QString& name, const QVariant& extra = {});
    // Pushes, then takes out the page that was on top.
    void pushReplacementNamed(const QString& name, const QVariant& extra = {});
    // Pops the topmost route (dialogs of the root navigator first).
    bool pop(std::optional<QVariant> result = std::nullopt);
    // Takes `route` out of whichever navigator holds it, covered or not.
    void close(Route* route, std::optional<QVariant> result = std::nullopt);
    [[nodiscard]] bool canPop() const;

    // The location of the topmost page ("/init", "/login?name=x").
    [[nodiscard]] QString currentLocation() const;
    [[nodiscard]] QString currentRouteName() const;
    // The location of a table name: "/" for "home", "/init", "/<name>".
    [[nodiscard]] static QString locationOfName(const QString& name);
    // The route table entry of `route`, or null (dialogs, the shell, not-found pages).
    [[nodiscard]] const RouteEntry* entryOf(const Route* route) const;
    // The route that holds `widget` on either navigator, covered or not; null once it left
    // (a page that was popped is hidden and deleted later, so its widget may outlive this).
    [[nodiscard]] Route* routeOf(const QWidget* widget) const;

    // The location a navigation ends at after the redirects; none past the limit.
    [[nodiscard]] std::optional<QString> resolve(const QString& location,
                                                 const QVariant& extra) const;

    // `routeListeners`: one observer on the root navigator, one on the shell navigator.
    [[nodiscard]] RouteObserver* rootObserver() const { return rootObserver_; }
    [[nodiscard]] RouteObserver* shellObserver() const { return shellObserver_; }

signals:
    void locationChanged(const QString& location);

private:
    struct Match {
        QString name;  // empty: no route matches
        bool inShell = false;
        RouteState state;
    };
    [[nodiscard]] static Match match(const QString& location, const QVariant& extra);
    [[nodiscard]] std::optional<Match> matchAfterRedirects(const QString& location,
                                                           const QVariant& extra) const;
    QWidget* buildPage(const Match& match, QWidget* parent);
    Route* pushMatch(const Match& match, bool replaceTop);
    void ensureShell();
    void clearRoot(bool keepShell);
    [[nodiscard]] bool initPageShown() const;
    // A navigation that the redirects send to "/init" while its page stands keeps that page.
    [[nodiscard]] bool landsOnShownInitPage(const std::optional<Match>& found) const;
    void observe(Navigator* navigator, RouteObserver* observer);
    void announce();
    [[nodiscard]] const Route* topPage() const;

    PageStack* root_;
    QPointer<PageStack> shell_;
    QPointer<Route> shellRoute_;
    RouteObserver* rootObserver_;
    RouteObserver* shellObserver_;
    QHash<const QWidget*, RouteEntry> entries_;
    QString lastLocation_;
    QPointer<QObject> overlay_;  // a widget
};

}  // namespace kestro::core
