#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kestro::testservice {

class HttpServer;

// What the installer download serves: the package at `kInstallerPath` and its detached
// signature at the same path with ".sig", each announced with its Content-Length.
struct InstallerContent {
    static constexpr char kInstallerPath[] = "/downloads/kestro_mac.pkg";
    QByteArray package = QByteArray(256 * 1024, 'k');
    QByteArray signature;
    bool missing = false;  // both answer 404
    bool signatureMissing = false;
    bool dropMidway = false;  // the package's connection closes after half the bytes
};

void addInstallerRoutes(HttpServer& server, std::shared_ptr<InstallerContent> content);

}  // namespace kestro::testservice
